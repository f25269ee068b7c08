#pragma once

#include "PropertyList.h"
#include "RichText.h"

#include <optional>
#include <string>
#include <string_view>

// Small class-wide helpers: the information property list embedded in an
// executable, the real home folder, kernel variables and hyperlink texts.
class ObjCUtils {
  public:
    // An error value of the embedded-list reader.
    struct Error {
        std::string domain;
        int code = 0;
        std::string description;
        std::string filePath;
        // The errno behind a file that could not be opened, read or mapped.
        std::optional<int> underlyingPOSIXError;
    };
    static constexpr char kPlistExtractorErrorDomain[] = "com.ornwick.PlistExtractor.ErrorDomain";
    enum ErrorCode { kCannotOpen = 1, kEmpty = 2, kCorrupt = 3 };
    // The error domain and code of bytes that are not a property list.
    static constexpr char kCocoaErrorDomain[] = "NSCocoaErrorDomain";
    static constexpr int kPropertyListReadCorruptError = 3840;

    // The information property list the executable at `path` carries: the
    // "__info_plist" section of the "__TEXT" segment of a Mach-O file (thin
    // 32- or 64-bit, or the first slice of a universal file that has one),
    // or the "__info_plist" section of an ELF file. None, with `error` set
    // when given, for a file that cannot be opened (code 1), is empty (2) or
    // is corrupt (3), and for section bytes that are not a property list;
    // none without an error for any other file or one without the section.
    static std::optional<PlistValue> embeddedInfoPlistAtURL(const std::string& path, Error* error);
    // The same over bytes already in memory; `path` only names them in errors.
    static std::optional<PlistValue> embeddedInfoPlistInImage(std::string_view image, const std::string& path,
                                                              Error* error);

    // The home folder of the process's real user from the user database.
    static std::optional<std::string> realHomeDirectory();

    // A kernel variable by its name: "hw.model" is the machine's product
    // name (DMI), "kern.hostname" the host name, "kern.ostype" and
    // "kern.osrelease" the kernel's; any other dotted name is read from
    // /proc/sys. None when there is no such variable.
    static std::optional<std::string> getSysctlStringValueByName(const std::string& name);
    static std::optional<std::string> getMacModelString();
    // The host name up to its first full stop.
    static std::optional<std::string> hostName();

    // The whole text as a link: link, blue, single underline.
    static RichText hyperlinkFromString(const std::string& text, const std::string& url);
    // The same with the arguments the other way round.
    static RichText createClickableLinkFromURL(const std::string& url, const std::string& text);
};
