#pragma once

#include "PropertyList.h"
#include "TempTree.h"

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Builds application bundles inside a TempTree the way installers lay them
// out: Contents/Info.plist (XML or binary), Contents/MacOS/<executable>,
// Contents/Resources/<lang>.lproj folders holding files.
struct AppBundleFixture {
    enum class Plist { XML, Binary, None };

    struct Localization {
        std::string name;      // without ".lproj"
        std::size_t bytes = 0; // size of the one file inside
    };

    // Answers the bundle's full path.
    static std::string make(TempTree& tree, const std::string& relative, const PlistDict& info,
                            Plist form = Plist::XML, const std::vector<Localization>& localizations = {},
                            std::size_t executableBytes = 100) {
        std::string path = tree.folder(relative);
        if (form != Plist::None) {
            std::string bytes = form == Plist::XML ? PropertyList::toXML(PlistValue(info))
                                                   : PropertyList::toBinary(PlistValue(info));
            writeFile(tree.file(relative + "/Contents/Info.plist"), bytes);
        }
        std::string executable = "App";
        if (auto it = info.find("CFBundleExecutable"); it != info.end() && it->second.asString())
            executable = *it->second.asString();
        tree.file(relative + "/Contents/MacOS/" + executable, executableBytes);
        for (const auto& l : localizations)
            tree.file(relative + "/Contents/Resources/" + l.name + ".lproj/Localizable.strings", l.bytes);
        return path;
    }

    static void writeFile(const std::string& path, const std::string& bytes) {
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd < 0)
            return;
        (void)!write(fd, bytes.data(), bytes.size());
        close(fd);
    }

    // Sets access and modification times (seconds since 1970) of a path,
    // without following a final link.
    static void setTimes(const std::string& path, std::int64_t accessed, std::int64_t modified) {
        struct timespec times[2] = {{static_cast<time_t>(accessed), 0}, {static_cast<time_t>(modified), 0}};
        utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    static std::int64_t secondsAgo(std::int64_t seconds) {
        using namespace std::chrono;
        return duration_cast<std::chrono::seconds>(system_clock::now().time_since_epoch()).count() - seconds;
    }
};
