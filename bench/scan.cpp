// Folder measurement and removal against GNU du and rm, in the same run on the
// same trees. Prints medians and ratios; always exits 0.
//
//   trimwell-bench-scan [--files N] [--folders N] [--runs N] [--remove-runs N]
//                       [--chain N] [--flat N] [--no-scan] [--no-remove] [--keep]
//
// The trees are built under $TMPDIR (else /tmp) and removed at the end.

#include "FileTree.h"
#include "MainQueue.h"
#include "TreeBuilder.h"
#include "UserDatabase.h"
#include "categories/RemoveCachesCleanupItem.h"
#include "workflow/TrimwellAppDelegate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that children inherit the environment, including TMPDIR and the
// XDG_CONFIG_HOME set in main.
extern char** environ;

namespace {

struct Options {
    TreeShape shape;
    int runs = 5;
    int removeRuns = 3;
    // Depth of the nested chain that scanSection builds and checks for exactness.
    std::uint64_t chain = 2000;
    // Number of entries in the flat folder used by scanSection and cachesSection.
    std::uint64_t flat = 200'000;
    bool scan = true;
    bool remove = true;
    bool keep = false;
};

using Clock = std::chrono::steady_clock;

// Wall-clock seconds of one call of `work`, on the steady clock.
double secondsOf(const std::function<void()>& work) {
    auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its argument by value so the caller's order is left alone. An even count averages the
// middle two: {3, 1, 4, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. Empty input gives 0.
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Runs a program (no shell) and answers its standard output.
std::string run(const std::vector<std::string>& arguments) {
    int out[2];
    if (pipe(out) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to the pipe's write end, and the read end is closed in the
    // child.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading; otherwise read would never see end of
    // file and the loop would block after the child exits.
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, std::size_t(n));
    close(out[0]);
    // When spawning failed there is no child to wait for; the read loop has already hit end of
    // file and the answer is empty. The child's exit status is discarded.
    if (!failed)
        waitpid(pid, nullptr, 0);
    return text;
}

std::string selfPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // The fallback is a bare name, which posix_spawnp looks up through PATH.
    return n > 0 ? std::string(buffer, std::size_t(n)) : std::string("trimwell-bench-scan");
}

// Peak resident set size (VmHWM) in KiB, read from /proc/self/status. Answers 0 if the file cannot
// be opened or the line is missing.
std::uint64_t peakMemoryKiB() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status)
        return 0;
    char line[256];
    std::uint64_t kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %lu kB", &kib) == 1)
            break;
    std::fclose(status);
    return kib;
}

// A target of 0 prints the ratio alone.
void report(const char* what, double ours, double peer, const char* peerName, double target) {
    // The ratio is 0 when the peer time is 0. MISSED is only printed and never changes the exit
    // status.
    double ratio = peer > 0 ? ours / peer : 0;
    std::printf("%-34s ours %8.3f s   %-26s %8.3f s   ratio %.2f", what, ours, peerName, peer, ratio);
    if (target > 0)
        std::printf(" (target <= %.2f)%s", target, ratio <= target ? "" : "  MISSED");
    std::printf("\n");
}

void exactness(const char* what, std::uint64_t measured, std::uint64_t expected) {
    std::printf("%-34s %llu of %llu expected bytes: %s\n", what, (unsigned long long)measured,
                (unsigned long long)expected, measured == expected ? "exact" : "WRONG");
}

// What every section gets: the built tree, its known figures and the options.
struct BenchContext {
    Options options;
    std::string base; // temporary folder holding the trees
    std::string tree; // the bushy tree, kept between sections
    // Counts and visible bytes reported by TreeBuilder::build, used as the expected result of
    // every measurement of the tree.
    TreeFigures figures;
};

