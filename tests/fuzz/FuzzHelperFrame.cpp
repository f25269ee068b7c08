// Frame decoding of whatever bytes a client may send.
#include "HelperFrame.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A stream of frames, decoded one after another as the helper reads them.
    while (!bytes.empty()) {
        auto decoded = HelperFrame::decode(bytes);
        if (decoded.status != HelperFrame::Status::Complete)
            break;
        // What decodes must encode again (or be refused), never crash.
        (void)HelperFrame::encode(decoded.message);
        bytes.remove_prefix(decoded.consumed);
    }
    return 0;
}
