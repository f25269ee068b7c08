/*
 * Writes compact JSON text into one string, keeping only a stack of per-container flags and a
 * pending-key flag. Each begin, key, value or null call first runs separate(), which decides
 * whether a comma is needed. The begin calls push a flag for the new container and the end calls
 * pop it, so every begin must be matched by the corresponding end. Strings pass through quoted(),
 * which checks each UTF-8 sequence and escapes quotes, backslashes and control characters.
 */
#include "Json.h"

#include <cstdio>

namespace {
// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8Sequence(const std::string& s, size_t i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len;
    unsigned min;
    unsigned cp;
    if (c < 0x80)
        return 1;
    // The lead byte sets the sequence length: 110xxxxx for two bytes, 1110xxxx for three, 11110xxx
    // for four. Any other byte with the high bit set, such as a stray continuation byte, is
    // rejected.
    if ((c >> 5) == 0x6) {
        len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c >> 4) == 0xE) {
        len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c >> 3) == 0x1E) {
        len = 4, min = 0x10000, cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the string is invalid.
    if (i + len > s.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc >> 6) != 0x2)
            return 0;
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Rejects overlong forms, values past U+10FFFF and surrogates. For example, C0 80 decodes to
    // 0, which is below the two-byte minimum of 0x80, so it yields 0.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}
} // namespace

std::string JsonWriter::quoted(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        size_t len = utf8Sequence(s, i);
        // Only one bad byte is replaced at a time, so decoding resumes at the next byte. For
        // example, "\xFFA" becomes U+FFFD followed by A.
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (len > 1) {
            out.append(s, i, len);
            i += len;
            continue;
        }
        char c = s[i++];
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// A value that directly follows a key takes no comma. Otherwise a comma precedes every element of
// a container except the first. For example, beginObject, key a, value 1, key b gives {"a":1,"b".
void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // At the top level the stack is empty, so separate() writes nothing.
    if (!m_first.empty()) {
        if (!m_first.back())
            m_out += ",";
        m_first.back() = false;
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    m_out += "{";
    m_first.push_back(true);
    return *this;
}
// The closer writes no separator, and it pops the flag that the matching begin pushed.
JsonWriter& JsonWriter::endObject() {
    m_out += "}";
    m_first.pop_back();
    return *this;
}
JsonWriter& JsonWriter::beginArray() {
    separate();
    m_out += "[";
    m_first.push_back(true);
    return *this;
}
JsonWriter& JsonWriter::endArray() {
    m_out += "]";
    m_first.pop_back();
    return *this;
}
JsonWriter& JsonWriter::key(const std::string& k) {
    separate();
    m_out += quoted(k) + ":";
    // The pending key makes the next call skip separate()'s comma logic. That is also why a key
    // cannot be followed by a second key.
    m_afterKey = true;
    return *this;
}
JsonWriter& JsonWriter::value(const std::string& s) {
    separate();
    m_out += quoted(s);
    return *this;
}
JsonWriter& JsonWriter::value(std::uint64_t n) {
    separate();
    m_out += std::to_string(n);
    return *this;
}
JsonWriter& JsonWriter::value(std::int64_t n) {
    separate();
    m_out += std::to_string(n);
    return *this;
}
JsonWriter& JsonWriter::value(bool b) {
    separate();
    m_out += b ? "true" : "false";
    return *this;
}
JsonWriter& JsonWriter::null() {
    separate();
    m_out += "null";
    return *this;
}
