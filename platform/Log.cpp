/*
 * Funnels every log message through one mutex, so lines from threads never interleave and a sink
 * change never races a write.
 */
#include "Log.h"

#include <cstdio>
#include <mutex>

namespace {
std::mutex& mutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}
} // namespace

void Log::line(const std::string& message) {
    std::lock_guard lock(mutex());
    if (sink()) {
        sink()(message);
        return;
    }
    // Only the standard-error path flattens newlines, keeping one message per line.
    std::string text = message;
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    std::fprintf(stderr, "Trimwell: %s\n", text.c_str());
}

void Log::setSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(mutex());
    sink() = std::move(s);
}
