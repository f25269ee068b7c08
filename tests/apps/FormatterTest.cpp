/*
 * Tests the size formatters and the last-opened date formatter. For size, they check which value
 * types get formatted, the decimal units, the exclusive one-gigabyte bold threshold, and that
 * parsing is refused. For dates, they check that the placeholder date reads as never opened, and
 * that styles, locale and time zone are followed.
 */
#include "Localization.h"
#include "engine/QFLastOpenedDateFormatter.h"
#include "engine/QFSizeFormatter.h"
#include "engine/QFSizeFormatterWithBoldForGB.h"
#include "engine/Utils.h"

#include <gtest/gtest.h>

// The threshold is exclusive: exactly 1,000,000,000 bytes stays plain. One byte more gets a single
// bold Font attribute, size 13, spanning the whole text. Text input and an empty Value give an
// empty RichText.
TEST(SizeFormatters, BoldOnlyAboveOneGigabyte) {
    QFSizeFormatterWithBoldForGB bold;
    RichText regular = bold.attributedStringForObjectValue(Value(std::uint64_t(1000000000)));
    EXPECT_EQ(regular.text, "1.00 GB");
    EXPECT_TRUE(regular.attributes.empty());

    RichText heavy = bold.attributedStringForObjectValue(Value(std::int64_t(1000000001)));
    EXPECT_EQ(heavy.text, "1.00 GB");
    ASSERT_EQ(heavy.attributes.size(), 1u);
    EXPECT_EQ(heavy.attributes[0].kind, TextAttribute::Kind::Font);
    EXPECT_EQ(heavy.attributes[0].location, 0u);
    EXPECT_EQ(heavy.attributes[0].length, heavy.length());
    EXPECT_EQ(heavy.attributes[0].name, QFSizeFormatterWithBoldForGB::kBoldFontName);
    EXPECT_EQ(heavy.attributes[0].number, 13);

    EXPECT_EQ(bold.attributedStringForObjectValue(Value(std::string("1000000001"))), RichText());
    EXPECT_EQ(bold.attributedStringForObjectValue(Value()), RichText());
}

// Units are decimal, as 1e9 bytes showing as 1.00 GB above confirms. 1536 bytes shows as 1.5 KB,
// zero and negative values show as 0 KB, text and booleans give no string, and getObjectValue
// never parses.
TEST(SizeFormatters, FormatNumbersOnlyAndNeverParse) {
    QFSizeFormatter plain;
    EXPECT_EQ(plain.stringForObjectValue(Value(std::uint64_t(1536))), "1.5 KB");
    EXPECT_EQ(plain.stringForObjectValue(Value(std::int32_t(0))), "0 KB");
    EXPECT_EQ(plain.stringForObjectValue(Value(10840000000.0)), "10.84 GB");
    EXPECT_EQ(plain.stringForObjectValue(Value(-5.0)), "0 KB");
    EXPECT_FALSE(plain.stringForObjectValue(Value(std::string("1536"))));
    EXPECT_FALSE(plain.stringForObjectValue(Value(true)));
    EXPECT_FALSE(plain.getObjectValue("1.5 KB"));
    EXPECT_FALSE(QFSizeFormatterWithBoldForGB().getObjectValue("1.5 KB"));
}

TEST(LastOpenedDateFormatter, PlaceholderReadsAsNeverOpened) {
    QFLastOpenedDateFormatter formatter;
    Date placeholder = Utils::placeHolderDate();
    EXPECT_EQ(formatter.stringForObjectValue(placeholder), localized("NeverOpened"));
    // This guards against a missing translation, which would let the placeholder check pass by
    // returning the key itself.
    EXPECT_NE(localized("NeverOpened"), "NeverOpened"); // the table has a text for it
    EXPECT_FALSE(formatter.stringForObjectValue(std::nullopt));

    // Same calendar day, another time: an ordinary date.
    Date later = placeholder + std::chrono::hours(9);
    auto text = formatter.stringForObjectValue(later);
    ASSERT_TRUE(text);
    EXPECT_NE(*text, localized("NeverOpened"));
    EXPECT_EQ(*text, formatter.stringFromDate(later));
    EXPECT_NE(text->find("2000"), std::string::npos);
}

TEST(LastOpenedDateFormatter, FollowsStylesLocaleAndTimeZone) {
    // 2021-03-31 12:00:00 UTC
    Date date = std::chrono::system_clock::from_time_t(1617192000);
    QFLastOpenedDateFormatter formatter(QFLastOpenedDateFormatter::Style::Medium);
    EXPECT_EQ(formatter.stringFromDate(date, "en_US", "UTC"), "Mar 31, 2021");
    EXPECT_EQ(formatter.stringFromDate(date, "de_DE", "UTC"), "31.03.2021");
    formatter.setDateStyle(QFLastOpenedDateFormatter::Style::Short);
    formatter.setTimeStyle(QFLastOpenedDateFormatter::Style::Short);
    // Noon UTC is 21:00 in Tokyo (UTC+9), so the short time contains "9:00".
    std::string withTime = formatter.stringFromDate(date, "en_US", "Asia/Tokyo");
    EXPECT_NE(withTime.find("3/31/21"), std::string::npos) << withTime;
    EXPECT_NE(withTime.find("9:00"), std::string::npos) << withTime;
    formatter.setDateStyle(QFLastOpenedDateFormatter::Style::None);
    formatter.setTimeStyle(QFLastOpenedDateFormatter::Style::None);
    // With both styles None, the output is the same medium date with no time, matching the first
    // case.
    EXPECT_EQ(formatter.stringFromDate(date, "en_US", "UTC"), "Mar 31, 2021");
}
