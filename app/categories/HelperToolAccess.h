#pragma once

#include "engine/HelperToolClient.h"

#include <functional>
#include <memory>

// What the languages category needs of the privileged helper's client:
// whether it is connected, and one synchronous removal per folder. The
// application installs a source that answers the process's shared client;
// without one no helper is reachable.
class HelperToolAccess : public HelperToolClient {
  public:
    virtual bool isConnectedToHelper() = 0;

    using Source = std::function<std::shared_ptr<HelperToolAccess>()>;
    static void setSharedSource(Source source);
    // The shared client (connecting if a helper is installed or running);
    // none when no source is installed.
    static std::shared_ptr<HelperToolAccess> sharedHelperTool();
};
