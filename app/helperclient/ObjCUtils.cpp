/*
 * Finds the information property list an executable carries, and reads a few system values. A file
 * is opened and mapped, or bytes are given directly; readImage then tells a universal, ELF or thin
 * Mach-O layout apart, and readThin walks the load commands to the "__TEXT" segment and its
 * "__info_plist" section. Only the section's bytes are copied out, and parseFound turns them into
 * a PlistValue. A Corrupt outcome becomes error code 3, while NotFound leaves the error untouched.
 * Kernel variables come from /sys, /proc/sys or gethostname, the files through readTextFile.
 */
#include "ObjCUtils.h"

#include "ElfSection.h"
#include "UserDatabase.h"
#include "views/Hyperlink.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::uint32_t kUniversalMagic = 0xCAFEBABE; // stored big-endian
constexpr std::uint32_t kMagic64 = 0xFEEDFACF;        // stored in the reader's (little-endian) order
constexpr std::uint32_t kMagic32 = 0xFEEDFACE;
constexpr std::uint32_t kSegment64 = 0x19;
constexpr std::uint32_t kSegment32 = 0x1;
// Each record of a universal file's architecture table is this many bytes; a slice's offset sits 8
// bytes into its record.
constexpr std::size_t kUniversalArchSize = 20;

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t littleEndian32(const unsigned char* p) {
    return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
}
std::uint64_t littleEndian64(const unsigned char* p) {
    return (std::uint64_t(littleEndian32(p + 4)) << 32) | littleEndian32(p);
}

// A 16-byte name field: equal when `name` fills it up to its terminator.
bool nameIs(const unsigned char* field, const char* name) {
    return std::strncmp(reinterpret_cast<const char*>(field), name, 16) == 0;
}

// Does nothing when no error is wanted; otherwise it overwrites every field, so an errno from an
// earlier use is cleared when `posix` is none.
void setError(ObjCUtils::Error* error, int code, const std::string& path, const std::string& description,
              std::optional<int> posix = std::nullopt) {
    if (!error)
        return;
    error->domain = ObjCUtils::kPlistExtractorErrorDomain;
    error->code = code;
    error->description = description;
    error->filePath = path;
    error->underlyingPOSIXError = posix;
}

void setCorrupt(ObjCUtils::Error* error, const std::string& path) {
    setError(error, ObjCUtils::kCorrupt, path, "File " + path + " is corrupt.");
}

void setCannotOpen(ObjCUtils::Error* error, const std::string& path, int code) {
    setError(error, ObjCUtils::kCannotOpen, path,
             "File " + path + " could not be opened. " + std::strerror(code) + ".", code);
}

// NotFound covers both an unknown layout and an image without the section; only Corrupt becomes an
// error.
enum class Outcome { Found, NotFound, Corrupt };

