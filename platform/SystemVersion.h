#pragma once

#include <tuple>

// The running system's version as the design's version checks see it. This
// platform answers as the newest system, so every check takes its newest
// branch; tests may pretend to run on any version.
struct SystemVersion {
    int major = 99;
    int minor = 0;
    int patch = 0;

    static SystemVersion current();
    static void setCurrentForTesting(SystemVersion version);
    static void resetForTesting();

    static bool isAtLeast(int major, int minor = 0, int patch = 0) {
        SystemVersion v = current();
        return std::tie(v.major, v.minor, v.patch) >= std::tie(major, minor, patch);
    }
};
