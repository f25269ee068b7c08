#pragma once

#include "CodeSigningInfo.h"

#include <optional>
#include <string>
#include <sys/types.h>

// The identity of the process at the other end of a connected Unix socket,
// read from its running executable. This is what stands in for the audit
// token, the guest code object and its dynamic signing information.
//
// The peer is held by a process file descriptor for the whole reading, so a
// process that exits and has its PID reused is refused instead of being
// mistaken for the original peer.
struct PeerIdentity {
    pid_t pid = -1;
    uid_t uid = static_cast<uid_t>(-1);
    std::string executablePath;

    // The executable and every folder above it are owned by root and not
    // writable by group or others, and the path names that very file.
    bool anchored = false;
    // The process made itself non-dumpable (or runs as root, where the flag
    // cannot be told from outside and nobody but root could attach anyway),
    // and no tracer is attached.
    bool hardenedRuntime = false;

    // The signing record embedded in the executable, with `anchored` and the
    // status bits filled in; none when the executable carries no readable
    // record.
    std::optional<CodeSigningInfo> signing;

    enum class PidfdSource { Socket, PidfdOpen };
    PidfdSource pidfdSource = PidfdSource::Socket;

    enum class Options { Default, AvoidSocketPidfd };

    // Reads the identity of the peer of `socket`. None when the peer cannot
    // be identified at all: no credentials, no process handle, or the
    // process is gone (or its PID was reused) before the reading finished.
    // AvoidSocketPidfd takes the pidfd_open path even where the kernel could
    // hand over the peer's pidfd directly.
    static std::optional<PeerIdentity> read(int socket, Options options = Options::Default);

    // The anchor rule for an open executable and the path it was reached by.
    static bool isAnchored(int executableFd, const std::string& path);
};
