#pragma once

#include <functional>
#include <string>

// Opening addresses and files with the desktop's handlers, and revealing an
// item in the file manager. Programs are spawned directly, never through a
// shell. Tests install a recorder, which then receives every call instead.
namespace Workspace {
enum class Action { OpenURL, OpenFile, Reveal };

// Answers false when nothing could be started.
bool openURL(const std::string& address);
bool openFile(const std::string& path);
bool revealItem(const std::string& path);

void setRecorder(std::function<void(Action, const std::string&)> recorder);
} // namespace Workspace
