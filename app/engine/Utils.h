#pragma once

#include "RichText.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

using Date = std::chrono::system_clock::time_point;

class Bundle;
struct QFApplicationResult;

// The application's utility class: process-wide settings that the cleanup
// items read while they work, folder measurement, the real home folder, size
// texts and clickable links. The settings are written on the main thread and
// read from workers; every read and write is atomic.
class Utils {
  public:
    // --- Process-wide settings -------------------------------------------
    static std::string chosenDrivePath();
    static void setChosenDrivePath(const std::string& path);
    static bool userChoseStartupDrive();
    static void setUserChoseStartupDrive(bool value);
    static bool isInTestingMode();
    static void setIsInTestingMode(bool value);
    static bool isInEnableAllMode();
    static void setIsInEnableAllMode(bool value);
    static bool isInTestingNumbersMode();
    static void setIsInTestingNumbersMode(bool value);

    // --- Measurement -------------------------------------------------------
    // Logical bytes of the non-hidden entries below the folder; 0 for no path,
    // a missing path or an unreadable folder. Never follows symbolic links.
    std::uint64_t folderSizeAtPath(const std::optional<std::string>& path) const;

    // The applications of the chosen volume, from the process-wide inventory
    // (walked once per volume and process).
    std::vector<QFApplicationResult> getAllApplicationResults() const;
    static std::map<std::string, std::vector<QFApplicationResult>> volumeToAplicationPathsMap();

    // --- Bundle checks -------------------------------------------------------------
    static bool isAppBundleOKToDelete(const Bundle& bundle);
    bool isAppBundleOKToModify(const Bundle& bundle) const;

    // The home folder from the user database (never the environment); none
    // when the user has no entry.
    static std::optional<std::string> realHomeDirectory();

    // --- Texts and links -----------------------------------------------------
    // Decimal units up to GB, single-precision arithmetic, full stop as the
    // decimal separator: 0 → "0 KB", 1050 → "1.0 KB", 10840000000 → "10.84 GB".
    static std::string stringForSize(std::uint64_t bytes);

    static RichText createClickableURL(const std::string& address, const std::string& text);
    // Opens the address with the desktop's default handler; text that is not
    // an address does nothing.
    static void openURLWithString(const std::string& text);

    static bool hasTouchBarSupport() { return false; }
    static bool isRunningElCapitanOrHigher() { return true; }

    // Midnight of 1 January 2000 in the local time zone: the mark of an
    // application that was never opened. Computed once, safely from any thread.
    static Date placeHolderDate();
};
