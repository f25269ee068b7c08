/*
 * Builds attribute records through chainable adders that each append one range and return the same
 * object, and counts UTF-16 units by walking UTF-8 lead bytes.
 */
#include "RichText.h"

RichText& RichText::addFont(std::size_t location, std::size_t length, std::string fontName,
                            double pointSize) {
    TextAttribute a;
    a.kind = TextAttribute::Kind::Font;
    a.location = location;
    a.length = length;
    a.name = std::move(fontName);
    a.number = pointSize;
    attributes.push_back(std::move(a));
    return *this;
}

RichText& RichText::addLink(std::size_t location, std::size_t length, std::string address) {
    TextAttribute a;
    a.kind = TextAttribute::Kind::Link;
    a.location = location;
    a.length = length;
    a.name = std::move(address);
    attributes.push_back(std::move(a));
    return *this;
}

RichText& RichText::addParagraphAlignment(std::size_t location, std::size_t length, std::string alignment) {
    TextAttribute a;
    a.kind = TextAttribute::Kind::ParagraphAlignment;
    a.location = location;
    a.length = length;
    a.name = std::move(alignment);
    attributes.push_back(std::move(a));
    return *this;
}

std::size_t RichText::length() const {
    return utf16Length(text);
}

std::size_t utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Lead bytes pick the sequence length: 0xC3 starts 2 bytes and one unit, 0xF0 starts 4
        // bytes and two units; continuation or other bytes count one each.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        // A sequence cut short by the end of the string counts its lead byte as one unit.
        if (i + len > utf8.size())
            len = 1;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    return units;
}
