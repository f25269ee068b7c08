#pragma once

#include "HelperToolAccess.h"
#include "engine/QuickCleanupItem.h"

#include <memory>
#include <string_view>

// Cleans the system's log folder, which belongs to root, through the
// privileged helper. Only rotated and archived log files are collected:
// every folder stays (services expect their log folders to exist), and so do
// the live logs, the login records (wtmp, btmp, lastlog, faillog) and the
// journal. When no helper is reachable the scan still measures what it can
// read and the item shows a link to the page that explains the helper.
class RemoveSystemLogsCleanupItem : public QuickCleanupItem {
  public:
    static constexpr std::uint64_t kTestingSize = 59800000ULL;
    static constexpr const char* kHelperSupportPath = "/support/trimwellhelper/";

    RemoveSystemLogsCleanupItem();
    std::string className() const override { return "RemoveSystemLogsCleanupItem"; }

    static std::string getLogsPath();
    static std::vector<std::string> getPathsToIgnore();

    // A rotated or archived log's file name: ending in a number (".1"), a
    // date ("-20261201"), or ".gz", ".xz", ".bz2", ".zst", ".old".
    static bool isRotatedLogName(std::string_view name);
    // The rotated log files below `root`, each with its own logical size.
    // Hidden entries, symbolic links, other file systems and the top-level
    // "journal" and "private" folders are passed over; paths beginning with
    // an ignore path (as text) are neither measured nor collected.
    static PathSizes collectRotatedLogs(const std::string& root, const std::vector<std::string>& ignorePaths);

    void runPreflight() override;
    void runRemove() override;
    void revealFolderInFinder() override;
    void showConfigureDialog() override {}

    std::shared_ptr<HelperToolAccess> helperTool() const { return m_helperTool.load(); }
    void setHelperTool(std::shared_ptr<HelperToolAccess> helper) { m_helperTool.store(std::move(helper)); }

  private:
    Atomic<std::shared_ptr<HelperToolAccess>> m_helperTool;
};
