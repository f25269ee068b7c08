#pragma once

#include <optional>
#include <string>

// The helper's own install and removal steps, run as root (through pkexec)
// with fixed arguments: the helper copies its running executable to the
// installed path, writes the systemd socket and service units from the launch
// description embedded in it, and enables the socket. Removal disables the
// socket and deletes the units and the executable.
//
// Everything is written below `rootPrefix` ("" for the system itself), so a
// test can install into a temporary folder; the units always name the real
// installed path. Files are written to a temporary name and renamed into
// place, root-owned when run as root, so a half-written helper is never
// started.
namespace HelperInstaller {

struct Options {
    std::string rootPrefix;
    // Runs systemctl (daemon-reload, enable --now / disable --now); tests
    // working in a temporary prefix switch it off.
    bool manageUnits = true;
};

// None on success, else a one-line description of what failed.
std::optional<std::string> install(const std::string& sourceExecutable, const Options& options);
std::optional<std::string> uninstall(const Options& options);

} // namespace HelperInstaller