// One thin Mach-O image. On Found, `bytes` holds the section's contents.
Outcome readThin(const unsigned char* slice, std::size_t size, std::string& bytes) {
    // Even a 32-bit image needs its 28-byte header before the command count at byte 16 can be
    // read; a 64-bit one needs 32 bytes.
    if (size < 28)
        return Outcome::Corrupt;
    const std::uint32_t magic = littleEndian32(slice);
    bool is64;
    std::size_t at;
    if (magic == kMagic64) {
        if (size < 32)
            return Outcome::Corrupt;
        is64 = true;
        at = 32;
    } else if (magic == kMagic32) {
        is64 = false;
        at = 28;
    } else {
        return Outcome::NotFound;
    }
    // `at` never passes `size`, because each command's size is checked against what remains before
    // `at` moves on, so `size - at` cannot wrap.
    const std::uint32_t commandCount = littleEndian32(slice + 16);
    const std::size_t segmentHeader = is64 ? 72 : 56;
    const std::size_t sectionHeader = is64 ? 80 : 68;
    for (std::uint32_t i = 0; i < commandCount; ++i) {
        if (size - at < 8)
            return Outcome::Corrupt;
        const std::uint32_t command = littleEndian32(slice + at);
        const std::uint32_t commandSize = littleEndian32(slice + at + 4);
        // A command smaller than its own header would never move the walk on.
        if (commandSize < 8 || commandSize > size - at)
            return Outcome::Corrupt;
        if ((command == kSegment64 || command == kSegment32) && nameIs(slice + at + 8, "__TEXT")) {
            if (size - at < segmentHeader)
                return Outcome::NotFound;
            // The section count is the second-to-last 4-byte field of the segment header, and the
            // section table follows the header. For a 64-bit __TEXT with two sections at `at` =
            // 32, the sections start at 104 and 184.
            const std::uint32_t sectionCount = littleEndian32(slice + at + segmentHeader - 8);
            std::size_t section = at + segmentHeader;
            for (std::uint32_t s = 0; s < sectionCount; ++s, section += sectionHeader) {
                // A section table running past the image ends the search as NotFound, not Corrupt.
                if (section > size || size - section < sectionHeader)
                    return Outcome::NotFound;
                if (!nameIs(slice + section, "__info_plist"))
                    continue;
                // A 64-bit section stores an 8-byte size at +40 and its offset at +48; a 32-bit
                // one stores a 4-byte size at +36 and its offset at +40. The offset counts from
                // the start of this slice.
                const std::uint64_t length =
                    is64 ? littleEndian64(slice + section + 40) : littleEndian32(slice + section + 36);
                const std::uint64_t offset = littleEndian32(slice + section + (is64 ? 48 : 40));
                // Compared as `length > size - offset` so that a large length cannot overflow a
                // sum.
                if (offset > size || length > size - offset)
                    return Outcome::Corrupt;
                bytes.assign(reinterpret_cast<const char*>(slice + offset), static_cast<std::size_t>(length));
                return Outcome::Found;
            }
        }
        at += commandSize;
    }
    return Outcome::NotFound;
}

// Universal files, thin Mach-O files and ELF files.
Outcome readImage(const unsigned char* data, std::size_t size, std::string& bytes) {
    if (bigEndian32(data) == kUniversalMagic) {
        // The count is read as a signed 32-bit value, so one with its top bit set is negative and
        // gives NotFound. A positive count must fit its records after the 8-byte header: two
        // slices need 40 bytes.
        const std::int64_t count = static_cast<std::int32_t>(bigEndian32(data + 4));
        const std::size_t afterHeader = size - 8;
        if (count > 0 && static_cast<std::uint64_t>(count) * kUniversalArchSize > afterHeader)
            return Outcome::Corrupt;
        if (count <= 0)
            return Outcome::NotFound;
        for (std::int64_t i = 0; i < count; ++i) {
            const std::uint32_t offset = bigEndian32(data + 8 + i * kUniversalArchSize + 8);
            // An offset of at most `size - 8` leaves readThin at least 8 bytes; a slice shorter
            // than its header then comes back Corrupt.
            if (offset > afterHeader)
                return Outcome::Corrupt;
            Outcome outcome = readThin(data + offset, size - offset, bytes);
            // The first slice that has the section, or is corrupt, decides; slices of unknown
            // layout are passed over.
            if (outcome != Outcome::NotFound)
                return outcome;
        }
        return Outcome::NotFound;
    }
    if (std::memcmp(data,
                    "\x7f"
                    "ELF",
                    4) == 0) {
        auto section =
            ElfSection::read(std::string_view(reinterpret_cast<const char*>(data), size), "__info_plist");
        if (!section)
            return Outcome::NotFound;
        bytes = std::move(*section);
        return Outcome::Found;
    }
    // Anything neither universal nor ELF is tried as a thin image, which returns NotFound for an
    // unknown magic.
    return readThin(data, size, bytes);
}

std::optional<PlistValue> parseFound(const std::string& bytes, const std::string& path,
                                     ObjCUtils::Error* error) {
    auto value = PropertyList::parse(bytes);
    if (!value && error) {
        error->domain = ObjCUtils::kCocoaErrorDomain;
        error->code = ObjCUtils::kPropertyListReadCorruptError;
        error->description = "The data couldn't be read because it isn't in the correct format.";
        error->filePath = path;
        // Cleared so that an errno left from an earlier use of the same Error does not remain.
        error->underlyingPOSIXError.reset();
    }
    return value;
}

std::optional<std::string> readTextFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    std::string text;
    char buffer[4096];
    ssize_t n;
    // Reading stops at end of file or once 65536 bytes or more are held, so the text can exceed
    // that by less than one buffer.
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < 65536)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    // A failed read discards whatever was already read.
    if (n < 0)
        return std::nullopt;
    // Trailing newlines and NUL bytes are dropped, such as the newline a /proc file ends with.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

} // namespace

