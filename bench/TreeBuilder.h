#pragma once

// Builds the folder trees the benchmarks measure and remove, and knows what a
// correct measurement of them answers. Everything is built by handle, so the
// deep chains go past PATH_MAX.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

struct TreeShape {
    std::uint64_t files = 1'000'000;
    std::uint64_t folders = 29'000;
    // One file in this many gets a hidden name; one leaf folder in
    // hiddenFolderEvery is hidden with all it holds.
    std::uint64_t hiddenFileEvery = 25;
    std::uint64_t hiddenFolderEvery = 97;
};

struct TreeFigures {
    std::uint64_t files = 0;        // every file written, hidden or not
    std::uint64_t folders = 0;      // every folder below the root
    std::uint64_t visibleBytes = 0; // what a logical size that skips hidden entries answers
    std::uint64_t allBytes = 0;     // what `du -sb --apparent-size` counts, less the folders
};

class TreeBuilder {
  public:
    // A bushy tree: root/dNNN/eNNN/files, about `shape.folders` folders in two
    // levels, files spread evenly over the leaves. Two threads build it.
    static TreeFigures build(const std::string& root, const TreeShape& shape) {
        mkdir(root.c_str(), 0755);
        const std::uint64_t top = std::max<std::uint64_t>(1, std::uint64_t(std::sqrt(double(shape.folders))));
        const std::uint64_t leaves = top * top;
        std::vector<TreeFigures> parts(2);
        std::vector<std::thread> threads;
        for (unsigned part = 0; part < parts.size(); ++part) {
            threads.emplace_back([&, part] {
                TreeFigures& figures = parts[part];
                int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                for (std::uint64_t d = part; d < top; d += parts.size()) {
                    std::string dName = "d" + std::to_string(d);
                    mkdirat(rootFd, dName.c_str(), 0755);
                    int dFd = openat(rootFd, dName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    ++figures.folders;
                    for (std::uint64_t e = 0; e < top; ++e) {
                        const std::uint64_t leaf = d * top + e;
                        const bool hiddenFolder =
                            leaf % shape.hiddenFolderEvery == shape.hiddenFolderEvery - 1;
                        std::string eName = (hiddenFolder ? ".e" : "e") + std::to_string(e);
                        mkdirat(dFd, eName.c_str(), 0755);
                        int eFd = openat(dFd, eName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        ++figures.folders;
                        const std::uint64_t first = shape.files * leaf / leaves;
                        const std::uint64_t last = shape.files * (leaf + 1) / leaves;
                        for (std::uint64_t f = first; f < last; ++f) {
                            const bool hiddenFile = f % shape.hiddenFileEvery == 0;
                            const std::uint64_t size = fileSize(f);
                            writeFile(eFd, (hiddenFile ? ".f" : "f") + std::to_string(f), size);
                            ++figures.files;
                            figures.allBytes += size;
                            if (!hiddenFile && !hiddenFolder)
                                figures.visibleBytes += size;
                        }
                        close(eFd);
                    }
                    close(dFd);
                }
                close(rootFd);
            });
        }
        for (auto& thread : threads)
            thread.join();
        TreeFigures total;
        for (const auto& part : parts) {
            total.files += part.files;
            total.folders += part.folders;
            total.visibleBytes += part.visibleBytes;
            total.allBytes += part.allBytes;
        }
        return total;
    }

    // root/d/d/.../d, `levels` deep, with a file and a hidden file at every level.
    static TreeFigures buildChain(const std::string& root, std::uint64_t levels) {
        TreeFigures figures;
        mkdir(root.c_str(), 0755);
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::uint64_t i = 0; i < levels && fd >= 0; ++i) {
            mkdirat(fd, "d", 0755);
            int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
            ++figures.folders;
            writeFile(fd, "f", fileSize(i));
            writeFile(fd, ".f", 3);
            figures.files += 2;
            figures.visibleBytes += fileSize(i);
            figures.allBytes += fileSize(i) + 3;
        }
        if (fd >= 0)
            close(fd);
        return figures;
    }

    // One folder holding `entries` files directly.
    static TreeFigures buildFlat(const std::string& root, const TreeShape& shape, std::uint64_t entries) {
        TreeFigures figures;
        mkdir(root.c_str(), 0755);
        int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::uint64_t f = 0; f < entries; ++f) {
            const bool hidden = f % shape.hiddenFileEvery == 0;
            writeFile(fd, (hidden ? ".f" : "f") + std::to_string(f), fileSize(f));
            ++figures.files;
            figures.allBytes += fileSize(f);
            if (!hidden)
                figures.visibleBytes += fileSize(f);
        }
        close(fd);
        return figures;
    }

    // Small files of varied length, a few hundred bytes on average.
    static std::uint64_t fileSize(std::uint64_t index) { return (index * 37) % 700; }

  private:
    // Sparse content: sizes are logical, and a million files of real bytes
    // would measure the disk rather than the walk.
    static void writeFile(int dirfd, const std::string& name, std::uint64_t size) {
        int fd = openat(dirfd, name.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        if (size > 0)
            (void)!ftruncate(fd, off_t(size));
        close(fd);
    }
};
