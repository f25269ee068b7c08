#pragma once

#include <string_view>

// A structural check of a binary property list before libplist sees it.
// libplist 2.2 accepts strings with a NUL inside and dictionaries whose keys
// are not strings, and then aborts the process on an assertion when such a
// value is read; that input must be refused first. True when the trailer and
// offset table are consistent, no string holds a NUL and every dictionary
// key refers to a string object.
bool binaryPlistIsSafeToRead(std::string_view data);
