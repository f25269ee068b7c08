/*
 * Implements TempTree, a per-test folder made with mkdtemp under TMPDIR or /tmp, with helpers that
 * create files, folders and links beneath it, and runAsUnprivilegedChild. Teardown walks the tree
 * twice without following links: first it restores folder permissions a test may have removed,
 * then it deletes depth-first so children go before their folders.
 */
#include "TempTree.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
void makeParents(const std::string& path) {
    // Creates each prefix that ends before a slash, skipping the leading one, and ignores errors
    // such as an existing folder; for /t/a/b it makes /t and then /t/a.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1))
        mkdir(path.substr(0, pos).c_str(), 0755);
}
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    chmod(path, 0700); // a test may have made it unreadable
    remove(path);
    return 0;
}
int unlockEntry(const char* path, const struct stat* st, int flag, struct FTW*) {
    if (flag == FTW_D || flag == FTW_DNR)
        chmod(path, 0755);
    return 0;
}
} // namespace

TempTree::TempTree() {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/trimwell-test-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp creates the folder as 0700; 0755 lets a child that dropped to nobody reach it.
    chmod(templ.c_str(), 0755);
    m_root = templ;
}

TempTree::~TempTree() {
    // Folders must be readable and searchable before the deleting walk can enter them.
    nftw(m_root.c_str(), unlockEntry, 64, FTW_PHYS);
    nftw(m_root.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS);
}

std::string TempTree::file(const std::string& relative, std::size_t size) {
    std::string p = path(relative);
    makeParents(p);
    int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    if (fd >= 0) {
        // Sparse content is enough: sizes are logical.
        if (size > 0)
            (void)!ftruncate(fd, static_cast<off_t>(size));
        close(fd);
    }
    return p;
}

std::string TempTree::folder(const std::string& relative) {
    std::string p = path(relative);
    // The trailing slash makes makeParents create the last component as well.
    makeParents(p + "/");
    return p;
}

std::string TempTree::link(const std::string& relative, const std::string& target) {
    std::string p = path(relative);
    makeParents(p);
    if (symlink(target.c_str(), p.c_str()) != 0)
        throw std::runtime_error("symlink failed");
    return p;
}

bool TempTree::exists(const std::string& relative) const {
    struct stat st;
    return lstat(path(relative).c_str(), &st) == 0;
}

int runAsUnprivilegedChild(const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        if (getuid() == 0) {
            const uid_t nobody = 65534;
            if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
                _exit(125);
        }
        // The value body returns becomes the exit status, which the parent sees only in its low
        // eight bits.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 125 means dropping to nobody failed, and 126 that the child did not exit normally, for
    // example because a signal ended it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}
