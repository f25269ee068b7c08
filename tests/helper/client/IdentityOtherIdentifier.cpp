// The right team, but another program of it.
#include "EmbeddedSection.h"
#include "HelperProtocol.h"

namespace {
// Unlike the application's own record, this one names a different identifier while keeping the
// application's team identifier, both as TeamIdentifier and as the certificate's subject.OU; the
// two certificate entries carry only field keys with empty values.
TRIMWELL_EMBED_SECTION(
    "__trimwell_sign", kSigningRecord,
    "<plist version=\"1.0\"><dict><key>Identifier</key><string>com.quillfensoftware.other</string>"
    "<key>TeamIdentifier</key><string>",
    HelperProtocol::kTeamIdentifier,
    "</string><key>Certificates</key><array>"
    "<dict><key>subject.OU</key><string>",
    HelperProtocol::kTeamIdentifier,
    "</string><key>field.1.2.840.113635.100.6.1.13</key><string></string></dict>"
    "<dict><key>field.1.2.840.113635.100.6.2.6</key><string></string></dict>"
    "</array></dict></plist>");
}
