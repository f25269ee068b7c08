#pragma once

#include <optional>
#include <string>

// The system's user database.
namespace UserDatabase {
// Home folder of the process's real user id (getpwuid(getuid())), never the
// environment; none when the user has no entry or the field is empty.
std::optional<std::string> homeDirectory();
} // namespace UserDatabase
