/*
 * Picks the name an application is listed under from its bundle's info dictionary, trying the
 * display name, the bundle name and the executable name in turn. Two local helpers turn plist
 * values into text: one accepts only non-empty strings, the other renders integers, booleans and
 * reals.
 */
#include "BundleNames.h"

#include "Bundle.h"

#include <cstdio>

namespace {
std::optional<std::string> nonEmptyText(const PlistValue* v) {
    if (v && v->asString() && !v->asString()->empty())
        return *v->asString();
    return std::nullopt;
}

std::optional<std::string> scalarText(const PlistValue& v) {
    if (auto i = v.asInteger())
        return std::to_string(*i);
    if (auto b = v.asBool())
        return std::string(*b ? "1" : "0");
    if (auto d = v.asReal()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", *d);
        return std::string(buffer);
    }
    return std::nullopt;
}
} // namespace

std::optional<std::string> BundleNames::applicationName(const Bundle& bundle, OddDisplayName odd) {
    const PlistValue* display = bundle.objectForInfoDictionaryKey("CFBundleDisplayName");
    // With UseAsText, integer 42 gives "42" and true gives "1". A dictionary gets no text from
    // scalarText, and nonEmptyText then rejects it too, so the lookup falls through to
    // CFBundleName.
    if (display && !display->asString()) {
        if (odd == OddDisplayName::Skip)
            return std::nullopt;
        if (auto text = scalarText(*display))
            return text;
    }
    if (auto name = nonEmptyText(display))
        return name;
    if (auto name = nonEmptyText(bundle.objectForInfoDictionaryKey("CFBundleName")))
        return name;
    const PlistValue* executable = bundle.objectForInfoDictionaryKey("CFBundleExecutable");
    if (executable && executable->asString())
        return *executable->asString();
    return std::string("Unknown App");
}
