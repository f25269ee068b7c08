/*
 * Stands in for VolumeSources by answering each query from public fields that a test fills and may
 * change between calls. VolumeDiscovery can then be driven without touching the machine. The
 * mutable counters record reads inside const overrides, so a test can check how often one listing
 * asks each source.
 */
#pragma once

#include "volumes/VolumeSources.h"

#include <cerrno>
#include <map>
#include <set>
#include <string>

// Volume facts from a fixture: a mount-table text, statvfs answers by path,
// entries by folder, labels. Counts the reads of each source.
class FakeVolumeSources : public VolumeSources {
  public:
    std::string table;
    std::map<std::string, FileSystemStats> stats; // missing path: statvfs fails
    // Pairs of (folder, name) that entryExistsInFolder reports as present; any other pair is
    // absent.
    std::set<std::pair<std::string, std::string>> entries;
    std::map<std::string, std::string> udevLabels;
    std::map<std::string, std::string> superblockLabels;
    // A path that does not exist by default, so disk identity finds nothing unless a test points
    // this at a temporary tree.
    std::string sysfs = "/nonexistent-sysfs";

    mutable int mountInfoReads = 0;
    mutable int labelListReads = 0;
    mutable std::map<std::string, int> statReads;

    std::string mountInfoText() const override {
        ++mountInfoReads;
        return table;
    }
    std::optional<FileSystemStats> fileSystemStats(const std::string& path) const override {
        ++statReads[path];
        auto found = stats.find(path);
        if (found == stats.end()) {
            // Sets errno as a failing statvfs would, so code that reads errno after a failed call
            // sees ENOENT.
            errno = ENOENT;
            return std::nullopt;
        }
        return found->second;
    }
    bool entryExistsInFolder(const std::string& folder, const std::string& name) const override {
        return entries.count({folder, name}) > 0;
    }
    std::map<std::string, std::string> labelsByDeviceName() const override {
        ++labelListReads;
        return udevLabels;
    }
    std::optional<std::string> probeLabel(const std::string& deviceName) const override {
        auto found = superblockLabels.find(deviceName);
        if (found == superblockLabels.end())
            return std::nullopt;
        return found->second;
    }
    std::string sysfsRoot() const override { return sysfs; }

    // Builds a stats answer with the given total and free bytes; every other field keeps its
    // default.
    static FileSystemStats sized(std::uint64_t total, std::uint64_t free, bool readOnly = false) {
        FileSystemStats s;
        s.totalBytes = total;
        s.freeBytes = free;
        s.readOnly = readOnly;
        return s;
    }
};
