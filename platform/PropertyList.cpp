/*
 * Converts between PlistValue trees and libplist nodes. parse checks the raw bytes, lets libplist
 * build a node tree, then copies it into PlistValues with fromNode and frees the tree; toXML and
 * toBinary build a fresh tree with toNode, serialize it, and free both the buffer and the tree.
 */
#include "PropertyList.h"

#include "BinaryPlistCheck.h"

#include <fstream>
#include <limits>
#include <plist/plist.h>
#include <sstream>

namespace {

// libplist counts dates from 2001-01-01.
constexpr double kAppleEpochOffset = 978307200.0;
// Nesting deeper than this fails the whole parse rather than recursing without bound.
constexpr int kMaxDepth = 512;

// Any unsupported node type or failed child makes the whole result none, not a partial tree.
std::optional<PlistValue> fromNode(plist_t node, int depth) {
    if (!node || depth > kMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return PlistValue(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Unsigned values are stored as signed 64-bit integers, the only integer kind PlistValue
        // has.
        return PlistValue(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return PlistValue(d);
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        // libplist hands back a malloc'd copy; it is freed after the std::string copies it, and a
        // null pointer reads as empty.
        PlistValue v(std::string(s ? s : ""));
        free(s);
        return v;
    }
    case PLIST_DATA: {
        char* d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        PlistData data(d, d + len);
        free(d);
        return PlistValue(std::move(data));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // The fraction joins the whole seconds: sec 10 and usec 500000 give 10.5 plus the epoch
        // offset.
        return PlistValue(PlistDate{sec + usec / 1e6 + kAppleEpochOffset});
    }
    case PLIST_ARRAY: {
        PlistArray array;
        uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromNode(plist_array_get_item(node, i), depth + 1);
            if (!item)
                return std::nullopt;
            array.push_back(std::move(*item));
        }
        return PlistValue(std::move(array));
    }
    case PLIST_DICT: {
        PlistDict dict;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            // A null item marks the end; the key slot is freed then as well.
            if (!item) {
                free(key);
                break;
            }
            auto value = fromNode(item, depth + 1);
            std::string k = key ? key : "";
            free(key);
            if (!value) {
                // The iterator is freed on both the failure and the normal exit.
                free(it);
                return std::nullopt;
            }
            dict.emplace(std::move(k), std::move(*value));
        }
        free(it);
        return PlistValue(std::move(dict));
    }
    default:
        return std::nullopt;
    }
}

plist_t toNode(const PlistValue& value) {
    return std::visit(
        [](const auto& x) -> plist_t {
            using T = std::decay_t<decltype(x)>;
            // An empty PlistValue is written as an empty string, so it does not read back as
            // empty.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return plist_new_string("");
            } else if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(x ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<uint64_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(x.c_str());
            } else if constexpr (std::is_same_v<T, PlistData>) {
                return plist_new_data(reinterpret_cast<const char*>(x.data()), x.size());
            } else if constexpr (std::is_same_v<T, PlistDate>) {
                // Splits into whole seconds and microseconds, truncating toward zero: 12.25 past
                // the offset gives 12 and 250000, and -1.5 gives -1 and -500000, which fromNode
                // adds back to -1.5.
                double s = x.secondsSince1970 - kAppleEpochOffset;
                int32_t sec = static_cast<int32_t>(s);
                return plist_new_date(sec, static_cast<int32_t>((s - sec) * 1e6));
            } else if constexpr (std::is_same_v<T, PlistArray>) {
                plist_t a = plist_new_array();
                for (const auto& item : x)
                    plist_array_append_item(a, toNode(item));
                return a;
            } else {
                plist_t d = plist_new_dict();
                for (const auto& [k, item] : x)
                    plist_dict_set_item(d, k.c_str(), toNode(item));
                return d;
            }
        },
        value.v);
}

} // namespace

std::optional<PlistValue> PropertyList::parse(const std::string& bytes) {
    // libplist takes a 32-bit length, so larger input is refused before the casts below.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    plist_t root = nullptr;
    // The eight-byte binary header picks the binary reader after a separate check of the bytes;
    // anything else goes to the XML reader.
    if (bytes.size() >= 8 && bytes.compare(0, 8, "bplist00") == 0) {
        if (!binaryPlistIsSafeToRead(bytes))
            return std::nullopt;
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    } else {
        // XML never holds a NUL; libplist would carry one into a string and
        // then abort the process on reading it.
        if (bytes.find('\0') != std::string::npos)
            return std::nullopt;
        plist_from_xml(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    }
    // A root left null means neither reader produced a tree.
    if (!root)
        return std::nullopt;
    auto value = fromNode(root, 0);
    plist_free(root);
    return value;
}

std::optional<PlistValue> PropertyList::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream buffer;
    // Reads the whole file into memory; an unopenable file gives none.
    buffer << in.rdbuf();
    return parse(buffer.str());
}

// The tree built here is owned locally and freed once the XML is copied out.
std::string PropertyList::toXML(const PlistValue& value) {
    plist_t node = toNode(value);
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    std::string out(xml ? xml : "", len);
    plist_to_xml_free(xml);
    plist_free(node);
    return out;
}

std::string PropertyList::toBinary(const PlistValue& value) {
    plist_t node = toNode(value);
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(node, &bin, &len);
    std::string out(bin ? bin : "", len);
    plist_to_bin_free(bin);
    plist_free(node);
    return out;
}
