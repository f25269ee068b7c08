// Removal requests per second through the helper's socket, from one client
// and from two at once, against rm of the same kind of files in the same run.
//
// The helper only serves an anchored, non-dumpable client, so the benchmark
// first copies itself into a root-owned folder under /run and runs from
// there; it works on a temporary /var/log in a private mount namespace.
// Needs root.
#include "EmbeddedSection.h"
#include "HelperConnection.h"
#include "HelperProtocol.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The benchmark connects as the application would.
TRIMWELL_EMBED_SECTION("__trimwell_sign", kSigningRecord,
                       "<plist version=\"1.0\"><dict><key>Identifier</key><string>",
                       HelperProtocol::kApplicationIdentifier, "</string><key>TeamIdentifier</key><string>",
                       HelperProtocol::kTeamIdentifier,
                       "</string><key>Certificates</key><array><dict><key>subject.OU</key><string>",
                       HelperProtocol::kTeamIdentifier,
                       "</string><key>field.1.2.840.113635.100.6.1.13</key><string></string></dict>"
                       "<dict><key>field.1.2.840.113635.100.6.2.6</key><string></string></dict>"
                       "</array></dict></plist>");

// Files removed through the helper by one client; the same total is split evenly between the two
// clients and is also used for the batched rm.
constexpr int kFiles = 20000;
// Kept lower than kFiles because each file in this case costs its own fork and exec.
constexpr int kFilesPerRmProcess = 2000;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Creates the folder and `count` five-byte files named app-N.log.1. Each path is returned even
// when its open failed, so a failure shows up later as a short removal count.
std::vector<std::string> makeFiles(const std::string& folder, int count) {
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        std::string path = folder + "/app-" + std::to_string(i) + ".log.1";
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            (void)!write(fd, "line\n", 5);
            close(fd);
        }
        paths.push_back(path);
    }
    return paths;
}

// One connection, one request per path, and a wait for each reply before the next is sent. Stops
// at the first missing reply and answers how many were replied to, or 0 if the connection fails.
// Any reply counts, whatever it contains.
int removeThroughHelper(const std::string& socket, const std::vector<std::string>& paths) {
    auto connection = HelperConnection::connect(socket);
    if (!connection)
        return 0;
    int done = 0;
    for (const auto& path : paths) {
        auto reply = connection->sendSynchronously({{HelperProtocol::kRequestPathKey, path}});
        if (!reply)
            break;
        ++done;
    }
    return done;
}

