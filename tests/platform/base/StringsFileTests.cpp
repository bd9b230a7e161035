/*
 * Feeds the strings-table parser well-formed and broken texts and compares the resulting table, or
 * the error's domain, code, line and message. Cases given as UTF-8 bytes sit in two lists, each
 * walked by one loop; UTF-16 input is built by a helper in both byte orders. A further test parses
 * each prefix of a valid table to find reads past the end, and the last goes through real files in
 * a temporary directory.
 */
#include "platform/base/StringsFile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/TestSupport.h"

using platform::Error;
using platform::StringsFile;
using Table = StringsFile::Table;

namespace {

struct GoodCase {
    const char* name;
    std::string text;
    Table expected;
};

TEST(StringsFileTest, ParsesWellFormedTables) {
    const GoodCase cases[] = {
        {"empty", "", {}},
        {"only comments", "/* a */ // b\n  /* c\n d */\n", {}},
        {"one entry", "\"A\" = \"alpha\";", {{"A", "alpha"}}},
        {"spacing and comments between tokens", " \"A\"/*x*/=//y\n\"a\" ; \"B\"=\"b\";", {{"A", "a"}, {"B", "b"}}},
        {"escapes", R"("K" = "q\" b\\ n\n t\t r\r s\' other\z";)", {{"K", "q\" b\\ n\n t\t r\r s' otherz"}}},
        {"unicode escapes", R"("K" = "\U00e4\u20AC\UD83D\UDE00";)", {{"K", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"}}},
        {"octal escape", R"("K" = "\101\60";)", {{"K", "A0"}}},
        {"raw UTF-8", "\"K\u00fc\" = \"Gr\u00fc\u00dfe \xF0\x9F\x83\x8F\";",
         {{"K\u00fc", "Gr\u00fc\u00dfe \xF0\x9F\x83\x8F"}}},
        {"unquoted key and value", "KEY_1 = value.2-x;", {{"KEY_1", "value.2-x"}}},
        {"shortcut form", "\"Cancel\";", {{"Cancel", "Cancel"}}},
        {"later entry wins", "\"A\" = \"1\"; \"A\" = \"2\";", {{"A", "2"}}},
        {"newline inside a string", "\"A\" = \"x\ny\";", {{"A", "x\ny"}}},
        {"empty key and value", "\"\" = \"\";", {{"", ""}}},
        {"byte-order mark", "\xEF\xBB\xBF\"A\" = \"a\";", {{"A", "a"}}},
        {"format texts stay as written", "\"F\" = \"%@ of %d%%\";", {{"F", "%@ of %d%%"}}},
    };
    for (const auto& c : cases) {
        Error error;
        auto table = StringsFile::parse(c.text, &error);
        // Stops the test here on failure, since the next line reads through the optional.
        ASSERT_TRUE(table.has_value()) << c.name << ": " << error.localizedDescription();
        EXPECT_EQ(*table, c.expected) << c.name;
    }
}

struct BadCase {
    const char* name;
    std::string text;
    int line;
    const char* message;
};

TEST(StringsFileTest, RejectsBrokenTablesNamingTheLine) {
    const BadCase cases[] = {
        {"unterminated string", "\"A\" = \"a\";\n\"B\" = \"b\n\n", 2, "unterminated string"},
        {"backslash at the end", "\"A\" = \"a\\", 1, "unterminated string"},
        {"missing semicolon", "\"A\" = \"a\"\n\"B\" = \"b\";", 2, "expected \";\" after the value"},
        {"missing semicolon at end", "\"A\" = \"a\"", 1, "expected \";\" after the value"},
        {"missing equals", "\n\n\"A\" \"a\";", 3, "expected \"=\" or \";\" after the key"},
        {"missing value", "\"A\" = ;", 1, "expected a value"},
        {"value cut off", "\"A\" =", 1, "unexpected end of text, expected a value"},
        {"stray character", "\"A\" = \"a\";\n}", 2, "expected a key"},
        {"unterminated comment", "\"A\" = \"a\";\n/* open\n\n", 2, "unterminated comment"},
        {"short \\U escape", "\"A\" = \"\\U12\";", 1, "\\U needs four hexadecimal digits"},
        {"\\U escape at the end", "\"A\" = \"\\U", 1, "\\U needs four hexadecimal digits"},
        {"lone high surrogate", "\"A\" = \"\\UD83Dx\";", 1, "\\U escape with an unpaired surrogate"},
        {"lone low surrogate", "\"A\" = \"\\UDE00\";", 1, "\\U escape with an unpaired surrogate"},
        {"invalid UTF-8", "\"A\" = \"a\";\n\"B\" = \"\xC3\x28\";", 2, "invalid UTF-8"},
        {"overlong UTF-8", "\"A\" = \"\xC0\xAF\";", 1, "invalid UTF-8"},
        {"UTF-8 surrogate", "\"A\" = \"\xED\xA0\x80\";", 1, "invalid UTF-8"},
        {"truncated UTF-8", "\"A\" = \"\xE2\x82", 1, "invalid UTF-8"},
    };
    for (const auto& c : cases) {
        Error error;
        auto table = StringsFile::parse(c.text, &error);
        EXPECT_FALSE(table.has_value()) << c.name;
        EXPECT_EQ(error.domain, StringsFile::kErrorDomain) << c.name;
        EXPECT_EQ(error.code, StringsFile::kErrorCodeCorrupt) << c.name;
        EXPECT_EQ(error.userInfo["line"].integerValue(), c.line) << c.name;
        EXPECT_EQ(error.localizedDescription(), "line " + std::to_string(c.line) + ": " + c.message) << c.name;
    }
}

TEST(StringsFileTest, CountsCarriageReturnLineEnds) {
    Error error;
    EXPECT_FALSE(StringsFile::parse("\"A\" = \"a\";\r\n\"B\" = \"b\";\r\"C\" \"c\";", &error));
    EXPECT_EQ(error.userInfo["line"].integerValue(), 3);
}

std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        // Each unit is split by value, so the result does not depend on the machine's own byte
        // order: 0x00E4 becomes 00 E4 in big-endian and E4 00 in little-endian form.
        char hi = char(u >> 8), lo = char(u & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

TEST(StringsFileTest, ReadsUtf16WithByteOrderMark) {
    // U+1F0CF does not fit in one unit. It is stored as the pair D83C DCCF, which the parser has
    // to join into one four-byte UTF-8 character rather than convert half by half.
    const std::u16string text = u"/* c */\n\"K\u00e4\" = \"\U0001F0CF!\";\n";
    for (bool bigEndian : {false, true}) {
        auto table = StringsFile::parse(utf16(text, bigEndian));
        ASSERT_TRUE(table) << bigEndian;
        EXPECT_EQ(*table, (Table{{"K\xC3\xA4", "\xF0\x9F\x83\x8F!"}})) << bigEndian;
    }
    Error error;
    // In little-endian order these bytes are the unit D83D with no second half. The string is also
    // unterminated, but the encoding error is the one reported, with the line counted up to the
    // bad unit.
    std::string broken = utf16(u"\"A\" = \"a\";\n\"B\" = \"", false) + "\x3D\xD8";  // lone high surrogate
    EXPECT_FALSE(StringsFile::parse(broken, &error));
    EXPECT_EQ(error.localizedDescription(), "line 2: invalid UTF-16");
    EXPECT_FALSE(StringsFile::parse(utf16(u"\"A\";", false) + "x", &error));  // odd byte count
}

// Any prefix of a valid table is either a valid table or an error, never a
// read past its end (the sanitizer build checks the latter).
TEST(StringsFileTest, EveryPrefixOfATableParsesOrFailsCleanly) {
    const std::string text =
        "/* head */\n\"A\" = \"x\\\"\\U00e4\\n\";// tail\nB = c;\n\"D\";\n\"E\" = \"\\101\xC3\xA4\";\n";
    ASSERT_TRUE(StringsFile::parse(text));
    size_t valid = 0;
    // Runs from the empty text up to and including the whole one.
    for (size_t n = 0; n <= text.size(); ++n) {
        // A copy on the heap of exactly n bytes, so an over-read is a real one.
        std::unique_ptr<char[]> copy(new char[n ? n : 1]);
        std::copy(text.begin(), text.begin() + long(n), copy.get());
        Error error;
        // The view has no terminating NUL behind it, so its length is the only thing that tells
        // the parser where to stop.
        auto table = StringsFile::parse(std::string_view(copy.get(), n), &error);
        if (table) ++valid;
        else EXPECT_GT(error.userInfo["line"].integerValue(), 0) << n;
    }
    // Prefixes that end just after a semicolon are complete tables. This keeps the test from
    // passing with a parser that refuses nearly everything.
    EXPECT_GT(valid, 4u);
}

TEST(StringsFileTest, ReadsFilesAndReportsMissingOnes) {
    testsupport::TempDir dir;
    std::string path = dir.path() + "/T.strings";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << "\"A\" = \"a\";\n";
    auto table = StringsFile::readFile(path);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->at("A"), "a");

    Error error;
    EXPECT_FALSE(StringsFile::readFile(dir.path() + "/missing.strings", &error));
    // A file that cannot be read has its own code, distinct from the one for text that does not
    // parse.
    EXPECT_EQ(error.code, StringsFile::kErrorCodeUnreadable);
}

}  // namespace
