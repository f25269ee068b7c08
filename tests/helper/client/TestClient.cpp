// A stand-in for the application as the helper sees it: a process whose
// executable carries (or lacks) a signing record. It connects to the socket
// named by its first argument and then relays bytes both ways: standard
// input to the socket, the socket to standard output. The test writes frames
// and reads replies through it, so every byte on the wire is the test's.
//
// Options (before the socket path):
//   --as-nobody   drop to the unprivileged user first
//   --dumpable    stay dumpable (the application makes itself non-dumpable)
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// Writes to the socket never raise SIGPIPE: a traced client would stop on it.
bool writeAll(int fd, const char* data, size_t size, bool socket) {
    while (size > 0) {
        ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace

int main(int argc, char** argv) {
    bool asNobody = false, dumpable = false;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--as-nobody") == 0)
            asNobody = true;
        else if (std::strcmp(argv[i], "--dumpable") == 0)
            dumpable = true;
    }
    if (i >= argc)
        return 2;
    if (asNobody && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        return 3;
    prctl(PR_SET_DUMPABLE, dumpable ? 1 : 0, 0, 0, 0);

    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[i], sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return 4;

    bool inputOpen = true;
    char buffer[65536];
    for (;;) {
        struct pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (poll(fds, inputOpen ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 5;
        }
        if (fds[0].revents) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return 0; // the helper closed the connection
            if (!writeAll(STDOUT_FILENO, buffer, static_cast<size_t>(n), false))
                return 0;
        }
        if (inputOpen && fds[1].revents) {
            ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
            if (n <= 0) {
                inputOpen = false;
                shutdown(fd, SHUT_WR);
            } else if (!writeAll(fd, buffer, static_cast<size_t>(n), true)) {
                return 0;
            }
        }
    }
}
