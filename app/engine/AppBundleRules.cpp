/*
 * Two checks on an application bundle: whether it may be deleted whole, and whether its contents
 * may be changed. Both look at the bundle identifier, and deletion also looks at the bundle path.
 */
#include "AppBundleRules.h"

#include "Bundle.h"

#include <algorithm>
#include <string>

namespace {
// A plain prefix test, so "com.apple" also matches "com.applex"; when s is shorter than the
// prefix, compare reports a difference and the result is false.
bool beginsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// `s` is a copy and is lowercased here; the needle must already be lowercase, so "Foo.Bar" matches
// "foo".
bool containsIgnoringCase(std::string s, const std::string& lowerNeedle) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s.find(lowerNeedle) != std::string::npos;
}
} // namespace

bool AppBundleRules::isAppBundleOKToDelete(const Bundle& bundle) {
    if (auto identifier = bundle.bundleIdentifier()) {
        if (beginsWith(*identifier, "com.apple") || *identifier == kOwnBundleIdentifier)
            return false;
    }
    return bundle.bundlePath().find("Adobe Application Manager") == std::string::npos;
}

bool AppBundleRules::isAppBundleOKToModify(const Bundle& bundle) {
    auto identifier = bundle.bundleIdentifier();
    if (!identifier)
        return false;
    if (*identifier == "com.yazsoft.SpeedDownload" || *identifier == "com.charlessoft.pacifist")
        return false;
    if (containsIgnoringCase(*identifier, "microsoft"))
        return false;
    // The system protects its own applications (every supported system
    // version does), so their folders are left alone.
    if (beginsWith(*identifier, "com.apple"))
        return false;
    return true;
}
