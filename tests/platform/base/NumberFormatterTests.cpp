/*
 * Checks the text a NumberFormatter makes from integers and reals in English and German. The style
 * sets the defaults, and the locale picks the separators and the form of the percent sign; later
 * settings for digits, grouping and affixes override them. A formatter without its own locale
 * follows the main bundle, which one test changes and then resets.
 */
#include "platform/base/NumberFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/base/Bundle.h"

using platform::NumberFormatter;
using Style = NumberFormatter::Style;

namespace {

// The no-break space that German text has between a number and its percent sign.
const std::string kNbsp = "\u00A0";

TEST(NumberFormatterTest, FormatsIntegersPerStyleAndLocale) {
    struct Case {
        Style style;
        const char* locale;
        int64_t value;
        std::string expected;
    };
    // The smallest int64_t has no positive counterpart in its type, so plain negation would
    // overflow on it. Percent multiplies by 100 first: 12 becomes 1200, and German grouping makes
    // it "1.200".
    const Case cases[] = {
        {Style::Decimal, "en", 0, "0"},
        {Style::Decimal, "en", 999, "999"},
        {Style::Decimal, "en", 1234, "1,234"},
        {Style::Decimal, "de", 1234, "1.234"},
        {Style::Decimal, "de_DE", 1234567, "1.234.567"},
        {Style::Decimal, "en_US_POSIX", 1234567, "1,234,567"},
        {Style::Decimal, "en", -1234, "-1,234"},
        {Style::Decimal, "de", -100000, "-100.000"},
        {Style::Decimal, "en", std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
        {Style::Decimal, "en", std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
        {Style::None, "en", 1234, "1234"},
        {Style::None, "de", -1234, "-1234"},
        {Style::Percent, "en", 1, "100%"},
        {Style::Percent, "de", 12, "1.200" + kNbsp + "%"},
    };
    for (const auto& c : cases) {
        NumberFormatter f(c.style);
        f.setLocale(c.locale);
        EXPECT_EQ(f.stringFromInteger(c.value), c.expected) << c.locale << " " << c.value;
    }
}

TEST(NumberFormatterTest, FormatsRealsWithFractionDigitsAndHalfEvenRounding) {
    struct Case {
        Style style;
        const char* locale;
        int minFraction, maxFraction;  // -1: the style's default
        double value;
        std::string expected;
    };
    // Percent values are scaled before rounding: 0.125 becomes 12.5, a tie that goes to the even
    // 12. With a minimum of one digit, 0.3456 becomes 34.56 and then "34,6", because the minimum
    // also raises the style's maximum of no digits.
    const Case cases[] = {
        {Style::Decimal, "en", -1, -1, 1234.5678, "1,234.568"},  // decimal: up to 3 digits
        {Style::Decimal, "de", -1, -1, 1234.5, "1.234,5"},
        {Style::Decimal, "en", -1, 0, 2.5, "2"},                 // ties to even
        {Style::Decimal, "en", -1, 0, 3.5, "4"},
        {Style::Decimal, "en", -1, 0, -2.5, "-2"},
        {Style::Decimal, "en", -1, 0, -0.4, "0"},                // no "-0"
        {Style::Decimal, "en", 2, 2, 3, "3.00"},
        {Style::Decimal, "en", 1, 3, 0.1, "0.1"},
        {Style::Decimal, "en", -1, -1, 1e21, "1,000,000,000,000,000,000,000"},
        {Style::None, "en", -1, -1, 2.75, "3"},
        {Style::Percent, "en", -1, -1, 0.35, "35%"},
        {Style::Percent, "de", -1, -1, 0.35, "35" + kNbsp + "%"},
        {Style::Percent, "en", -1, -1, 0.125, "12%"},
        {Style::Percent, "en", 1, -1, 0.35, "35.0%"},            // the skill formatter
        {Style::Percent, "de", 1, -1, 0.3456, "34,6" + kNbsp + "%"},
        {Style::Percent, "en", -1, -1, -0.5, "-50%"},
        {Style::Percent, "en", -1, -1, 12.34, "1,234%"},
    };
    for (const auto& c : cases) {
        NumberFormatter f(c.style);
        f.setLocale(c.locale);
        // A negative entry skips the setter, so the style's default stays in force.
        if (c.minFraction >= 0) f.setMinimumFractionDigits(c.minFraction);
        if (c.maxFraction >= 0) f.setMaximumFractionDigits(c.maxFraction);
        EXPECT_EQ(f.stringFromNumber(c.value), c.expected) << c.locale << " " << c.value;
    }
}

TEST(NumberFormatterTest, NonFiniteNumbers) {
    NumberFormatter f(Style::Decimal);
    f.setLocale("en");
    // These values have no digits to group or round, so they get fixed symbols, with the minus
    // sign still in front of infinity.
    EXPECT_EQ(f.stringFromNumber(std::nan("")), "NaN");
    EXPECT_EQ(f.stringFromNumber(INFINITY), "\u221E");
    EXPECT_EQ(f.stringFromNumber(-INFINITY), "-\u221E");
}

TEST(NumberFormatterTest, AffixesReplaceTheStylesOwn) {
    NumberFormatter ordinal(Style::Decimal);
    ordinal.setLocale("en");
    ordinal.setPositiveSuffix("th");
    EXPECT_EQ(ordinal.stringFromInteger(1011), "1,011th");
    EXPECT_EQ(ordinal.stringFromInteger(0), "0th");     // zero counts as positive
    EXPECT_EQ(ordinal.stringFromInteger(-4), "-4");     // negatives keep their own suffix

    NumberFormatter share(Style::Percent);  // "(40%)" as the statistics show shares
    share.setLocale("en");
    share.setPositivePrefix("(");
    // The suffix replaces the style's own percent sign, so it has to bring one along. The value is
    // still scaled, and 0.4 shows as 40.
    share.setPositiveSuffix("%)");
    EXPECT_EQ(share.stringFromNumber(0.4), "(40%)");
    EXPECT_EQ(share.stringFromNumber(0), "(0%)");
    EXPECT_EQ(share.positivePrefix(), "(");

    NumberFormatter negative(Style::Decimal);
    negative.setLocale("en");
    // The prefix takes the place of the minus sign, so the brackets alone mark the number as
    // negative.
    negative.setNegativePrefix("(");
    negative.setNegativeSuffix(")");
    EXPECT_EQ(negative.stringFromInteger(-1234), "(1,234)");
}

TEST(NumberFormatterTest, GroupingAndFractionSettings) {
    NumberFormatter f(Style::Decimal);
    f.setLocale("de");
    EXPECT_TRUE(f.usesGroupingSeparator());
    // Only the grouping goes; the German decimal comma stays, as "1,5000" shows below.
    f.setUsesGroupingSeparator(false);
    EXPECT_EQ(f.stringFromInteger(1234567), "1234567");
    // The decimal style allows three fraction digits by default, so a minimum of four pushes the
    // maximum up to keep the range valid.
    f.setMinimumFractionDigits(4);
    EXPECT_EQ(f.maximumFractionDigits(), 4);  // raised with the minimum
    EXPECT_EQ(f.stringFromNumber(1.5), "1,5000");
    EXPECT_EQ(f.stringFromInteger(7), "7,0000");
    f.setMaximumFractionDigits(1);
    EXPECT_EQ(f.minimumFractionDigits(), 1);  // lowered with the maximum
    // 1.25 is exact in binary and so a true tie, which goes to the even digit 2.
    EXPECT_EQ(f.stringFromNumber(1.25), "1,2");
    f.setMinimumIntegerDigits(3);
    // The minimum of one fraction digit from above still holds, so a whole number gets both
    // leading zeros and ",0".
    EXPECT_EQ(f.stringFromInteger(7), "007,0");
}

TEST(NumberFormatterTest, LocaleFollowsTheBundleUnlessSet) {
    platform::Bundle& bundle = platform::Bundle::main();
    NumberFormatter follows(Style::Decimal);
    NumberFormatter fixed(Style::Decimal);
    fixed.setLocale("en");

    // Both formatters exist already, so the one without a locale must look it up when used, not
    // when built.
    bundle.setPreferredLocalizations({"de"});
    EXPECT_EQ(follows.locale(), "de");
    EXPECT_EQ(follows.stringFromNumber(1234.5), "1.234,5");
    EXPECT_EQ(fixed.stringFromNumber(1234.5), "1,234.5");
    bundle.setPreferredLocalizations({"en"});
    EXPECT_EQ(follows.stringFromNumber(1234.5), "1,234.5");
    // The main bundle is shared by the whole process, so the list is emptied again for the tests
    // that follow.
    bundle.setPreferredLocalizations({});
}

TEST(NumberFormatterTest, RecognisesGermanLocales) {
    for (const char* yes : {"de", "de_DE", "de-AT", "de_CH"}) EXPECT_TRUE(platform::isGermanLocale(yes)) << yes;
    // The language must be exactly "de" in lower case, ending there or at a separator. "dea" is a
    // different code, and "en_DE" has German only as its region.
    for (const char* no : {"", "d", "en", "dea", "en_DE", "DE"}) EXPECT_FALSE(platform::isGermanLocale(no)) << no;
}

}  // namespace
