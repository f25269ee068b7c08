#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>
#include <sys/types.h>

// Real processes for the helper's tests: the helper started the way systemd
// starts it (a listening socket passed as descriptor 3 with LISTEN_FDS and
// LISTEN_PID), and client executables with chosen identities that relay the
// test's bytes to the helper.

// Puts this process (and every child started later) in a private mount
// namespace with an empty temporary file system over /var/log, so tests can
// create and remove system log files without touching the machine's. Done
// once per process; false, with `why`, when the machine does not allow it.
bool enterPrivateVarLog(std::string* why);

// A folder that passes the anchor rule: created under /run (root-owned, not
// writable by others), itself root-owned with mode 0755. Removed on
// destruction.
class AnchoredFolder {
  public:
    AnchoredFolder();
    ~AnchoredFolder();
    AnchoredFolder(const AnchoredFolder&) = delete;
    AnchoredFolder& operator=(const AnchoredFolder&) = delete;

    bool isValid() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    // Copies an executable in, root-owned, mode 0755; answers the new path.
    std::string install(const std::string& executable, const std::string& name);

  private:
    std::string m_path;
};

// The path of a built test client: "developer-id", "app-store",
// "other-team", "other-identifier" or "no-identity".
std::string testClientPath(const std::string& variant);
std::string helperExecutablePath();

class RunningHelper {
  public:
    enum class Start { SocketActivation, OwnSocket };
    explicit RunningHelper(Start start = Start::SocketActivation);
    // Listens at `socketPath` instead of a fresh temporary one.
    RunningHelper(Start start, const std::string& socketPath);
    ~RunningHelper();
    RunningHelper(const RunningHelper&) = delete;
    RunningHelper& operator=(const RunningHelper&) = delete;

    const std::string& socketPath() const { return m_socketPath; }
    pid_t pid() const { return m_pid; }
    bool isRunning() const;
    // Everything the helper has logged so far.
    std::string log() const;
    // Waits until `line` has been logged `count` times; false if that does
    // not happen within the hang guard.
    bool waitForLog(const std::string& line, std::size_t count) const;

  private:
    std::string m_folder;
    std::string m_socketPath;
    std::string m_logPath;
    pid_t m_pid = -1;
};

class TestClient {
  public:
    struct Options {
        bool asNobody = false;
        bool dumpable = false;
        bool traced = false; // started under ptrace with this process as tracer
    };
    TestClient(const std::string& executable, const std::string& socketPath, Options options);
    TestClient(const std::string& executable, const std::string& socketPath)
        : TestClient(executable, socketPath, Options{}) {}
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // Writes bytes to the helper (through the client). False once the client
    // is gone.
    bool sendRaw(const std::string& bytes);
    bool send(const PlistDict& message);
    bool sendPath(const std::string& path);

    // The next whole reply; none when the connection ends first.
    std::optional<PlistDict> readReply();
    // The reply's path, or none.
    std::optional<std::string> readReplyPath();
    // True when the helper closed the connection with nothing more sent.
    bool readsEndOfStream();

    // No more requests: the client half-closes its connection.
    void finishSending();
    // Waits for the client to end; answers its exit status.
    int wait();

  private:
    bool readExactly(char* data, std::size_t size);

    pid_t m_pid = -1;
    int m_toClient = -1;
    int m_fromClient = -1;
    bool m_traced = false;
    bool m_exited = false;
    int m_status = -1;
};