std::optional<PlistValue> ObjCUtils::embeddedInfoPlistInImage(std::string_view image, const std::string& path,
                                                              Error* error) {
    // An empty image is an error (code 2), while one of 1 to 7 bytes gives none without an error,
    // since readImage reads a magic and a count from the first 8 bytes.
    if (image.empty()) {
        setError(error, kEmpty, path, "File " + path + " is empty.");
        return std::nullopt;
    }
    if (image.size() < 8)
        return std::nullopt;
    std::string bytes;
    switch (readImage(reinterpret_cast<const unsigned char*>(image.data()), image.size(), bytes)) {
    case Outcome::Corrupt:
        setCorrupt(error, path);
        return std::nullopt;
    case Outcome::NotFound:
        return std::nullopt;
    case Outcome::Found:
        break;
    }
    return parseFound(bytes, path, error);
}

std::optional<PlistValue> ObjCUtils::embeddedInfoPlistAtURL(const std::string& path, Error* error) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st;
    // errno is passed on before close() runs, so the reported cause is that of the failed open or
    // fstat.
    if (fd < 0 || fstat(fd, &st) != 0) {
        setCannotOpen(error, path, errno);
        if (fd >= 0)
            close(fd);
        return std::nullopt;
    }
    // An empty file is reported before mmap, which does not map zero bytes.
    if (st.st_size == 0) {
        close(fd);
        setError(error, kEmpty, path, "File " + path + " is empty.");
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void* mapping = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
        setCannotOpen(error, path, errno);
        close(fd);
        return std::nullopt;
    }
    // Only the section's bytes are copied out; the list is parsed after the
    // mapping is gone.
    std::string bytes;
    // Files under 8 bytes count as having no section and set no error.
    Outcome outcome =
        size < 8 ? Outcome::NotFound : readImage(static_cast<const unsigned char*>(mapping), size, bytes);
    munmap(mapping, size);
    close(fd);
    if (outcome == Outcome::Corrupt)
        setCorrupt(error, path);
    if (outcome != Outcome::Found)
        return std::nullopt;
    return parseFound(bytes, path, error);
}

std::optional<std::string> ObjCUtils::realHomeDirectory() {
    return UserDatabase::homeDirectory();
}

std::optional<std::string> ObjCUtils::getSysctlStringValueByName(const std::string& name) {
    if (name == "hw.model")
        return readTextFile("/sys/class/dmi/id/product_name");
    if (name == "kern.hostname") {
        // The zeroed buffer and a length one short of it keep a terminator even when the name is
        // truncated.
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0)
            return std::nullopt;
        return std::string(host);
    }
    if (name == "kern.ostype")
        return readTextFile("/proc/sys/kernel/ostype");
    if (name == "kern.osrelease")
        return readTextFile("/proc/sys/kernel/osrelease");
    // Any other name is a Linux one: dotted components below /proc/sys.
    std::string path = "/proc/sys";
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = name.find('.', start);
        std::string part = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // For example, "kernel.pid_max" reads /proc/sys/kernel/pid_max. An empty part (from a
        // leading, trailing or doubled dot), or a part holding a slash or NUL, gives none.
        if (part.empty() || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos)
            return std::nullopt;
        path += "/" + part;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    struct stat st;
    // Only a regular file is read, so a name that leads to a /proc/sys directory gives none.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return readTextFile(path);
}

std::optional<std::string> ObjCUtils::getMacModelString() {
    return getSysctlStringValueByName("hw.model");
}

std::optional<std::string> ObjCUtils::hostName() {
    auto name = getSysctlStringValueByName("kern.hostname");
    // find gives npos for a name without a full stop, which substr keeps whole: "build.local"
    // gives "build", and "build" stays "build".
    if (name)
        name = name->substr(0, name->find('.'));
    return name;
}

RichText ObjCUtils::hyperlinkFromString(const std::string& text, const std::string& url) {
    return ::hyperlinkFromString(text, url);
}

RichText ObjCUtils::createClickableLinkFromURL(const std::string& url, const std::string& text) {
    return ::hyperlinkFromString(text, url);
}
