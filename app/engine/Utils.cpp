/*
 * Keeps the process-wide flags and drive choice in one Settings instance and forwards measurement,
 * inventory, bundle checks, home lookup and link creation to their services. Its own logic is the
 * size text, the address check made before opening and the placeholder date.
 */
#include "Utils.h"

#include "AppBundleRules.h"
#include "ApplicationInventory.h"
#include "Atomic.h"
#include "FileTree.h"
#include "UserDatabase.h"
#include "Workspace.h"
#include "views/Hyperlink.h"

#include <cstdio>
#include <ctime>

namespace {
struct Settings {
    Atomic<std::string> chosenDrivePath;
    Atomic<bool> userChoseStartupDrive;
    Atomic<bool> testingMode;
    Atomic<bool> enableAllMode;
    Atomic<bool> testingNumbersMode;
};
Settings& settings() {
    // A function-local static is built once on first use, even when threads race to it, so the
    // first reader may be a worker.
    static Settings s;
    return s;
}

std::string formatted(const char* format, float value) {
    char buffer[64];
    // The float is widened for the variadic call; output longer than 63 characters is cut off.
    std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
    return buffer;
}

// An address has a scheme of letters, digits, '+', '-' or '.', starting with a
// letter, then ':' and something after it.
bool looksLikeAddress(const std::string& text) {
    // Examples: "mailto:x" passes; "1a:x" fails on the first character; "http:" fails with nothing
    // after the colon; any space or control character anywhere fails.
    auto colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size())
        return false;
    if (!isalpha(static_cast<unsigned char>(text[0])))
        return false;
    for (size_t i = 0; i < colon; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    for (unsigned char c : text)
        if (c <= ' ' || c == 0x7F)
            return false;
    return true;
}
} // namespace

std::string Utils::chosenDrivePath() {
    return settings().chosenDrivePath.load();
}
void Utils::setChosenDrivePath(const std::string& path) {
    settings().chosenDrivePath.store(path);
}
bool Utils::userChoseStartupDrive() {
    return settings().userChoseStartupDrive.load();
}
void Utils::setUserChoseStartupDrive(bool value) {
    settings().userChoseStartupDrive.store(value);
}
bool Utils::isInTestingMode() {
    return settings().testingMode.load();
}
void Utils::setIsInTestingMode(bool value) {
    settings().testingMode.store(value);
}
bool Utils::isInEnableAllMode() {
    return settings().enableAllMode.load();
}
void Utils::setIsInEnableAllMode(bool value) {
    settings().enableAllMode.store(value);
}
bool Utils::isInTestingNumbersMode() {
    return settings().testingNumbersMode.load();
}
void Utils::setIsInTestingNumbersMode(bool value) {
    settings().testingNumbersMode.store(value);
}

std::uint64_t Utils::folderSizeAtPath(const std::optional<std::string>& path) const {
    if (!path)
        return 0;
    return FileTree::logicalSize(*path);
}

std::optional<std::string> Utils::realHomeDirectory() {
    return UserDatabase::homeDirectory();
}

std::string Utils::stringForSize(std::uint64_t bytes) {
    if (bytes == 0)
        return "0 KB";
    // Every nonzero count below 999 bytes reads "1 KB", so no small entry shows as zero.
    if (bytes < 999)
        return "1 KB";
    float x = static_cast<float>(bytes) / 1000.0f;
    // Units switch at 999, not 1000: 998500 bytes gives "998.5 KB", but 999500 gives 999.5, then
    // 0.9995 and "1.0 MB". GB is the last unit.
    if (x < 999.0f)
        return formatted("%1.1f KB", x);
    x = x / 1000.0f;
    if (x < 999.0f)
        return formatted("%1.1f MB", x);
    x = x / 1000.0f;
    return formatted("%1.2f GB", x);
}

RichText Utils::createClickableURL(const std::string& address, const std::string& text) {
    return hyperlinkFromString(text, address);
}

void Utils::openURLWithString(const std::string& text) {
    if (looksLikeAddress(text))
        Workspace::openURL(text);
}

Date Utils::placeHolderDate() {
    static const Date date = [] {
        std::tm tm{};
        tm.tm_year = 2000 - 1900;
        tm.tm_mon = 0;
        tm.tm_mday = 1;
        // With tm_isdst set to -1, mktime decides whether daylight saving applies on that date;
        // years count from 1900 and months from 0.
        tm.tm_isdst = -1;
        return std::chrono::system_clock::from_time_t(std::mktime(&tm));
    }();
    return date;
}

std::vector<QFApplicationResult> Utils::getAllApplicationResults() const {
    return ApplicationInventory::getAllApplicationResults();
}

std::map<std::string, std::vector<QFApplicationResult>> Utils::volumeToAplicationPathsMap() {
    return ApplicationInventory::volumeToAplicationPathsMap();
}

bool Utils::isAppBundleOKToDelete(const Bundle& bundle) {
    return AppBundleRules::isAppBundleOKToDelete(bundle);
}

bool Utils::isAppBundleOKToModify(const Bundle& bundle) const {
    return AppBundleRules::isAppBundleOKToModify(bundle);
}
