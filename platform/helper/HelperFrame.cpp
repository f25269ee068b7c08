/*
 * Converts helper messages to and from length-prefixed frames and moves them over blocking
 * sockets. encode checks every string as UTF-8, serializes to a binary property list and prepends
 * the length. decode works on a buffer that may hold only part of a frame, while read pulls
 * exactly one frame from a socket. Both decoding paths share bodyLength for the header limits and
 * parseBody for the magic check and the dictionary requirement.
 */
#include "HelperFrame.h"

#include "HelperProtocol.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Walks UTF-8 sequences and rejects stray continuation bytes, truncated sequences, overlong forms,
// surrogates and values above U+10FFFF; for example C0 80 decodes to 0, below the two-byte minimum
// of 0x80, so it is refused.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, which must lie inside the text.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Checks dictionary keys as well as string values, recursing through arrays and dictionaries;
// values of any other kind pass.
bool stringsAreUtf8(const PlistValue& value) {
    if (auto s = value.asString())
        return isValidUtf8(*s);
    if (auto a = value.asArray()) {
        for (const auto& item : *a)
            if (!stringsAreUtf8(item))
                return false;
    }
    if (auto d = value.asDict()) {
        for (const auto& [key, item] : *d)
            if (!isValidUtf8(key) || !stringsAreUtf8(item))
                return false;
    }
    return true;
}

} // namespace

std::optional<std::string> HelperFrame::encode(const PlistDict& message) {
    PlistValue root(message);
    if (!stringsAreUtf8(root))
        return std::nullopt;
    std::string body = PropertyList::toBinary(root);
    // An empty body is refused because bodyLength rejects a zero length, so such a frame could
    // never be read back.
    if (body.empty() || body.size() > HelperProtocol::kMaxMessageSize)
        return std::nullopt;
    std::string frame(kHeaderSize, '\0');
    // The length goes out big-endian: a 300-byte body gives the header bytes 00 00 01 2C.
    auto n = static_cast<std::uint32_t>(body.size());
    frame[0] = static_cast<char>(n >> 24);
    frame[1] = static_cast<char>(n >> 16);
    frame[2] = static_cast<char>(n >> 8);
    frame[3] = static_cast<char>(n);
    frame += body;
    return frame;
}

std::optional<std::size_t> HelperFrame::bodyLength(std::string_view header) {
    if (header.size() < kHeaderSize)
        return std::nullopt;
    std::size_t n = 0;
    // Only the first four bytes count, so a buffer holding header plus body can be passed as it
    // is.
    for (std::size_t i = 0; i < kHeaderSize; ++i)
        n = (n << 8) | static_cast<unsigned char>(header[i]);
    if (n == 0 || n > HelperProtocol::kMaxMessageSize)
        return std::nullopt;
    return n;
}

namespace {
std::optional<PlistDict> parseBody(std::string_view body) {
    // Only the binary form crosses the channel; anything else is garbage.
    static constexpr std::string_view kMagic = "bplist00";
    if (body.size() < kMagic.size() || body.substr(0, kMagic.size()) != kMagic)
        return std::nullopt;
    auto value = PropertyList::parse(std::string(body));
    if (!value || !value->asDict())
        return std::nullopt;
    return std::move(std::get<PlistDict>(value->v));
}
} // namespace

HelperFrame::Decoded HelperFrame::decode(std::string_view buffer) {
    Decoded result;
    // Fewer than four bytes stay Incomplete; once the header is there, a bad length is Invalid at
    // once without waiting for the body.
    if (buffer.size() < kHeaderSize)
        return result;
    auto length = bodyLength(buffer);
    if (!length) {
        result.status = Status::Invalid;
        return result;
    }
    // The subtraction cannot wrap, because the buffer holds at least the header here.
    if (buffer.size() - kHeaderSize < *length)
        return result;
    auto message = parseBody(buffer.substr(kHeaderSize, *length));
    if (!message) {
        result.status = Status::Invalid;
        return result;
    }
    result.status = Status::Complete;
    result.message = std::move(*message);
    result.consumed = kHeaderSize + *length;
    return result;
}

bool HelperFrame::readExactly(int fd, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A zero-byte read means the peer closed, and it fails just like any error other than
        // EINTR.
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool HelperFrame::writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // MSG_NOSIGNAL makes a vanished peer yield an error return instead of SIGPIPE.
        ssize_t n = ::send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

HelperFrame::ReadResult HelperFrame::read(int fd, PlistDict& message) {
    char header[kHeaderSize];
    if (!readExactly(fd, header, kHeaderSize))
        return ReadResult::Closed;
    auto length = bodyLength(std::string_view(header, kHeaderSize));
    if (!length)
        return ReadResult::Invalid;
    // bodyLength has already capped the length at the protocol maximum, which bounds this
    // allocation.
    std::string body(*length, '\0');
    if (!readExactly(fd, body.data(), body.size()))
        return ReadResult::Closed;
    auto parsed = parseBody(body);
    if (!parsed)
        return ReadResult::Invalid;
    message = std::move(*parsed);
    return ReadResult::Message;
}

bool HelperFrame::write(int fd, const PlistDict& message) {
    auto frame = encode(message);
    return frame && writeAll(fd, frame->data(), frame->size());
}
