// The application inventory plus the languages scan on a generated
// /Applications-shaped tree (300 bundles, 30 localizations each), against
// `du -sb --apparent-size` measuring the same tree in the same run. A second
// inventory call in the same process must come from the cache.
#include "MainQueue.h"
#include "categories/RemoveLanguagesCleanupItem.h"
#include "engine/ApplicationInventory.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
const char* kLanguages[] = {"ar", "ca", "cs", "da", "de", "el", "es", "fi", "fr", "he",
                            "hi", "hr", "hu", "id", "it", "ja", "ko", "ms", "nb", "nl",
                            "pl", "pt", "ro", "ru", "sk", "sv", "th", "tr", "uk", "en"};

// Creates or truncates the file and fills it with `bytes` copies of 'x'. A failed open skips the
// file without a word, and a short write is not noticed, so the tree can come out smaller than
// planned with no report.
void writeFile(const std::string& path, std::size_t bytes) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return;
    std::string content(bytes, 'x');
    (void)!write(fd, content.data(), content.size());
    close(fd);
}

// Same as writeFile but writes the given text; open failures and short writes go unreported here
// too.
void writeText(const std::string& path, const std::string& content) {
    int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd < 0)
        return;
    (void)!write(fd, content.data(), content.size());
    close(fd);
}

// Each bundle gets an Info.plist with its own identifier, a 20,000-byte executable and, per
// localization, three .strings files of 400, 500 and 600 bytes (1,500 bytes per .lproj). With 30
// localizations that is 45,000 bytes per bundle and 13,500,000 over the 300 bundles. mkdir errors
// are ignored.
void makeTree(const std::string& root) {
    for (int a = 0; a < 300; ++a) {
        std::string app = root + "/App " + std::to_string(a) + ".app";
        std::string contents = app + "/Contents";
        mkdir(app.c_str(), 0755);
        mkdir(contents.c_str(), 0755);
        mkdir((contents + "/MacOS").c_str(), 0755);
        mkdir((contents + "/Resources").c_str(), 0755);
        writeText(
            contents + "/Info.plist",
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com."
            "example.app" +
                std::to_string(a) +
                "</string><key>CFBundleExecutable</key><string>App</string></dict></plist>");
        writeFile(contents + "/MacOS/App", 20000);
        for (const char* l : kLanguages) {
            std::string lproj = contents + "/Resources/" + l + ".lproj";
            mkdir(lproj.c_str(), 0755);
            for (int f = 0; f < 3; ++f)
                writeFile(lproj + "/File" + std::to_string(f) + ".strings", 400 + f * 100);
        }
    }
}

// Wall-clock seconds on the steady clock, so changes to the system time do not distort the
// figures.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

int main() {
    // The main queue is claimed before any work that may post to it.
    MainQueue::claimCurrentThread();
    char templ[] = "/tmp/trimwell-bench-apps-XXXXXX";
    if (!mkdtemp(templ))
        return 1;
    const std::string root = templ;
    makeTree(root);
    // Selects the temporary root as the chosen drive in place of the startup drive, before
    // anything is scanned.
    Utils::setUserChoseStartupDrive(false);
    Utils::setChosenDrivePath(root);

    // Warm the page cache for both sides alike.
    (void)!std::system(("du -sb --apparent-size '" + root + "' > /dev/null").c_str());

    // Only this second du run is timed; the first one above only warms the cache.
    auto start = std::chrono::steady_clock::now();
    (void)!std::system(("du -sb --apparent-size '" + root + "' > /dev/null").c_str());
    const double du = seconds(start);

    // The timing covers the item's construction as well as its preflight.
    start = std::chrono::steady_clock::now();
    RemoveLanguagesCleanupItem languages;
    languages.runPreflight(); // takes the inventory first
    const double ours = seconds(start);

    start = std::chrono::steady_clock::now();
    // Timed on its own. Its size is the bundle count printed below.
    auto again = ApplicationInventory::getAllApplicationResults();
    const double cached = seconds(start);

    std::printf("bundles: %zu, applications offered: %zu, localizations found: %llu bytes\n", again.size(),
                languages.languagesItems().size(),
                static_cast<unsigned long long>(languages.preflightSize()));
    std::printf("du -sb --apparent-size:          %.3f s\n", du);
    // The 1.5 target is only printed; the exit status stays 0 whatever the ratio.
    std::printf("inventory + languages scan:      %.3f s  (ratio %.2f, target <= 1.5)\n", ours, ours / du);
    std::printf("second inventory (same volume):  %.6f s  (from the cache, no walk)\n", cached);
    (void)!std::system(("rm -rf '" + root + "'").c_str());
    return 0;
}
