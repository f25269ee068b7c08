#include "FileTree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace FileTree {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// One read of a folder's entries; also the unit handed to another thread
// when a single folder is very wide.
constexpr std::size_t kChunkBytes = 32 * 1024;
// Descriptors one walker keeps open at the deep end of its stack; the
// folders above them are reached again through "..", so depth costs no
// descriptors.
constexpr std::size_t kOpenFrames = 32;
// Entries a walk visits on its own before it asks the helper threads in:
// small trees, measured by the hundred thousand, never wake a thread.
constexpr std::uint64_t kEntriesBeforeSharing = 4096;
// Chunks of a wide folder queued for other participants at most.
constexpr int kChunksAhead = 2;

bool isDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool isGone(int dirfd, const char* name) {
    struct stat st;
    return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

EntryType typeOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::Link;
    return EntryType::Other;
}

// Drops trailing slashes (so that a final link is never followed through
// "link/"), keeping a lone "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Opens the folder reached by `path` (links in it are followed like any
// path lookup), a piece at a time when the path is longer than the kernel
// accepts in one go.
int openPathFollowing(const std::string& path) {
    if (path.empty())
        return -1;
    if (path.size() < PATH_MAX)
        return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int fd = open(path[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t pos = path.find_first_not_of('/');
    while (fd >= 0 && pos != std::string::npos && pos < path.size()) {
        std::size_t end = std::min(path.size(), pos + PATH_MAX / 2);
        if (end < path.size()) {
            std::size_t slash = path.rfind('/', end);
            if (slash == std::string::npos || slash <= pos) {
                close(fd);
                return -1; // a single component longer than any name
            }
            end = slash;
        }
        int next = openat(fd, path.substr(pos, end - pos).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
        pos = path.find_first_not_of('/', end);
    }
    return fd;
}

// Opens the folder holding the last component of `path` and answers that
// component in `name`. -1 when the path has no parent ("/") or it cannot be
// opened.
int openParent(const std::string& rawPath, std::string& name) {
    std::string path = withoutTrailingSlashes(rawPath);
    if (path.empty() || path == "/")
        return -1;
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        name = path;
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    name = path.substr(slash + 1);
    return openPathFollowing(slash == 0 ? std::string("/") : path.substr(0, slash));
}

// ---------------------------------------------------------------------------
// Walks shared between threads.

enum class Mode { Measure, Remove };

struct Task {
    enum class Kind : std::uint8_t {
        Folder, // walk the open folder `fd`
        Named,  // walk the folder `name` inside the open folder `fd`
        Chunk,  // handle the raw entries in `chunk`, read from the open folder `fd`
    };
    Kind kind = Kind::Folder;
    int fd = -1; // owned by the task
    std::string name;
    std::vector<char> chunk;
};

// One measurement or removal, possibly worked on by several threads. The
// caller owns it; helper threads join it while it is offered to the pool.
struct Job {
    Job(Mode mode, dev_t startDev) : mode(mode), startDev(startDev) {}

    const Mode mode;
    const dev_t startDev;
    std::atomic<std::uint64_t> total{0};
    std::atomic<bool> offered{false};
    // Participants waiting for work, and tasks waiting for a participant: a
    // busy walker hands a subfolder over only while the first outnumbers the
    // second.
    std::atomic<int> wanted{0};
    std::atomic<int> queued{0};
    // Removal: a folder was handed to another thread, so the folders above it
    // may have been found non-empty and need a second pass.
    std::atomic<bool> split{false};

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Task> tasks;
    int busy = 1; // the caller
    int helpers = 0;
    bool done = false;
};

void finishTask(Job& job) {
    std::lock_guard lock(job.mutex);
    if (--job.busy == 0 && job.tasks.empty()) {
        job.done = true;
        job.cv.notify_all();
    }
}

class Walker {
  public:
    Walker(Job& job, bool mayOffer) : m_job(job), m_mayOffer(mayOffer) {}
    Walker(const Walker&) = delete;
    Walker& operator=(const Walker&) = delete;

    void run(Task& task);

  private:
    struct Frame {
        int fd = -1;
        bool identified = false;
        dev_t dev = 0;
        ino_t ino = 0;
        // Names of the subfolders still to walk, each ended by a NUL.
        std::string pending;
        std::size_t next = 0;
        std::size_t current = 0; // offset of the subfolder being walked
    };

    void push(int fd);
    void readFolder(std::size_t index);
    void handleChunk(std::size_t index, const char* data, std::size_t size);
    void enter(std::size_t parentIndex, const char* name);
    void leave();
    void abandon();
    void evictIfNeeded();
    bool someoneWaits() const;
    void hand(Task task);
    void shareShallowestFolder();
    void offerIfLarge();

    Job& m_job;
    const bool m_mayOffer;
    std::deque<Frame> m_frames; // stable references while frames are pushed
    std::size_t m_depth = 0;
    std::size_t m_lowestOpen = 0;
    std::size_t m_shareHint = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_visited = 0;
    alignas(8) char m_buffer[kChunkBytes];
};

class HelperPool {
  public:
    static HelperPool& shared() {
        // Lives as long as the process; its threads wait for work forever.
        static HelperPool* pool = new HelperPool;
        return *pool;
    }

    void offer(Job* job) {
        std::lock_guard lock(m_mutex);
        if (!m_started) {
            m_started = true;
            unsigned cores = std::max(2u, std::thread::hardware_concurrency());
            for (unsigned i = 0; i < std::min(cores - 1, 3u); ++i)
                std::thread([this] { serve(); }).detach();
        }
        m_jobs.push_back(job);
        m_cv.notify_all();
    }

    // After this no helper joins the job; waits until those that joined left.
    void withdraw(Job* job) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
        }
        std::unique_lock lock(job->mutex);
        job->cv.wait(lock, [job] { return job->helpers == 0; });
    }

  private:
    void serve();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Job*> m_jobs;
    bool m_started = false;
};

// Takes tasks of the job until none is left and no participant is busy.
void participate(Job& job, Walker& walker) {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(job.mutex);
            if (job.tasks.empty() && !job.done) {
                job.wanted.fetch_add(1);
                job.cv.wait(lock, [&job] { return !job.tasks.empty() || job.done; });
                job.wanted.fetch_sub(1);
            }
            if (job.tasks.empty())
                return;
            task = std::move(job.tasks.front());
            job.tasks.erase(job.tasks.begin());
            job.queued.fetch_sub(1);
            ++job.busy;
        }
        walker.run(task);
        finishTask(job);
    }
}

