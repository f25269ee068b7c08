/*
 * Loads ".strings" tables from the bundle's English localization and looks up keys in them.
 * parseStrings reads text of the form "key" = "value"; with comments and escapes, through the
 * cursor-based Parser. Each table is read and parsed on its first lookup and kept, with an empty
 * table when it is missing or malformed, in a map shared under one mutex. Localization::string
 * takes that lock before calling table, so each table is loaded only once.
 */
#include "Localization.h"

#include "Log.h"
#include "MainBundle.h"

#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Holds a reference to the text, which must outlive the parser; i is the read position and only
// moves forward.
struct Parser {
    const std::string& s;
    size_t i = 0;

    void skipSpaceAndComments() {
        for (;;) {
            while (i < s.size() && isspace(static_cast<unsigned char>(s[i])))
                ++i;
            if (s.compare(i, 2, "/*") == 0) {
                size_t end = s.find("*/", i + 2);
                // An unclosed block comment consumes the rest of the text, so parsing ends there
                // as if the input were done.
                i = end == std::string::npos ? s.size() : end + 2;
            } else if (s.compare(i, 2, "//") == 0) {
                size_t end = s.find('\n', i);
                i = end == std::string::npos ? s.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Encodes a code point as one, two or three UTF-8 bytes.
    static void appendUTF8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::optional<std::string> quoted() {
        if (i >= s.size() || s[i] != '"')
            return std::nullopt;
        ++i;
        std::string out;
        while (i < s.size() && s[i] != '"') {
            char c = s[i++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (i >= s.size())
                return std::nullopt;
            char e = s[i++];
            switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'U':
            case 'u': {
                if (i + 4 > s.size())
                    return std::nullopt;
                appendUTF8(out, static_cast<unsigned>(std::stoul(s.substr(i, 4), nullptr, 16)));
                i += 4;
                break;
            }
            default:
                out += e;
                break;
            }
        }
        // Running out of text before the closing quote means the string was never closed.
        if (i >= s.size())
            return std::nullopt;
        ++i;
        return out;
    }
};

std::mutex& tablesMutex() {
    static std::mutex m;
    return m;
}
// Table name to its key/value map. Callers must hold tablesMutex; map nodes do not move, so
// references returned by table stay valid.
std::map<std::string, std::map<std::string, std::string>>& tables() {
    static std::map<std::string, std::map<std::string, std::string>> t;
    return t;
}

const std::map<std::string, std::string>& table(const std::string& name) {
    auto& all = tables();
    if (auto it = all.find(name); it != all.end())
        return it->second;
    std::map<std::string, std::string> entries;
    // Only the English localization is ever read. A missing file caches an empty table, and a
    // malformed one is logged once and cached empty.
    if (auto path = MainBundle::resourcePath("en.lproj/" + name + ".strings")) {
        std::ifstream in(*path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (auto parsed = Localization::parseStrings(text.str()))
            entries = std::move(*parsed);
        else
            Log::line("Localization - the string table " + *path + " is malformed.");
    }
    return all.emplace(name, std::move(entries)).first->second;
}

} // namespace

std::optional<std::map<std::string, std::string>> Localization::parseStrings(const std::string& text) {
    std::map<std::string, std::string> out;
    Parser p{text};
    try {
        for (;;) {
            p.skipSpaceAndComments();
            // Empty text, or text holding only space and comments, gives an empty table rather
            // than none.
            if (p.i >= text.size())
                return out;
            auto key = p.quoted();
            if (!key)
                return std::nullopt;
            p.skipSpaceAndComments();
            if (p.i >= text.size() || text[p.i] != '=')
                return std::nullopt;
            ++p.i;
            p.skipSpaceAndComments();
            auto value = p.quoted();
            if (!value)
                return std::nullopt;
            p.skipSpaceAndComments();
            if (p.i >= text.size() || text[p.i] != ';')
                return std::nullopt;
            ++p.i;
            // A repeated key keeps the value of its last occurrence.
            out[*key] = *value;
        }
    } catch (const std::exception&) {
        return std::nullopt; // a bad \U escape
    }
}

std::string Localization::string(const std::string& key, const std::string& tableName) {
    std::lock_guard lock(tablesMutex());
    const auto& t = table(tableName);
    if (auto it = t.find(key); it != t.end())
        return it->second;
    // An unknown key, or a table that could not be loaded, answers the key itself.
    return key;
}
