#pragma once

#include "TempTree.h"
#include "UserDefaults.h"
#include "categories/HelperToolAccess.h"
#include "engine/ApplicationInventory.h"
#include "windows/ConfigurationWindowController.h"
#include "windows/ConfigurationWindowPresenter.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

// Preferences in a private folder, a volume of the test's own, and a clean
// inventory cache for each test.
class CategoryEnvironment {
  public:
    CategoryEnvironment() {
        setenv("XDG_CONFIG_HOME", m_config.root().c_str(), 1);
        UserDefaults::resetStandardForTesting();
        ApplicationInventory::resetCacheForTesting();
        Utils::setUserChoseStartupDrive(false);
        Utils::setChosenDrivePath(m_volume.root());
    }
    ~CategoryEnvironment() {
        ConfigurationWindowPresenter::setShared(nullptr);
        HelperToolAccess::setSharedSource(nullptr);
        ApplicationInventory::resetCacheForTesting();
        UserDefaults::resetStandardForTesting();
        unsetenv("XDG_CONFIG_HOME");
        Utils::setChosenDrivePath("");
    }
    TempTree& volume() { return m_volume; }

  private:
    TempTree m_config;
    TempTree m_volume;
};

// A presenter that runs a script while the window is "open", then presses
// OK, and records the calls.
class ScriptedPresenter : public ConfigurationWindowPresenter {
  public:
    std::function<void(ConfigurationWindowController&)> script;
    std::vector<std::string> calls;

    void presentAndWait(ConfigurationWindowController& controller) override {
        bool closed = false;
        controller.setModalEndHandler([&] { closed = true; });
        calls.push_back("present " + controller.windowNibName());
        if (script)
            script(controller);
        controller.okClickedAction();
        controller.setModalEndHandler(nullptr);
        if (!closed)
            calls.push_back("not closed");
    }
    void endPresentation(ConfigurationWindowController& controller) override {
        calls.push_back("end " + controller.windowNibName());
    }
};
