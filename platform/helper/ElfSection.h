#pragma once

#include <optional>
#include <string>
#include <string_view>

// Reads a named section out of an ELF image (32- or 64-bit, either byte
// order). This is how both executables carry their embedded property lists
// and the build's signing record. Every offset is bounds-checked: a
// truncated or hostile image yields none, never a read outside `image`.
namespace ElfSection {

// The bytes of the first section called `name`; none when the image is not
// ELF, is malformed, or has no such section. A section without file bytes
// (SHT_NOBITS) counts as absent.
std::optional<std::string> read(std::string_view image, std::string_view name);

// The same for the executable open at `fd` (mapped read-only, never
// written); the file offset of `fd` is not used or changed.
std::optional<std::string> readFromFile(int fd, std::string_view name);
std::optional<std::string> readFromPath(const std::string& path, std::string_view name);

} // namespace ElfSection