void scanSection(const BenchContext& context) {
    const std::string& tree = context.tree;
    // Untimed run, so that neither side pays for a cold cache.
    run({"du", "-sb", "--apparent-size", tree}); // warms the cache
    std::vector<double> ours, peer;
    std::uint64_t measured = 0;
    // du and our measurement take turns within each run; `measured` keeps the last run's value.
    for (int i = 0; i < context.options.runs; ++i) {
        peer.push_back(secondsOf([&] { run({"du", "-sb", "--apparent-size", tree}); }));
        ours.push_back(secondsOf([&] { measured = FileTree::logicalSize(tree); }));
    }
    report("logicalSize vs du", median(ours), median(peer), "du -sb --apparent-size", 0.5);
    exactness("logicalSize of the tree", measured, context.figures.visibleBytes);

    // Peak memory of a measurement on its own, in a fresh process.
    std::string child = run({selfPath(), "--measure-in-child", tree});
    unsigned long long size = 0, kib = 0;
    if (std::sscanf(child.c_str(), "%llu %llu", &size, &kib) == 2)
        std::printf("%-34s %.1f MiB (target < 32 MiB), %s\n", "peak memory of a scan (VmHWM)", kib / 1024.0,
                    size == context.figures.visibleBytes ? "exact" : "WRONG");

    // Small folders: the scan measures each top-level entry on its own.
    std::string small = context.base + "/small";
    TreeBuilder::build(small, TreeShape{200, 100, 25, 97});
    // The 2,000 calls cycle over d0 through d9, so each of ten folders is measured 200 times. The
    // printed figure is the total divided by 2,000, in microseconds.
    double smallSeconds = secondsOf([&] {
        for (int i = 0; i < 2000; ++i)
            FileTree::logicalSize(small + "/d" + std::to_string(i % 10));
    });
    std::printf("%-34s %.1f us per call\n", "logicalSize of a 20-file folder", smallSeconds / 2000 * 1e6);
    FileTree::removeTree(small);

    std::string chain = context.base + "/chain";
    // The chain is checked for exactness only and is not timed.
    TreeFigures chainFigures = TreeBuilder::buildChain(chain, context.options.chain);
    exactness(("chain of " + std::to_string(context.options.chain) + " levels").c_str(),
              FileTree::logicalSize(chain), chainFigures.visibleBytes);
    FileTree::removeTree(chain);

    std::string flat = context.base + "/flat";
    TreeFigures flatFigures = TreeBuilder::buildFlat(flat, context.options.shape, context.options.flat);
    // Warm-up du on the flat folder, untimed, as for the main tree.
    run({"du", "-sb", "--apparent-size", flat});
    std::vector<double> flatOurs, flatPeer;
    std::uint64_t flatMeasured = 0;
    for (int i = 0; i < context.options.runs; ++i) {
        flatPeer.push_back(secondsOf([&] { run({"du", "-sb", "--apparent-size", flat}); }));
        flatOurs.push_back(secondsOf([&] { flatMeasured = FileTree::logicalSize(flat); }));
    }
    report(("flat folder of " + std::to_string(context.options.flat)).c_str(), median(flatOurs),
           median(flatPeer), "du -sb --apparent-size", 0);
    exactness("logicalSize of the flat folder", flatMeasured, flatFigures.visibleBytes);
    FileTree::removeTree(flat);
}

// Each run builds fresh copies, because removal destroys them. allGone is combined with && so that
// one failure sticks, and removeTree is still called on every run.
void removalSection(const BenchContext& context) {
    std::vector<double> ours, peer;
    bool allGone = true;
    for (int i = 0; i < context.options.removeRuns; ++i) {
        std::string first = context.base + "/copy-rm";
        std::string second = context.base + "/copy-ours";
        TreeBuilder::build(first, context.options.shape);
        TreeBuilder::build(second, context.options.shape);
        // Written back before timing, and the order alternates, so that
        // neither removal pays for the other's or the builder's disk work.
        sync();
        auto peerRun = [&] { peer.push_back(secondsOf([&] { run({"rm", "-rf", first}); })); };
        auto ourRun = [&] {
            ours.push_back(secondsOf([&] { allGone = FileTree::removeTree(second) && allGone; }));
        };
        // Even runs start with rm, odd runs with ours.
        if (i % 2 == 0) {
            peerRun();
            sync();
            ourRun();
        } else {
            ourRun();
            sync();
            peerRun();
        }
        sync();
        std::printf("  removal run %d: ours %.3f s, rm -rf %.3f s\n", i + 1, ours.back(), peer.back());
        std::fflush(stdout);
    }
    report("removeTree vs rm -rf", median(ours), median(peer), "rm -rf", 0.8);
    std::printf("%-34s %s\n", "removeTree answered", allGone ? "gone every time" : "NOT GONE");
}

// --- The caches category and the controller -------------------------------------

// Lends a folder to a fixture home as its cache folder and gives it back.
class AsCaches {
  public:
    // Moves the folder into home/Library/Caches by rename, which needs both paths on one
    // filesystem; both lie under base. mkdir errors are ignored, so a second lend can reuse the
    // existing home. The destructor moves the folder back and resets the home override, so the
    // tree can be used again.
    AsCaches(const std::string& base, const std::string& folder) : m_folder(folder), m_home(base + "/home") {
        mkdir(m_home.c_str(), 0755);
        mkdir((m_home + "/Library").c_str(), 0755);
        m_caches = m_home + "/Library/Caches";
        rename(m_folder.c_str(), m_caches.c_str());
        UserDatabase::setHomeDirectoryForTesting(m_home);
    }
    ~AsCaches() {
        rename(m_caches.c_str(), m_folder.c_str());
        UserDatabase::resetHomeDirectoryForTesting();
    }
    const std::string& caches() const { return m_caches; }

