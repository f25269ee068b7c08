/*
 * Runs closures on the one thread claimed as main, from a single process-wide State. sync, async
 * and asyncAfter enqueue under the mutex, then wake whichever runner is present: the condition
 * variable serves runUntil, and the installed Driver later calls drain(). drain and runUntil first
 * move due timers onto the ready deque, then pop one block at a time and run it with the mutex
 * released, so a block may queue further blocks.
 */
#include "MainQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace {

struct State {
    std::mutex mutex;
    std::condition_variable queued;   // the main thread waits for work
    std::condition_variable finished; // workers wait for their sync blocks
    std::deque<Block> ready;
    // Ordered by due time; blocks due at the same instant stay in the order they were added.
    std::multimap<std::chrono::steady_clock::time_point, Block> timers;
    std::atomic<std::thread::id> mainThread{};
    MainQueue::Driver* driver = nullptr;
};

State& state() {
    static State* s = new State; // never destroyed: workers may outlive main()
    return *s;
}

// Timers reach the ready deque only here, behind blocks already queued.
void moveDueTimers(State& s, std::chrono::steady_clock::time_point now) {
    while (!s.timers.empty() && s.timers.begin()->first <= now) {
        s.ready.push_back(std::move(s.timers.begin()->second));
        s.timers.erase(s.timers.begin());
    }
}

} // namespace

void MainQueue::claimCurrentThread() {
    state().mainThread.store(std::this_thread::get_id());
}

bool MainQueue::isMainThread() {
    return state().mainThread.load() == std::this_thread::get_id();
}

void MainQueue::sync(const Block& block) {
    if (isMainThread()) {
        block();
        return;
    }
    State& s = state();
    bool done = false;
    Driver* driver;
    {
        std::lock_guard lock(s.mutex);
        // The closure refers to the caller's stack; that holds because this thread waits below
        // until done is set.
        s.ready.push_back([&] {
            block();
            std::lock_guard inner(s.mutex);
            done = true;
            s.finished.notify_all();
        });
        driver = s.driver;
        s.queued.notify_one();
    }
    // The wake happens after the mutex is released, so a driver that drains at once does not block
    // on the mutex this thread held.
    if (driver)
        driver->wake();
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return done; });
}

void MainQueue::async(Block block) {
    State& s = state();
    Driver* driver;
    {
        std::lock_guard lock(s.mutex);
        s.ready.push_back(std::move(block));
        driver = s.driver;
        s.queued.notify_one();
    }
    if (driver)
        driver->wake();
}

void MainQueue::asyncAfter(std::chrono::milliseconds delay, Block block) {
    State& s = state();
    auto when = std::chrono::steady_clock::now() + delay;
    Driver* driver;
    {
        std::lock_guard lock(s.mutex);
        s.timers.emplace(when, std::move(block));
        driver = s.driver;
        s.queued.notify_one();
    }
    if (driver)
        driver->wakeAt(when);
}

int MainQueue::drain() {
    State& s = state();
    int ran = 0;
    // Blocks queued by a running block are run in the same call, since the loop looks again until
    // nothing is due.
    for (;;) {
        Block block;
        {
            std::lock_guard lock(s.mutex);
            moveDueTimers(s, std::chrono::steady_clock::now());
            if (s.ready.empty())
                return ran;
            block = std::move(s.ready.front());
            s.ready.pop_front();
        }
        block();
        ++ran;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    State& s = state();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (done())
            return true;
        Block block;
        {
            std::unique_lock lock(s.mutex);
            for (;;) {
                auto now = std::chrono::steady_clock::now();
                moveDueTimers(s, now);
                if (!s.ready.empty())
                    break;
                if (now >= deadline)
                    return false;
                // Sleeps until the earlier of the deadline and the first timer: with 100 ms left
                // and a timer due in 30 ms it wakes at 30 ms, moves the timer and runs it.
                auto until = deadline;
                if (!s.timers.empty() && s.timers.begin()->first < until)
                    until = s.timers.begin()->first;
                s.queued.wait_until(lock, until);
            }
            block = std::move(s.ready.front());
            s.ready.pop_front();
        }
        block();
    }
}

void MainQueue::setDriver(Driver* driver) {
    std::lock_guard lock(state().mutex);
    state().driver = driver;
}