void HelperPool::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_cv.wait(lock, [this] { return !m_jobs.empty(); });
        Job* job = m_jobs.front();
        {
            std::lock_guard jobLock(job->mutex);
            if (job->done) {
                m_jobs.erase(m_jobs.begin());
                continue;
            }
            ++job->helpers;
        }
        lock.unlock();
        {
            auto walker = std::make_unique<Walker>(*job, false);
            participate(*job, *walker);
        }
        {
            std::lock_guard jobLock(job->mutex);
            --job->helpers;
            job->cv.notify_all();
        }
        lock.lock();
    }
}

void Walker::run(Task& task) {
    m_depth = 0;
    m_lowestOpen = 0;
    m_shareHint = 0;
    m_total = 0;
    push(task.fd);
    task.fd = -1;
    switch (task.kind) {
    case Task::Kind::Folder:
        readFolder(0);
        break;
    case Task::Kind::Named:
        m_frames[0].pending.assign(task.name.c_str(), task.name.size() + 1);
        break;
    case Task::Kind::Chunk:
        handleChunk(0, task.chunk.data(), task.chunk.size());
        break;
    }
    while (m_depth > 0) {
        Frame& top = m_frames[m_depth - 1];
        if (top.next >= top.pending.size()) {
            leave();
            continue;
        }
        if (someoneWaits())
            shareShallowestFolder();
        if (top.next >= top.pending.size())
            continue; // handed over
        top.current = top.next;
        top.next += std::strlen(top.pending.c_str() + top.current) + 1;
        enter(m_depth - 1, top.pending.c_str() + top.current);
    }
    m_job.total.fetch_add(m_total, std::memory_order_relaxed);
}

