/*
 * Test harness that runs the helper and a test client as child processes and lets a test talk to
 * the helper through the client. RunningHelper starts the helper in one of two ways: the helper
 * binds its own socket, or the harness binds a listener and passes it in as file descriptor 3. The
 * helper's stderr goes to a log file, which log() and waitForLog() read. TestClient writes
 * HelperFrame frames to the client's stdin and reads replies from its stdout. Each blocking wait
 * is bounded by kHangGuardMilliseconds, and the destructors kill any child still running and
 * remove the temporary folders.
 */
#include "HelperHarness.h"

#include "HelperFrame.h"
#include "HelperProtocol.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A hung helper must fail the test, not stall the run.
constexpr int kHangGuardMilliseconds = 60000;

// Copies in 64 KiB chunks, and a short write counts as a failure. The chmod at the end is needed
// because the mode given to open is reduced by the umask and ignored when the target already
// exists.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (out < 0) {
        close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer, sizeof buffer);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (write(out, buffer, static_cast<size_t>(n)) != n) {
            ok = false;
            break;
        }
    }
    close(in);
    ok = close(out) == 0 && ok && chmod(to.c_str(), mode) == 0;
    return ok;
}

// Shells out to rm with the path in single quotes. The empty check keeps a failed makeTempFolder
// from reaching rm at all.
void removeTree(const std::string& path) {
    if (path.empty())
        return;
    std::string command = "rm -rf -- '" + path + "'";
    (void)!std::system(command.c_str());
}

// mkdtemp creates the folder with mode 0700. Widening it to 0755 lets processes of other users
// enter it.
std::string makeTempFolder(const char* base) {
    std::string templ = std::string(base) + "/trimwell-helper-test-XXXXXX";
    if (!mkdtemp(templ.data()))
        return {};
    chmod(templ.c_str(), 0755);
    return templ;
}

} // namespace

// Tries once per process; later calls return the cached result and message. unshare changes the
// mount namespace of the calling process, so after success the whole test process sees the empty
// /var/log.
bool enterPrivateVarLog(std::string* why) {
    static int state = 0; // 0 not tried, 1 done, -1 failed
    static std::string failure;
    if (state == 0) {
        if (unshare(CLONE_NEWNS) != 0) {
            failure = std::string("cannot enter a private mount namespace: ") + std::strerror(errno);
        } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("cannot make the mounts private: ") + std::strerror(errno);
        } else if (mount("tmpfs", "/var/log", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) {
            failure = std::string("cannot mount a temporary /var/log: ") + std::strerror(errno);
        }
        state = failure.empty() ? 1 : -1;
    }
    if (why)
        *why = failure;
    return state == 1;
}

// Left with an empty path when not root.
AnchoredFolder::AnchoredFolder() {
    if (getuid() != 0)
        return;
    m_path = makeTempFolder("/run");
}

AnchoredFolder::~AnchoredFolder() {
    removeTree(m_path);
}

// Returns an empty string when the copy fails, so callers can tell that nothing was installed.
std::string AnchoredFolder::install(const std::string& executable, const std::string& name) {
    std::string target = m_path + "/" + name;
    if (!copyFile(executable, target, 0755))
        return {};
    return target;
}

std::string testClientPath(const std::string& variant) {
    return std::string(TRIMWELL_TEST_CLIENT_DIR) + "/trimwell-test-client-" + variant;
}

std::string helperExecutablePath() {
    return TRIMWELL_HELPER_EXECUTABLE;
}

RunningHelper::RunningHelper(Start start) : RunningHelper(start, std::string()) {}

