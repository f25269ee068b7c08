/*
 * Runs the helper's socket service. The listener comes from systemd socket activation or from
 * binding a path. serve accepts each connection and hands it to a detached thread, and
 * serveConnection validates the client before reading framed property-list requests. Each request
 * names a path that SafeRemoval::remove deletes; a failure is only logged, and the reply echoes
 * the path either way.
 */
#include "HelperService.h"

#include "ClientValidation.h"
#include "HelperFrame.h"
#include "HelperProtocol.h"
#include "SafeRemoval.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kFirstPassedDescriptor = 3; // SD_LISTEN_FDS_START

// A message without the request-path key, or whose value is not a string, is dropped with no reply
// and nothing logged.
void handleMessage(int fd, const PlistDict& message) {
    auto entry = message.find(HelperProtocol::kRequestPathKey);
    if (entry == message.end())
        return;
    const std::string* path = entry->second.asString();
    if (!path)
        return;
    if (auto failure = SafeRemoval::remove(*path))
        syslog(LOG_ERR, "Error %s trying to remove folder at path %s.", failure->c_str(), path->c_str());
    PlistDict reply;
    reply[HelperProtocol::kReplyKey] = *path;
    HelperFrame::write(fd, reply);
}

} // namespace

int HelperService::listenerFromEnvironment() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    // The variables count only when LISTEN_PID is this process's pid and at least one descriptor
    // was passed. Only the first descriptor is ever used.
    const bool forUs =
        pid && fds && std::strtol(pid, nullptr, 10) == getpid() && std::strtol(fds, nullptr, 10) >= 1;
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!forUs)
        return -1;
    int listening = 0;
    socklen_t size = sizeof listening;
    // Descriptor 3 is used only if it is a socket that is already listening; anything else gives
    // -1.
    if (getsockopt(kFirstPassedDescriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
        return -1;
    // Marked close-on-exec so that the inherited listener does not pass to children.
    fcntl(kFirstPassedDescriptor, F_SETFD, FD_CLOEXEC);
    return kFirstPassedDescriptor;
}

int HelperService::bindListener(const std::string& path) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must both fit in sun_path.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || unlink(path.c_str()) != 0)
            return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Created world-accessible from the start rather than widened afterwards.
    mode_t previous = umask(0111);
    int bound = bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address);
    umask(previous);
    // Any failure after socket() closes the descriptor before answering -1.
    if (bound != 0 || chmod(path.c_str(), 0666) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void HelperService::serveConnection(int fd) {
    syslog(LOG_NOTICE, "Setting up an event handler for the service connection.");
    if (validateClient(fd) != ClientVerdict::Accepted) {
        // Refused: closed without reading a byte, and nothing logged.
        close(fd);
        return;
    }
    for (;;) {
        PlistDict message;
        // A malformed frame leaves the stream out of step: the connection ends.
        if (HelperFrame::read(fd, message) != HelperFrame::ReadResult::Message)
            break;
        handleMessage(fd, message);
    }
    close(fd);
}

void HelperService::serve(int listener) {
    for (;;) {
        // Errors other than those four are retried at once, with no pause.
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors or memory: wait for clients to leave.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
                usleep(10000);
            continue;
        }
        try {
            // If the thread cannot be started, the client's descriptor is closed and accepting
            // goes on.
            std::thread(serveConnection, fd).detach();
        } catch (...) {
            close(fd);
        }
    }
}
