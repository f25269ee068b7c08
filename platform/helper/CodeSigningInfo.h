#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What is known about the code behind a running client: the signing record
// its build embedded (section `__trimwell_sign`), and whether that record can
// be trusted (the anchor: the executable and every folder above it belong to
// root and are writable by nobody else).
//
// The record is an XML or binary property list:
//   Identifier      string   the signing identifier
//   TeamIdentifier  string   the team (also the leaf's subject.OU)
//   Certificates    array    leaf first, then each issuer; each a dictionary
//                            of field name to text, e.g. "subject.OU" or
//                            "field.1.2.840.113635.100.6.1.13"
struct CodeSigningInfo {
    using Certificate = std::map<std::string, std::string>;

    std::string identifier;
    std::string teamIdentifier;
    std::vector<Certificate> certificates;
    bool anchored = false;
    std::uint32_t status = 0; // kCodeStatus* bits of the running code

    // Parses a signing record; none when it is not a dictionary with a
    // non-empty identifier.
    static std::optional<CodeSigningInfo> fromRecord(std::string_view record);
};
