/*
 * Tests ServiceUnits::fromLaunchdPlist, which turns a launchd job list into the text of a systemd
 * socket unit and a systemd service unit. The job comes from the helper executable's own ELF
 * section, so the checks cover the list this build embeds. One test looks for the unit names and
 * important lines, one feeds in jobs and executable paths that must be refused, and one writes the
 * units to a folder and runs systemd-analyze verify on them. In that last test, only output lines
 * that mention the helper's label count as failures.
 */
#include "ServiceUnits.h"
#include "ElfSection.h"
#include "HelperHarness.h"
#include "HelperProtocol.h"
#include "TempTree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

// nullopt when the section is missing or does not parse.
std::optional<PlistValue> embeddedJob() {
    auto text = ElfSection::readFromPath(helperExecutablePath(), HelperProtocol::kLaunchdPlistSection);
    return text ? PropertyList::parse(*text) : std::nullopt;
}

// stderr is merged into the pipe so diagnostics are captured. status gets pclose's wait status, or
// -1 when popen fails. Lines longer than the buffer arrive in pieces but are joined again in
// output.
std::string run(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        *status = -1;
        return output;
    }
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    *status = pclose(pipe);
    return output;
}

} // namespace

TEST(ServiceUnits, DescribeTheSocketAndAHardenedServiceFromTheEmbeddedJob) {
    auto job = embeddedJob();
    ASSERT_TRUE(job);
    // The installed path is passed, so ExecStart must name it.
    auto units = ServiceUnits::fromLaunchdPlist(*job, HelperProtocol::kInstalledHelperPath);
    ASSERT_TRUE(units);
    EXPECT_EQ(units->socketName, HelperProtocol::kSocketUnitName);
    EXPECT_EQ(units->serviceName, HelperProtocol::kServiceUnitName);
    EXPECT_NE(units->socketText.find(std::string("ListenStream=") + HelperProtocol::kSocketPath + "\n"),
              std::string::npos);
    EXPECT_NE(units->socketText.find("SocketMode=0666\n"), std::string::npos);
    // Each expected line ends in a newline, so a longer value that only starts with the same text
    // does not match.
    for (const char* line :
         {"ExecStart=/usr/local/libexec/com.quillfensoftware.TrimwellHelper\n", "NoNewPrivileges=yes\n",
          "ProtectSystem=strict\n", "ReadWritePaths=/var/log -/Applications\n",
          "RestrictAddressFamilies=AF_UNIX\n",
          "CapabilityBoundingSet=CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER CAP_SYS_PTRACE\n"})
        EXPECT_NE(units->serviceText.find(line), std::string::npos) << line;
}

TEST(ServiceUnits, RefuseJobsAndPathsThatCannotBeWrittenSafely) {
    // A minimal job that is accepted; each case below breaks one thing about it.
    const PlistDict good{{"Label", "a.b"}, {"MachServices", PlistDict{{"a.b", true}}}};
    EXPECT_TRUE(ServiceUnits::fromLaunchdPlist(good, "/usr/local/libexec/a.b"));
    struct Case {
        const char* name;
        PlistValue job;
        std::string executable;
    } cases[] = {
        {"no label", PlistDict{{"MachServices", PlistDict{{"a.b", true}}}}, "/x"},
        {"no services", PlistDict{{"Label", "a.b"}}, "/x"},
        {"empty services", PlistDict{{"Label", "a.b"}, {"MachServices", PlistDict{}}}, "/x"},
        {"service switched off", PlistDict{{"Label", "a.b"}, {"MachServices", PlistDict{{"a.b", false}}}},
         "/x"},
        {"label with a newline",
         PlistDict{{"Label", "a.b\nExecStart=/bin/sh"}, {"MachServices", PlistDict{{"a.b", true}}}}, "/x"},
        {"label with a slash", PlistDict{{"Label", "../a"}, {"MachServices", PlistDict{{"a.b", true}}}},
         "/x"},
        {"not a dictionary", PlistValue("a.b"), "/x"},
        {"relative executable", good, "libexec/a.b"},
        {"executable with a specifier", good, "/opt/%h/a.b"},
        {"executable with a space", good, "/opt/a b/a.b"},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(ServiceUnits::fromLaunchdPlist(c.job, c.executable)) << c.name;
}

TEST(ServiceUnits, PassSystemdsOwnVerification) {
    int status = 0;
    // command -v exits non-zero when the program cannot be found.
    run("command -v systemd-analyze", &status);
    if (status != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    auto job = embeddedJob();
    ASSERT_TRUE(job);
    // The built helper stands in for the installed one: verify checks that
    // the program exists.
    auto units = ServiceUnits::fromLaunchdPlist(*job, helperExecutablePath());
    ASSERT_TRUE(units);
    TempTree folder;
    // Files are named after their units, because systemd tells the unit type from the file suffix.
    std::ofstream(folder.path(units->socketName)) << units->socketText;
    std::ofstream(folder.path(units->serviceName)) << units->serviceText;
    // The exit status is not checked; only output lines that name this helper count.
    std::string output =
        run("cd '" + folder.root() + "' && SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no './" +
                units->socketName + "' './" + units->serviceName + "'",
            &status);
    // Complaints about units of this machine are not ours; only lines that
    // name our units count.
    std::string ours;
    // Splits the output on newlines, including a last line with no newline: "a\nb" gives "a" and
    // then "b", after which start reaches the end.
    for (std::size_t start = 0; start < output.size();) {
        std::size_t end = output.find('\n', start);
        std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find(HelperProtocol::kHelperLabel) != std::string::npos)
            ours += line + "\n";
        start = end == std::string::npos ? output.size() : end + 1;
    }
    EXPECT_EQ(ours, "") << output;
}
