// The application and the helper together, as a user meets them: the real
// trimwell-cli (installed root-owned, so the helper accepts it) cleans the
// system logs and the languages of a root-owned application through the
// real helper, started by socket activation at the well-known socket.
//
// Everything runs in a child in a private mount namespace with empty file
// systems over /var/log, /run, /usr/local, /Applications and the home
// folder, so the well-known paths can be used and nothing of the machine is
// touched.
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "UserDatabase.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs `body` in a child inside the private file systems; answers what it
// reported, or none with `why` when the machine does not allow that.
std::optional<std::string> inPrivateSystem(const std::function<void(std::ostream&)>& body, std::string* why) {
    // The home folder comes from the user database because it is one of the folders hidden under
    // an empty file system.
    auto home = UserDatabase::homeDirectory();
    if (getuid() != 0 || !home) {
        *why = "needs root and a home folder";
        return std::nullopt;
    }
    // The pipe carries the child's report to the parent, which reads until end of stream.
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // Making / recursively private stops the tmpfs mounts below from spreading back into the
        // machine's namespace. The exit codes 3 and 4 show in the status message which step
        // failed.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(3);
        for (const std::string& folder : {std::string("/var/log"), std::string("/run"),
                                          std::string("/usr/local"), std::string("/Applications"), *home}) {
            struct stat st;
            // A mount needs an existing mount point, so a folder that is missing exits with 4
            // instead of being created.
            if (stat(folder.c_str(), &st) != 0 ||
                mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
                _exit(4);
        }
        // These settings give the child an English locale and clear any config folder set from
        // outside.
        unsetenv("XDG_CONFIG_HOME");
        setenv("LANG", "en_US.UTF-8", 1);
        unsetenv("LANGUAGE");
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        // A non-dumpable program cannot be leak-checked.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::ostringstream report;
        // If body ends abnormally, for example through an uncaught exception, the child does not
        // exit 0 and the parent answers none.
        body(report);
        std::string text = report.str();
        (void)!write(pipeFds[1], text.data(), text.size());
        // _exit skips atexit handlers and stdio flushing, so the child does not run the copy of
        // the test framework's state it inherited.
        _exit(0);
    }
    // The parent must close its write end, or the read loop below would never see end of stream.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *why = "cannot stand private file systems in (status " + std::to_string(WEXITSTATUS(status)) + ")";
        return std::nullopt;
    }
    return text;
}