void Walker::push(int fd) {
    if (m_frames.size() <= m_depth)
        m_frames.emplace_back();
    Frame& frame = m_frames[m_depth++];
    frame.fd = fd;
    frame.identified = false;
    frame.pending.clear();
    frame.next = 0;
    frame.current = 0;
    evictIfNeeded();
}

void Walker::evictIfNeeded() {
    while (m_depth - m_lowestOpen > kOpenFrames) {
        Frame& frame = m_frames[m_lowestOpen];
        if (!frame.identified) {
            struct stat st;
            if (fstat(frame.fd, &st) != 0)
                return; // cannot be recognised again: keep it open
            frame.dev = st.st_dev;
            frame.ino = st.st_ino;
            frame.identified = true;
        }
        close(frame.fd);
        frame.fd = -1;
        ++m_lowestOpen;
    }
}

void Walker::readFolder(std::size_t index) {
    const int fd = m_frames[index].fd;
    for (;;) {
        long size = getdents64(fd, m_buffer, kChunkBytes);
        if (size <= 0)
            return; // the end, or a folder that cannot be read
        // Reading a wide folder is a walk of its own that no other thread can
        // share, so its entries are handed out a chunk at a time, a few ahead
        // of the participants that take them.
        if (m_job.offered.load(std::memory_order_relaxed) && size > long(kChunkBytes / 2) &&
            m_job.queued.load(std::memory_order_relaxed) < kChunksAhead) {
            int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            if (copy >= 0) {
                if (m_job.mode == Mode::Remove)
                    m_job.split.store(true);
                hand(Task{Task::Kind::Chunk, copy, {}, std::vector<char>(m_buffer, m_buffer + size)});
                continue;
            }
        }
        handleChunk(index, m_buffer, std::size_t(size));
        offerIfLarge();
    }
}

void Walker::handleChunk(std::size_t index, const char* data, std::size_t size) {
    Frame& frame = m_frames[index];
    const int fd = frame.fd;
    for (std::size_t pos = 0; pos < size;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(data + pos);
        pos += entry->d_reclen;
        const char* name = entry->d_name;
        ++m_visited;
        if (m_job.mode == Mode::Measure) {
            if (name[0] == '.')
                continue; // hidden, and "." and ".."
            if (entry->d_type != DT_DIR) {
                struct stat st;
                if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                    continue; // vanished or unreadable: passed over
                if (!S_ISDIR(st.st_mode)) {
                    m_total += std::uint64_t(st.st_size);
                    continue;
                }
            }
        } else {
            if (isDotOrDotDot(name))
                continue;
            if (entry->d_type != DT_DIR && (unlinkat(fd, name, 0) == 0 || errno != EISDIR))
                continue; // removed, or left behind
        }
        frame.pending.append(name, std::strlen(name) + 1);
    }
}

void Walker::enter(std::size_t parentIndex, const char* name) {
    const int parentFd = m_frames[parentIndex].fd;
    int fd = openat(parentFd, name, kFolderFlags);
    if (m_job.mode == Mode::Remove) {
        if (fd < 0) {
            if (errno == ENOTDIR || errno == ELOOP)
                unlinkat(parentFd, name, 0); // no longer a folder: removed as what it is now
            else if (errno == EACCES)
                unlinkat(parentFd, name, AT_REMOVEDIR); // goes only when empty
            return;
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_dev != m_job.startDev) {
            close(fd); // a mount point: left in place
            return;
        }
        push(fd);
        Frame& frame = m_frames[m_depth - 1];
        frame.identified = true;
        frame.dev = st.st_dev;
        frame.ino = st.st_ino;
    } else {
        if (fd < 0)
            return; // unreadable, vanished or replaced: passed over
        push(fd);
    }
    readFolder(m_depth - 1);
}

