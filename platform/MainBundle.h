#pragma once

#include <optional>
#include <string>

// The running program's own bundle: the install prefix around the executable
// (bin/, share/trimwell/ for resources, libexec/trimwell/ for the helper
// copy). A program run from the build tree finds its resources in the
// source tree's resources folder.
namespace MainBundle {
std::string executablePath();
// The resource's full path, or none when no such file exists.
std::optional<std::string> resourcePath(const std::string& name);
// Folder the resources are read from ("" when none was found).
std::string resourcesFolder();
} // namespace MainBundle