  private:
    std::string m_folder, m_home, m_caches;
};

// Answers every modal alert at once with the default button, so the controller never waits for a
// user.
struct NoAlerts : AlertPresenter {
    AlertResponse runModal(const AlertRequest&) override { return {AlertResponse::Button::Default, false}; }
};

// Runs `work` on a worker while the main queue runs here, as the workflow does.
void onWorker(const std::function<void()>& work) {
    // After the work, an empty task is posted so the main queue has something to run once
    // `finished` is set, letting runUntil see the flag. The worker is joined only after the loop
    // returns.
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        work();
        finished = true;
        MainQueue::async([] {});
    });
    MainQueue::runUntil([&] { return finished.load(); });
    worker.join();
}

// The preflight runs on a worker while this thread serves the main queue.
std::uint64_t cachesScan() {
    RemoveCachesCleanupItem item;
    onWorker([&] { item.runPreflight(); });
    return item.preflightSize();
}

// The whole workflow: start a scan through the controller and wait for its end.
std::uint64_t controllerScan() {
    NoAlerts alerts;
    // A category table of one entry, the caches category, with a predicate that always answers
    // true and a factory that makes a fresh item.
    std::vector<CategoryEntry> table = {{"RemoveCachesCleanupItem", [] { return true; },
                                         [] { return std::make_shared<RemoveCachesCleanupItem>(); }}};
    TrimwellAppDelegate app(alerts, table);
    app.setupQuickCleanupItems();
    app.preflightItems();
    // Returns only when the preflight has finished and no runs are pending.
    MainQueue::runUntil([&] { return app.isFinishedPreflight() && app.pendingRuns() == 0; });
    return app.totalPreflightSize();
}

void cachesSection(const BenchContext& context) {
    {
        // Inner scope so that this lend gives the tree back before the flat folder is lent. Both
        // lends rename onto the same Library/Caches path, so the second rename would fail while
        // the first was still in place.
        AsCaches caches(context.base, context.tree);
        run({"du", "-sb", "--apparent-size", caches.caches()});
        std::vector<double> ours, peer;
        std::uint64_t measured = 0;
        for (int i = 0; i < context.options.runs; ++i) {
            peer.push_back(secondsOf([&] { run({"du", "-sb", "--apparent-size", caches.caches()}); }));
            ours.push_back(secondsOf([&] { measured = cachesScan(); }));
        }
        report("caches scan vs du", median(ours), median(peer), "du -sb --apparent-size", 0.5);
        exactness("caches scan of the tree", measured, context.figures.visibleBytes);

        // The child gets the fixture home; --caches-in-child claims the main queue before
        // scanning.
        std::string child = run({selfPath(), "--caches-in-child", context.base + "/home"});
        unsigned long long size = 0, kib = 0;
        if (std::sscanf(child.c_str(), "%llu %llu", &size, &kib) == 2)
            std::printf("%-34s %.1f MiB (target < 32 MiB), %s\n", "peak memory of a caches scan",
                        kib / 1024.0, size == context.figures.visibleBytes ? "exact" : "WRONG");
    }

    // 200,000 top-level entries: every one is handed to the main thread.
    std::string flat = context.base + "/flat-caches";
    TreeFigures flatFigures = TreeBuilder::buildFlat(flat, context.options.shape, context.options.flat);
    AsCaches caches(context.base, flat);
    // Untimed warm-up measurement.
    FileTree::logicalSize(caches.caches());
    std::vector<double> ours, alone;
    std::uint64_t measured = 0;
    for (int i = 0; i < context.options.runs; ++i) {
        alone.push_back(secondsOf([&] { FileTree::logicalSize(caches.caches()); }));
        ours.push_back(secondsOf([&] { measured = controllerScan(); }));
    }
    // Compares the whole controller workflow with a bare logicalSize of the same folder, with a
    // target ratio of 2.0.
    report("controller scan of flat folder", median(ours), median(alone), "logicalSize alone", 2.0);
    exactness("controller scan of the flat folder", measured, flatFigures.visibleBytes);
}

