#pragma once

#include "Atomic.h"
#include "Color.h"
#include "Observable.h"

#include <optional>

// The state of a rounded colour swatch: a fill colour and a corner radius in
// points. The desktop app paints it and repaints when "drawColor" or
// "cornerRounding" is told to change. "cornerRounding" carries its old and
// new radius; "drawColor" carries no values (a colour is not an observable
// value type), so its observers read drawColor() afresh.
class QFRoundedView : public Observable {
  public:
    float cornerRounding() const { return m_cornerRounding.load(); }
    void setCornerRounding(float radius);

    std::optional<Color> drawColor() const { return m_drawColor.load(); }
    void setDrawColor(std::optional<Color> color);

    Value valueForKey(const std::string& key) const override;

  private:
    Atomic<float> m_cornerRounding;
    Atomic<std::optional<Color>> m_drawColor;
};
