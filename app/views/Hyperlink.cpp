/*
 * Builds a rich text whose whole length carries the link, then a blue foreground attribute, then a
 * single underline.
 */
#include "Hyperlink.h"

RichText hyperlinkFromString(const std::string& text, const std::string& url) {
    RichText rich(text);
    std::size_t length = rich.length();
    // Returning early keeps zero-length ranges out of the attributes.
    if (length == 0)
        return rich;
    rich.addLink(0, length, url);
    TextAttribute colour;
    colour.kind = TextAttribute::Kind::ForegroundColor;
    colour.location = 0;
    colour.length = length;
    colour.blue = 1.0; // the system's plain blue
    rich.attributes.push_back(colour);
    TextAttribute underline;
    underline.kind = TextAttribute::Kind::UnderlineStyle;
    underline.location = 0;
    underline.length = length;
    underline.number = 1; // single
    rich.attributes.push_back(underline);
    return rich;
}
