/*
 * Queues changes and runs them on the main queue in one synchronous call per batch.
 */
#include "MainThreadBatch.h"

namespace {
constexpr size_t kMaxPending = 1024;
constexpr auto kMaxDelay = std::chrono::milliseconds(15);
} // namespace

void MainThreadBatch::add(Block change) {
    m_pending.push_back(std::move(change));
    // Time is counted from the end of the last flush, so the first change after a 15 ms pause is
    // handed over at once.
    if (m_pending.size() >= kMaxPending || std::chrono::steady_clock::now() - m_lastFlush >= kMaxDelay)
        flush();
}

void MainThreadBatch::flush() {
    if (m_pending.empty())
        return;
    std::vector<Block> changes;
    changes.swap(m_pending);
    MainQueue::sync([&] {
        for (auto& change : changes)
            change();
    });
    m_lastFlush = std::chrono::steady_clock::now();
}
