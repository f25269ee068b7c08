/*
 * Checks that setObserved stores the new value before calling observers, and calls them on every
 * set, including one that leaves the value unchanged.
 */
#include "Observable.h"

#include <gtest/gtest.h>

namespace {
class Counter : public Observable {
  public:
    std::uint64_t count() const { return m_count.load(); }
    void setCount(std::uint64_t v) { setObserved(m_count, "count", v); }

  private:
    Atomic<std::uint64_t> m_count;
};
} // namespace

TEST(Observable, TellsKeyOldAndNewAfterStoringEvenWhenEqual) {
    Counter c;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    c.addObserver("count", [&](Observable& o, const std::string& key, const Value& oldV, const Value& newV) {
        EXPECT_EQ(key, "count");
        // The cast holds because this observer is registered only on a Counter.
        EXPECT_EQ(static_cast<Counter&>(o).count(), valueAsUInt64(newV)); // stored before telling
        seen.emplace_back(valueAsUInt64(oldV), valueAsUInt64(newV));
    });
    c.setCount(5);
    c.setCount(5);
    // The first pair starts at 0, the field's initial value; the repeated 5 still produces a call.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 5}, {5, 5}}));
}
