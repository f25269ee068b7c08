// The property lists the helper carries inside itself: the installer reads
// the launch description to write the systemd units, and the application
// reads the information list to decide whether the installed helper is
// current.
#include "EmbeddedSection.h"
#include "HelperProtocol.h"

namespace {

using namespace HelperProtocol;

// The information list is built by concatenating its pieces. The bundle identifier is
// kHelperLabel, the name is kHelperName, and the two version strings come from kHelperShortVersion
// and kHelperBundleVersion. SMAuthorizedClients holds two requirement strings, each made of
// kRequirementCPrefix, an identifier and kRequirementCSuffix: one names the installer identifier,
// the other the application identifier. The requirement wording therefore lives in the prefix and
// suffix constants, shared by both entries.
TRIMWELL_EMBED_SECTION("__info_plist", kEmbeddedInfoPlist,
                       TRIMWELL_PLIST_HEAD "<dict>\n"
                                           "\t<key>CFBundleIdentifier</key>\n\t<string>",
                       kHelperLabel,
                       "</string>\n"
                       "\t<key>CFBundleInfoDictionaryVersion</key>\n\t<string>6.0</string>\n"
                       "\t<key>CFBundleName</key>\n\t<string>",
                       kHelperName,
                       "</string>\n"
                       "\t<key>CFBundleShortVersionString</key>\n\t<string>",
                       kHelperShortVersion,
                       "</string>\n"
                       "\t<key>CFBundleVersion</key>\n\t<string>",
                       kHelperBundleVersion,
                       "</string>\n"
                       "\t<key>SMAuthorizedClients</key>\n\t<array>\n\t\t<string>",
                       kRequirementCPrefix, kInstallerIdentifier, kRequirementCSuffix,
                       "</string>\n\t\t<string>", kRequirementCPrefix, kApplicationIdentifier,
                       kRequirementCSuffix, "</string>\n\t</array>\n</dict>\n</plist>\n");

// The launch description sets Label, and the single key under MachServices, to kHelperLabel, and
// sets nothing else. HelperInstaller::install parses an embedded launch description with
// PropertyList::parse and passes it to ServiceUnits::fromLaunchdPlist, together with the installed
// helper path, to get the socket and service units. The label written here is therefore what that
// conversion has to work from.
TRIMWELL_EMBED_SECTION("__launchd_plist", kEmbeddedLaunchdPlist,
                       TRIMWELL_PLIST_HEAD "<dict>\n"
                                           "\t<key>Label</key>\n\t<string>",
                       kHelperLabel,
                       "</string>\n"
                       "\t<key>MachServices</key>\n\t<dict>\n\t\t<key>",
                       kHelperLabel, "</key>\n\t\t<true/>\n\t</dict>\n</dict>\n</plist>\n");

// The helper's own signing record, naming it as the application's installer
// expects (requirement C with the helper label).
TRIMWELL_EMBED_SECTION("__trimwell_sign", kEmbeddedSigningRecord,
                       TRIMWELL_PLIST_HEAD "<dict>\n"
                                           "\t<key>Identifier</key>\n\t<string>",
                       kHelperLabel,
                       "</string>\n"
                       "\t<key>TeamIdentifier</key>\n\t<string>",
                       kTeamIdentifier,
                       "</string>\n"
                       "\t<key>Certificates</key>\n\t<array>\n"
                       "\t\t<dict>\n"
                       "\t\t\t<key>subject.OU</key>\n\t\t\t<string>",
                       kTeamIdentifier,
                       "</string>\n"
                       "\t\t\t<key>field.1.2.840.113635.100.6.1.13</key>\n\t\t\t<string></string>\n"
                       "\t\t</dict>\n"
                       "\t\t<dict>\n"
                       "\t\t\t<key>field.1.2.840.113635.100.6.2.6</key>\n\t\t\t<string></string>\n"
                       "\t\t</dict>\n"
                       "\t</array>\n</dict>\n</plist>\n");

} // namespace
