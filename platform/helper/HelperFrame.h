#pragma once

#include "PropertyList.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The wire form of one helper message: a 4-byte big-endian length, then that
// many bytes of a binary property list whose top level is a dictionary. The
// body is never empty and never larger than 64 KiB.
namespace HelperFrame {

inline constexpr std::size_t kHeaderSize = 4;

// The framed bytes of `message`; none when the body would be too large or a
// string in it is not valid UTF-8 (it could not cross unchanged).
std::optional<std::string> encode(const PlistDict& message);

enum class Status { Incomplete, Complete, Invalid };

struct Decoded {
    Status status = Status::Incomplete;
    PlistDict message;        // set when Complete
    std::size_t consumed = 0; // bytes of `buffer` the frame took, when Complete
};

// Decodes the first frame at the start of `buffer`. Incomplete: more bytes
// are needed. Invalid: the length is 0 or above the limit (known from the
// header alone), or the body is not a binary property-list dictionary.
Decoded decode(std::string_view buffer);

// The length announced by a header; none when it is 0 or above the limit.
std::optional<std::size_t> bodyLength(std::string_view header);

enum class ReadResult { Message, Closed, Invalid };

// Reads exactly one frame from a blocking stream socket. Closed: the peer
// went away before a whole frame arrived (including mid-frame). Invalid: the
// header or body is malformed; the rest of the stream is not read.
ReadResult read(int fd, PlistDict& message);

// Writes one frame; false when it cannot be encoded or the peer is gone.
// Never raises SIGPIPE.
bool write(int fd, const PlistDict& message);

// Whole-buffer socket helpers, retried across interruptions.
bool readExactly(int fd, char* data, std::size_t size);
bool writeAll(int fd, const char* data, std::size_t size);

} // namespace HelperFrame
