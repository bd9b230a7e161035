/*
 * Checks how a bundle finds translated strings and resource files, and how it picks a language.
 * The fixture writes a small tree of .lproj folders into a temporary directory and points a fresh
 * bundle at it, so each fixture test starts with no language chosen. Most tests then set the
 * preferred languages and compare lookups with a table of cases, while one switches languages
 * under concurrent readers and another steers the choice through environment variables. The last
 * two tests read the app's own bundle instead and hold its Info.plist values and its English and
 * German tables to fixed expectations.
 */
#include "platform/base/Bundle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/base/Log.h"
#include "support/TestSupport.h"

using platform::Bundle;

namespace {

void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test can read it. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
}

// A bundle with "en" and "de" tables that overlap in part, and resources in
// the localization folders and at the root.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string& root = dir_.path();
        writeFile(root + "/en.lproj/Localizable.strings",
                  "\"BOTH\" = \"both en\";\n\"EN_ONLY\" = \"only en\";\n");
        writeFile(root + "/de.lproj/Localizable.strings", "\"BOTH\" = \"beide de\";\n\"DE_ONLY\" = \"nur de\";\n");
        // French has only BOTH, so with {"fr", "de"} a lookup of DE_ONLY has to move on to the
        // second language.
        writeFile(root + "/fr.lproj/Localizable.strings", "\"BOTH\" = \"les deux\";\n");
        writeFile(root + "/en.lproj/Other.strings", "\"BOTH\" = \"other en\";\n");
        // The quote before oops is never closed, which makes this table unparsable. The English
        // table of the same name is well formed and serves as the fallback.
        writeFile(root + "/de.lproj/Broken.strings", "\"BOTH\" = \"oops\n");
        writeFile(root + "/en.lproj/Broken.strings", "\"BOTH\" = \"broken fallback\";\n");
        writeFile(root + "/de.lproj/Hint.json", "de");
        writeFile(root + "/Hint.json", "root");
        writeFile(root + "/Root.json", "root only");
        writeFile(root + "/en.lproj/Manual.html", "en only");
        // A subdirectory with its own localization folder, to show that the language search also
        // works below the root.
        writeFile(root + "/Sounds/de.lproj/Voice.plist", "de voice");
        writeFile(root + "/Sounds/Voice.plist", "voice");
        writeFile(root + "/README", "no extension");
    }
    // Must stay declared before bundle_, because members are initialised in order and bundle_
    // takes its path. Both exist before SetUp writes the files, so the tests rely on the bundle
    // reading the folder after its construction.
    testsupport::TempDir dir_;
    Bundle bundle_{dir_.path()};
};

// Fallback works key by key, not table by table. With {"de"}, EN_ONLY is absent from the German
// table and comes from the English one as "only en". With {"en"}, DE_ONLY gives back the key,
// since German was not asked for. A language without a folder ("it") ends up at English, and an
// unknown table yields the key.
TEST_F(BundleTest, LocalizedStringFallsBackToEnglishThenToTheKey) {
    struct Case {
        std::vector<std::string> preferred;
        std::string key, table, expected;
    };
    const Case cases[] = {
        {{"de"}, "BOTH", "Localizable", "beide de"},
        {{"de"}, "DE_ONLY", "Localizable", "nur de"},
        {{"de"}, "EN_ONLY", "Localizable", "only en"},
        {{"de"}, "MISSING", "Localizable", "MISSING"},
        {{"en"}, "BOTH", "Localizable", "both en"},
        {{"en"}, "DE_ONLY", "Localizable", "DE_ONLY"},
        {{"fr", "de"}, "BOTH", "Localizable", "les deux"},
        {{"fr", "de"}, "DE_ONLY", "Localizable", "nur de"},
        {{"it"}, "BOTH", "Localizable", "both en"},
        {{"de"}, "BOTH", "Other", "other en"},
        {{"de"}, "BOTH", "NoSuchTable", "BOTH"},
    };
    // One bundle serves all the cases, so whatever it loaded for an earlier language must not show
    // through after a switch.
    for (const auto& c : cases) {
        bundle_.setPreferredLocalizations(c.preferred);
        EXPECT_EQ(bundle_.localizedString(c.key, c.table), c.expected) << c.preferred.front() << " " << c.key;
    }
}

// The second lookup gives the same fallback but adds no log line, so the failed parse has to be
// remembered rather than repeated on each call.
TEST_F(BundleTest, BrokenTableIsLoggedOnceAndSkipped) {
    bundle_.setPreferredLocalizations({"de"});
    platform::LogCapture capture;
    EXPECT_EQ(bundle_.localizedString("BOTH", "Broken"), "broken fallback");
    EXPECT_EQ(bundle_.localizedString("BOTH", "Broken"), "broken fallback");
    ASSERT_EQ(capture.lines().size(), 1u);
    // Only the end of the path is matched, as the temporary directory in front of it varies.
    EXPECT_THAT(capture.lines()[0], ::testing::HasSubstr("de.lproj/Broken.strings: line 1: unterminated string"));
}

