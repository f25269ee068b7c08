/*
 * Lays out the bar's segments from the current amounts, and answers observers' key lookups with
 * the total and the three amounts.
 */
#include "QFTwoBarHorizontalView.h"

std::optional<std::array<QFTwoBarHorizontalView::Segment, 3>>
QFTwoBarHorizontalView::segmentsForWidth(double width) const {
    const std::uint64_t whole = total();
    if (whole == 0)
        return std::nullopt;
    // Example: a total of 200 with amounts 50, 100 and 50 and a width of 300 gives segments at 0
    // (75 wide), 75 (150 wide) and 225 (75 wide).
    auto widthOf = [&](std::uint64_t amount) {
        return static_cast<float>(static_cast<double>(amount) / static_cast<double>(whole) * width);
    };
    std::array<Segment, 3> segments;
    segments[0] = {0.0f, widthOf(firstAmount())};
    float x = 0.0f + segments[0].width;
    segments[1] = {x, widthOf(secondAmount())};
    x += segments[1].width;
    segments[2] = {x, widthOf(thirdAmount())};
    return segments;
}

Value QFTwoBarHorizontalView::valueForKey(const std::string& key) const {
    if (key == "total")
        return total();
    if (key == "firstAmount")
        return firstAmount();
    if (key == "secondAmount")
        return secondAmount();
    if (key == "thirdAmount")
        return thirdAmount();
    return {};
}
