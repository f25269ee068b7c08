/*
 * Tests HelperFrame, which packs a property-list dictionary into a frame with a 4-byte length
 * header and unpacks such frames. decode reports Complete, Incomplete or Invalid, and on success
 * it also gives the bytes consumed, so frames can be read one after another from a stream. The
 * tests cover round trips of unusual paths, what encode refuses, truncated input, malformed
 * headers and bodies, and hand-built binary plists that contain NUL bytes.
 */
#include "HelperFrame.h"
#include "HelperProtocol.h"

#include <gtest/gtest.h>

namespace {

// Writes the length big-endian, most significant byte first. For example, 300 becomes the bytes 00
// 00 01 2C.
std::string header(std::uint32_t length) {
    std::string h(4, '\0');
    h[0] = static_cast<char>(length >> 24);
    h[1] = static_cast<char>(length >> 16);
    h[2] = static_cast<char>(length >> 8);
    h[3] = static_cast<char>(length);
    return h;
}

PlistDict request(const std::string& path) {
    PlistDict message;
    message[HelperProtocol::kRequestPathKey] = path;
    return message;
}

} // namespace

TEST(HelperFrame, RoundTripsOddPathsByteForByte) {
    // The empty path is included, so an empty string must also survive the round trip.
    for (std::string path :
         {"/var/log/a b", "/var/log/line\nbreak", "/Applications/Ünïcödé 🧹.app", ""}) {
        auto frame = HelperFrame::encode(request(path));
        ASSERT_TRUE(frame) << path;
        auto decoded = HelperFrame::decode(*frame);
        ASSERT_EQ(decoded.status, HelperFrame::Status::Complete);
        // consumed must cover the whole frame, header included, and not stop short.
        EXPECT_EQ(decoded.consumed, frame->size());
        EXPECT_EQ(decoded.message, request(path));
    }
}

TEST(HelperFrame, RefusesToEncodeWhatCannotCrossUnchanged) {
    // Bytes that are not valid UTF-8, and a path longer than kMaxMessageSize, must both make
    // encode return nothing.
    EXPECT_FALSE(HelperFrame::encode(request(std::string("/var/log/\xff\xfe"))));
    EXPECT_FALSE(
        HelperFrame::encode(request("/var/log/" + std::string(HelperProtocol::kMaxMessageSize, 'x'))));
}

TEST(HelperFrame, DecodesFramesOneAtATimeFromAStream) {
    std::string stream = *HelperFrame::encode(request("/one")) + *HelperFrame::encode(request("/two"));
    auto first = HelperFrame::decode(stream);
    ASSERT_EQ(first.status, HelperFrame::Status::Complete);
    EXPECT_EQ(first.message, request("/one"));
    // consumed from the first frame is where the second frame starts in the stream.
    auto second = HelperFrame::decode(std::string_view(stream).substr(first.consumed));
    ASSERT_EQ(second.status, HelperFrame::Status::Complete);
    EXPECT_EQ(second.message, request("/two"));
}

TEST(HelperFrame, WaitsForTheRestOfATruncatedFrame) {
    std::string frame = *HelperFrame::encode(request("/var/log/x"));
    // Every proper prefix, including the empty one, must be Incomplete and not Invalid, since more
    // bytes may still arrive.
    for (std::size_t length = 0; length < frame.size(); ++length)
        EXPECT_EQ(HelperFrame::decode(std::string_view(frame).substr(0, length)).status,
                  HelperFrame::Status::Incomplete)
            << length;
}

