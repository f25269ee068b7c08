/*
 * Turns what is known about a connected peer into a verdict. The socket overload only reads the
 * peer's identity with the given options and passes it on, and the checks stop at the first
 * failure.
 */
#include "ClientValidation.h"

#include "CodeRequirement.h"
#include "HelperProtocol.h"
#include "SystemVersion.h"

ClientVerdict validateClient(const std::optional<PeerIdentity>& identity) {
    if (!identity)
        return ClientVerdict::NoCodeObject;
    if (!identity->signing)
        return ClientVerdict::NoSigningInformation;
    const CodeSigningInfo& code = *identity->signing;
    // The hardened-runtime bit is tested only on 10.15 or later, so older systems skip this check.
    if (SystemVersion::isAtLeast(10, 15) && !(code.status & HelperProtocol::kCodeStatusHardenedRuntime))
        return ClientVerdict::NoHardenedRuntime;
    if (satisfiesRequirement(code, HelperProtocol::kRequirementA))
        return ClientVerdict::Accepted;
    if (satisfiesRequirement(code, HelperProtocol::kRequirementB))
        return ClientVerdict::Accepted;
    return ClientVerdict::RequirementsNotMet;
}

ClientVerdict validateClient(int socket, PeerIdentity::Options options) {
    return validateClient(PeerIdentity::read(socket, options));
}
