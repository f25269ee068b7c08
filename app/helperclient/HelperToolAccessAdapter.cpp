/*
 * Registers a source that builds one adapter over the shared HelperTool on its first call and
 * returns that adapter on every later call.
 */
#include "HelperToolAccessAdapter.h"

void HelperToolAccessAdapter::installSharedSource() {
    HelperToolAccess::setSharedSource([] {
        static const auto adapter = std::make_shared<HelperToolAccessAdapter>(HelperTool::sharedHelperTool());
        return std::static_pointer_cast<HelperToolAccess>(adapter);
    });
}