RunningHelper::RunningHelper(Start start, const std::string& socketPath) {
    m_folder = makeTempFolder("/tmp");
    // With no explicit path, the socket goes inside the temporary folder and is removed with it by
    // the destructor.
    m_socketPath = socketPath.empty() ? m_folder + "/helper.socket" : socketPath;
    m_logPath = m_folder + "/helper.log";

    int listener = -1;
    if (start == Start::SocketActivation) {
        // What systemd does for the socket unit.
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // strncpy leaves room for the terminating NUL, so a path longer than sun_path allows is
        // cut short.
        std::strncpy(address.sun_path, m_socketPath.c_str(), sizeof address.sun_path - 1);
        // The mode 0666 lets clients of any user connect. If binding fails the constructor returns
        // before forking, so m_pid keeps its initial value and no helper runs.
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            chmod(m_socketPath.c_str(), 0666) != 0 || listen(listener, 64) != 0) {
            close(listener);
            return;
        }
    }
    int log = open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    m_pid = fork();
    if (m_pid == 0) {
        // Sending stderr to the log file, together with --log-to-stderr, is what makes log() and
        // waitForLog() see the helper's output.
        dup2(log, STDERR_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        std::string helper = helperExecutablePath();
        if (listener >= 0) {
            dup2(listener, 3);
            setenv("LISTEN_FDS", "1", 1);
            // Called in the child after fork, so this is the pid that execl keeps. That matches
            // the systemd convention, where LISTEN_PID must equal the receiving process.
            setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
            execl(helper.c_str(), helper.c_str(), "--log-to-stderr", nullptr);
        } else {
            execl(helper.c_str(), helper.c_str(), "--log-to-stderr", "--socket", m_socketPath.c_str(),
                  nullptr);
        }
        _exit(127);
    }
    // The parent's copies are closed here; the child now holds the listener.
    close(log);
    if (listener >= 0)
        close(listener);
    if (start == Start::OwnSocket) {
        // Ready once the helper has bound its socket.
        struct stat st;
        // Polls every 10 ms, at most 6000 times, so the wait is 60 s. With socket activation the
        // socket already exists and early connections wait in the backlog of 64.
        for (int i = 0; i < kHangGuardMilliseconds / 10 && lstat(m_socketPath.c_str(), &st) != 0; ++i)
            usleep(10000);
    }
}

RunningHelper::~RunningHelper() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    removeTree(m_folder);
}

bool RunningHelper::isRunning() const {
    // While the child lives, WNOHANG returns 0. Once the child has exited this call reaps it, and
    // later calls then fail and also return false.
    return m_pid > 0 && waitpid(m_pid, nullptr, WNOHANG) == 0;
}

std::string RunningHelper::log() const {
    std::ifstream in(m_logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Re-reads the whole log every 10 ms and counts occurrences that do not overlap. For example,
// count 2 needs the line to appear twice.
bool RunningHelper::waitForLog(const std::string& line, std::size_t count) const {
    for (int waited = 0; waited < kHangGuardMilliseconds; waited += 10) {
        const std::string text = log();
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + line.size()))
            ++found;
        if (found >= count)
            return true;
        usleep(10000);
    }
    return false;
}

// The pipes are created with O_CLOEXEC. dup2 onto stdin and stdout clears that flag on the new
// descriptors only, so they survive exec while the originals close.
TestClient::TestClient(const std::string& executable, const std::string& socketPath, Options options)
    : m_traced(options.traced) {
    // A client that has gone must not take the test down with it.
    std::signal(SIGPIPE, SIG_IGN);
    int toClient[2], fromClient[2];
    if (pipe2(toClient, O_CLOEXEC) != 0 || pipe2(fromClient, O_CLOEXEC) != 0)
        return;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(toClient[0], STDIN_FILENO);
        dup2(fromClient[1], STDOUT_FILENO);
        // Sanitizer leak checks cannot run in a traced or non-dumpable client.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        std::vector<const char*> args{executable.c_str()};
        if (options.asNobody)
            args.push_back("--as-nobody");
        if (options.dumpable)
            args.push_back("--dumpable");
        // The socket path is always the last argument, after any flags.
        args.push_back(socketPath.c_str());
        args.push_back(nullptr);
        if (options.traced)
            ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(executable.c_str(), const_cast<char* const*>(args.data()));
        _exit(127);
    }
    close(toClient[0]);
    close(fromClient[1]);
    m_toClient = toClient[1];
    m_fromClient = fromClient[0];
    if (options.traced && m_pid > 0) {
        // The exec stops the tracee once; from then on it runs traced.
        int status = 0;
        waitpid(m_pid, &status, 0);
        // PTRACE_O_EXITKILL kills the tracee if the test process goes away.
        ptrace(PTRACE_SETOPTIONS, m_pid, nullptr, reinterpret_cast<void*>(PTRACE_O_EXITKILL));
        ptrace(PTRACE_CONT, m_pid, nullptr, nullptr);
    }
}