void Walker::leave() {
    const std::size_t top = m_depth - 1;
    Frame& child = m_frames[top];
    if (top == 0) {
        if (child.fd >= 0)
            close(child.fd);
        child.fd = -1;
        m_depth = 0;
        return;
    }
    Frame& parent = m_frames[top - 1];
    if (parent.fd < 0) {
        // Back above the open descriptors: the parent is reopened from the
        // child and must be the very folder that was left.
        int fd = openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
            if (fd >= 0)
                close(fd);
            abandon();
            return;
        }
        parent.fd = fd;
        m_lowestOpen = top - 1;
    }
    close(child.fd);
    child.fd = -1;
    --m_depth;
    m_shareHint = std::min(m_shareHint, m_depth - 1);
    if (m_job.mode == Mode::Remove) {
        const char* name = parent.pending.c_str() + parent.current;
        if (unlinkat(parent.fd, name, AT_REMOVEDIR) != 0 && errno == ENOTDIR)
            unlinkat(parent.fd, name, 0); // swapped for a link or file while emptied
    }
}

// The tree moved under the walk: the rest of it is passed over.
void Walker::abandon() {
    for (std::size_t i = m_lowestOpen; i < m_depth; ++i) {
        if (m_frames[i].fd >= 0)
            close(m_frames[i].fd);
        m_frames[i].fd = -1;
    }
    m_depth = 0;
}

bool Walker::someoneWaits() const {
    return m_job.offered.load(std::memory_order_relaxed) &&
           m_job.queued.load(std::memory_order_relaxed) < m_job.wanted.load(std::memory_order_relaxed);
}

void Walker::hand(Task task) {
    std::lock_guard lock(m_job.mutex);
    m_job.tasks.push_back(std::move(task));
    m_job.queued.fetch_add(1);
    m_job.cv.notify_one();
}

// Hands the subfolder nearest the top of the walk to a waiting participant:
// the biggest piece of work at hand.
void Walker::shareShallowestFolder() {
    std::size_t index = std::max(m_shareHint, m_lowestOpen);
    for (; index < m_depth; ++index) {
        const Frame& frame = m_frames[index];
        if (frame.next >= frame.pending.size())
            continue;
        // The last subfolder of the top frame is this walker's next step:
        // handing it over would only move the walk to another thread.
        if (index + 1 < m_depth ||
            frame.next + std::strlen(frame.pending.c_str() + frame.next) + 1 < frame.pending.size())
            break;
    }
    m_shareHint = index;
    if (index >= m_depth)
        return;
    Frame& frame = m_frames[index];
    int copy = fcntl(frame.fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return;
    std::string name(frame.pending.c_str() + frame.next);
    frame.next += name.size() + 1;
    if (m_job.mode == Mode::Remove)
        m_job.split.store(true);
    hand(Task{Task::Kind::Named, copy, std::move(name), {}});
}

void Walker::offerIfLarge() {
    if (m_mayOffer && m_visited > kEntriesBeforeSharing && !m_job.offered.load(std::memory_order_relaxed)) {
        m_job.offered.store(true);
        HelperPool::shared().offer(&m_job);
    }
}

// Runs the first task on the calling thread, then, when helpers were asked
// in, works with them until the whole job is done.
void runJob(Job& job, Task task, bool mayShare = true) {
    {
        auto walker = std::make_unique<Walker>(job, mayShare);
        walker->run(task);
    }
    if (!job.offered.load())
        return;
    finishTask(job);
    {
        auto walker = std::make_unique<Walker>(job, false);
        participate(job, *walker);
    }
    HelperPool::shared().withdraw(&job);
}

std::uint64_t measureOpenFolder(int fd) {
    if (fd < 0)
        return 0;
    Job job(Mode::Measure, 0);
    runJob(job, Task{Task::Kind::Folder, fd, {}, {}});
    return job.total.load();
}

} // namespace