TEST(HelperFrame, RejectsMalformedFrames) {
    // These valid bodies are the starting point for the malformed cases below.
    std::string body = PropertyList::toBinary(PlistValue(request("/x")));
    std::string arrayBody = PropertyList::toBinary(PlistValue(PlistArray{PlistValue("/x")}));
    std::string xmlBody = PropertyList::toXML(PlistValue(request("/x")));
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zero length", header(0)},
        {"length over 64 KiB, known from the header alone", header(HelperProtocol::kMaxMessageSize + 1)},
        {"largest length", header(0xFFFFFFFF)},
        {"garbage body", header(8) + "garbage!"},
        {"binary magic with a broken body", header(12) + "bplist00" + std::string(4, '\x01')},
        {"top level is an array", header(static_cast<std::uint32_t>(arrayBody.size())) + arrayBody},
        {"XML instead of binary", header(static_cast<std::uint32_t>(xmlBody.size())) + xmlBody},
        {"body cut short inside",
         header(static_cast<std::uint32_t>(body.size() - 3)) + body.substr(0, body.size() - 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HelperFrame::decode(c.bytes).status, HelperFrame::Status::Invalid) << c.name;
}

TEST(HelperFrame, RejectsStringsLibplistWouldAbortOn) {
    // Found by fuzzing: a dictionary key with a NUL inside, which libplist
    // accepts and then aborts on while reading the key.
    static const char kCrash[] =
        "\x00\x00\x00\x5F\x62\x70\x6C\x69\x73\x74\x30\x30\xD1\x01\x02\x69\x10\x1A\x72\x65\x98\x00\x00\x00"
        "\x00\x00\x00\x00\x75\x61\x67\x65\x46\x6F\x6C\x64\x65\x72\x41\x74\x50\x61\x74\x68\x5F\x10\x11\x2F"
        "\x76\x61\x72\x2F\x6C\x6F\x67\x2F\x73\x79\x73\x94\x90\x98\xD7\x31\x08\x0B\x28\x00\x00\x00\x00\x00"
        "\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x00\x00\x3C";
    const std::string crash(kCrash, sizeof kCrash - 1);
    EXPECT_EQ(HelperFrame::decode(crash).status, HelperFrame::Status::Invalid);

    // A one-entry dictionary built by hand from its key and value objects.
    auto frameOf = [](const std::string& key, const std::string& value) {
        std::string body = "bplist00" + std::string("\xD1\x01\x02", 3);
        // Offsets are counted from the start of the magic. The dictionary sits at 8, right after
        // the eight magic bytes, and the key at 11. With a two-byte key, the value is at 13 and
        // the offset table at 15. Each offset is stored in a single char.
        const auto keyAt = static_cast<char>(body.size());
        body += key;
        const auto valueAt = static_cast<char>(body.size());
        body += value;
        const auto tableAt = static_cast<char>(body.size());
        body += std::string{'\x08', keyAt, valueAt};
        std::string trailer(32, '\0');
        trailer[6] = 1;  // offset size
        trailer[7] = 1;  // reference size
        trailer[15] = 3; // objects
        // The last byte of the 32-byte trailer holds where the offset table starts.
        trailer[31] = tableAt;
        body += trailer;
        return header(static_cast<std::uint32_t>(body.size())) + body;
    };
    // The plain one-entry dictionary is the control case and must decode. Each later case changes
    // only the key or value bytes and must come back Invalid.
    EXPECT_EQ(HelperFrame::decode(frameOf("\x51k", "\x52/x")).status, HelperFrame::Status::Complete);
    EXPECT_EQ(HelperFrame::decode(frameOf(std::string("\x52k\0", 3), "\x52/x")).status,
              HelperFrame::Status::Invalid);
    EXPECT_EQ(HelperFrame::decode(frameOf("\x51k", std::string("\x52/\0", 3))).status,
              HelperFrame::Status::Invalid);
    EXPECT_EQ(HelperFrame::decode(frameOf(std::string("\x61\0\0", 3), "\x52/x")).status,
              HelperFrame::Status::Invalid);
    EXPECT_EQ(HelperFrame::decode(frameOf("\x10\x01", "\x52/x")).status, HelperFrame::Status::Invalid);
}

TEST(HelperFrame, KeepsNonStringValuesForTheReceiverToJudge) {
    PlistDict message;
    // decode keeps a non-string path and an extra key unchanged; judging them is left to the
    // receiver.
    message[HelperProtocol::kRequestPathKey] = std::int64_t(42);
    message["extra"] = "value";
    auto decoded = HelperFrame::decode(*HelperFrame::encode(message));
    ASSERT_EQ(decoded.status, HelperFrame::Status::Complete);
    EXPECT_EQ(decoded.message, message);
}
