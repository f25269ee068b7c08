#pragma once

#include "PropertyList.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The client end of the helper's channel: one connected Unix stream socket.
// Several threads may share one connection; their exchanges take turns.
class HelperConnection {
  public:
    // Connects to the helper's socket; none when nobody listens there.
    static std::unique_ptr<HelperConnection> connect(const std::string& socketPath);

    ~HelperConnection();
    HelperConnection(const HelperConnection&) = delete;
    HelperConnection& operator=(const HelperConnection&) = delete;

    // Sends `request` and blocks until its reply arrives. None when the
    // request cannot be encoded or the connection is, or becomes, broken
    // (the helper refused this client, went away or was cancelled). Only for
    // requests the helper answers: there is no time-out.
    std::optional<PlistDict> sendSynchronously(const PlistDict& request);

    // Breaks the connection; waiting and later sends return none.
    void cancel();

    bool isBroken() const { return m_broken.load(); }

  private:
    explicit HelperConnection(int fd) : m_fd(fd) {}

    int m_fd;
    std::mutex m_exchange;
    std::atomic<bool> m_broken{false};
};
