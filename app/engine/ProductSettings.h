#pragma once

// Settings of the build: the addresses the application points its users to.
namespace ProductSettings {
// The product's support web site, without a trailing slash.
inline constexpr const char* kSupportWebSite = "https://www.quillfensoftware.com";
// The address users write to for help.
inline constexpr const char* kSupportEmailAddress = "support@quillfensoftware.com";

// The help page about granting the application access to protected folders.
inline constexpr const char* kFolderAccessHelpPath = "/support/faq/#How_do_get_Mail_Downloads_to_wo";
} // namespace ProductSettings
