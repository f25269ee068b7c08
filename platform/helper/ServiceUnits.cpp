/*
 * Turns a launchd-style job description into the text of a systemd socket unit and a service unit.
 * The names and the executable path are checked against small character sets first, so they can be
 * written into unit files unquoted. Each advertised service becomes one ListenStream line under
 * /run, and the service unit requires the socket unit and is ordered after it.
 */
#include "ServiceUnits.h"

#include <algorithm>

namespace {

// Accepts letters, digits, '.', '-' and '_', fewer than 200 characters, not starting with '.' or
// '-'; the name becomes both a unit name and a file name under /run.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.size() < 200 && name.front() != '.' && name.front() != '-' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
           });
}

// No quoting is needed, and none of systemd's specifiers (%) can appear.
bool isPlainAbsolutePath(const std::string& path) {
    // A lone '/' is refused, as is any path containing a "/../" component.
    return path.size() > 1 && path.front() == '/' && path.find("/../") == std::string::npos &&
           std::all_of(path.begin(), path.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_' || c == '/' || c == '+';
           });
}

} // namespace

std::optional<ServiceUnits::Units> ServiceUnits::fromLaunchdPlist(const PlistValue& description,
                                                                  const std::string& executablePath) {
    const PlistDict* job = description.asDict();
    if (!job || !isPlainAbsolutePath(executablePath))
        return std::nullopt;
    auto label = job->find("Label");
    auto services = job->find("MachServices");
    if (label == job->end() || services == job->end() || !label->second.asString() ||
        !services->second.asDict() || !isPlainName(*label->second.asString()))
        return std::nullopt;
    const std::string& name = *label->second.asString();

    std::string listen;
    // Every entry must map to boolean true; a false or non-boolean entry rejects the whole
    // description rather than skipping that one service.
    for (const auto& [service, enabled] : *services->second.asDict()) {
        if (!isPlainName(service) || !enabled.asBool() || !*enabled.asBool())
            return std::nullopt;
        // A service named a.b.Helper listens on /run/a.b.Helper.socket.
        listen += "ListenStream=/run/" + service + ".socket\n";
    }
    // An empty MachServices dictionary would give a socket unit with nothing to listen on.
    if (listen.empty())
        return std::nullopt;

    Units units;
    // Both unit names derive from the label, so the service's Requires and After lines name
    // exactly the socket unit built here.
    units.socketName = name + ".socket";
    units.serviceName = name + ".service";
    units.socketText = "[Unit]\n"
                       "Description=Trimwell helper socket\n"
                       "\n"
                       "[Socket]\n" +
                       listen +
                       // Anyone may connect: the helper checks who is calling.
                       "SocketMode=0666\n"
                       "Accept=no\n"
                       "\n"
                       "[Install]\n"
                       "WantedBy=sockets.target\n";
    // The executable path goes in verbatim, which relies on the plain-path check above.
    units.serviceText =
        "[Unit]\n"
        "Description=Trimwell privileged helper\n"
        "Requires=" +
        units.socketName +
        "\n"
        "After=" +
        units.socketName +
        "\n"
        "\n"
        "[Service]\n"
        "Type=simple\n"
        "ExecStart=" +
        executablePath +
        "\n"
        "NoNewPrivileges=yes\n"
        "ProtectSystem=strict\n"
        // Log files and application localizations are all it removes.
        "ReadWritePaths=/var/log -/Applications\n"
        "PrivateTmp=yes\n"
        "PrivateDevices=yes\n"
        "PrivateNetwork=yes\n"
        "ProtectKernelTunables=yes\n"
        "ProtectKernelModules=yes\n"
        "ProtectKernelLogs=yes\n"
        "ProtectControlGroups=yes\n"
        "ProtectClock=yes\n"
        "ProtectHostname=yes\n"
        "RestrictAddressFamilies=AF_UNIX\n"
        "RestrictNamespaces=yes\n"
        "RestrictRealtime=yes\n"
        "RestrictSUIDSGID=yes\n"
        "LockPersonality=yes\n"
        "MemoryDenyWriteExecute=yes\n"
        "SystemCallArchitectures=native\n"
        // Removing entries of other users' folders, and reading
        // a client's executable through /proc.
        "CapabilityBoundingSet=CAP_DAC_OVERRIDE CAP_DAC_READ_SEARCH CAP_FOWNER CAP_SYS_PTRACE\n"
        "AmbientCapabilities=\n";
    return units;
}
