/*
 * Checks the two observable bar views by recording every notification for the watched keys and
 * comparing the record with the setters called. The two-bar view must tell each total or amount
 * set, even when the value is unchanged. Its segments must lie end to end as shares of the total.
 * The rounded view must tell both its rounding, with old and new doubles, and its draw colour.
 */
#include "views/QFRoundedView.h"
#include "views/QFTwoBarHorizontalView.h"

#include <gtest/gtest.h>

namespace {
// One recorded notification: the key that changed and the old and new values passed to the
// observer.
struct Told {
    std::string key;
    Value oldValue, newValue;
};
} // namespace

TEST(QFTwoBarHorizontalView, TellsEachAmountChangeButNoColourChange) {
    QFTwoBarHorizontalView bar;
    std::vector<Told> told;
    for (const char* key : {"total", "firstAmount", "secondAmount", "thirdAmount"})
        bar.addObserver(key, [&](Observable&, const std::string& k, const Value& o, const Value& n) {
            told.push_back({k, o, n});
        });
    bar.setFirstColor(Color::calibratedRGB(0.15, 0.74, 0.97));
    bar.setTotal(1000);
    bar.setFirstAmount(600);
    bar.setSecondAmount(300);
    bar.setSecondAmount(300);
    bar.setThirdAmount(0);
    // Five notifications: total, firstAmount, secondAmount twice and thirdAmount. The colour key
    // is not observed, so setFirstColor adds nothing.
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[0].key, "total");
    EXPECT_EQ(valueAsUInt64(told[0].newValue), 1000u);
    EXPECT_EQ(told[2].key, "secondAmount");
    EXPECT_EQ(valueAsUInt64(told[3].oldValue), 300u); // equal values still tell
    EXPECT_EQ(valueAsUInt64(told[3].newValue), 300u);
    EXPECT_EQ(bar.firstColor(), Color::calibratedRGB(0.15, 0.74, 0.97));
    // thirdColor was never set, so it reads as empty.
    EXPECT_FALSE(bar.thirdColor());
}

TEST(QFTwoBarHorizontalView, LaysSegmentsEndToEndAsShareOfTheTotal) {
    QFTwoBarHorizontalView bar;
    // With a total of 0 there is nothing to divide by, so no segments are returned even once an
    // amount is set.
    EXPECT_FALSE(bar.segmentsForWidth(200)); // total 0: outline only
    bar.setFirstAmount(5);
    EXPECT_FALSE(bar.segmentsForWidth(200));

    bar.setTotal(1000);
    bar.setFirstAmount(600);
    bar.setSecondAmount(400);
    auto s = bar.segmentsForWidth(200);
    ASSERT_TRUE(s);
    EXPECT_FLOAT_EQ((*s)[0].x, 0);
    // 600 of 1000 across 200 is 120 wide. The second segment starts at 120 and 400 of 1000 gives
    // it 80, so the third starts at 200 with width 0.
    EXPECT_FLOAT_EQ((*s)[0].width, 120);
    EXPECT_FLOAT_EQ((*s)[1].x, 120);
    EXPECT_FLOAT_EQ((*s)[1].width, 80);
    EXPECT_FLOAT_EQ((*s)[2].x + (*s)[2].width, 200); // no gap, no overflow

    // More than the total runs past the right edge (the painter clips it).
    bar.setThirdAmount(500);
    s = bar.segmentsForWidth(200);
    // 500 of 1000 is 100 wide, starting at 200 and ending at 300.
    EXPECT_FLOAT_EQ((*s)[2].x + (*s)[2].width, 300);

    // Byte counts of real disks keep their proportion.
    bar.setTotal(4'000'000'000'000ull);
    bar.setFirstAmount(1'000'000'000'000ull);
    bar.setSecondAmount(3'000'000'000'000ull);
    bar.setThirdAmount(0);
    s = bar.segmentsForWidth(400);
    // 1e12 of 4e12 across 400 is 100, and 3e12 is 300; the figures are far beyond 32 bits yet keep
    // their ratio.
    EXPECT_FLOAT_EQ((*s)[0].width, 100);
    EXPECT_FLOAT_EQ((*s)[1].width, 300);
}

TEST(QFRoundedView, TellsRoundingWithValuesAndColourWithout) {
    QFRoundedView swatch;
    std::vector<Told> told;
    for (const char* key : {"cornerRounding", "drawColor"})
        swatch.addObserver(key, [&](Observable&, const std::string& k, const Value& o, const Value& n) {
            told.push_back({k, o, n});
        });
    swatch.setCornerRounding(6.0f);
    swatch.setDrawColor(Color::calibratedRGB(1.0, 0.29, 0.49));
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].key, "cornerRounding");
    // The rounding starts at 0 and is reported as a double, so std::get<double> is the right
    // accessor here.
    EXPECT_EQ(std::get<double>(told[0].oldValue), 0.0);
    EXPECT_EQ(std::get<double>(told[0].newValue), 6.0);
    EXPECT_EQ(told[1].key, "drawColor");
    EXPECT_EQ(swatch.drawColor(), Color::calibratedRGB(1.0, 0.29, 0.49));
    EXPECT_FLOAT_EQ(swatch.cornerRounding(), 6.0f);
}
