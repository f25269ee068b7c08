#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>

// The systemd units that stand in for a launchd job description: a socket
// unit for each advertised service name (the socket the client connects to,
// mode 0666) and a hardened service unit that runs the helper as root when a
// client first connects.
namespace ServiceUnits {

struct Units {
    std::string socketName; // e.g. com.quillfensoftware.TrimwellHelper.socket
    std::string socketText;
    std::string serviceName; // e.g. com.quillfensoftware.TrimwellHelper.service
    std::string serviceText;
};

// Builds the units from a job description with a "Label" string and a
// "MachServices" dictionary of names mapped to true. None when the
// description lacks either, a name is not a plain reverse-domain name, or
// `executablePath` is not a plain absolute path.
std::optional<Units> fromLaunchdPlist(const PlistValue& description, const std::string& executablePath);

} // namespace ServiceUnits
