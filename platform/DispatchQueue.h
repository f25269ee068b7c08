#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

using Block = std::function<void()>;

class DispatchGroup;

// A concurrent queue. Blocks start in submission order and run in parallel;
// a new worker thread is started whenever no worker is idle, so a block that
// waits (for the main thread, for the helper) never keeps another from
// starting. Idle workers end after a few seconds. Destroying the queue does
// not wait for running blocks: they finish on their own threads.
class DispatchQueue {
  public:
    explicit DispatchQueue(std::string label);
    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return m_label; }

    void async(Block block);
    void async(DispatchGroup& group, Block block);

    struct State; // shared with the worker threads

  private:
    std::string m_label;
    std::shared_ptr<State> m_state;
};

// Counts outstanding work; notify() runs a block on a queue once the count
// drops to zero (at once when it already is zero).
class DispatchGroup {
  public:
    DispatchGroup();
    void enter();
    void leave();
    void notify(DispatchQueue& queue, Block block);
    // Waits until the count is zero. Never call on the main thread while the
    // work needs the main thread.
    void wait();
    bool wait(std::chrono::milliseconds timeout);

  private:
    struct State;
    std::shared_ptr<State> m_state;
};
