#pragma once

#include "PropertyList.h"

#include <optional>
#include <string>

class Bundle;

// The name an application is listed under: "CFBundleDisplayName", else
// "CFBundleName", else "CFBundleExecutable" (each skipped when missing or
// empty text), else "Unknown App".
namespace BundleNames {
// How a "CFBundleDisplayName" that is present but not text is treated.
enum class OddDisplayName { Skip, UseAsText };

// None when the display name is not text and `odd` is Skip. With UseAsText
// a number or boolean is shown as its text; any other value is passed over.
std::optional<std::string> applicationName(const Bundle& bundle, OddDisplayName odd);
} // namespace BundleNames
