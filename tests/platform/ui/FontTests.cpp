#include "platform/ui/Font.h"

#include <cmath>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/Text.h"

using namespace platform::ui;

TEST(FontTests, NamesMapToDebianFaces) {
    struct Case {
        const char* name;
        const char* family;
        bool condensed;
        FontWeight weight;
        bool italic;
    };
    const Case cases[] = {
        {"GloucesterMT-ExtraCondensed", "DejaVu Serif", true, FontWeight::Bold, false},
        {"Helvetica", "Liberation Sans", false, FontWeight::Regular, false},
        {"Helvetica-Bold", "Liberation Sans", false, FontWeight::Bold, false},
        {"HelveticaNeue-Light", "Liberation Sans", false, FontWeight::Light, false},
        {"HelveticaNeue-Medium", "Liberation Sans", false, FontWeight::Medium, false},
        {"Arial-BoldItalicMT", "Liberation Sans", false, FontWeight::Bold, true},
        {"TimesNewRomanPS-ItalicMT", "Liberation Serif", false, FontWeight::Regular, true},
        {"Georgia", "DejaVu Serif", false, FontWeight::Regular, false},
        {"Courier-Bold", "Liberation Mono", false, FontWeight::Bold, false},
        {"SomethingUnknown", "Liberation Sans", false, FontWeight::Regular, false},
    };
    for (const Case& c : cases) {
        const FontRef font = Font::withName(c.name, 12);
        ASSERT_TRUE(font);
        EXPECT_EQ(font->fontName(), c.name);
        EXPECT_EQ(font->pointSize(), 12);
        EXPECT_EQ(font->family(), c.family) << c.name;
        EXPECT_EQ(font->condensed(), c.condensed) << c.name;
        EXPECT_EQ(font->weight(), c.weight) << c.name;
        EXPECT_EQ(font->italic(), c.italic) << c.name;
    }
}

TEST(FontTests, SystemFontsAndResizing) {
    EXPECT_EQ(Font::systemFont(14)->weight(), FontWeight::Regular);
    EXPECT_EQ(Font::boldSystemFont(14)->weight(), FontWeight::Bold);
    EXPECT_TRUE(Font::italicSystemFont(14)->italic());
    const FontRef game = Font::withName(kGameFontName, 30);
    const FontRef smaller = game->withSize(17);
    EXPECT_EQ(smaller->fontName(), kGameFontName);
    EXPECT_EQ(smaller->pointSize(), 17);
    EXPECT_EQ(smaller->family(), game->family());
    EXPECT_TRUE(*Font::withName("Helvetica", 12) == *Font::withName("Helvetica", 12));
    EXPECT_FALSE(*Font::withName("Helvetica", 12) == *Font::withName("Helvetica", 13));
    EXPECT_NE(game->pangoDescription().find("DejaVu Serif"), std::string::npos);
}

TEST(FontTests, MetricsScaleWithTheSize) {
    const FontRef small = Font::systemFont(10);
    const FontRef large = Font::systemFont(20);
    EXPECT_GT(small->ascender(), 0);
    EXPECT_LT(small->descender(), 0);
    EXPECT_GE(small->lineHeight(), small->ascender() - small->descender() - 1e-9);
    EXPECT_NEAR(large->lineHeight(), 2 * small->lineHeight(), 1e-6);
    EXPECT_NEAR(large->ascender(), 2 * small->ascender(), 1e-6);
    // A line is somewhat taller than the point size, never wildly so.
    EXPECT_GT(small->lineHeight(), 10);
    EXPECT_LT(small->lineHeight(), 15);
}

TEST(TextTests, MeasuringOneLine) {
    TextStyle style;
    style.font = Font::systemFont(17);
    EXPECT_EQ(measureText("", style, 0), (Size{0, 0}));
    const Size one = measureText("Expedition", style, 0);
    const Size two = measureText("Expedition Expedition", style, 0);
    EXPECT_GT(one.width, 40);
    EXPECT_GT(two.width, 2 * one.width);
    EXPECT_NEAR(one.height, two.height, 1e-9);
    EXPECT_NEAR(one.height, style.font->lineHeight(), 1.5);
    // A narrower width clips one line; it never wraps.
    const Size clipped = measureText("Expedition Expedition", style, 60);
    EXPECT_EQ(clipped.width, 60);
    EXPECT_NEAR(clipped.height, one.height, 1e-9);
    // The game font is the condensed cut of its serif.
    TextStyle game = style, serif = style;
    game.font = Font::withName(kGameFontName, 17);
    serif.font = Font::withName("Georgia-Bold", 17);
    EXPECT_LT(measureText("Expedition", game, 0).width, 0.95 * measureText("Expedition", serif, 0).width);
}

TEST(TextTests, MeasuringWrappedLinesHonoursTheLineCount) {
    TextStyle style;
    style.font = Font::systemFont(15);
    style.lineBreakMode = LineBreakMode::WordWrap;
    const std::string text = "one two three four five six seven eight nine ten eleven twelve";
    style.numberOfLines = 0;
    const Size all = measureText(text, style, 80);
    EXPECT_LE(all.width, 80);
    const double line = measureText("one", style, 80).height;
    EXPECT_GT(all.height, 3 * line);
    style.numberOfLines = 2;
    EXPECT_NEAR(measureText(text, style, 80).height, 2 * line, 1.0);
    style.lineBreakMode = LineBreakMode::TruncateTail;
    EXPECT_NEAR(measureText(text, style, 80).height, 2 * line, 1.0);
}

