#pragma once

#include "engine/HelperToolClient.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class HelperConnection;

// The application's one point of contact with the privileged helper: whether
// it is installed, running and current; installing or replacing it with
// administrator rights (pkexec running the helper's own install step); one
// connection to its socket; and one synchronous removal request per path.
//
// The application uses only the shared instance. Tests build their own over
// a private environment (socket, installed path, the application's copy and
// the installer), so nothing of the machine is involved.
class HelperTool : public HelperToolClient {
  public:
    struct Error {
        std::string domain;
        int code = 0;
        std::string description;
    };
    static constexpr char kInstallErrorDomain[] = "com.quillfensoftware.TrimwellHelper.InstallErrorDomain";

    // What running the install step with administrator rights came to.
    struct InstallerRun {
        enum class Outcome { Succeeded, NotAuthorized, Failed };
        Outcome outcome = Outcome::Failed;
        int status = 0; // the runner's exit status
    };

    struct Environment {
        std::string socketPath;
        std::string installedHelperPath;
        // The helper copy the application carries (libexec/trimwell/).
        std::string helperCopyPath;
        // Runs the copy's install step as root; `prompt` explains why the
        // administrator is asked (a front end may show it; pkexec shows the
        // system's own text).
        std::function<InstallerRun(const std::string& helperCopyPath, const std::string& prompt)>
            runInstaller;
    };
    // The real system: the well-known socket and installed path, the copy
    // in this program's install prefix, and pkexec.
    static Environment systemEnvironment();
    // Runs "/usr/bin/pkexec HELPER_COPY --install" and waits for it.
    static InstallerRun runInstallerWithPkexec(const std::string& helperCopyPath, const std::string& prompt);

    // The shared instance, created and connected on first use.
    static HelperTool& sharedHelperTool();

    explicit HelperTool(Environment environment);
    ~HelperTool() override;
    HelperTool(const HelperTool&) = delete;
    HelperTool& operator=(const HelperTool&) = delete;

    std::string helperToolId() const { return m_helperToolId; }
    std::shared_ptr<HelperConnection> helperToolConnection() const;

    // Running: the socket systemd listens on for the helper exists.
    bool isHelperToolRunning() const;
    // Installed: a file exists at the installed path.
    bool isHelperToolInstalled() const;
    bool isHelperToolRunningOrInstalled() const;
    // Opens the connection when the helper is running or installed; true when
    // a connection is open afterwards.
    bool connectToHelperTool();
    bool isConnectedToHelper() const;

    // Asks the helper to remove `path` and waits for its reply. Returns at
    // once, sending nothing, when no helper is installed or running or no
    // connection can be opened. The outcome is not reported. A connection
    // found broken is dropped, so the next request connects anew.
    void sendMessageToRemoveFolderPathSync(const std::string& path) override;

    // True when the installed helper's build number is at least that of the
    // application's copy (or of `minimumVersion` when the copy has no list).
    bool isHelperToolUpToDateWithMinimumVersion(const std::optional<std::string>& minimumVersion);

    // Installs or replaces the helper unless a current one is installed and
    // `forceInstall` is false. True when a current helper is in place
    // afterwards; `error` is set only when the install step itself failed.
    bool installHelperToolIfNecessary(Error* error, bool forceInstall);

  private:
    void setHelperToolConnection(std::shared_ptr<HelperConnection> connection);

    Environment m_environment;
    std::string m_helperToolId;
    mutable std::mutex m_connectionMutex;
    std::shared_ptr<HelperConnection> m_helperToolConnection;
};
