#pragma once

#include "MainQueue.h"

#include <functional>
#include <future>

// Runs `work` on a worker thread while the main queue runs on this (main)
// thread, as the workflow runs an item's scan or removal.
inline void runOnWorker(const std::function<void()>& work) {
    std::atomic<bool> finished{false};
    auto done = std::async(std::launch::async, [&] {
        work();
        finished = true;
        MainQueue::async([] {}); // wake the run loop to see the end
    });
    MainQueue::runUntil([&] { return finished.load(); });
    done.get();
}
