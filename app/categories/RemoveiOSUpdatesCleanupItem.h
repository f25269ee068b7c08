#pragma once

#include "engine/QuickCleanupItem.h"

#include <mutex>

// Removes the device software updates that the media library downloaded
// for iPhone, iPad and iPod. Lists the three update folders one level deep
// (hidden entries too, except ".DS_Store" and downloads in progress), and
// measures each entry again when it removes it: an entry gone by then is
// passed over, without progress or size.
class RemoveiOSUpdatesCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 4150000000ULL;

    RemoveiOSUpdatesCleanupItem();
    std::string className() const override { return "RemoveiOSUpdatesCleanupItem"; }

    static std::string getiTunesFolderPath();
    static std::string getiPhoneUpdatesPath();
    static std::string getiPadUpdatesPath();
    static std::string getiPodUpdatesPath();

    std::vector<std::string> pathsToRemove() const;

    void runPreflight() override;
    void runRemove() override;
    // Opens the folder above the three update folders.
    void revealFolderInFinder() override;

  private:
    // Logical size of the entry: a folder measured as a whole, anything else
    // its own length; none when its attributes cannot be read.
    std::optional<std::uint64_t> measure(const std::string& path);

    mutable std::mutex m_pathsToRemoveMutex;
    std::vector<std::string> m_pathsToRemove;
};
