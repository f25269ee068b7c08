/*
 * Installs and removes the helper. install reads the source executable whole, takes the launch
 * description from its embedded section and turns it into systemd units. It then writes the
 * executable and both units below the root prefix and, when managing units, reloads systemd and
 * enables the socket. uninstall stops the units, deletes the three files and reloads. Every file
 * write goes through writeFileAtomically, systemctl is spawned directly and waited for, and each
 * failure comes back as a one-line string.
 */
#include "HelperInstaller.h"

#include "ElfSection.h"
#include "HelperProtocol.h"
#include "PropertyList.h"
#include "ServiceUnits.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that systemctl runs with the helper's own environment.
extern char** environ;

namespace {

constexpr char kSystemctl[] = "/usr/bin/systemctl";

// Builds "what path: reason" from the current errno, so it has to be called before anything else
// can change errno.
std::string systemError(const std::string& what, const std::string& path) {
    return what + " " + path + ": " + std::strerror(errno);
}

// Creates every missing folder of `path` with mode 0755.
bool makeFolders(const std::string& path) {
    // The search starts at index 1 so that the leading slash does not give an empty prefix: for
    // "/a/b" it runs mkdir on "/a", then on "/a/b". An existing folder is accepted.
    for (std::size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        std::string part = at == std::string::npos ? path : path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        if (at == std::string::npos)
            return true;
    }
}

// Retries after EINTR and resumes after partial writes. A write of zero bytes counts as a failure,
// so the loop cannot spin.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Writes `bytes` to `path` through a temporary file in the same folder:
// synced, given `mode` (and root's ownership when running as root), then
// renamed over whatever was there.
std::optional<std::string> writeFileAtomically(const std::string& path, const std::string& bytes,
                                               mode_t mode) {
    // mkostemp replaces the six X's in place, so afterwards temporary names the created file.
    // O_CLOEXEC keeps the descriptor out of a systemctl spawned later.
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return systemError("cannot create", temporary);
    // Each step runs only if the one before it succeeded. The file is chowned to root only when
    // running as root, so a prefixed install works unprivileged. fsync runs before the rename so
    // the contents are on disk before the file appears under its real name.
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && fchmod(fd, mode) == 0 &&
              (geteuid() != 0 || fchown(fd, 0, 0) == 0) && fsync(fd) == 0;
    // Keeps errno from the first failing step before close can overwrite it.
    int saved = errno;
    ok = close(fd) == 0 && ok;
    // If the write steps succeeded, the failure is the rename's, so its errno replaces the saved
    // one. The temporary file is unlinked in either case before errno is restored for the message.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        if (ok)
            saved = errno;
        unlink(temporary.c_str());
        errno = saved;
        return systemError("cannot write", path);
    }
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::string& path) {
    // Reads 64 KiB at a time until end of file, retrying after EINTR. A failure to open or read
    // gives nothing.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return bytes;
}

// Runs systemctl with fixed arguments, never through a shell. True when it
// exited with status 0.
bool systemctl(std::vector<std::string> arguments) {
    // argv[0] is the program path. arguments is taken by value, so its strings stay alive and
    // mutable while argv points into them.
    std::vector<char*> argv{const_cast<char*>(kSystemctl)};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, kSystemctl, nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // Waits again when interrupted, so a signal does not leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string unitFolder(const HelperInstaller::Options& options) {
    return options.rootPrefix + HelperProtocol::kSystemdUnitFolder;
}

} // namespace

std::optional<std::string> HelperInstaller::install(const std::string& sourceExecutable,
                                                    const Options& options) {
    auto executable = readWholeFile(sourceExecutable);
    if (!executable)
        return systemError("cannot read", sourceExecutable);
    // A missing section, an unparsable list or units that cannot be built all end in the same
    // single message.
    auto description = ElfSection::read(*executable, HelperProtocol::kLaunchdPlistSection);
    auto job = description ? PropertyList::parse(*description) : std::nullopt;
    auto units =
        job ? ServiceUnits::fromLaunchdPlist(*job, HelperProtocol::kInstalledHelperPath) : std::nullopt;
    if (!units)
        return "no usable launch description in " + sourceExecutable;

    // Only the locations written to get the prefix; the units are generated with the unprefixed
    // installed path.
    const std::string helperFolder = options.rootPrefix + HelperProtocol::kInstalledHelperFolder;
    const std::string unitPath = unitFolder(options);
    if (!makeFolders(helperFolder))
        return systemError("cannot create", helperFolder);
    if (!makeFolders(unitPath))
        return systemError("cannot create", unitPath);

    // A running helper of an older version keeps its connections until it is
    // stopped; the next client then starts the new one.
    if (options.manageUnits)
        systemctl({"stop", HelperProtocol::kServiceUnitName});
    // Order matters. The executable is in place before its units, and the units exist before
    // daemon-reload, so the socket that enable --now starts can launch only the new executable.
    if (auto error =
            writeFileAtomically(options.rootPrefix + HelperProtocol::kInstalledHelperPath, *executable, 0755))
        return error;
    if (auto error = writeFileAtomically(unitPath + "/" + units->serviceName, units->serviceText, 0644))
        return error;
    if (auto error = writeFileAtomically(unitPath + "/" + units->socketName, units->socketText, 0644))
        return error;
    if (options.manageUnits) {
        if (!systemctl({"daemon-reload"}))
            return "systemctl daemon-reload failed";
        if (!systemctl({"enable", "--now", units->socketName}))
            return std::string("systemctl enable --now ") + units->socketName + " failed";
    }
    return std::nullopt;
}

std::optional<std::string> HelperInstaller::uninstall(const Options& options) {
    // Whatever systemd says, the files go: a unit that cannot be disabled
    // any more must not survive its executable.
    if (options.manageUnits) {
        systemctl({"disable", "--now", HelperProtocol::kSocketUnitName});
        systemctl({"stop", HelperProtocol::kServiceUnitName});
    }
    std::optional<std::string> failure;
    // Every path is tried even after a failure. A file that is already missing (ENOENT) is not a
    // failure, so a second uninstall succeeds, and only the first error is reported.
    for (const std::string& path : {unitFolder(options) + "/" + HelperProtocol::kSocketUnitName,
                                    unitFolder(options) + "/" + HelperProtocol::kServiceUnitName,
                                    options.rootPrefix + HelperProtocol::kInstalledHelperPath}) {
        if (unlink(path.c_str()) != 0 && errno != ENOENT && !failure)
            failure = systemError("cannot remove", path);
    }
    if (options.manageUnits)
        systemctl({"daemon-reload"});
    return failure;
}