// A path or a mail address wrapped at the end of a line breaks after one of
// its inner slashes, never at a hyphen (read as hyphenation) nor after its
// leading slash. Each case is laid out at a width a little wider than its
// first line as the layout cuts it unaided; the widest line then tells the
// lines apart from the ones expected.
TEST(TextTests, PathsAndAddressesBreakOnlyAfterTheirInnerSlashes) {
    TextStyle style;
    style.font = Font::systemFont(13);
    style.lineBreakMode = LineBreakMode::WordWrap;
    style.numberOfLines = 0;
    const auto width = [&](const std::string& text) { return measureText(text, TextStyle{style.font}, 0).width; };
    const struct {
        const char* name;
        std::string text, unaidedFirstLine;
        std::vector<std::string> lines;
    } cases[] = {
        {"a path after a word", "saved in /home/player", "saved in /", {"saved in", "/home/", "player"}},
        {"a path in brackets", "kept apart (/home/player)", "kept apart (/", {"kept apart", "(/home/", "player)"}},
        {"an address with a hyphen", "Something went wrong. Please write to ai-bugs@wrenfolk.example",
         "Something went wrong. Please write to ai-", {"Something went wrong. Please write to", "ai-bugs@wrenfolk.example"}},
        {"a path's hyphens", "the folder /tmp/vnh-test/Documents", "the folder /tmp/vnh-",
         {"the folder /tmp/", "vnh-test/", "Documents"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double room = width(c.unaidedFirstLine) + 1;
        // Unaided, the layout breaks where the reader stumbles.
        EXPECT_NEAR(measureText(c.text, style, room).width, width(c.unaidedFirstLine), 0.5);
        double widest = 0;
        for (const auto& line : c.lines) {
            ASSERT_LE(width(line), room) << line;
            widest = std::max(widest, width(line));
        }
        EXPECT_NEAR(measureText(textWithPathsKeptWhole(c.text), style, room).width, widest, 0.5);
    }
    // Other texts stay as they are, byte for byte.
    for (const std::string text : {"L\u00e4uft \u2026", "in \u201cVarnholtData.sqlite\u201d", "well-known, 20\u00a0%\nnext"})
        EXPECT_EQ(textWithPathsKeptWhole(text), text);
}

TEST(TextTests, FittingFontSizeShrinksUntilTheTextFits) {
    TextStyle style;
    style.font = Font::withName(kGameFontName, 30);
    const std::string text = "A rather long title";
    const double natural = measureText(text, style, 0).width;
    // Wide enough: the size stays.
    EXPECT_EQ(fittingFontSize(text, style, Size{natural + 1, 40}, 10), 30);
    // Half the width: about half the size, and the result fits.
    const double fitted = fittingFontSize(text, style, Size{natural / 2, 40}, 10);
    EXPECT_LT(fitted, 16);
    EXPECT_GT(fitted, 12);
    TextStyle check = style;
    check.font = style.font->withSize(fitted);
    EXPECT_LE(measureText(text, check, 0).width, natural / 2 + 1e-6);
    // Never below the minimum.
    EXPECT_EQ(fittingFontSize(text, style, Size{5, 40}, 16), 16);
    // Several lines: the height counts too.
    style.numberOfLines = 2;
    style.lineBreakMode = LineBreakMode::WordWrap;
    const double twoLines = fittingFontSize(text, style, Size{natural / 2 + 10, 80}, 10);
    EXPECT_GT(twoLines, fitted);
}

// The fitted size is found with few measurements, yet it must be the very step
// a walk down every half point from the font's size finds: what a label shows
// may not depend on how the size was searched for.
TEST(TextTests, FittingFontSizeIsTheFirstHalfPointStepThatFits) {
    const auto walked = [](const std::string& text, const TextStyle& style, Size size, double minimum) {
        const double start = style.font->pointSize();
        if (minimum >= start || textFitsAtSize(text, style, size, start)) return start;
        for (double s = std::floor(start * 2.0) / 2.0; s > minimum; s -= 0.5)
            if (s < start && textFitsAtSize(text, style, size, s)) return s;
        return minimum;
    };
    const struct {
        const char* text;
        double fontSize, minimum;
        int lines;
        double widthShare, height;  // the room: a share of the natural width at the font's size
    } cases[] = {
        {"44", 39, 19.5, 1, 0.7, 44},           {"10", 30, 15, 1, 0.82, 34},
        {"von Hallendrup", 16, 11.2, 1, 0.8, 20}, {"von Hallendrup", 12, 10, 1, 0.5, 12},
        {"Dr. Halvik", 16, 10, 1, 1.01, 16},    {"A rather long title", 30.3, 10, 1, 0.45, 40},
        {"A rather long title", 30, 10, 1, 0.01, 40},
        {"A rather long title of the game, told in words", 24, 8, 2, 0.4, 60},
        {"A rather long title of the game, told in words", 24, 8, 0, 0.3, 90},
        {"A rather long title of the game, told in words", 24, 8, 3, 0.05, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.fontSize));
        TextStyle style;
        style.font = Font::withName(kGameFontName, c.fontSize);
        style.numberOfLines = c.lines;
        if (c.lines != 1) style.lineBreakMode = LineBreakMode::WordWrap;
        TextStyle oneLine = style;
        oneLine.numberOfLines = 1;
        const Size room{measureText(c.text, oneLine, 0).width * c.widthShare, c.height};
        EXPECT_EQ(fittingFontSize(c.text, style, room, c.minimum), walked(c.text, style, room, c.minimum));
    }
}
