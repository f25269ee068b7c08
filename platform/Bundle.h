#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>
#include <vector>

// An application bundle on disk: a folder whose "Contents/Info.plist"
// (XML or binary) describes it and whose "Contents/Resources" holds its
// resources and localization folders. Opening never fails on a damaged
// bundle: a missing, malformed or oversized information list simply gives an
// empty information dictionary and no identifier.
class Bundle {
  public:
    // None when nothing at `path` is a folder (a symbolic link to a folder is
    // not followed and gives none).
    static std::optional<Bundle> bundleWithPath(const std::string& path);

    const std::string& bundlePath() const { return m_path; }
    // "CFBundleIdentifier" when it is a text.
    std::optional<std::string> bundleIdentifier() const;
    const PlistDict& infoDictionary() const { return m_info; }
    // The value of one key of the information dictionary, if present.
    const PlistValue* objectForInfoDictionaryKey(const std::string& key) const;
    // "<bundle>/Contents/Resources", whether or not it exists.
    std::string resourcePath() const { return m_path + "/Contents/Resources"; }
    // "<bundle>/Contents/MacOS/<CFBundleExecutable>", else the bundle's name
    // without its extension in that folder.
    std::string executablePath() const;
    // The names of the non-hidden "*.lproj" entries of the resource folder,
    // without the extension, in byte order. An entry that is not a folder
    // (a dangling link, a stray file) is still listed: it is a localization
    // the bundle names but does not hold.
    std::vector<std::string> localizations() const;

  private:
    Bundle() = default;

    std::string m_path;
    PlistDict m_info;
};
