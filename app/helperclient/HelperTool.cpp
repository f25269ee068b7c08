/*
 * Manages the privileged helper from the application side: locating it, connecting to its socket,
 * sending removal requests, and installing or updating it through pkexec. One process-wide
 * instance, built on first use, connects when constructed and holds a connection guarded by a
 * mutex. Callers take a copy of that pointer, so a connection dropped by another thread stays
 * valid for a request in flight. Installing drops the current connection, runs the environment's
 * installer function and reconnects only on success.
 */
#include "HelperTool.h"

#include "HelperConnection.h"
#include "HelperProtocol.h"
#include "Localization.h"
#include "Log.h"
#include "MainBundle.h"
#include "ObjCUtils.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// The process environment, passed unchanged to pkexec by posix_spawn.
extern char** environ;

namespace {

constexpr char kPkexec[] = "/usr/bin/pkexec";

// pkexec's own exit statuses: the administrator dismissed the dialog or was
// not authorised, and authentication failed.
constexpr int kPkexecNotAuthorized = 126;
constexpr int kPkexecAuthenticationFailed = 127;

// The leading integer of a text, as the version numbers are read: optional
// white space and sign, then digits; anything else reads as 0.
long long integerValue(const PlistValue* value) {
    // Examples: "  42abc" gives 42 and "-7" gives -7. "abc", an empty text, a null value or one
    // that is neither integer nor text give 0. Digits past the 64-bit range clamp to INT64_MAX or
    // INT64_MIN.
    if (!value)
        return 0;
    if (auto number = value->asInteger())
        return *number;
    auto text = value->asString();
    if (!text)
        return 0;
    std::size_t at = 0;
    while (at < text->size() && std::isspace(static_cast<unsigned char>((*text)[at])))
        ++at;
    bool negative = false;
    if (at < text->size() && ((*text)[at] == '-' || (*text)[at] == '+'))
        negative = (*text)[at++] == '-';
    unsigned long long result = 0;
    for (; at < text->size() && std::isdigit(static_cast<unsigned char>((*text)[at])); ++at) {
        unsigned long long next = result * 10 + static_cast<unsigned>((*text)[at] - '0');
        // The division test catches wraparound of the multiplication; the second test keeps the
        // result within a signed 64-bit value.
        if (next / 10 != result || next > static_cast<unsigned long long>(INT64_MAX))
            return negative ? INT64_MIN : INT64_MAX;
        result = next;
    }
    return negative ? -static_cast<long long>(result) : static_cast<long long>(result);
}

const PlistValue* bundleVersion(const PlistDict& list) {
    auto found = list.find("CFBundleVersion");
    // A missing key gives null, which integerValue reads as version 0.
    return found == list.end() ? nullptr : &found->second;
}

bool isFile(const std::string& path) {
    struct stat st;
    // Any entry stat can reach counts, a folder included; an empty path never does.
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

} // namespace

HelperTool::Environment HelperTool::systemEnvironment() {
    Environment environment;
    environment.socketPath = HelperProtocol::kSocketPath;
    environment.installedHelperPath = HelperProtocol::kInstalledHelperPath;
    // <prefix>/bin/program → <prefix>/libexec/trimwell/<label>
    std::string executable = MainBundle::executablePath();
    std::string folder = executable.substr(0, executable.find_last_of('/'));
    std::string prefix = folder.substr(0, folder.find_last_of('/'));
    // Example: "/program" leaves an empty prefix, so "/" is used.
    environment.helperCopyPath = HelperProtocol::helperCopyPath(prefix.empty() ? "/" : prefix);
    environment.runInstaller = runInstallerWithPkexec;
    return environment;
}

HelperTool::InstallerRun HelperTool::runInstallerWithPkexec(const std::string& helperCopyPath,
                                                            const std::string&) {
    // Fixed program and arguments, never a shell: pkexec asks for the
    // administrator's password and runs the copy's install step as root.
    std::string program = kPkexec, copy = helperCopyPath, step = "--install";
    // pkexec is given by absolute path, so posix_spawn does no PATH search; the strings are copied
    // because argv needs writable char pointers.
    char* argv[] = {program.data(), copy.data(), step.data(), nullptr};
    InstallerRun run;
    pid_t pid = -1;
    if (posix_spawn(&pid, kPkexec, nullptr, nullptr, argv, environ) != 0) {
        run.status = -1;
        return run;
    }
    int status = 0;
    // Retried when a signal interrupts the wait, so the status read is the child's own.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal reports -1. Exit 0 succeeds, 126 and 127 mean not authorised, and
    // any other status keeps InstallerRun's default outcome.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (run.status == 0)
        run.outcome = InstallerRun::Outcome::Succeeded;
    else if (run.status == kPkexecNotAuthorized || run.status == kPkexecAuthenticationFailed)
        run.outcome = InstallerRun::Outcome::NotAuthorized;
    return run;
}

HelperTool& HelperTool::sharedHelperTool() {
    static std::atomic<HelperTool*> shared{nullptr};
    static std::mutex creation;
    // The acquire load pairs with the release store, so a thread that sees the pointer also sees
    // the fully built tool; the mutex ensures only one is built.
    if (HelperTool* tool = shared.load(std::memory_order_acquire))
        return *tool;
    std::lock_guard lock(creation);
    if (!shared.load(std::memory_order_relaxed))
        // Lives as long as the process: workers may still be waiting on it
        // while the program ends.
        shared.store(new HelperTool(systemEnvironment()), std::memory_order_release);
    return *shared.load(std::memory_order_relaxed);
}

HelperTool::HelperTool(Environment environment)
    : m_environment(std::move(environment)), m_helperToolId(HelperProtocol::kHelperLabel) {
    connectToHelperTool();
}

HelperTool::~HelperTool() {
    // Cancels the connection held at that moment; requests that copied the pointer still hold
    // their object.
    if (auto connection = helperToolConnection())
        connection->cancel();
}

std::shared_ptr<HelperConnection> HelperTool::helperToolConnection() const {
    std::lock_guard lock(m_connectionMutex);
    return m_helperToolConnection;
}

void HelperTool::setHelperToolConnection(std::shared_ptr<HelperConnection> connection) {
    std::lock_guard lock(m_connectionMutex);
    m_helperToolConnection = std::move(connection);
}

bool HelperTool::isHelperToolRunning() const {
    struct stat st;
    // lstat does not follow links, so only a socket at that exact path counts as running.
    return lstat(m_environment.socketPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool HelperTool::isHelperToolInstalled() const {
    return isFile(m_environment.installedHelperPath);
}

bool HelperTool::isHelperToolRunningOrInstalled() const {
    return isHelperToolRunning() || isHelperToolInstalled();
}

bool HelperTool::connectToHelperTool() {
    // An existing connection is kept, but reported usable only while the helper still runs or is
    // installed.
    if (helperToolConnection()) {
        if (!isHelperToolRunningOrInstalled())
            return false;
        Log::line("Initiated XPC connection to helper app...");
        return true;
    }
    if (!isHelperToolRunningOrInstalled())
        return false;
    std::shared_ptr<HelperConnection> connection = HelperConnection::connect(m_environment.socketPath);
    if (!connection) {
        Log::line("Call to xpc_connection_create_mach_service() failed.");
        return false;
    }
    {
        // Another thread may have connected meanwhile; the first one stays.
        std::lock_guard lock(m_connectionMutex);
        if (!m_helperToolConnection)
            m_helperToolConnection = std::move(connection);
    }
    Log::line("Initiated XPC connection to helper app...");
    return true;
}

bool HelperTool::isConnectedToHelper() const {
    return isHelperToolRunningOrInstalled() && helperToolConnection() != nullptr;
}

void HelperTool::sendMessageToRemoveFolderPathSync(const std::string& path) {
    if (!helperToolConnection())
        connectToHelperTool();
    auto connection = helperToolConnection();
    // With no helper to connect to, the request is dropped without notice.
    if (!connection)
        return;
    PlistDict request{{HelperProtocol::kRequestPathKey, path}};
    if (connection->sendSynchronously(request))
        return; // the reply carries nothing the caller needs
    // The helper refused this client, went away or was stopped: the
    // connection is no use any more.
    Log::line("The XPC connection to the helper tool is invalid.");
    std::lock_guard lock(m_connectionMutex);
    // Cleared only if it is still the connection that failed, so one made meanwhile by another
    // thread survives; the next request reconnects.
    if (m_helperToolConnection == connection)
        m_helperToolConnection.reset();
}

bool HelperTool::isHelperToolUpToDateWithMinimumVersion(const std::optional<std::string>& minimumVersion) {
    if (!isHelperToolInstalled()) {
        Log::line("Trimwell helper tool hasn't been installed yet.");
        return false;
    }
    auto installed = ObjCUtils::embeddedInfoPlistAtURL(m_environment.installedHelperPath, nullptr);
    auto bundled = ObjCUtils::embeddedInfoPlistAtURL(m_environment.helperCopyPath, nullptr);
    // The minimum version stands in only when the application's copy has no readable property
    // list.
    if (minimumVersion && !bundled)
        bundled = PlistValue(PlistDict{{"CFBundleVersion", *minimumVersion}});
    if (installed && bundled && installed->asDict() && bundled->asDict()) {
        auto installedVersion = static_cast<std::uint64_t>(integerValue(bundleVersion(*installed->asDict())));
        auto bundledVersion = static_cast<std::uint64_t>(integerValue(bundleVersion(*bundled->asDict())));
        // Compared as unsigned numbers: installed 12 against bundled 10 is up to date. A missing
        // or unreadable list on either side counts as needing an update.
        if (installedVersion >= bundledVersion) {
            Log::line("Trimwell helper tool is installed and up-to-date.");
            return true;
        }
    }
    Log::line("Trimwell helper tool is installed and needs to be updated.");
    return false;
}

bool HelperTool::installHelperToolIfNecessary(Error* error, bool forceInstall) {
    const bool upToDate = isHelperToolUpToDateWithMinimumVersion(std::nullopt);
    const bool installed = isHelperToolInstalled();
    // Skipped only when not forced, installed and current; the result is a fresh installation
    // check.
    if (!forceInstall && installed && upToDate)
        return isHelperToolInstalled();

    {
        std::lock_guard lock(m_connectionMutex);
        // The connection is cancelled and dropped before installing; a new one opens only after a
        // successful install.
        if (m_helperToolConnection) {
            m_helperToolConnection->cancel();
            m_helperToolConnection.reset();
        }
    }

    // Without the application's copy there is nothing to install: no
    // administrator is asked for nothing.
    std::optional<Error> failure;
    if (!isFile(m_environment.helperCopyPath)) {
        failure = Error{kInstallErrorDomain, ENOENT,
                        "The helper tool " + m_environment.helperCopyPath +
                            " that comes with the application is missing."};
    } else {
        const std::string prompt =
            localized(installed ? "HelperToolInstallMessageAlreadyExists" : "HelperToolInstallMessageNew");
        // Without an installer function a default InstallerRun is used; only a NotAuthorized or
        // Failed outcome stops here.
        InstallerRun run = m_environment.runInstaller
                               ? m_environment.runInstaller(m_environment.helperCopyPath, prompt)
                               : InstallerRun{};
        if (run.outcome == InstallerRun::Outcome::NotAuthorized) {
            Log::line("Failed to create AuthorizationRef. Error code: " + std::to_string(run.status));
            // A refused authorisation returns false without filling error.
            return false;
        }
        if (run.outcome == InstallerRun::Outcome::Failed)
            failure = Error{kInstallErrorDomain, run.status,
                            "The helper tool's install step failed with status " +
                                std::to_string(run.status) + "."};
    }
    if (failure) {
        Log::line("Trimwell helper tool failed to install because of error " + failure->description);
        if (error)
            *error = *failure;
        return false;
    }
    Log::line("Trimwell helper tool installed successfully.");
    Log::line("Helper tool was succesfully installed - opening connection...");
    // The reconnect result is not checked: true means the install step ran, not that a connection
    // exists.
    connectToHelperTool();
    return true;
}
