#pragma once

#include <functional>
#include <string>

// The application log: one line per message on standard error. Tests may
// install a sink to read the lines instead.
namespace Log {
void line(const std::string& message);
void setSink(std::function<void(const std::string&)> sink);
} // namespace Log
