/*
 * Walks each root with a stack of open folder descriptors and applies the rules to every
 * non-hidden entry. An entry is collected only when none of its collected ancestors is still live.
 * An ignore-path hit marks those ancestors dead instead of erasing them, which keeps indices valid
 * and lets later siblings be collected at their own level. One Collector walks all roots in turn,
 * and entries from earlier roots that contain a later root act as that root's ancestors.
 */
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

// Splits on '/' and skips empty components, so "/a//b/" with names {"b"} gives true, and "/ab/c"
// with {"b"} gives false.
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

class Collector {
  public:
    explicit Collector(const FolderCollectionRules& rules) : m_rules(rules) {}

    void enumerateRoot(const std::string& root) {
        std::string base = root;
        // Trailing slashes are dropped but "/" itself is kept; for "/" the path prefix becomes
        // empty, so children read "/name", not "//name".
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        int fd = FileTree::openFolder(base);
        if (fd < 0)
            return;
        enumerate(fd, base == "/" ? std::string() : base);
    }

    // Moves the paths out, so call this once, after all roots. Duplicates are dropped only when
    // asked, and the first occurrence is kept.
    std::vector<std::string> result(bool mayRepeat) {
        std::vector<std::string> out;
        out.reserve(m_order.size());
        std::unordered_set<std::string> emitted;
        for (size_t i = 0; i < m_order.size(); ++i) {
            if (!m_live[i])
                continue;
            if (mayRepeat && !emitted.insert(m_order[i]).second)
                continue; // roots that overlap meet an entry twice
            out.push_back(std::move(m_order[i]));
        }
        return out;
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    struct Frame {
        int fd;
        std::string path;
        std::vector<FileTree::Entry> entries;
        size_t collectedIndex; // this folder's place in the collection, or kNone
        size_t next = 0;
    };

    // The collection's ancestors of an entry are exactly the folders on the
    // walk's stack, plus collected entries of earlier roots that hold this
    // root; so no lookup by path is needed.
    bool anyAncestorCollected(const std::vector<Frame>& stack) const {
        for (const Frame& f : stack)
            if (f.collectedIndex != kNone && m_live[f.collectedIndex])
                return true;
        for (size_t i : m_outerAncestors)
            if (m_live[i])
                return true;
        return false;
    }

    void dropAncestors(const std::vector<Frame>& stack) {
        for (const Frame& f : stack)
            if (f.collectedIndex != kNone)
                m_live[f.collectedIndex] = false;
        for (size_t i : m_outerAncestors)
            m_live[i] = false;
    }

    // Walks one folder tree in enumeration order; owns and closes `fd`.
    void enumerate(int fd, std::string path) {
        // These are live entries of earlier roots equal to or above this root, e.g. "/a" collected
        // before root "/a/b" is walked.
        m_outerAncestors.clear();
        for (size_t i = 0; i < m_order.size(); ++i)
            if (m_live[i] && (path == m_order[i] || startsWith(path, m_order[i] + "/")))
                m_outerAncestors.push_back(i);

        std::vector<Frame> stack;
        auto push = [&](int dirfd, std::string dirPath, size_t collectedIndex) {
            auto entries = FileTree::listFolder(dirfd);
            if (!entries) {
                close(dirfd);
                return;
            }
            stack.push_back({dirfd, std::move(dirPath), std::move(*entries), collectedIndex, 0});
        };
        push(fd, std::move(path), kNone);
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
            size_t collectedIndex = kNone;
            if (!visit(stack, entryPath, collectedIndex))
                continue;
            if (entry.type == FileTree::EntryType::Folder && reachesInto(entryPath)) {
                int child = FileTree::openFolderAt(frame.fd, entry.name);
                if (child >= 0) {
                    push(child, std::move(entryPath), collectedIndex); // invalidates `frame`
                }
            }
        }
    }

    // Applies the rules to one entry; false when the enumeration must not
    // descend into it. `collectedIndex` tells where the entry was collected.
    bool visit(const std::vector<Frame>& stack, std::string& path, size_t& collectedIndex) {
        // A partial download is neither collected nor removes its ancestors; returning true still
        // lets a folder be walked when an ignore path lies below it.
        if (m_rules.ignorePartialDownloads &&
            (endsWith(path, ".download") || path.find(".download/") != std::string::npos))
            return true;
        for (const auto& ignore : m_rules.ignorePaths) {
            // Trace with root "/r" holding folders a and b, where a holds x and y, and ignore path
            // "/r/a/x". First "/r/a" is collected and walked. At "/r/a/x" it is marked dead and x
            // is skipped. Then "/r/a/y" is collected because no live ancestor remains, and "/r/b"
            // follows, so the result is "/r/a/y", "/r/b".
            if (startsWith(path, ignore)) {
                dropAncestors(stack);
                return false;
            }
        }
        // A name from ignoreFolderNames anywhere in the path keeps the entry out, but unlike an
        // ignore path it leaves its ancestors collected.
        if (!m_rules.ignoreFolderNames.empty() && hasComponent(path, m_rules.ignoreFolderNames))
            return true;
        if (!anyAncestorCollected(stack)) {
            collectedIndex = m_order.size();
            m_order.push_back(path);
            m_live.push_back(true);
        }
        return true;
    }

    // Whether an ignore path can match something below the folder: only
    // then can its contents change the collection.
    bool reachesInto(const std::string& folder) const {
        // For folder "/r/a" and ignore "/r/a/x", the character after the prefix is '/', so this
        // gives true; ignore "/r/ab" gives false because 'b' follows.
        for (const auto& ignore : m_rules.ignorePaths)
            if (ignore.size() > folder.size() && ignore[folder.size()] == '/' && startsWith(ignore, folder))
                return true;
        return false;
    }

    const FolderCollectionRules& m_rules;
    std::vector<std::string> m_order;
    // One flag per m_order entry. Entries are switched off rather than erased, so indices held in
    // frames and in m_outerAncestors stay valid.
    std::vector<char> m_live;
    std::vector<size_t> m_outerAncestors;
};

} // namespace

std::vector<std::string> collectRemovablePaths(const std::vector<std::string>& roots,
                                               const FolderCollectionRules& rules) {
    Collector collector(rules);
    for (const auto& root : roots)
        collector.enumerateRoot(root);
    // Duplicates can only come from several roots, so a single root skips the set.
    return collector.result(roots.size() > 1);
}
