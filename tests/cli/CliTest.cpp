// The command line end to end: the real trimwell-cli runs against a fixture
// home. The home comes from the user database, so each test runs in a
// private mount namespace with empty file systems mounted over the real
// home folder and /var/log: nothing of the machine is touched.
#include "TempTree.h"
#include "UserDatabase.h"

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// status is the child's exit status, or -1 when it did not exit normally or the pipes could not be
// made; out holds everything the tool wrote to standard output.
struct CliRun {
    int status = -1;
    std::string out;
};

// Runs the built command-line binary with args, feeds input on standard input and collects
// standard output until the child closes it; standard error goes to /dev/null.
CliRun runCli(const std::vector<std::string>& args, const std::string& input = "") {
    int outPipe[2], inPipe[2];
    if (pipe(outPipe) != 0 || pipe(inPipe) != 0)
        return {};
    pid_t pid = fork();
    // In the child the pipe ends become descriptors 0 and 1 before exec, and the unused ends are
    // closed so the parent can see end-of-file.
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        close(inPipe[1]);
        close(outPipe[0]);
        // argv[0] is the binary path itself, followed by the arguments and the terminating null
        // that execv requires.
        std::vector<char*> argv{const_cast<char*>(TRIMWELL_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TRIMWELL_CLI, argv.data());
        // Status 127 tells the parent that exec failed; _exit keeps the forked copy from running
        // the test runner's exit handlers.
        _exit(127);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    // The whole input is written before any output is read; closing the write end afterwards gives
    // the tool end-of-file on standard input, even when input is empty.
    if (!input.empty())
        (void)!write(inPipe[1], input.data(), input.size());
    close(inPipe[1]);
    CliRun run;
    char buffer[4096];
    ssize_t n;
    // Reads until end-of-file, which arrives once every copy of the write end is closed.
    while ((n = read(outPipe[0], buffer, sizeof buffer)) > 0)
        run.out.append(buffer, static_cast<size_t>(n));
    close(outPipe[0]);
    int status = 0;
    // The child is reaped only after its output is drained.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs `body` in a child with a fresh empty home; answers what it wrote to
// `report`, or none when this machine cannot make a private mount namespace.
std::optional<std::string>
inFixtureHome(const std::function<void(const std::string& home, std::ostream& report)>& body) {
    // Requires a known home folder and root, since unshare and mount need privileges; otherwise
    // nullopt tells the caller to skip.
    auto home = UserDatabase::homeDirectory();
    if (!home || getuid() != 0)
        return std::nullopt;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return std::nullopt;
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        // The child makes a new mount namespace and marks all mounts private so nothing propagates
        // back. It then mounts empty tmpfs file systems over the home folder and /var/log; any
        // failure exits with 3, which the parent turns into nullopt.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", home->c_str(), "tmpfs", 0, "mode=0700") != 0 ||
            mount("tmpfs", "/var/log", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0)
            _exit(3);
        unsetenv("XDG_CONFIG_HOME");
        std::ostringstream report;
        body(*home, report);
        // The report goes through the pipe in one write, only after the body has finished.
        std::string text = report.str();
        (void)!write(pipeFds[1], text.data(), text.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child that failed to set up or did not exit with 0 yields nullopt, which the tests treat
    // as a skip.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

void makeFile(const std::string& path, size_t size) {
    // Creates each parent folder in turn by cutting the path at every slash after the first
    // character; mkdir errors for folders that already exist are ignored.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
    // The file holds size copies of 'x', so its byte size is exact.
    std::ofstream(path) << std::string(size, 'x');
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// A cache folder: 1500 bytes to clean, plus hidden, ignored and
// this application's own entries that must stay.
void makeCaches(const std::string& home) {
    // Only com.example.app (1000, its hidden file not counted) and loose file (500) make up the
    // 1500; .DS_Store, the other bundle folders and CloudKit are expected to stay.
    std::string caches = home + "/Library/Caches";
    makeFile(caches + "/com.example.app/data", 1000);
    makeFile(caches + "/com.example.app/.hidden", 77);
    makeFile(caches + "/loose file", 500);
    makeFile(caches + "/.DS_Store", 9);
    makeFile(caches + "/com.spotify.client/big", 4000);
    makeFile(caches + "/com.quillfensoftware.trimwell/own", 300);
    makeFile(caches + "/CloudKit/x", 200);
}

// Finds the first JSON object whose class field is className; [^}]* ends the match at the first
// closing brace, so the object must hold no nested braces.
std::string itemJson(const std::string& json, const std::string& className) {
    std::smatch m;
    std::regex re("\\{\"class\":\"" + className + "\"[^}]*\\}");
    return std::regex_search(json, m, re) ? m.str() : std::string();
}

// Skips instead of failing when no fixture home could be made; the macro has no braces, so it must
// stand as a statement of its own.
#define SKIP_WITHOUT_NAMESPACES(result)                                                                      \
    if (!result)                                                                                             \
    GTEST_SKIP() << "needs root and private mount namespaces to stand a fixture home in"

} // namespace

TEST(Cli, ScanReportsTheCachesBytesAndCleanRemovesExactlyThoseEntries) {
    auto report = inFixtureHome([](const std::string& home, std::ostream& out) {
        makeCaches(home);
        CliRun scan = runCli({"scan", "--json"});
        CliRun clean = runCli({"clean", "--yes", "--json"});
        std::string caches = home + "/Library/Caches";
        // The report lines are the scan status, the caches item's JSON, the clean status, one
        // name=0/1 existence line per entry, and amount=1 when the clean output shows 1500 bytes
        // removed.
        out << scan.status << "\n"
            << itemJson(scan.out, "RemoveCachesCleanupItem") << "\n"
            << clean.status << "\n";
        for (const char* name : {"com.example.app", "loose file", ".DS_Store", "com.spotify.client",
                                 "com.quillfensoftware.trimwell", "CloudKit"})
            out << name << "=" << exists(caches + "/" + name) << "\n";
        out << "amount=" << (clean.out.find("\"amountRemoved\":1500") != std::string::npos) << "\n";
    });
    SKIP_WITHOUT_NAMESPACES(report);
    EXPECT_NE(report->find("0\n{\"class\":\"RemoveCachesCleanupItem\""), std::string::npos) << *report;
    // The scanned caches item must report the exact byte count, its formatted size and an enabled
    // state.
    EXPECT_NE(report->find("\"bytes\":1500,\"size\":\"1.5 KB\",\"enabled\":true"), std::string::npos)
        << *report;
    EXPECT_NE(report->find("\n0\ncom.example.app=0\nloose file=0\n.DS_Store=1\ncom.spotify.client=1\n"
                           "com.quillfensoftware.trimwell=1\nCloudKit=1\namount=1\n"),
              std::string::npos)
        << *report;
}

TEST(Cli, TestingNumbersModeReportsFixedSizesWithoutTouchingTheDisk) {
    auto report = inFixtureHome([](const std::string& home, std::ostream& out) {
        // TestingNumbersMode is a bare trailing argument spelled exactly; with no files created,
        // the caches item still reports a fixed byte count.
        CliRun scan = runCli({"scan", "--json", "TestingNumbersMode"});
        out << scan.status << "\n" << itemJson(scan.out, "RemoveCachesCleanupItem") << "\n";
    });
    SKIP_WITHOUT_NAMESPACES(report);
    EXPECT_NE(report->find("\"bytes\":10840000000"), std::string::npos) << *report;
}

TEST(Cli, TestingModeDeletesNothingYetReportsTheFullAmount) {
    auto report = inFixtureHome([](const std::string& home, std::ostream& out) {
        makeCaches(home);
        CliRun clean = runCli({"clean", "--yes", "--json", "TestingMode"});
        out << clean.status << " removed=" << (clean.out.find("\"amountRemoved\":1500") != std::string::npos)
            << " kept=" << exists(home + "/Library/Caches/com.example.app/data") << "\n";
    });
    SKIP_WITHOUT_NAMESPACES(report);
    EXPECT_EQ(*report, "0 removed=1 kept=1\n");
}

TEST(Cli, DecliningTheConfirmationOnTheTerminalRemovesNothing) {
    auto report = inFixtureHome([](const std::string& home, std::ostream& out) {
        makeCaches(home);
        // Two n answers on standard input decline; the tool must exit with 1 and leave the files
        // in place.
        CliRun clean = runCli({"clean"}, "n\nn\n");
        out << clean.status << " kept=" << exists(home + "/Library/Caches/loose file") << "\n";
    });
    SKIP_WITHOUT_NAMESPACES(report);
    EXPECT_EQ(*report, "1 kept=1\n");
}

TEST(Cli, RefusesUnknownArgumentsWithStatusTwo) {
    // No command, an unknown command or option, a mode name with the wrong case or a leading dash,
    // and --yes given to scan must all give status 2.
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"bogus"},
                                                                  {"scan", "--nope"},
                                                                  {"scan", "testingmode"},
                                                                  {"scan", "-TestingMode"},
                                                                  {"scan", "--yes"}})
        EXPECT_EQ(runCli(args).status, 2) << (args.empty() ? "" : args.back());
    // --help succeeds and its text names the testing numbers mode.
    CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("TestingNumbersMode"), std::string::npos);
}