// Only runRemove is timed, because the preflight runs before the clock starts. rm always goes
// first here; the order does not alternate.
void cachesRemovalSection(const BenchContext& context) {
    std::vector<double> ours, peer;
    for (int i = 0; i < context.options.removeRuns; ++i) {
        std::string first = context.base + "/copy-rm";
        std::string second = context.base + "/copy-caches";
        TreeBuilder::build(first, context.options.shape);
        TreeBuilder::build(second, context.options.shape);
        // A new lend on each run; its destructor at the end of the run moves whatever is left back
        // to copy-caches.
        AsCaches caches(context.base, second);
        RemoveCachesCleanupItem item;
        onWorker([&] { item.runPreflight(); });
        sync();
        peer.push_back(secondsOf([&] { run({"rm", "-rf", first}); }));
        sync();
        ours.push_back(secondsOf([&] { onWorker([&] { item.runRemove(); }); }));
        sync();
        std::printf("  caches removal run %d: ours %.3f s, rm -rf %.3f s\n", i + 1, ours.back(), peer.back());
        std::fflush(stdout);
    }
    report("caches removal vs rm -rf", median(ours), median(peer), "rm -rf", 0.8);
}
// Sections run by default; --no-scan skips them all. The removal sections run separately under the
// remove option.
const std::vector<std::pair<const char*, void (*)(const BenchContext&)>> kSections = {
    {"scan", scanSection},
    {"caches", cachesSection},
};

int cachesInChild(const std::string& home) {
    UserDatabase::setHomeDirectoryForTesting(home);
    std::uint64_t size = cachesScan();
    std::printf("%llu %llu\n", (unsigned long long)size, (unsigned long long)peakMemoryKiB());
    return 0;
}

int measureInChild(const std::string& path) {
    std::uint64_t size = FileTree::logicalSize(path);
    std::printf("%llu %llu\n", (unsigned long long)size, (unsigned long long)peakMemoryKiB());
    return 0;
}

} // namespace

// number() consumes the next argument and answers 0 when none is left or it is not a number.
// --runs and --remove-runs are clamped to at least 1.
int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        auto number = [&]() -> std::uint64_t {
            return i + 1 < argc ? std::strtoull(argv[++i], nullptr, 10) : 0;
        };
        // The child modes return before anything is built, whatever flags came before them.
        if (flag == "--measure-in-child" && i + 1 < argc)
            return measureInChild(argv[i + 1]);
        if (flag == "--caches-in-child" && i + 1 < argc) {
            MainQueue::claimCurrentThread();
            return cachesInChild(argv[i + 1]);
        }
        if (flag == "--files")
            options.shape.files = number();
        else if (flag == "--folders")
            options.shape.folders = number();
        else if (flag == "--runs")
            options.runs = int(std::max<std::uint64_t>(1, number()));
        else if (flag == "--remove-runs")
            options.removeRuns = int(std::max<std::uint64_t>(1, number()));
        else if (flag == "--chain")
            options.chain = number();
        else if (flag == "--flat")
            options.flat = number();
        else if (flag == "--no-scan")
            options.scan = false;
        else if (flag == "--no-remove")
            options.remove = false;
        else if (flag == "--keep")
            options.keep = true;
        else
            std::fprintf(stderr, "ignoring unknown argument %s\n", flag.c_str());
    }

    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/trimwell-bench-XXXXXX";
    // mkdtemp needs a writable buffer; std::string::data() is non-const since C++17.
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        // Answers 0 even here, in keeping with always exiting 0.
        return 0;
    }
    MainQueue::claimCurrentThread();
    // The controller's preferences stay inside the benchmark's folder.
    setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
    // The bushy tree lives in templ/tree, and the other sections build beside it under the same
    // base.
    BenchContext context{options, templ, templ + "/tree", {}};
    std::printf("Building %llu files in about %llu folders under %s ...\n",
                (unsigned long long)options.shape.files, (unsigned long long)options.shape.folders,
                templ.c_str());
    std::fflush(stdout);
    double buildSeconds =
        secondsOf([&] { context.figures = TreeBuilder::build(context.tree, options.shape); });
    std::printf("Built %llu files in %llu folders (%llu visible bytes) in %.1f s; %u cores\n",
                (unsigned long long)context.figures.files, (unsigned long long)context.figures.folders,
                (unsigned long long)context.figures.visibleBytes, buildSeconds,
                std::thread::hardware_concurrency());
    std::printf("Medians of %d runs (removal: %d runs on fresh copies)\n\n", options.runs,
                options.removeRuns);

    // --no-scan skips every section by leaving the loop at once.
    for (const auto& [name, section] : kSections) {
        if (!options.scan)
            break;
        section(context);
        std::fflush(stdout);
    }
    if (options.remove) {
        removalSection(context);
        cachesRemovalSection(context);
    }

    // --keep leaves the whole temporary folder, including the flat caches folder, which is
    // otherwise removed only here.
    if (!options.keep)
        FileTree::removeTree(templ);
    return 0;
}
