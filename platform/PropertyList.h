/*
 * Defines PlistValue as a variant over the property-list kinds, with dictionaries and arrays
 * holding further PlistValues, and declares the libplist-backed reading and writing functions.
 */
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A property-list value: what the preferences, the bundles' information
// lists and the helper's messages are made of. Reading and writing go through
// libplist (XML and binary forms).
struct PlistValue;
using PlistDict = std::map<std::string, PlistValue>;
using PlistArray = std::vector<PlistValue>;
using PlistData = std::vector<std::uint8_t>;

struct PlistDate {
    // Seconds from the Unix epoch as a double, so fractions survive.
    double secondsSince1970 = 0;
    bool operator==(const PlistDate&) const = default;
};

struct PlistValue {
    // The monostate alternative is the empty value a default-constructed PlistValue holds.
    std::variant<std::monostate, bool, std::int64_t, double, std::string, PlistData, PlistDate, PlistArray,
                 PlistDict>
        v;

    PlistValue() = default;
    PlistValue(bool b) : v(b) {}
    // Every integer constructor, signed or unsigned, lands in the one int64_t alternative.
    PlistValue(int i) : v(std::int64_t(i)) {}
    PlistValue(std::int64_t i) : v(i) {}
    PlistValue(std::uint64_t i) : v(std::int64_t(i)) {}
    PlistValue(double d) : v(d) {}
    // A C string becomes a std::string, so a string literal does not pick the bool constructor.
    PlistValue(const char* s) : v(std::string(s)) {}
    PlistValue(std::string s) : v(std::move(s)) {}
    PlistValue(PlistData d) : v(std::move(d)) {}
    PlistValue(PlistDate d) : v(d) {}
    PlistValue(PlistArray a) : v(std::move(a)) {}
    PlistValue(PlistDict d) : v(std::move(d)) {}

    // Equal only when the same alternative holds equal contents: an integer 1 and a real 1.0
    // differ.
    bool operator==(const PlistValue&) const = default;

    // Each accessor answers null unless that exact alternative is held; nothing converts between
    // kinds.
    const bool* asBool() const { return std::get_if<bool>(&v); }
    const std::int64_t* asInteger() const { return std::get_if<std::int64_t>(&v); }
    const double* asReal() const { return std::get_if<double>(&v); }
    const std::string* asString() const { return std::get_if<std::string>(&v); }
    const PlistData* asData() const { return std::get_if<PlistData>(&v); }
    const PlistDate* asDate() const { return std::get_if<PlistDate>(&v); }
    const PlistArray* asArray() const { return std::get_if<PlistArray>(&v); }
    const PlistDict* asDict() const { return std::get_if<PlistDict>(&v); }
};

namespace PropertyList {
// Parses XML or binary property-list bytes; none for anything else.
std::optional<PlistValue> parse(const std::string& bytes);
std::optional<PlistValue> readFile(const std::string& path);
std::string toXML(const PlistValue& value);
std::string toBinary(const PlistValue& value);
} // namespace PropertyList
