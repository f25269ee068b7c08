#pragma once

#include <optional>
#include <string>

// The system's user database.
namespace UserDatabase {
// Home folder of the process's real user id (getpwuid(getuid())), never the
// environment; none when the user has no entry or the field is empty.
std::optional<std::string> homeDirectory();

// Tests stand in a fixture home for the database's answer ("" answers none);
// the reset goes back to the database.
void setHomeDirectoryForTesting(const std::string& home);
void resetHomeDirectoryForTesting();
} // namespace UserDatabase
