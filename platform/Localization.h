#pragma once

#include <map>
#include <optional>
#include <string>

// String tables: "key" = "value"; files in the resources' en.lproj folder.
// A key missing from its table reads as the key itself.
namespace Localization {
std::string string(const std::string& key, const std::string& table = "Localizable");

// Parses the text of a .strings file; none when it is malformed.
std::optional<std::map<std::string, std::string>> parseStrings(const std::string& text);
} // namespace Localization

// The application's main table.
inline std::string localized(const std::string& key) {
    return Localization::string(key);
}