std::uint64_t logicalSize(const std::string& path) {
    return measureOpenFolder(openFolder(path));
}

std::uint64_t logicalSizeAt(int dirfd, const std::string& name) {
    return measureOpenFolder(openFolderAt(dirfd, name));
}

bool removeTreeAt(int dirfd, const std::string& name) {
    if (name.empty() || isDotOrDotDot(name.c_str()) || name.find('/') != std::string::npos)
        return false;
    struct stat st;
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) {
        unlinkat(dirfd, name.c_str(), 0);
        return isGone(dirfd, name.c_str());
    }
    // A walk shared between threads may find a folder still holding what
    // another thread is emptying; a second pass, on this thread alone,
    // clears those.
    for (int pass = 0; pass < 2; ++pass) {
        int copy = dirfd == AT_FDCWD ? open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                     : fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            break;
        Job job(Mode::Remove, st.st_dev);
        runJob(job, Task{Task::Kind::Named, copy, name, {}}, pass == 0);
        if (isGone(dirfd, name.c_str()) || !job.split.load())
            break;
    }
    return isGone(dirfd, name.c_str());
}

bool removeTree(const std::string& path) {
    std::string name;
    int parent = openParent(path, name);
    if (parent < 0)
        return false;
    bool removed = removeTreeAt(parent, name);
    close(parent);
    return removed;
}

std::optional<std::vector<Entry>> listFolder(int dirfd) {
    int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::vector<Entry> entries;
    std::vector<char> buffer(kChunkBytes);
    for (;;) {
        long size = getdents64(fd, buffer.data(), buffer.size());
        if (size < 0) {
            close(fd);
            return std::nullopt;
        }
        if (size == 0)
            break;
        for (long pos = 0; pos < size;) {
            const auto* entry = reinterpret_cast<const struct dirent64*>(buffer.data() + pos);
            pos += entry->d_reclen;
            if (isDotOrDotDot(entry->d_name))
                continue;
            Entry item{entry->d_name, EntryType::Unknown};
            switch (entry->d_type) {
            case DT_REG:
                item.type = EntryType::File;
                break;
            case DT_DIR:
                item.type = EntryType::Folder;
                break;
            case DT_LNK:
                item.type = EntryType::Link;
                break;
            case DT_UNKNOWN: {
                struct stat st;
                if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                    item.type = typeOfMode(st.st_mode);
                break;
            }
            default:
                item.type = EntryType::Other;
            }
            entries.push_back(std::move(item));
        }
    }
    close(fd);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

int openFolder(const std::string& rawPath) {
    std::string path = withoutTrailingSlashes(rawPath);
    if (path.empty())
        return -1;
    if (path.size() < PATH_MAX)
        return open(path.c_str(), kFolderFlags);
    std::string name;
    int parent = openParent(path, name);
    if (parent < 0)
        return -1;
    int fd = openFolderAt(parent, name);
    close(parent);
    return fd;
}

int openFolderAt(int dirfd, const std::string& name) {
    if (name.empty())
        return -1;
    return openat(dirfd, name.c_str(), kFolderFlags);
}

std::optional<Attributes> attributes(const std::string& rawPath) {
    std::string path = withoutTrailingSlashes(rawPath);
    if (path.empty())
        return std::nullopt;
    struct stat st;
    if (path.size() < PATH_MAX) {
        if (lstat(path.c_str(), &st) != 0)
            return std::nullopt;
    } else {
        std::string name;
        int parent = openParent(path, name);
        if (parent < 0)
            return std::nullopt;
        int result = fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
        close(parent);
        if (result != 0)
            return std::nullopt;
    }
    return Attributes{typeOfMode(st.st_mode), std::uint64_t(st.st_size)};
}

std::optional<Attributes> attributesAt(int dirfd, const std::string& name) {
    struct stat st;
    if (name.empty() || fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return Attributes{typeOfMode(st.st_mode), std::uint64_t(st.st_size)};
}

} // namespace FileTree
