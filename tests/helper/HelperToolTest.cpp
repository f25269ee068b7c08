// The application's helper client over a private environment: sending with
// no helper, the version check, installing (the helper's real install step
// into a temporary prefix) and reconnecting after the helper refused us.
#include "helperclient/HelperTool.h"
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "Localization.h"
#include "Log.h"
#include "MachOFixture.h"
#include "TempTree.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Collects every logged line while it lives. The sink captures this, so the object must stay in
// place, and the destructor clears the sink. count counts exact whole lines.
struct LogLines {
    std::vector<std::string> lines;
    LogLines() {
        Log::setSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogLines() { Log::setSink(nullptr); }
    std::size_t count(const std::string& line) const { return std::count(lines.begin(), lines.end(), line); }
};

// Takes args by value so data() can give execv writable pointers. argv[0] must be a full path
// because execv does not search PATH. A failed exec exits with 127, and a child killed by a signal
// returns -1.
int runProgram(std::vector<std::string> args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of the statement.
    std::ofstream(path, std::ios::binary) << bytes;
}

// A thin Mach-O fixture whose __info_plist section holds CFBundleVersion. The text goes in
// verbatim, so values such as " 12abc" reach the parser unchanged.
std::string machOWithVersion(const std::string& version) {
    return MachOFixture::thin(true,
                              {{"__info_plist", "<plist version=\"1.0\"><dict><key>CFBundleVersion</key>"
                                                "<string>" +
                                                    version + "</string></dict></plist>"}});
}

// Points all three paths into the test's own tree, so nothing outside it is touched.
HelperTool::Environment environmentIn(const TempTree& tree) {
    HelperTool::Environment environment;
    environment.socketPath = tree.path("helper.socket");
    environment.installedHelperPath = tree.path("installed");
    environment.helperCopyPath = tree.path("copy");
    return environment;
}

} // namespace

// With no installed file, a send returns without connecting or logging anything. Once the file
// exists, the one failed connection attempt logs a single line.
TEST(HelperTool, SendReturnsAtOnceWhenNoHelperIsInstalledOrRunning) {
    TempTree tree;
    LogLines log;
    HelperTool tool(environmentIn(tree));
    EXPECT_FALSE(tool.isConnectedToHelper());
    tool.sendMessageToRemoveFolderPathSync(tree.file("victim"));
    EXPECT_TRUE(tree.exists("victim"));
    EXPECT_FALSE(tool.helperToolConnection());
    EXPECT_TRUE(log.lines.empty());

    // Installed, but nobody listens on the socket: still no wait, nothing sent.
    writeFile(tree.path("installed"), "x");
    tool.sendMessageToRemoveFolderPathSync(tree.path("victim"));
    EXPECT_FALSE(tool.helperToolConnection());
    EXPECT_EQ(log.count("Call to xpc_connection_create_mach_service() failed."), 1u);
}

// "10" against "9" is up to date only because the numbers are compared as integers. " 12abc" is
// read as 12. When the application's copy is missing, a given minimum decides instead. The
// expected log line depends first on whether a file is installed and then on the verdict.
TEST(HelperTool, VersionCheckComparesBuildNumbersAsIntegers) {
    struct Case {
        const char* what;
        std::optional<std::string> installed; // file contents; none for no file
        std::optional<std::string> copy;
        std::optional<std::string> minimum;
        bool upToDate;
    } cases[] = {
        {"same build", machOWithVersion("741"), machOWithVersion("741"), {}, true},
        {"newer installed", machOWithVersion("742"), machOWithVersion("741"), {}, true},
        {"older installed", machOWithVersion("740"), machOWithVersion("741"), {}, false},
        {"numbers, not text", machOWithVersion("10"), machOWithVersion("9"), {}, true},
        {"leading integer of the text", machOWithVersion(" 12abc"), machOWithVersion("12"), {}, true},
        {"installed file is no executable", std::string("#!/bin/sh\n"), machOWithVersion("1"), {}, false},
        {"installed without a version",
         MachOFixture::thin(true, {{"__info_plist", "<plist><dict/></plist>"}}),
         machOWithVersion("0"),
         {},
         true},
        {"application copy missing", machOWithVersion("741"), std::nullopt, {}, false},
        {"copy missing, minimum met", machOWithVersion("741"), std::nullopt, "700", true},
        {"copy missing, minimum not met", machOWithVersion("741"), std::nullopt, "800", false},
        {"not installed", std::nullopt, machOWithVersion("1"), {}, false},
    };
    for (const Case& c : cases) {
        TempTree tree;
        if (c.installed)
            writeFile(tree.path("installed"), *c.installed);
        if (c.copy)
            writeFile(tree.path("copy"), *c.copy);
        LogLines log;
        HelperTool tool(environmentIn(tree));
        EXPECT_EQ(tool.isHelperToolUpToDateWithMinimumVersion(c.minimum), c.upToDate) << c.what;
        const char* line = !c.installed ? "Trimwell helper tool hasn't been installed yet."
                           : c.upToDate ? "Trimwell helper tool is installed and up-to-date."
                                        : "Trimwell helper tool is installed and needs to be updated.";
        EXPECT_EQ(log.count(line), 1u) << c.what;
    }

    // The helper this build makes, against itself.
    TempTree tree;
    auto environment = environmentIn(tree);
    // The same build on both sides compares equal.
    environment.installedHelperPath = environment.helperCopyPath = helperExecutablePath();
    EXPECT_TRUE(HelperTool(environment).isHelperToolUpToDateWithMinimumVersion(std::nullopt));
}

