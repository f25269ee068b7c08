/*
 * Holds one connected Unix stream socket to the helper and runs blocking request-reply exchanges
 * over it. connect builds the address and connects. sendSynchronously encodes with HelperFrame,
 * then writes and reads one frame under a mutex, so concurrent callers each get the reply to their
 * own request. Any failure sets a shared broken flag, which cancel also sets; after that every
 * exchange returns none.
 */
#include "HelperConnection.h"

#include "HelperFrame.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::unique_ptr<HelperConnection> HelperConnection::connect(const std::string& socketPath) {
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The size limit leaves room for the terminating NUL, which the copy below includes, and an
    // empty path is refused before any socket is created.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return nullptr;
    }
    return std::unique_ptr<HelperConnection>(new HelperConnection(fd));
}

HelperConnection::~HelperConnection() {
    close(m_fd);
}

std::optional<PlistDict> HelperConnection::sendSynchronously(const PlistDict& request) {
    auto frame = HelperFrame::encode(request);
    if (!frame)
        return std::nullopt;
    std::lock_guard lock(m_exchange);
    // A failed exchange can leave half a frame in the stream, so once the flag is set no later
    // reply could be trusted to belong to its request.
    if (m_broken.load())
        return std::nullopt;
    PlistDict reply;
    if (!HelperFrame::writeAll(m_fd, frame->data(), frame->size()) ||
        HelperFrame::read(m_fd, reply) != HelperFrame::ReadResult::Message) {
        m_broken.store(true);
        return std::nullopt;
    }
    return reply;
}

void HelperConnection::cancel() {
    m_broken.store(true);
    // Wakes a thread blocked in the exchange; the descriptor stays valid
    // until the connection is destroyed.
    shutdown(m_fd, SHUT_RDWR);
}
