#pragma once

#include <string>

// The helper's service: it takes a listening Unix socket, accepts clients
// for ever and serves each on a thread of its own, so a slow or silent client
// never holds up another. A client is validated before anything is read from
// it; a refused client's connection is closed unread. Each accepted client's
// requests are handled one after another in arrival order, each with one
// reply that echoes the path.
namespace HelperService {

// The socket systemd passed (LISTEN_FDS / LISTEN_PID naming this process),
// or -1. The variables are cleared so that no child inherits them.
int listenerFromEnvironment();

// Binds and listens on `path` with mode 0666: who is served is decided by
// the identity check, not by the file mode. A stale socket at the path is
// replaced; any other file there is left alone and -1 is answered.
int bindListener(const std::string& path);

// Accepts and serves clients; never returns.
[[noreturn]] void serve(int listener);

// Serves one connected client until it goes away; closes `fd`.
void serveConnection(int fd);

} // namespace HelperService
