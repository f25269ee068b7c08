/*
 * Parses a signing record as a property list and copies its identifier, team and certificate chain
 * into a CodeSigningInfo. anchored and status are left at their defaults.
 */
#include "CodeSigningInfo.h"

#include "PropertyList.h"

std::optional<CodeSigningInfo> CodeSigningInfo::fromRecord(std::string_view record) {
    // A record embedded as a C string carries its terminator along.
    while (!record.empty() && record.back() == '\0')
        record.remove_suffix(1);
    auto value = PropertyList::parse(std::string(record));
    const PlistDict* dict = value ? value->asDict() : nullptr;
    if (!dict)
        return std::nullopt;
    auto text = [&](const char* key) -> const std::string* {
        auto it = dict->find(key);
        return it == dict->end() ? nullptr : it->second.asString();
    };
    CodeSigningInfo info;
    // A missing, non-string or empty Identifier rejects the record, while a missing or non-string
    // TeamIdentifier only leaves the team empty.
    if (const std::string* identifier = text("Identifier"); identifier && !identifier->empty())
        info.identifier = *identifier;
    else
        return std::nullopt;
    if (const std::string* team = text("TeamIdentifier"))
        info.teamIdentifier = *team;
    if (auto it = dict->find("Certificates"); it != dict->end()) {
        const PlistArray* chain = it->second.asArray();
        // When Certificates is present it must be an array of dictionaries. One wrong element
        // rejects the whole record instead of being skipped.
        if (!chain)
            return std::nullopt;
        for (const auto& item : *chain) {
            const PlistDict* fields = item.asDict();
            if (!fields)
                return std::nullopt;
            Certificate certificate;
            for (const auto& [name, field] : *fields) {
                // Text fields keep their text, and true booleans become empty text so that an
                // exists test matches them. False booleans and all other types are dropped.
                if (const std::string* s = field.asString())
                    certificate[name] = *s;
                else if (field.asBool() && *field.asBool())
                    certificate[name] = "";
            }
            info.certificates.push_back(std::move(certificate));
        }
    }
    return info;
}