// Forks and runs `rm -f --` on paths[from, to); the child exits with 127 if exec fails. Answers
// true only on exit status 0, though the callers here ignore the result.
bool runRm(const std::vector<std::string>& paths, std::size_t from, std::size_t to) {
    pid_t pid = fork();
    if (pid == 0) {
        // The argument pointers point into `paths`, which stays valid in the child's copy of
        // memory until exec.
        std::vector<const char*> args{"rm", "-f", "--"};
        for (std::size_t i = from; i < to; ++i)
            args.push_back(paths[i].c_str());
        args.push_back(nullptr);
        execvp("rm", const_cast<char* const*>(args.data()));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Binds and listens on the socket, then hands the listener to the helper as descriptor 3 with
// LISTEN_FDS and LISTEN_PID, the systemd socket-activation convention. LISTEN_PID is the child's
// own pid, which exec keeps. The parent closes its copy so only the helper holds the listener.
// bind fails if the socket path already exists, which cannot happen on the fresh tmpfs.
pid_t startHelper(const std::string& helper, const std::string& socketPath) {
    int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // Copies at most one byte fewer than sun_path holds, so the zero-initialized address keeps a
    // terminating zero.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 16) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(listener, 3);
        setenv("LISTEN_FDS", "1", 1);
        setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
        execl(helper.c_str(), helper.c_str(), nullptr);
        _exit(127);
    }
    close(listener);
    return pid;
}

int measure(const std::string& helper) {
    // A new mount namespace with private propagation keeps the tmpfs on /var/log invisible to the
    // rest of the system. The mount disappears when the namespace ends, so the real /var/log is
    // never touched.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/var/log", "tmpfs", 0, "mode=0755") != 0) {
        std::perror("private /var/log");
        return 1;
    }
    // Made non-dumpable before the helper starts and before any connection, as the helper requires
    // of its clients.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const std::string socketPath = "/var/log/.bench.socket";
    pid_t helperPid = startHelper(helper, socketPath);
    if (helperPid < 0) {
        std::perror("helper socket");
        return 1;
    }

    // One client.
    auto single = makeFiles("/var/log/single", kFiles);
    auto start = Clock::now();
    int removed = removeThroughHelper(socketPath, single);
    // Rate in answered requests per second; it is based on the answered count, not kFiles.
    const double singleRate = removed / secondsSince(start);

    // Two clients at once, each with half in a folder of its own.
    auto first = makeFiles("/var/log/first", kFiles / 2);
    auto second = makeFiles("/var/log/second", kFiles / 2);
    int removedFirst = 0, removedSecond = 0;
    start = Clock::now();
    // Both lambdas capture by reference, but each writes only its own counter, and the counters
    // are read only after both joins.
    std::thread a([&] { removedFirst = removeThroughHelper(socketPath, first); });
    std::thread b([&] { removedSecond = removeThroughHelper(socketPath, second); });
    a.join();
    b.join();
    const double pairRate = (removedFirst + removedSecond) / secondsSince(start);

    // rm, one process per file (a request each), over fewer files.
    auto perFile = makeFiles("/var/log/rm-each", kFilesPerRmProcess);
    start = Clock::now();
    for (std::size_t i = 0; i < perFile.size(); ++i)
        runRm(perFile, i, i + 1);
    const double rmEachRate = perFile.size() / secondsSince(start);

    // rm, all files in few processes.
    auto batch = makeFiles("/var/log/rm-batch", kFiles);
    start = Clock::now();
    // 5,000 paths per rm process; with 20,000 files that is four processes, the last slice cut off
    // by std::min.
    for (std::size_t i = 0; i < batch.size(); i += 5000)
        runRm(batch, i, std::min(batch.size(), i + 5000));
    const double rmBatchRate = batch.size() / secondsSince(start);

    // The helper is killed outright rather than asked to stop; waitpid reaps it so no zombie is
    // left.
    kill(helperPid, SIGKILL);
    waitpid(helperPid, nullptr, 0);

    // Checked after the helper is gone. A short count from either phase fails the run before any
    // rate is printed.
    if (removed != kFiles || removedFirst + removedSecond != kFiles) {
        std::fprintf(stderr, "the helper did not answer every request (%d, %d)\n", removed,
                     removedFirst + removedSecond);
        return 1;
    }
    std::printf("helper, one client:        %9.0f removals/s (%d files)\n", singleRate, kFiles);
    std::printf("helper, two clients:       %9.0f removals/s (%.2fx one client)\n", pairRate,
                pairRate / singleRate);
    std::printf("rm, one process per file:  %9.0f removals/s (helper one client is %.1fx)\n", rmEachRate,
                singleRate / rmEachRate);
    std::printf("rm, 5000 files per process:%9.0f removals/s (helper one client is %.2fx)\n", rmBatchRate,
                singleRate / rmBatchRate);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (getuid() != 0) {
        std::fprintf(stderr, "trimwell-bench-helper needs root (the helper runs as root)\n");
        return 1;
    }
    // The re-executed copy: argv[2] is the helper path and argv[3] the /run folder. After
    // measuring, it deletes its own copy and the folder.
    if (argc == 4 && std::strcmp(argv[1], "--anchored") == 0) {
        int status = measure(argv[2]);
        std::string folder = argv[3];
        unlink((folder + "/bench").c_str());
        rmdir(folder.c_str());
        return status;
    }
    // Run from a root-owned folder the helper can trust.
    char self[4096];
    // The program's own path; the helper binary is expected in the same folder.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::string selfPath(self, static_cast<std::size_t>(n));
    std::string helper = selfPath.substr(0, selfPath.rfind('/')) + "/com.quillfensoftware.TrimwellHelper";
    char folder[] = "/run/trimwell-bench-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    // mkdtemp creates the folder with mode 0700; 0755 opens it for reading and search. The folder
    // stays owned by root because the program runs as root.
    chmod(folder, 0755);
    std::string copy = std::string(folder) + "/bench";
    std::string command = "cp '" + selfPath + "' '" + copy + "' && chmod 0755 '" + copy + "'";
    if (std::system(command.c_str()) != 0)
        return 1;
    // Replaces this process with the copy. The line after it runs only if exec failed.
    execl(copy.c_str(), copy.c_str(), "--anchored", helper.c_str(), folder, nullptr);
    return 1;
}