// The order is the preferred language's folder, then the plain folder, then English. Asking for
// Hint.json in English yields the root file, never the German one. Voice.plist is found only when
// its subdirectory is named, because subfolders are not searched by themselves. An empty extension
// adds no dot (README), and an empty name finds nothing.
TEST_F(BundleTest, PathForResourcePrefersLocalizedFolders) {
    const std::string& root = dir_.path();
    struct Case {
        std::string preferred, name, extension, subdirectory;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"de", "Hint", "json", "", root + "/de.lproj/Hint.json"},
        {"en", "Hint", "json", "", root + "/Hint.json"},
        {"de", "Root", "json", "", root + "/Root.json"},
        {"de", "Manual", "html", "", root + "/en.lproj/Manual.html"},  // the development language last
        {"de", "Voice", "plist", "Sounds", root + "/Sounds/de.lproj/Voice.plist"},
        {"en", "Voice", "plist", "Sounds", root + "/Sounds/Voice.plist"},
        {"en", "README", "", "", root + "/README"},
        {"en", "Hint", "xml", "", std::nullopt},
        {"en", "Voice", "plist", "", std::nullopt},
        {"en", "", "json", "", std::nullopt},
    };
    for (const auto& c : cases) {
        bundle_.setPreferredLocalizations({c.preferred});
        EXPECT_EQ(bundle_.pathForResource(c.name, c.extension, c.subdirectory), c.expected)
            << c.preferred << " " << c.name << "." << c.extension;
    }
}

TEST_F(BundleTest, LooksUpFromManyThreadsWhileTheLanguageChanges) {
    // Tables load lazily on whichever thread asks first; the switching thread
    // stands in for a test or a settings change racing with background readers.
    // Every few lookups a reader waits for further switches, so that lookups
    // and switches overlap however the threads are scheduled.
    std::atomic<bool> stop{false};
    // Counts completed switches, which lets readers wait for progress instead of sleeping for a
    // guessed time.
    testsupport::Counter switches;
    std::thread switcher([&] {
        for (int i = 0; !stop; ++i) {
            bundle_.setPreferredLocalizations({i % 2 ? "de" : "en"});
            switches.add();
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> wrong{0};
    std::atomic<bool> switcherKeptUp{true};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each reader waits at i = 0, 250, ... 1750, eight times in all. It waits for two
                // more counts because the first may belong to a switch already made but not yet
                // counted; the second proves that one took place wholly after the wait began.
                if (i % 250 == 0 && !switches.waitFor(switches.value() + 2)) switcherKeptUp = false;
                std::string text = bundle_.localizedString("BOTH");
                // Either language is right at this moment, but the bare key would mean that a
                // lookup saw a half-changed state.
                if (text != "both en" && text != "beide de") ++wrong;
                // This text is the same under both settings: directly in English, and through the
                // fallback in German.
                if (bundle_.localizedString("EN_ONLY") != "only en") ++wrong;
            }
        });
    }
    // The readers have to finish before stop is set. Otherwise the switcher could end while a
    // reader still waits for further switches.
    for (auto& reader : readers) reader.join();
    stop = true;
    switcher.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(switcherKeptUp);
}

// The result is sorted, although English was written first. Sounds/de.lproj adds no second "de",
// since only folders at the root count.
TEST_F(BundleTest, ListsItsLocalizations) {
    EXPECT_EQ(bundle_.localizations(), (std::vector<std::string>{"de", "en", "fr"}));
}

// The fixture writes no Info.plist. Callers still get a dictionary they can query, not a null
// value, and the identifier is an empty string.
TEST_F(BundleTest, MissingInfoPlistGivesAnEmptyDictionary) {
    EXPECT_TRUE(bundle_.infoDictionary().isDictionary());
    EXPECT_EQ(bundle_.infoDictionary().size(), 0u);
    EXPECT_EQ(bundle_.bundleIdentifier(), "");
}

// Saves the three language variables on construction and puts them back on destruction, so that a
// test can change them without affecting later tests in the same process. A variable that was
// unset is kept as nullopt and unset again, which differs from setting it to an empty string.
class EnvironmentLanguage {
public:
    EnvironmentLanguage() {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
    }
    ~EnvironmentLanguage() {
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (saved_[i]) setenv(kNames[i], saved_[i]->c_str(), 1);
            else unsetenv(kNames[i]);
        }
    }
    // A null argument removes the variable, so a case never inherits a value from the previous
    // case or from the machine running the tests.
    void set(const char* lcAll, const char* lcMessages, const char* lang) {
        // This order has to match kNames, as the two arrays are walked with one index.
        const char* values[] = {lcAll, lcMessages, lang};
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (values[i]) setenv(kNames[i], values[i], 1);
            else unsetenv(kNames[i]);
        }
    }

private:
    static constexpr const char* kNames[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Holds one entry per name in kNames, in the same order; the destructor relies on that.
    std::vector<std::optional<std::string>> saved_;
};

