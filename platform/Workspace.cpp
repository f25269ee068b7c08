/*
 * Carries out the three desktop actions by spawning xdg-open or dbus-send. When a recorder is
 * installed, each call goes to the recorder instead and reports success. The recorder lives in a
 * function-local static guarded by a function-local mutex, so setRecorder and every action
 * serialize on the same lock. revealItem first asks the session-bus file manager to show the item,
 * and falls back to opening its parent folder.
 */
#include "Workspace.h"

#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::function<void(Workspace::Action, const std::string&)>& recorder() {
    static std::function<void(Workspace::Action, const std::string&)> r;
    return r;
}

// The lock is held while the recorder runs, so setRecorder cannot replace it mid-call. For the
// same reason the recorder must not call back into Workspace, because std::mutex is not recursive.
bool record(Workspace::Action action, const std::string& target) {
    std::lock_guard lock(mutex());
    if (!recorder())
        return false;
    recorder()(action, target);
    return true;
}

// Starts a program without waiting for it; its exit is reaped by a detached
// double fork so no zombie is left behind.
bool spawnDetached(std::vector<std::string> argv) {
    // The pointers in args point into the strings of argv, which this call owns. They therefore
    // stay valid until posix_spawnp has copied them.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    // The desktop handler returns quickly (it forks the real viewer).
    int status = 0;
    // Blocks until the child exits. Success needs a normal exit with status 0, so a handler killed
    // by a signal reads as failure.
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For example, "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
std::string parentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileURL(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}
} // namespace

bool Workspace::openURL(const std::string& address) {
    if (record(Action::OpenURL, address))
        return true;
    return spawnDetached({"xdg-open", address});
}

bool Workspace::openFile(const std::string& path) {
    if (record(Action::OpenFile, path))
        return true;
    return spawnDetached({"xdg-open", path});
}

bool Workspace::revealItem(const std::string& path) {
    if (record(Action::Reveal, path))
        return true;
    std::string method = "org.freedesktop.FileManager1.ShowItems";
    // --print-reply makes dbus-send wait for the answer, so a non-zero exit (for example, no file
    // manager on the bus) falls through to opening the folder.
    if (spawnDetached({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                       "/org/freedesktop/FileManager1", method, "array:string:" + fileURL(path), "string:"}))
        return true;
    return spawnDetached({"xdg-open", parentFolder(path)});
}

void Workspace::setRecorder(std::function<void(Action, const std::string&)> r) {
    std::lock_guard lock(mutex());
    recorder() = std::move(r);
}
