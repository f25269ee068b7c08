#include "PeerIdentity.h"

#include "ElfSection.h"
#include "HelperProtocol.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace {

class Fd {
  public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    void reset(int fd) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = fd;
    }

  private:
    int m_fd;
};

int openPidfd(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// True while the process behind the pidfd has not exited (and so its PID
// cannot have been handed to another process).
bool isAlive(int pidfd) {
    return syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

// Reads a small file of /proc/PID, with its owner.
std::optional<std::string> readSmallFile(int dirfd, const char* name, uid_t* owner) {
    Fd fd(openat(dirfd, name, O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (fd.get() < 0 || fstat(fd.get(), &st) != 0)
        return std::nullopt;
    *owner = st.st_uid;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > 1 << 20)
            return std::nullopt;
    }
    return text;
}

// The value of a "Name:\tvalue" line of /proc/PID/status.
std::optional<std::string> statusField(const std::string& status, const std::string& name) {
    std::string key = "\n" + name + ":";
    std::size_t at = ("\n" + status).find(key);
    if (at == std::string::npos)
        return std::nullopt;
    std::size_t start = at + key.size() - 1;
    std::size_t end = status.find('\n', start);
    std::string value = status.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::size_t first = value.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : value.substr(first);
}

bool isSafelyOwned(const struct stat& st) {
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

bool PeerIdentity::isAnchored(int executableFd, const std::string& path) {
    struct stat file;
    if (fstat(executableFd, &file) != 0 || !S_ISREG(file.st_mode) || !isSafelyOwned(file))
        return false;
    if (path.empty() || path[0] != '/')
        return false;
    // Walk down from the root, one folder at a time, never following a link;
    // the last folder must hold the very file we have open.
    Fd folder(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    std::size_t start = 1;
    for (;;) {
        struct stat st;
        if (fstat(folder.get(), &st) != 0 || !isSafelyOwned(st))
            return false;
        std::size_t slash = path.find('/', start);
        std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty() || name == "." || name == "..")
            return false;
        if (slash == std::string::npos) {
            struct stat entry;
            if (fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
                return false;
            return entry.st_dev == file.st_dev && entry.st_ino == file.st_ino;
        }
        folder.reset(openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            return false;
        start = slash + 1;
    }
}

std::optional<PeerIdentity> PeerIdentity::read(int socket, Options options) {
    struct ucred credentials {};
    socklen_t length = sizeof credentials;
    if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || credentials.pid <= 0)
        return std::nullopt;

    PeerIdentity identity;
    identity.pid = credentials.pid;
    identity.uid = credentials.uid;

    // The kernel's own handle on the peer when it has one; otherwise one
    // opened by PID, which the check after reading confirms.
    Fd pidfd;
    if (options == Options::Default) {
        int fd = -1;
        socklen_t size = sizeof fd;
        if (getsockopt(socket, SOL_SOCKET, SO_PEERPIDFD, &fd, &size) == 0 && fd >= 0)
            pidfd.reset(fd);
    }
    if (pidfd.get() < 0) {
        identity.pidfdSource = PidfdSource::PidfdOpen;
        pidfd.reset(openPidfd(credentials.pid));
        if (pidfd.get() < 0)
            return std::nullopt;
    }

    std::string procPath = "/proc/" + std::to_string(credentials.pid);
    Fd proc(open(procPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (proc.get() < 0)
        return std::nullopt;
    // Still alive after /proc/PID was opened: the folder is this process's.
    // (An opened /proc/PID folder never switches to a later process.)
    if (!isAlive(pidfd.get()))
        return std::nullopt;

    Fd executable(openat(proc.get(), "exe", O_RDONLY | O_CLOEXEC));
    if (executable.get() < 0)
        return std::nullopt;
    char target[PATH_MAX + 1];
    ssize_t n = readlinkat(proc.get(), "exe", target, PATH_MAX);
    if (n <= 0)
        return std::nullopt;
    identity.executablePath.assign(target, static_cast<std::size_t>(n));

    uid_t statusOwner = 0;
    auto status = readSmallFile(proc.get(), "status", &statusOwner);
    if (!status)
        return std::nullopt;

    // Read everything, then make sure the process is still the one the
    // socket connected from.
    if (!isAlive(pidfd.get()))
        return std::nullopt;

    identity.anchored = isAnchored(executable.get(), identity.executablePath);

    // The files of /proc/PID belong to root exactly when the process is
    // non-dumpable or runs as root (the folder itself always shows the
    // process's user).
    auto tracer = statusField(*status, "TracerPid");
    const bool traced = !tracer || *tracer != "0";
    identity.hardenedRuntime = !traced && statusOwner == 0;

    if (auto record = ElfSection::readFromFile(executable.get(), HelperProtocol::kSigningSection)) {
        identity.signing = CodeSigningInfo::fromRecord(*record);
        if (identity.signing) {
            identity.signing->anchored = identity.anchored;
            if (identity.anchored)
                identity.signing->status |= HelperProtocol::kCodeStatusValid;
            if (identity.hardenedRuntime)
                identity.signing->status |= HelperProtocol::kCodeStatusHardenedRuntime;
        }
    }
    return identity;
}
