#include "FolderCollection.h"

#include "FileTree.h"

#include <algorithm>
#include <unistd.h>
#include <unordered_set>

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool hasComponent(const std::string& path, const std::vector<std::string>& names) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start) {
            std::string_view component(path.data() + start, end - start);
            for (const auto& n : names)
                if (component == n)
                    return true;
        }
        start = end + 1;
    }
    return false;
}

// Ancestors from the parent upwards, stopping before "/".
template <class F> void forEachAncestor(const std::string& path, F&& f) {
    size_t slash = path.find_last_of('/');
    while (slash != std::string::npos && slash > 0) {
        std::string ancestor = path.substr(0, slash);
        if (f(ancestor))
            return;
        slash = path.find_last_of('/', slash - 1);
    }
}

class Collector {
  public:
    explicit Collector(const FolderCollectionRules& rules) : m_rules(rules) {}

    void enumerateRoot(const std::string& root) {
        std::string base = root;
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        int fd = FileTree::openFolder(base);
        if (fd < 0)
            return;
        enumerate(fd, base == "/" ? std::string() : base);
    }

    std::vector<std::string> result() {
        std::vector<std::string> out;
        out.reserve(m_order.size());
        for (auto& p : m_order)
            if (m_members.erase(p)) // erase: a path is emitted once
                out.push_back(std::move(p));
        return out;
    }

  private:
    struct Frame {
        int fd;
        std::string path;
        std::vector<FileTree::Entry> entries;
        size_t next = 0;
    };

    // Walks one folder tree in enumeration order; owns and closes `fd`.
    void enumerate(int fd, std::string path) {
        std::vector<Frame> stack;
        auto push = [&](int dirfd, std::string dirPath) {
            auto entries = FileTree::listFolder(dirfd);
            if (!entries) {
                close(dirfd);
                return;
            }
            stack.push_back({dirfd, std::move(dirPath), std::move(*entries), 0});
        };
        push(fd, std::move(path));
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next >= frame.entries.size()) {
                close(frame.fd);
                stack.pop_back();
                continue;
            }
            const FileTree::Entry& entry = frame.entries[frame.next++];
            if (entry.name.empty() || entry.name[0] == '.')
                continue; // hidden: neither taken nor descended into
            std::string entryPath = frame.path + "/" + entry.name;
            if (!visit(entryPath))
                continue;
            if (entry.type == FileTree::EntryType::Folder && reachesInto(entryPath)) {
                int child = FileTree::openFolderAt(frame.fd, entry.name);
                if (child >= 0)
                    push(child, std::move(entryPath)); // invalidates `frame`
            }
        }
    }

    // Applies the rules to one entry; false when the enumeration must not
    // descend into it.
    bool visit(const std::string& path) {
        if (m_rules.ignorePartialDownloads &&
            (endsWith(path, ".download") || path.find(".download/") != std::string::npos))
            return true;
        for (const auto& ignore : m_rules.ignorePaths) {
            if (startsWith(path, ignore)) {
                forEachAncestor(path, [&](const std::string& a) {
                    m_members.erase(a);
                    return false;
                });
                return false;
            }
        }
        if (!m_rules.ignoreFolderNames.empty() && hasComponent(path, m_rules.ignoreFolderNames))
            return true;
        bool ancestorCollected = false;
        forEachAncestor(path,
                        [&](const std::string& a) { return ancestorCollected = m_members.count(a) > 0; });
        if (!ancestorCollected && m_members.insert(path).second)
            m_order.push_back(path);
        return true;
    }

    // Whether an ignore path can match something below the folder: only
    // then can its contents change the collection.
    bool reachesInto(const std::string& folder) const {
        std::string prefix = folder + "/";
        return std::any_of(m_rules.ignorePaths.begin(), m_rules.ignorePaths.end(),
                           [&](const std::string& ignore) { return startsWith(ignore, prefix); });
    }

    const FolderCollectionRules& m_rules;
    std::vector<std::string> m_order;
    std::unordered_set<std::string> m_members;
};

} // namespace

std::vector<std::string> collectRemovablePaths(const std::vector<std::string>& roots,
                                               const FolderCollectionRules& rules) {
    Collector collector(rules);
    for (const auto& root : roots)
        collector.enumerateRoot(root);
    return collector.result();
}
