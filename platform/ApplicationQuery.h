#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The application query: every application bundle ("*.app" folder) below a
// search root, with the attributes the desktop's metadata index would give.
namespace ApplicationQuery {

using Date = std::chrono::system_clock::time_point;

struct Application {
    std::string path;
    // Access time of the bundle's main executable when it is later than the
    // executable's modification time (the program was run since it was
    // installed); none otherwise, or when there is no executable.
    std::optional<Date> lastUsedDate;
    // Modification time of the bundle folder itself.
    std::optional<Date> contentChangeDate;
    // Logical size of the bundle's contents.
    std::uint64_t size = 0;
};

// Walks the folder at `root` by directory handle. A non-hidden folder whose
// name ends in ".app" is a bundle: it is reported and never descended into.
// Hidden entries and symbolic links are neither reported nor followed; a
// root that is itself a link is not followed. Unreadable folders are passed
// over. Results come in walk order (each folder's entries in byte order,
// depth first). None when the root cannot be opened as a folder.
std::optional<std::vector<Application>> findApplications(const std::string& root);

} // namespace ApplicationQuery
