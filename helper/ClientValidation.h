#pragma once

#include "PeerIdentity.h"

#include <optional>

// Whether the helper serves a newly connected client. The checks run in a
// fixed order and the first failure decides:
//   1. the client process and its executable can be identified;
//   2. the executable carries a signing record;
//   3. on systems that demand it, the signing status has the
//      hardened-runtime bit;
//   4. requirement A is satisfied, or else
//   5. requirement B is.
enum class ClientVerdict {
    Accepted,
    NoCodeObject,
    NoSigningInformation,
    NoHardenedRuntime,
    RequirementsNotMet,
};

ClientVerdict validateClient(const std::optional<PeerIdentity>& identity);
ClientVerdict validateClient(int socket, PeerIdentity::Options options = PeerIdentity::Options::Default);
