#pragma once

#include "MainQueue.h"

#include <chrono>
#include <vector>

// Hands a worker's observed changes to the main thread in order, several per
// hand-over: a change is queued with add() and all queued changes run, in
// order, in one synchronous hand-over once enough have gathered or a few
// milliseconds have passed. Observers still see every single change. flush()
// before anything that must be seen after the queued changes.
class MainThreadBatch {
  public:
    void add(Block change);
    void flush();
    ~MainThreadBatch() { flush(); }

  private:
    std::vector<Block> m_pending;
    std::chrono::steady_clock::time_point m_lastFlush = std::chrono::steady_clock::now();
};