// runInstaller stands in for pkexec. NotAuthorized reports status 126 and Failed reports 1, while
// Succeeded runs the real install and is downgraded to Failed when that exits nonzero. prompts
// records every request to the administrator: three tries make 3, a forced reinstall makes 4, and
// a missing copy asks nobody.
TEST(HelperTool, InstallsOnlyWhenNeededOrForcedAndReportsTheOutcome) {
    TempTree tree;
    const std::string prefix = tree.folder("prefix");
    auto environment = environmentIn(tree);
    environment.installedHelperPath = prefix + HelperProtocol::kInstalledHelperPath;
    environment.helperCopyPath = helperExecutablePath();
    std::vector<std::string> prompts;
    HelperTool::InstallerRun::Outcome answer = HelperTool::InstallerRun::Outcome::Succeeded;
    // The real install step, as pkexec would run it, into the prefix.
    environment.runInstaller = [&](const std::string& copy, const std::string& prompt) {
        prompts.push_back(prompt);
        HelperTool::InstallerRun run;
        run.outcome = answer;
        if (answer == HelperTool::InstallerRun::Outcome::Succeeded)
            run.status = runProgram({copy, "--install", "--root", prefix, "--no-systemctl"});
        else
            run.status = answer == HelperTool::InstallerRun::Outcome::NotAuthorized ? 126 : 1;
        if (run.status != 0 && answer == HelperTool::InstallerRun::Outcome::Succeeded)
            run.outcome = HelperTool::InstallerRun::Outcome::Failed;
        return run;
    };
    HelperTool tool(environment);
    LogLines log;

    // The administrator declines: no error, nothing installed.
    answer = HelperTool::InstallerRun::Outcome::NotAuthorized;
    HelperTool::Error error;
    // A declined prompt returns false but leaves error.code at 0: it does not count as an error.
    EXPECT_FALSE(tool.installHelperToolIfNecessary(&error, false));
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(log.count("Failed to create AuthorizationRef. Error code: 126"), 1u);

    // The step fails: the error says so.
    answer = HelperTool::InstallerRun::Outcome::Failed;
    EXPECT_FALSE(tool.installHelperToolIfNecessary(&error, false));
    EXPECT_EQ(error.domain, HelperTool::kInstallErrorDomain);
    EXPECT_EQ(error.code, 1);

    answer = HelperTool::InstallerRun::Outcome::Succeeded;
    EXPECT_TRUE(tool.installHelperToolIfNecessary(&error, false));
    EXPECT_TRUE(tool.isHelperToolInstalled());
    EXPECT_EQ(readFile(environment.installedHelperPath), readFile(helperExecutablePath()));
    EXPECT_EQ(log.count("Helper tool was succesfully installed - opening connection..."), 1u);
    ASSERT_EQ(prompts.size(), 3u);
    EXPECT_EQ(prompts.back(), localized("HelperToolInstallMessageNew"));

    // Current now: nothing is asked again unless forced.
    EXPECT_TRUE(tool.installHelperToolIfNecessary(&error, false));
    EXPECT_EQ(prompts.size(), 3u);
    EXPECT_TRUE(tool.installHelperToolIfNecessary(&error, true));
    ASSERT_EQ(prompts.size(), 4u);
    EXPECT_EQ(prompts.back(), localized("HelperToolInstallMessageAlreadyExists"));

    // Without the application's copy nobody is asked.
    environment.helperCopyPath = tree.path("no copy");
    HelperTool withoutCopy(environment);
    // The error is reset so the domain check reflects only this call.
    error = {};
    EXPECT_FALSE(withoutCopy.installHelperToolIfNecessary(&error, true));
    EXPECT_EQ(error.domain, HelperTool::kInstallErrorDomain);
    EXPECT_EQ(prompts.size(), 4u);
}

