// Readers of embedded sections on arbitrary executables: the ELF reader and
// the signing record parsed from what it finds. The Mach-O reader of the
// application's helper client joins the list below once it exists.
#include "CodeSigningInfo.h"
#include "ElfSection.h"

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
    return 0;
}
