// Start-up benchmark: the CPU time of `trimwell-cli scan --json` from process
// start to a finished scan of an empty home folder, against `true` run the
// same way in the same go. Each program runs 20 times as a child; the CPU
// time (user + system) comes from the kernel's accounting of the child.
//
// As root the children run as the unprivileged user "nobody", whose home
// folder does not exist: every category then finds nothing, as in an empty
// home. Preferences go to a temporary folder.
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 20;

std::string folderOfThisProgram() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    std::string p(path, static_cast<size_t>(n));
    return p.substr(0, p.find_last_of('/'));
}

// CPU seconds of one run of the program; negative when it could not run or failed.
double cpuSecondsOfRun(const std::vector<std::string>& args, const std::string& configFolder,
                       const passwd* user) {
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (user && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0))
            _exit(126);
        setenv("XDG_CONFIG_HOME", configFolder.c_str(), 1);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double meanCpuSeconds(const char* label, const std::vector<std::string>& args, const std::string& config,
                      const passwd* user) {
    double total = 0;
    for (int i = 0; i < kRuns; ++i) {
        double s = cpuSecondsOfRun(args, config, user);
        if (s < 0) {
            std::fprintf(stderr, "%s failed to run\n", label);
            std::exit(1);
        }
        total += s;
    }
    return total / kRuns;
}

} // namespace

int main() {
    const std::string cli = folderOfThisProgram() + "/trimwell-cli";
    const passwd* nobody = getuid() == 0 ? getpwnam("nobody") : nullptr;

    char config[] = "/tmp/trimwell-bench-startup-XXXXXX";
    if (!mkdtemp(config))
        return 1;
    if (nobody && chown(config, nobody->pw_uid, nobody->pw_gid) != 0)
        return 1;

    // Alternate the two so that load on the machine hits both alike.
    double cliMean = 0, trueMean = 0;
    for (int round = 0; round < 2; ++round) {
        cliMean += meanCpuSeconds("trimwell-cli", {cli, "scan", "--json"}, config, nobody) / 2;
        trueMean += meanCpuSeconds("true", {"/bin/true"}, config, nobody) / 2;
    }

    std::string cleanup = std::string(config) + "/Trimwell";
    std::string plist = cleanup + "/com.quillfensoftware.Trimwell.plist";
    unlink(plist.c_str());
    rmdir(cleanup.c_str());
    rmdir(config);

    std::printf("Start-up to a finished scan of an empty home, CPU time per run (%d runs x 2)\n", kRuns);
    std::printf("  trimwell-cli scan --json : %8.2f ms\n", cliMean * 1000);
    std::printf("  true (baseline)          : %8.2f ms\n", trueMean * 1000);
    std::printf("  beyond process start     : %8.2f ms (budget 300 ms)\n", (cliMean - trueMean) * 1000);
    std::printf("  ratio cli / true         : %8.1f\n", trueMean > 0 ? cliMean / trueMean : 0.0);
    return 0;
}
