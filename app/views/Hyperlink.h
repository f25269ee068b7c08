#pragma once

#include "RichText.h"

#include <string>

// Turns a text into a clickable link: the whole text carries the link, the
// colour blue and a single underline. An empty text gives an empty rich text
// without attributes.
RichText hyperlinkFromString(const std::string& text, const std::string& url);
