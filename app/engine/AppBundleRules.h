#pragma once

class Bundle;

// Which application bundles the categories may touch. Both look at the
// bundle's identifier; neither reads the disk.
namespace AppBundleRules {

// The application's own identifier: its bundle is never deleted.
inline constexpr const char* kOwnBundleIdentifier = "com.quillfensoftware.trimwell";

// May the whole bundle be deleted (large applications)? No for the system's
// applications ("com.apple" prefix) and for this application; otherwise yes
// unless the path contains "Adobe Application Manager". A bundle without an
// identifier passes the identifier tests.
bool isAppBundleOKToDelete(const Bundle& bundle);

// May the bundle's localization folders be removed (languages)? No without
// an identifier, for two tools that break without their localizations, for
// anything whose identifier mentions Microsoft in any letter case, and for
// the system's applications, which the system protects.
bool isAppBundleOKToModify(const Bundle& bundle);

} // namespace AppBundleRules