// LC_ALL wins over LC_MESSAGES, which wins over LANG: "C" in LC_ALL gives English even with LANG
// at de_DE. Region and encoding are ignored, so de_AT.UTF-8 counts as "de". French yields "en"
// although the fixture has an fr.lproj folder.
TEST_F(BundleTest, PreferredLocalizationFollowsTheEnvironmentUntilSet) {
    EnvironmentLanguage environment;
    struct Case {
        const char *lcAll, *lcMessages, *lang, *expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", "de"}, {nullptr, nullptr, "de", "de"},
        {nullptr, nullptr, "en_US.UTF-8", "en"}, {nullptr, nullptr, "fr_FR.UTF-8", "en"},
        {nullptr, nullptr, "C", "en"},           {nullptr, nullptr, nullptr, "en"},
        {"de_AT.UTF-8", nullptr, "en_US", "de"}, {nullptr, "de_CH", "en_US", "de"},
        {"C", nullptr, "de_DE", "en"},
    };
    for (const auto& c : cases) {
        environment.set(c.lcAll, c.lcMessages, c.lang);
        // No language has been set on the bundle yet, and the same bundle answers each case, so it
        // must consult the environment on each call and not keep its first answer.
        EXPECT_EQ(bundle_.preferredLocalizations(), std::vector<std::string>{c.expected}) << (c.lang ? c.lang : "-");
    }
    // With the environment at English, the "de" expected below can only come from the explicit
    // setting.
    environment.set(nullptr, nullptr, "en_US.UTF-8");
    bundle_.setPreferredLocalizations({"de", "en"});
    EXPECT_EQ(bundle_.preferredLocalizations(), (std::vector<std::string>{"de", "en"}));
    EXPECT_EQ(bundle_.firstPreferredLocalization(), "de");
    // An empty list withdraws the explicit choice, so the answer is "en" again.
    bundle_.setPreferredLocalizations({});
    EXPECT_EQ(bundle_.firstPreferredLocalization(), "en");
}

// --- The app's own bundle ---

TEST(MainBundleTest, ReadsTheAppsInfoPlist) {
    // These values are pinned to the app's Info.plist, so a change of version or name there needs
    // the same change here.
    const Bundle& bundle = Bundle::main();
    EXPECT_EQ(bundle.bundleIdentifier(), "de.varnholt.expeditions");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleName").stringValue(), "Expeditions");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleVersion").stringValue(), "1.0");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("CFBundleShortVersionString").stringValue(), "1.0");
    EXPECT_EQ(bundle.objectForInfoDictionaryKey("DWKInternalVersion").stringValue(), "1");
}

// Every key of the app's tables has a text in both languages, and both texts
// take the same format arguments: a missing or mistyped translation would show
// a raw key or garble a number.
TEST(MainBundleTest, EnglishAndGermanTablesAgree) {
    const std::string root = Bundle::main().bundlePath();
    for (const char* table : {"Localizable"}) {
        platform::Error error;
        auto en = platform::StringsFile::readFile(root + "/en.lproj/" + table + ".strings", &error);
        ASSERT_TRUE(en) << error.localizedDescription();
        auto de = platform::StringsFile::readFile(root + "/de.lproj/" + table + ".strings", &error);
        ASSERT_TRUE(de) << error.localizedDescription();
        // Two empty tables would agree on everything below and prove nothing.
        ASSERT_FALSE(en->empty());

        // Matches one printf-style argument: optional position, flags, width, precision and
        // length, then the conversion. The final % in the last set makes "%%" one match, so the d
        // in "%%d" is not taken for an argument.
        const std::regex argument("%(\\d+\\$)?[-+ 0#]*\\d*(\\.\\d+)?(hh|h|ll|l|q|z)?[@dDiuUxXoOfeEgGcCsSp%]");
        auto arguments = [&](const std::string& text) {
            std::vector<std::string> found;
            // Positions are stripped before sorting, so "%1$@ of %2$d" and "%2$d von %1$@" both
            // become {"%@", "%d"} and compare equal.
            for (std::sregex_iterator it(text.begin(), text.end(), argument), end; it != end; ++it)
                found.push_back(std::regex_replace(it->str(), std::regex("\\d+\\$"), ""));
            // A translation may reorder its arguments by position.
            std::sort(found.begin(), found.end());
            return found;
        };
        // Failures here do not end the test, so one run reports all the keys that disagree.
        for (const auto& [key, text] : *en) {
            auto other = de->find(key);
            if (other == de->end()) {
                ADD_FAILURE() << table << ": \"" << key << "\" has no German text";
                continue;
            }
            EXPECT_EQ(arguments(text), arguments(other->second)) << table << ": \"" << key << "\"";
        }
        // The loop above visits only English keys; this one catches keys that exist in German
        // alone.
        for (const auto& entry : *de)
            EXPECT_TRUE(en->count(entry.first)) << table << ": \"" << entry.first << "\" has no English text";
    }
}

}  // namespace
