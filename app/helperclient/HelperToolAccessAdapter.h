#pragma once

#include "HelperTool.h"
#include "categories/HelperToolAccess.h"

// Lets the categories reach a real HelperTool through their small interface.
class HelperToolAccessAdapter : public HelperToolAccess {
  public:
    explicit HelperToolAccessAdapter(HelperTool& tool) : m_tool(tool) {}

    bool isConnectedToHelper() override { return m_tool.isConnectedToHelper(); }
    void sendMessageToRemoveFolderPathSync(const std::string& path) override {
        m_tool.sendMessageToRemoveFolderPathSync(path);
    }

    // Makes the process's shared HelperTool the categories' helper client.
    // The shared instance is created (and connects) on the first scan that
    // asks for it, not here.
    static void installSharedSource();

  private:
    HelperTool& m_tool;
};
