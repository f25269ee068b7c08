#pragma once

#include "DispatchQueue.h"

#include <chrono>
#include <functional>

// The main thread's queue. All interface state and every observation handler
// of the workflow live on the main thread; workers hand their changes over
// with sync() and wait. A sync() on the main thread runs the block inline, so
// code that may run on either thread can always call it.
//
// Two drivers run the queue: the headless run loop below (command line,
// tests) and the desktop event loop, which installs a Driver and calls
// drain() whenever it is woken.
class MainQueue {
  public:
    class Driver {
      public:
        virtual ~Driver() = default;
        // Something was queued: call drain() on the main thread soon.
        virtual void wake() = 0;
        // A delayed block is due at the given time: call drain() then.
        virtual void wakeAt(std::chrono::steady_clock::time_point when) = 0;
    };

    // Makes the calling thread the main thread. Every program and test main
    // calls it first; until then no thread is the main thread.
    static void claimCurrentThread();
    static bool isMainThread();

    static void sync(const Block& block);
    static void async(Block block);
    static void asyncAfter(std::chrono::milliseconds delay, Block block);

    // Runs every block that is due now; answers how many ran.
    static int drain();

    // Headless run loop: runs blocks on the calling (main) thread until done()
    // answers true, checked after every block. Answers false on timeout.
    static bool runUntil(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::hours(24 * 365));

    static void setDriver(Driver* driver);
};