// Closing the pipes first lets the client see end of input before it is killed and reaped.
TestClient::~TestClient() {
    if (m_toClient >= 0)
        close(m_toClient);
    if (m_fromClient >= 0)
        close(m_fromClient);
    if (m_pid > 0 && !m_exited) {
        kill(m_pid, SIGKILL);
        wait();
    }
}

// Loops over partial writes and retries on EINTR. It returns false after finishSending, because
// the descriptor is then -1.
bool TestClient::sendRaw(const std::string& bytes) {
    if (m_toClient < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(m_toClient, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool TestClient::send(const PlistDict& message) {
    auto frame = HelperFrame::encode(message);
    // An encode failure returns false without writing anything.
    return frame && sendRaw(*frame);
}

bool TestClient::sendPath(const std::string& path) {
    PlistDict message;
    message[HelperProtocol::kRequestPathKey] = path;
    return send(message);
}

// Each chunk waits up to kHangGuardMilliseconds. A timeout, a poll error or end of stream fails
// the whole read.
bool TestClient::readExactly(char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        struct pollfd p {
            m_fromClient, POLLIN, 0
        };
        int ready = poll(&p, 1, kHangGuardMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        ssize_t n = read(m_fromClient, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::optional<PlistDict> TestClient::readReply() {
    char header[HelperFrame::kHeaderSize];
    if (m_fromClient < 0 || !readExactly(header, sizeof header))
        return std::nullopt;
    // The header alone gives the body length, and an invalid length ends the read before any body
    // is read.
    auto length = HelperFrame::bodyLength(std::string_view(header, sizeof header));
    if (!length)
        return std::nullopt;
    std::string frame(header, sizeof header);
    frame.resize(sizeof header + *length);
    if (!readExactly(frame.data() + sizeof header, *length))
        return std::nullopt;
    // The header and body are decoded together, so the full frame rules apply to the reply too.
    auto decoded = HelperFrame::decode(frame);
    if (decoded.status != HelperFrame::Status::Complete)
        return std::nullopt;
    return decoded.message;
}

std::optional<std::string> TestClient::readReplyPath() {
    auto reply = readReply();
    if (!reply)
        return std::nullopt;
    auto it = reply->find(HelperProtocol::kReplyKey);
    // Accepts only a dictionary with exactly one entry: kReplyKey holding a string.
    if (it == reply->end() || !it->second.asString() || reply->size() != 1)
        return std::nullopt;
    return *it->second.asString();
}

bool TestClient::readsEndOfStream() {
    char byte;
    struct pollfd p {
        m_fromClient, POLLIN, 0
    };
    if (poll(&p, 1, kHangGuardMilliseconds) <= 0)
        return false;
    // True only for a real end of stream. If a data byte arrives instead, that byte is consumed
    // and the result is false.
    return read(m_fromClient, &byte, 1) == 0;
}

void TestClient::finishSending() {
    if (m_toClient >= 0) {
        close(m_toClient);
        m_toClient = -1;
    }
}

// The status is cached after the first reap. It is the exit code, or 128 plus the signal number,
// so a SIGKILL gives 137.
int TestClient::wait() {
    if (m_pid <= 0 || m_exited)
        return m_status;
    for (;;) {
        int status = 0;
        if (waitpid(m_pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (m_traced && WIFSTOPPED(status)) {
            // Pass the signal on, as any debugger would.
            ptrace(PTRACE_CONT, m_pid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
            continue;
        }
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
    }
    m_exited = true;
    return m_status;
}
