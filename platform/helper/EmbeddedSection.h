#pragma once

#include <array>
#include <cstddef>

// Joins string literals (and character arrays holding them) at compile time,
// without their terminators, so that a text built from shared constants can
// be placed whole in a section of the executable.
template <std::size_t... N> consteval auto joinLiterals(const char (&... parts)[N]) {
    std::array<char, (N + ... + 0) - sizeof...(N)> out{};
    std::size_t at = 0;
    auto append = [&](const char* text, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i)
            out[at++] = text[i];
    };
    (append(parts, N), ...);
    return out;
}

// Places the joined text in the named section (a string literal, e.g.
// "__info_plist"); the variable is kept even though nothing refers to it.
#define TRIMWELL_EMBED_SECTION(sectionName, variable, ...)                                                   \
    [[gnu::section(sectionName), gnu::used]] constexpr auto variable = joinLiterals(__VA_ARGS__)

// The opening of an XML property list, for embedded lists written as text.
#define TRIMWELL_PLIST_HEAD                                                                                  \
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"                                                           \
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "                                                \
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"                                                  \
    "<plist version=\"1.0\">\n"
