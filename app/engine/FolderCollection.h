#pragma once

#include <optional>
#include <string>
#include <vector>

// The entries of the roots that a folder scan records: for folders without
// ignored entries, the roots' immediate non-hidden children. Around an
// ignored entry the collection is finer: the ignored entry's ancestors leave
// it, and entries met after it below those ancestors are collected at their
// own level. The enumeration visits entries in byte order of their names,
// each folder before its contents, skips hidden entries and never descends
// into a symbolic link.
//
// Only folders that an ignore path reaches into are enumerated below the
// top level: under any other collected folder nothing can change the
// collection, so it is measured once as a whole and never walked here.
struct FolderCollectionRules {
    bool ignorePartialDownloads = false;
    std::vector<std::string> ignorePaths;       // plain text prefixes
    std::vector<std::string> ignoreFolderNames; // exact path components
};

std::vector<std::string> collectRemovablePaths(const std::vector<std::string>& roots,
                                               const FolderCollectionRules& rules);
