/*
 * Exercises the dispatch layer: worker queues run blocks asynchronously and report completion
 * through groups, while MainQueue runs blocks on the test thread only when runUntil or drain pumps
 * it. Every wait here has a timeout, so a broken queue shows as a false result within seconds
 * rather than a hung test.
 */
#include "DispatchQueue.h"
#include "MainQueue.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

// Passes only if the queue starts the ninth block while the first eight are parked in cv.wait; a
// queue that waited for a busy worker to free up would never reach the releasing block, and
// group.wait would time out.
TEST(DispatchQueue, BlockedWorkersNeverStarveLaterBlocks) {
    DispatchQueue queue("test.starvation");
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> blocked{0};
    DispatchGroup group;
    // More blocked blocks than there are cores; the last one releases them all.
    for (int i = 0; i < 8; ++i)
        queue.async(group, [&] {
            ++blocked;
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        });
    // Setting release while holding m means each waiter either sees release already true or is
    // inside wait when notify_all fires, so no wakeup is lost.
    queue.async(group, [&] {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });
    EXPECT_TRUE(group.wait(10s));
}

TEST(DispatchGroup, NotifiesOnceAfterEveryBlockAndAtOnceWhenEmpty) {
    DispatchQueue queue("test.group");
    DispatchGroup group;
    std::atomic<int> done{0};
    for (int i = 0; i < 50; ++i)
        queue.async(group, [&] { ++done; });
    std::atomic<int> notified{0};
    DispatchGroup finished;
    finished.enter();
    // notify is registered after all 50 blocks were queued; reading done inside it checks that
    // every block had finished before the notification ran, so notified must be 50.
    group.notify(queue, [&] {
        notified = done.load();
        finished.leave();
    });
    ASSERT_TRUE(finished.wait(10s));
    EXPECT_EQ(notified.load(), 50);

    DispatchGroup empty;
    DispatchGroup ran;
    ran.enter();
    // A group that never had an enter must still fire its notify; otherwise ran.wait times out.
    empty.notify(queue, [&] { ran.leave(); });
    EXPECT_TRUE(ran.wait(10s));
}

TEST(MainQueue, SyncFromAWorkerRunsOnTheMainThreadAndWaits) {
    DispatchQueue queue("test.main");
    std::thread::id ranOn;
    std::atomic<bool> workerSawResult{false};
    std::atomic<bool> finished{false};
    int value = 0;
    queue.async([&] {
        // The worker blocks in sync until the main thread has run this block, so value is already
        // 42 when the worker reads it on the next line.
        MainQueue::sync([&] {
            ranOn = std::this_thread::get_id();
            value = 42;
        });
        workerSawResult = value == 42;
        finished = true;
        MainQueue::async([] {});
    });
    // runUntil runs main-queue blocks on this thread, which is why ranOn must equal this thread's
    // id.
    ASSERT_TRUE(MainQueue::runUntil([&] { return finished.load(); }, 10s));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(workerSawResult);
}

TEST(MainQueue, SyncOnTheMainThreadRunsInlineAndDelayedBlocksRunInOrder) {
    bool inline_ = false;
    MainQueue::sync([&] { inline_ = true; });
    EXPECT_TRUE(inline_);

    std::vector<int> order;
    // Queued in reverse of their delays: the expected order 0, 1, 2 shows that a plain async block
    // runs before any delayed one and that delayed blocks run by deadline, not by the order they
    // were queued.
    MainQueue::asyncAfter(30ms, [&] { order.push_back(2); });
    MainQueue::asyncAfter(10ms, [&] { order.push_back(1); });
    MainQueue::async([&] { order.push_back(0); });
    ASSERT_TRUE(MainQueue::runUntil([&] { return order.size() == 3; }, 5s));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}
