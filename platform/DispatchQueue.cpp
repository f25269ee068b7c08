/*
 * Runs blocks on detached workers that share State with the queue through shared_ptr, so workers
 * outlive the queue object. async queues a block and wakes an idle worker or starts one; a
 * DispatchGroup counts entered work, and when leave brings the count to zero it dispatches held
 * notifications and wakes wait().
 */
#include "DispatchQueue.h"

#include <thread>
#include <vector>

struct DispatchQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Block> blocks;
    int idle = 0;
    bool stopping = false;
};

namespace {

// Once stopping is set, a worker still drains queued blocks and returns only when the deque is
// empty; five idle seconds also end it.
void workerLoop(std::shared_ptr<DispatchQueue::State> state) {
    using namespace std::chrono_literals;
    std::unique_lock lock(state->mutex);
    for (;;) {
        if (state->blocks.empty()) {
            if (state->stopping)
                return;
            ++state->idle;
            bool woke =
                state->wake.wait_for(lock, 5s, [&] { return !state->blocks.empty() || state->stopping; });
            --state->idle;
            if (!woke)
                return; // idle too long
            continue;
        }
        Block block = std::move(state->blocks.front());
        state->blocks.pop_front();
        lock.unlock();
        block();
        // The block's captures are destroyed before the lock is retaken, never while the mutex is
        // held.
        block = nullptr;
        lock.lock();
    }
}

} // namespace

DispatchQueue::DispatchQueue(std::string label)
    : m_label(std::move(label)), m_state(std::make_shared<State>()) {}

DispatchQueue::~DispatchQueue() {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    m_state->wake.notify_all();
}

void DispatchQueue::async(Block block) {
    std::unique_lock lock(m_state->mutex);
    m_state->blocks.push_back(std::move(block));
    // Every queued block beyond the idle workers gets a thread of its own.
    if (m_state->idle < static_cast<int>(m_state->blocks.size())) {
        std::thread(workerLoop, m_state).detach();
    } else {
        m_state->wake.notify_one();
    }
}

void DispatchQueue::async(DispatchGroup& group, Block block) {
    group.enter();
    // The copy shares the group's state, so the block can leave it after the caller's group object
    // is gone.
    DispatchGroup g = group;
    async([g, block = std::move(block)]() mutable {
        block();
        g.leave();
    });
}

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable done;
    long count = 0;
    std::vector<std::pair<DispatchQueue*, Block>> notifications;
};

DispatchGroup::DispatchGroup() : m_state(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<DispatchQueue*, Block>> ready;
    {
        std::lock_guard lock(m_state->mutex);
        if (--m_state->count > 0)
            return;
        // Taken under the lock and dispatched after releasing it; each stored queue must still
        // exist then.
        ready.swap(m_state->notifications);
        m_state->done.notify_all();
    }
    for (auto& [queue, block] : ready)
        queue->async(std::move(block));
}

void DispatchGroup::notify(DispatchQueue& queue, Block block) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(&queue, std::move(block));
            return;
        }
    }
    queue.async(std::move(block));
}

void DispatchGroup::wait() {
    std::unique_lock lock(m_state->mutex);
    m_state->done.wait(lock, [&] { return m_state->count <= 0; });
}

bool DispatchGroup::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_state->mutex);
    return m_state->done.wait_for(lock, timeout, [&] { return m_state->count <= 0; });
}