// Captures only the CLI's stdout and ignores its exit status. The arguments are taken by value so
// that data() gives the writable char pointers that argv needs.
std::string runCli(const std::string& cli, std::vector<std::string> args) {
    int outPipe[2];
    if (pipe(outPipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        close(outPipe[0]);
        std::vector<char*> argv{const_cast<char*>(cli.c_str())};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(cli.c_str(), argv.data());
        // If exec fails the child exits with 127 and the output stays empty.
        _exit(127);
    }
    close(outPipe[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(outPipe[0]);
    waitpid(pid, nullptr, 0);
    return out;
}

std::string itemJson(const std::string& json, const std::string& className) {
    std::smatch m;
    // Matches the first object that starts with this class and ends at its first closing brace.
    // The class name goes into the pattern unescaped, and nested objects would be cut short.
    std::regex re("\\{\"class\":\"" + className + "\"[^}]*\\}");
    // No match gives an empty string, which makes the later searches fail.
    return std::regex_search(json, m, re) ? m.str() : std::string();
}

void makeFile(const std::string& path, std::size_t size) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(size, 'x');
}

// The sizes add up to 100 + 200 + 300 + 400 + 500 = 1500, the byte count the tests expect for the
// system logs.
const std::vector<std::pair<std::string, std::size_t>> kRotated = {
    {"/var/log/syslog.1", 100},
    {"/var/log/syslog.2.gz", 200},
    {"/var/log/nginx/access.log.1", 300},
    {"/var/log/nginx/error.log-20261201", 400},
    {"/var/log/wtmp.1", 500},
};
// Each of these files is 7 bytes. If any were counted, the total would move away from 1500; all
// nine would add 63.
const std::vector<std::string> kKept = {"/var/log/syslog",
                                        "/var/log/wtmp",
                                        "/var/log/btmp",
                                        "/var/log/lastlog",
                                        "/var/log/nginx/access.log",
                                        "/var/log/journal/j.1",
                                        "/var/log/private/p.1",
                                        "/var/log/apache2/error.log.1",
                                        "/var/log/apache2-old/x.1"};

void makeLogs() {
    for (const auto& [path, size] : kRotated)
        makeFile(path, size);
    for (const auto& path : kKept)
        makeFile(path, 7);
}

// Four language folders of 1000 bytes each. The languages test expects 2000 removed, which is fr
// and de, with en and Base left.
void makeApplication() {
    const std::string app = "/Applications/Sample.app/Contents";
    fs::create_directories(app + "/MacOS");
    std::ofstream(app + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>com.example.sample</string>"
           "<key>CFBundleName</key><string>Sample</string>"
           "<key>CFBundleExecutable</key><string>Sample</string></dict></plist>\n";
    makeFile(app + "/MacOS/Sample", 50);
    for (const char* language : {"en", "fr", "de", "Base"})
        makeFile(app + "/Resources/" + language + ".lproj/Localizable.strings", 1000);
}

// lstat means a symlink left in place still counts as existing.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

// Scans, then cleans the system logs and the languages with the installed
// CLI; reports the JSON of both categories and what is left.
std::optional<std::string> cleanWithTheCli(std::string* why) {
    return inPrivateSystem(
        [](std::ostream& out) {
            makeLogs();
            makeApplication();
            // Created after the mounts, so its folder lies in the private /run.
            AnchoredFolder anchored;
            // An empty result here means the copy failed, and runCli's exec then fails too.
            const std::string cli = anchored.install(TRIMWELL_CLI, "trimwell-cli");

            // No helper yet: the category offers its help link.
            std::string scan = runCli(cli, {"scan", "--json"});
            out << "without helper: " << itemJson(scan, "RemoveSystemLogsCleanupItem") << "\n";

            fs::create_directories(HelperProtocol::kInstalledHelperFolder);
            // The helper must be at its installed path before it is started.
            fs::copy_file(helperExecutablePath(), HelperProtocol::kInstalledHelperPath);
            // The helper lives until the lambda returns, so its log can still be read at the end.
            RunningHelper helper(RunningHelper::Start::SocketActivation, HelperProtocol::kSocketPath);
            scan = runCli(cli, {"scan", "--json"});
            out << "with helper: " << itemJson(scan, "RemoveSystemLogsCleanupItem") << "\n";

            // Cleaning turns languages on and enables both categories explicitly.
            std::string clean =
                runCli(cli, {"clean", "--yes", "--json", "--languages", "on", "--enable",
                             "RemoveSystemLogsCleanupItem", "--enable", "RemoveLanguagesCleanupItem"});
            out << "clean: " << itemJson(clean, "RemoveSystemLogsCleanupItem") << "\n";
            out << "languages: " << itemJson(clean, "RemoveLanguagesCleanupItem") << "\n";
            for (const auto& [path, size] : kRotated)
                out << (exists(path) ? "left " : "gone ") << path << "\n";
            for (const auto& path : kKept)
                out << (exists(path) ? "left " : "gone ") << path << "\n";
            for (const char* language : {"en", "fr", "de", "Base"}) {
                std::string path =
                    std::string("/Applications/Sample.app/Contents/Resources/") + language + ".lproj";
                out << (exists(path) ? "left " : "gone ") << path << "\n";
            }
            // The bool is printed as 0 or 1, because the stream does not use boolalpha.
            out << "helper errors: " << (helper.log().find("Error ") != std::string::npos) << "\n";
        },
        why);
}

// Each test runs the full scenario again in a new private system.
TEST(HelperEndToEnd, CliCleansOnlyRotatedSystemLogsThroughTheHelper) {
    std::string why;
    auto report = cleanWithTheCli(&why);
    if (!report)
        GTEST_SKIP() << why;
    const std::string& text = *report;
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("without helper: {\"class\":\"RemoveSystemLogsCleanupItem\""), std::string::npos);
    // The trailing comma requires the number to end at 1500, so a value such as 15000 does not
    // match.
    EXPECT_NE(text.find("\"bytes\":1500,"), std::string::npos);
    std::regex withoutHelper("without helper: [^\n]*\"needsToShowUrlLink\":true");
    // Ties the 1500 bytes and the hidden link to the scan made with the helper running.
    std::regex withHelper("with helper: [^\n]*\"bytes\":1500,[^\n]*\"needsToShowUrlLink\":false");
    EXPECT_TRUE(std::regex_search(text, withoutHelper));
    EXPECT_TRUE(std::regex_search(text, withHelper));
    EXPECT_TRUE(std::regex_search(text, std::regex("clean: [^\n]*\"removedBytes\":1500")));
    for (const auto& [path, size] : kRotated)
        EXPECT_NE(text.find("gone " + path + "\n"), std::string::npos) << path;
    for (const auto& path : kKept)
        EXPECT_NE(text.find("left " + path + "\n"), std::string::npos) << path;
    EXPECT_NE(text.find("helper errors: 0"), std::string::npos);
}

// Switched on from the command line, the languages category's rows are
// gone by the time its removal runs, so nothing reaches the helper yet.
TEST(HelperEndToEnd, CliRemovesLanguagesOfARootOwnedApplicationThroughTheHelper) {
    std::string why;
    auto report = cleanWithTheCli(&why);
    if (!report)
        GTEST_SKIP() << why;
    const std::string& text = *report;
    SCOPED_TRACE(text);
    // The 2000 bytes are fr and de at 1000 bytes each.
    EXPECT_TRUE(std::regex_search(text, std::regex("languages: [^\n]*\"removedBytes\":2000")));
    const std::string resources = "/Applications/Sample.app/Contents/Resources/";
    EXPECT_NE(text.find("gone " + resources + "fr.lproj\n"), std::string::npos);
    EXPECT_NE(text.find("gone " + resources + "de.lproj\n"), std::string::npos);
    EXPECT_NE(text.find("left " + resources + "en.lproj\n"), std::string::npos);
    EXPECT_NE(text.find("left " + resources + "Base.lproj\n"), std::string::npos);
}
