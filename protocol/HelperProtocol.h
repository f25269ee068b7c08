#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What the application and the helper agree on. Both deliverables include
// this header; nothing here depends on either of them.
//
// The names are character arrays rather than string views so that the
// helper can join them into the property lists it embeds at compile time.
namespace HelperProtocol {

// The helper's label: its service name, bundle identifier, signing
// identifier, file name and the stem of its systemd units.
inline constexpr char kHelperLabel[] = "com.quillfensoftware.TrimwellHelper";
inline constexpr char kHelperName[] = "TrimwellHelper";

// The application's bundle and signing identifier.
inline constexpr char kApplicationIdentifier[] = "com.quillfensoftware.trimwell";

// A separate installer program allowed to install the helper.
inline constexpr char kInstallerIdentifier[] = "com.quillfensoftware.TrimwellHelperInstaller";

// Signing team: the organisational unit of the leaf certificate.
inline constexpr char kTeamIdentifier[] = "K4W8R2P6ZJ";

// The one request and its reply: dictionaries with exactly these keys.
inline constexpr char kRequestPathKey[] = "removeLanguageFolderAtPath";
inline constexpr char kReplyKey[] = "reply";

// The channel: a Unix stream socket that systemd listens on and hands to the
// helper on the first connection.
inline constexpr char kSocketPath[] = "/run/com.quillfensoftware.TrimwellHelper.socket";

// Each message travels as a 4-byte big-endian length followed by that many
// bytes of a binary property list; no message body is larger than this.
inline constexpr std::size_t kMaxMessageSize = 64 * 1024;

// Where the helper is installed, and where the application carries its copy
// (relative to the application's install prefix).
inline constexpr char kInstalledHelperFolder[] = "/usr/local/libexec";
inline constexpr char kInstalledHelperPath[] = "/usr/local/libexec/com.quillfensoftware.TrimwellHelper";
inline constexpr char kHelperCopyFolderInPrefix[] = "libexec/trimwell";
inline std::string helperCopyPath(const std::string& installPrefix) {
    return installPrefix + "/" + kHelperCopyFolderInPrefix + "/" + kHelperLabel;
}

// systemd units written by the installer, and the folder they go to.
inline constexpr char kSystemdUnitFolder[] = "/etc/systemd/system";
inline constexpr char kSocketUnitName[] = "com.quillfensoftware.TrimwellHelper.socket";
inline constexpr char kServiceUnitName[] = "com.quillfensoftware.TrimwellHelper.service";

// Versions. The bundle version decides reinstallation; the banner only
// appears in the helper's start-up log line and is compared by no one.
inline constexpr char kHelperShortVersion[] = "1.2.1";
inline constexpr char kHelperBundleVersion[] = "741";
inline constexpr char kHelperBanner[] = "1.2 (build 740)";

// Sections of the executables: the information property list, the launch
// description (helper only) and the build's signing record.
inline constexpr char kInfoPlistSection[] = "__info_plist";
inline constexpr char kLaunchdPlistSection[] = "__launchd_plist";
inline constexpr char kSigningSection[] = "__trimwell_sign";

// The signing status bit that marks a hardened runtime.
inline constexpr std::uint32_t kCodeStatusHardenedRuntime = 0x10000;
inline constexpr std::uint32_t kCodeStatusValid = 0x1;

// The helper checks its client against A, then B.
inline constexpr char kRequirementA[] =
    "anchor apple generic and identifier \"com.quillfensoftware.trimwell\" and certificate leaf[subject.OU] "
    "= "
    "\"K4W8R2P6ZJ\"";
inline constexpr char kRequirementB[] =
    "(anchor apple generic and certificate leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or anchor apple "
    "generic and certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate "
    "leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = \"K4W8R2P6ZJ\") "
    "and "
    "identifier \"com.quillfensoftware.trimwell\"";

// Requirement C, the designated requirement of both executables and the form
// of the helper's authorised clients, split around the identifier.
inline constexpr char kRequirementCPrefix[] = "anchor apple generic and identifier \"";
inline constexpr char kRequirementCSuffix[] =
    "\" and (certificate leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate "
    "1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* "
    "exists */ and certificate leaf[subject.OU] = \"K4W8R2P6ZJ\")";
inline std::string requirementC(const std::string& identifier) {
    return kRequirementCPrefix + identifier + kRequirementCSuffix;
}

} // namespace HelperProtocol
