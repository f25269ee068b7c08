#pragma once

#include "Observable.h"

#include <functional>
#include <mutex>
#include <string>

// What the three configuration windows share: the interface file a front
// end loads for them, and the OK button, which ends the window's modal run.
class ConfigurationWindowController : public Observable {
  public:
    ~ConfigurationWindowController() override = default;

    virtual std::string windowNibName() const = 0;
    bool shouldCascadeWindows() const { return false; }

    // The OK button: ends the modal run the presenter started.
    void okClickedAction();
    // Installed by the presenter while the window runs modally.
    void setModalEndHandler(std::function<void()> handler);

  private:
    std::mutex m_mutex;
    std::function<void()> m_modalEndHandler;
};
