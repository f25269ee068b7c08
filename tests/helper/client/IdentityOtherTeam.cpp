// The application's identifier, signed by another team.
#include "EmbeddedSection.h"
#include "HelperProtocol.h"

namespace {
// Keeps the application's identifier but puts Z9Z9Z9Z9Z9 in both TeamIdentifier and the
// certificate's subject.OU, so only the team differs from the application's own record.
TRIMWELL_EMBED_SECTION(
    "__trimwell_sign", kSigningRecord, "<plist version=\"1.0\"><dict><key>Identifier</key><string>",
    HelperProtocol::kApplicationIdentifier,
    "</string><key>TeamIdentifier</key><string>Z9Z9Z9Z9Z9</string><key>Certificates</key><array>"
    "<dict><key>subject.OU</key><string>Z9Z9Z9Z9Z9</string>"
    "<key>field.1.2.840.113635.100.6.1.13</key><string></string></dict>"
    "<dict><key>field.1.2.840.113635.100.6.2.6</key><string></string></dict>"
    "</array></dict></plist>");
}
