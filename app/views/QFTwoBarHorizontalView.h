#pragma once

#include "Atomic.h"
#include "Color.h"
#include "Observable.h"

#include <array>
#include <cstdint>
#include <optional>

// The state of the disk space bar: up to three amounts laid end to end from
// the left, out of a total, each in its own colour. The desktop app paints
// it and repaints whenever one of the keys "total", "firstAmount",
// "secondAmount" or "thirdAmount" is told to change. Setting a colour
// tells nobody: a new colour shows at the next repaint.
class QFTwoBarHorizontalView : public Observable {
  public:
    std::uint64_t total() const { return m_total.load(); }
    std::uint64_t firstAmount() const { return m_firstAmount.load(); }
    std::uint64_t secondAmount() const { return m_secondAmount.load(); }
    std::uint64_t thirdAmount() const { return m_thirdAmount.load(); }
    void setTotal(std::uint64_t value) { setObserved(m_total, "total", value); }
    void setFirstAmount(std::uint64_t value) { setObserved(m_firstAmount, "firstAmount", value); }
    void setSecondAmount(std::uint64_t value) { setObserved(m_secondAmount, "secondAmount", value); }
    void setThirdAmount(std::uint64_t value) { setObserved(m_thirdAmount, "thirdAmount", value); }

    std::optional<Color> firstColor() const { return m_firstColor.load(); }
    std::optional<Color> secondColor() const { return m_secondColor.load(); }
    std::optional<Color> thirdColor() const { return m_thirdColor.load(); }
    void setFirstColor(std::optional<Color> color) { m_firstColor.store(color); }
    void setSecondColor(std::optional<Color> color) { m_secondColor.store(color); }
    void setThirdColor(std::optional<Color> color) { m_thirdColor.store(color); }

    // Where the painter fills the three segments across a bar `width` points
    // wide: each width is amount ÷ total × width in double precision, kept
    // in single precision, and each segment starts where the one before it
    // ends. None when the total is 0 (the bar shows its outline only).
    struct Segment {
        float x = 0;
        float width = 0;
    };
    std::optional<std::array<Segment, 3>> segmentsForWidth(double width) const;

    Value valueForKey(const std::string& key) const override;

  private:
    Atomic<std::uint64_t> m_total;
    Atomic<std::uint64_t> m_firstAmount;
    Atomic<std::uint64_t> m_secondAmount;
    Atomic<std::uint64_t> m_thirdAmount;
    Atomic<std::optional<Color>> m_firstColor;
    Atomic<std::optional<Color>> m_secondColor;
    Atomic<std::optional<Color>> m_thirdColor;
};