// The helper refuses this unsigned test program. The first send finds the connection invalid and
// drops it. The second send starts a new connection, which is refused too, so two connections are
// logged as initiated and the victim is never removed.
TEST(HelperTool, AConnectionTheHelperDropsIsReplacedOnTheNextSend) {
    // This test program carries no signing record, so the helper refuses
    // each of its connections.
    RunningHelper helper;
    TempTree tree;
    auto environment = environmentIn(tree);
    environment.socketPath = helper.socketPath();
    LogLines log;
    HelperTool tool(environment);
    EXPECT_TRUE(tool.isHelperToolRunning());
    EXPECT_TRUE(tool.isConnectedToHelper());
    auto first = tool.helperToolConnection();

    const std::string victim = tree.file("victim");
    tool.sendMessageToRemoveFolderPathSync(victim);
    EXPECT_EQ(log.count("The XPC connection to the helper tool is invalid."), 1u);
    EXPECT_FALSE(tool.helperToolConnection());

    tool.sendMessageToRemoveFolderPathSync(victim);
    EXPECT_EQ(log.count("Initiated XPC connection to helper app..."), 2u);
    EXPECT_EQ(log.count("The XPC connection to the helper tool is invalid."), 2u);
    EXPECT_TRUE(tree.exists("victim"));
}

// Installs twice into a prefix with a space, the second run replacing the first. The installed
// file must match this build with mode 0755 and be owned by root, or by the current user when not
// root. The unit folder must hold exactly the two units. Uninstalling twice succeeds both times,
// the second time with nothing left to remove.
TEST(HelperInstaller, InstallsIntoAPrefixAndUninstallsEverything) {
    TempTree tree;
    const std::string prefix = tree.folder("root dir");
    const std::string installed = prefix + HelperProtocol::kInstalledHelperPath;
    const std::string units = prefix + HelperProtocol::kSystemdUnitFolder + "/";
    for (int round = 0; round < 2; ++round) // the second replaces the first
        ASSERT_EQ(runProgram({helperExecutablePath(), "--install", "--root", prefix, "--no-systemctl"}), 0);
    EXPECT_EQ(readFile(installed), readFile(helperExecutablePath()));
    struct stat st;
    ASSERT_EQ(stat(installed.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(st.st_uid, geteuid() == 0 ? 0u : geteuid());
    const std::string service = readFile(units + HelperProtocol::kServiceUnitName);
    EXPECT_NE(service.find(std::string("ExecStart=") + HelperProtocol::kInstalledHelperPath + "\n"),
              std::string::npos);
    EXPECT_NE(readFile(units + HelperProtocol::kSocketUnitName)
                  .find(std::string("ListenStream=") + HelperProtocol::kSocketPath),
              std::string::npos);
    // No temporary files are left next to what was installed.
    EXPECT_EQ(runProgram({"/bin/sh", "-c", "[ $(ls -A '" + units + "' | wc -l) -eq 2 ]"}), 0);

    ASSERT_EQ(runProgram({helperExecutablePath(), "--uninstall", "--root", prefix, "--no-systemctl"}), 0);
    EXPECT_NE(stat(installed.c_str(), &st), 0);
    EXPECT_NE(stat((units + HelperProtocol::kServiceUnitName).c_str(), &st), 0);
    EXPECT_NE(stat((units + HelperProtocol::kSocketUnitName).c_str(), &st), 0);
    EXPECT_EQ(runProgram({helperExecutablePath(), "--uninstall", "--root", prefix, "--no-systemctl"}), 0);
}
