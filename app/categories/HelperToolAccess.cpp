/*
 * Keeps the helper client's source behind a mutex. A lookup copies the source under the lock and
 * calls it after the lock is released, so a slow source never blocks setSharedSource.
 */
#include "HelperToolAccess.h"

#include <mutex>

namespace {
std::mutex sourceMutex;
HelperToolAccess::Source& source() {
    static HelperToolAccess::Source s;
    return s;
}
} // namespace

void HelperToolAccess::setSharedSource(Source s) {
    std::lock_guard lock(sourceMutex);
    source() = std::move(s);
}

std::shared_ptr<HelperToolAccess> HelperToolAccess::sharedHelperTool() {
    Source s;
    {
        std::lock_guard lock(sourceMutex);
        s = source();
    }
    return s ? s() : nullptr;
}
