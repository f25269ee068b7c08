#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Text with attribute ranges: the core's stand-in for an attributed string.
// Locations and lengths count UTF-16 code units, as the desktop toolkit does,
// so a front end can apply the ranges without converting.
struct TextAttribute {
    enum class Kind { Font, Link, ForegroundColor, UnderlineStyle, ParagraphAlignment };
    Kind kind = Kind::Font;
    std::size_t location = 0;
    std::size_t length = 0;
    std::string name;                               // font name, link address, alignment ("left", "center")
    double number = 0;                              // font size in points, underline style
    double red = 0, green = 0, blue = 0, alpha = 1; // foreground colour

    bool operator==(const TextAttribute&) const = default;
};

struct RichText {
    std::string text; // UTF-8
    std::vector<TextAttribute> attributes;

    RichText() = default;
    explicit RichText(std::string plain) : text(std::move(plain)) {}

    bool operator==(const RichText&) const = default;

    RichText& addFont(std::size_t location, std::size_t length, std::string fontName, double pointSize);
    RichText& addLink(std::size_t location, std::size_t length, std::string address);
    RichText& addParagraphAlignment(std::size_t location, std::size_t length, std::string alignment);

    // Length of the text in UTF-16 code units.
    std::size_t length() const;
};

// Length of a UTF-8 string in UTF-16 code units (invalid bytes count as one).
std::size_t utf16Length(const std::string& utf8);
