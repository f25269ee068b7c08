/*
 * Keeps the answered version in one process-wide atomic slot, so tests can replace it while other
 * threads read.
 */
#include "SystemVersion.h"

#include "Atomic.h"

namespace {
Atomic<SystemVersion>& slot() {
    static Atomic<SystemVersion> s{SystemVersion{}};
    return s;
}
} // namespace

SystemVersion SystemVersion::current() {
    return slot().load();
}
void SystemVersion::setCurrentForTesting(SystemVersion version) {
    slot().store(version);
}
void SystemVersion::resetForTesting() {
    slot().store(SystemVersion{});
}
