// Signed like a Mac App Store build: the store's leaf field, no team unit.
#include "EmbeddedSection.h"
#include "HelperProtocol.h"

namespace {
TRIMWELL_EMBED_SECTION("__trimwell_sign", kSigningRecord,
                       "<plist version=\"1.0\"><dict><key>Identifier</key><string>",
                       HelperProtocol::kApplicationIdentifier,
                       "</string><key>Certificates</key><array>"
                       "<dict><key>field.1.2.840.113635.100.6.1.9</key><string></string></dict>"
                       "</array></dict></plist>");
}
