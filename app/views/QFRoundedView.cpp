/*
 * Each setter stores its value between willChangeValueForKey and didChangeValueForKey, so
 * observers are told around the change; only the radius is readable through valueForKey.
 */
#include "QFRoundedView.h"

void QFRoundedView::setCornerRounding(float radius) {
    willChangeValueForKey("cornerRounding");
    m_cornerRounding.store(radius);
    didChangeValueForKey("cornerRounding");
}

void QFRoundedView::setDrawColor(std::optional<Color> color) {
    willChangeValueForKey("drawColor");
    m_drawColor.store(color);
    didChangeValueForKey("drawColor");
}

Value QFRoundedView::valueForKey(const std::string& key) const {
    if (key == "cornerRounding")
        return static_cast<double>(cornerRounding());
    return {};
}
