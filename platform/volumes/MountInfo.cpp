/*
 * Parses the kernel's per-process mount table into MountEntry records and answers option queries
 * on them. parse splits the text into lines and hands each one to parseLine. parseLine splits on
 * single blanks, finds the "-" separator after the optional fields and decodes the octal escapes
 * of the path-like fields; lines that do not fit are dropped without a report. readSystemTable
 * supplies the text for the calling process's own mount namespace.
 */
#include "volumes/MountInfo.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    // The kernel separates fields by exactly one blank; an empty field (an
    // empty mount source, for instance) shows as two blanks in a row.
    std::vector<std::string_view> fields;
    // A trailing blank yields an empty last field, and an empty line yields one empty field.
    std::size_t start = 0;
    while (true) {
        std::size_t blank = line.find(' ', start);
        if (blank == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, blank - start));
        start = blank + 1;
    }
}

// Rejects empty text, anything from_chars cannot read as an unsigned 32-bit value, and trailing
// characters, so "8x" gives none.
std::optional<std::uint32_t> number(std::string_view text) {
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

std::optional<MountEntry> parseLine(std::string_view line) {
    std::vector<std::string_view> f = splitFields(line);
    // Six fixed fields, optional tagged fields, the "-" separator, then three.
    std::size_t separator = 6;
    // With no optional fields the separator is field 6, and the file system type, source and super
    // options are fields 7, 8 and 9.
    while (separator < f.size() && f[separator] != "-")
        ++separator;
    // The separator must have three fields after it; when no "-" is found, separator equals the
    // field count and the line is refused.
    if (f.size() < 6 || separator + 4 > f.size())
        return std::nullopt;

    MountEntry entry;
    auto id = number(f[0]);
    auto parent = number(f[1]);
    std::size_t colon = f[2].find(':');
    if (!id || !parent || colon == std::string_view::npos)
        return std::nullopt;
    auto major = number(f[2].substr(0, colon));
    auto minor = number(f[2].substr(colon + 1));
    if (!major || !minor)
        return std::nullopt;
    entry.mountId = *id;
    entry.parentId = *parent;
    entry.major = *major;
    entry.minor = *minor;
    entry.root = MountInfo::decodeField(f[3]);
    entry.mountPoint = MountInfo::decodeField(f[4]);
    entry.mountOptions = std::string(f[5]);
    entry.fileSystemType = MountInfo::decodeField(f[separator + 1]);
    entry.source = MountInfo::decodeField(f[separator + 2]);
    entry.superOptions = std::string(f[separator + 3]);
    // A mount point that is empty or relative after decoding is not a usable entry.
    if (entry.mountPoint.empty() || entry.mountPoint[0] != '/')
        return std::nullopt;
    return entry;
}

bool isOctal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

bool MountEntry::isReadOnly() const {
    // Read-only can be set on the single mount or on the whole superblock, so both option lists
    // are checked.
    return MountInfo::hasOption(mountOptions, "ro") || MountInfo::hasOption(superOptions, "ro");
}

namespace MountInfo {

std::string decodeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Only a backslash followed by three octal digits counts as an escape; \040 decodes to 32,
        // a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits reach 0777 (511), more than a byte holds, so such a sequence is
            // copied literally.
            if (value <= 0xff) {
                out.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountEntry> parse(std::string_view text) {
    std::vector<MountEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (auto entry = parseLine(line))
            entries.push_back(std::move(*entry));
        // A final line without a newline is still parsed.
        start = end + 1;
    }
    return entries;
}

std::string readSystemTable() {
    int fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    // An unreadable table gives an empty string, which parse turns into no entries.
    if (fd < 0)
        return {};
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

bool hasOption(std::string_view options, std::string_view option) {
    std::size_t start = 0;
    // Compares whole comma-separated items, so "ro" does not match an item such as
    // "rootcontext=x"; in "rw,relatime" no item equals "ro".
    while (start <= options.size()) {
        std::size_t comma = options.find(',', start);
        if (comma == std::string_view::npos)
            comma = options.size();
        if (options.substr(start, comma - start) == option)
            return true;
        start = comma + 1;
    }
    return false;
}

} // namespace MountInfo
