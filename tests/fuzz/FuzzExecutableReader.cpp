// Readers of embedded sections on arbitrary executables: the ELF reader, the
// signing record parsed from what it finds, and the application's reader of
// information lists in Mach-O (thin and universal) and ELF files.
#include "CodeSigningInfo.h"
#include "ElfSection.h"
#include "helperclient/ObjCUtils.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view image(reinterpret_cast<const char*>(data), size);
    for (const char* section : {"__info_plist", "__launchd_plist", "__trimwell_sign"}) {
        auto bytes = ElfSection::read(image, section);
        if (bytes && std::string_view(section) == "__trimwell_sign")
            (void)CodeSigningInfo::fromRecord(*bytes);
    }
    ObjCUtils::Error error;
    (void)ObjCUtils::embeddedInfoPlistInImage(image, "fuzz", &error);
    return 0;
}
