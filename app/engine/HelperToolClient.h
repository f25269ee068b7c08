#pragma once

#include <string>

// What the folder removal needs of the privileged helper's client: one
// synchronous removal request per path. It returns when the helper has
// answered, or at once when no helper is reachable, and reports no outcome.
class HelperToolClient {
  public:
    virtual ~HelperToolClient() = default;
    virtual void sendMessageToRemoveFolderPathSync(const std::string& path) = 0;
};
