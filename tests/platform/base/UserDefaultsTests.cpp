/*
 * Checks the settings store from its typed readers down to the bytes of its property-list file.
 * Most tests follow one path: a setter changes the value in memory, synchronize() brings the file
 * up to date, and resetForTesting() makes the next read load the file again. Tests that need a
 * particular file write it themselves and then reset, because a store that has already loaded
 * would not look at it. The last test starts this executable a second time in the role registered
 * below and steers it over two pipes, since saving at exit can only be seen from outside the
 * process.
 */
#include "platform/base/UserDefaults.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "support/TestSupport.h"

using platform::Array;
using platform::Bytes;
using platform::Date;
using platform::Dictionary;
using platform::UserDefaults;
using platform::Value;

namespace {

// Each test gets its own app home and fresh defaults.
class UserDefaultsTest : public ::testing::Test {
protected:
    // The store is reached through a static accessor and outlives a single test, so it is reset on
    // both sides: before, to forget what an earlier test loaded, and after, to leave nothing for
    // the next.
    void SetUp() override { defaults().resetForTesting(); }
    void TearDown() override { defaults().resetForTesting(); }
    UserDefaults& defaults() { return UserDefaults::standard(); }
    // As a member it is built before SetUp and destroyed after TearDown, so both resets run while
    // this home is still in place.
    testsupport::TempHome home_;
};

// A process of its own that ends the way the app, the arena or the game
// service end: it reads the settings, says "read", waits for one line and
// ends normally at once. "keep" sets every setting to what it read (of every
// kind, containers too); "change" also sets "volume" to 0.25.
testsupport::ChildRole settingsAtExitRole("settings-at-exit", [] {
    auto& d = UserDefaults::standard();
    // Reading everything here loads the file before the parent replaces it; what this process
    // holds is then older than what is on disk.
    const Dictionary read = d.dictionaryRepresentation();
    std::printf("read\n");
    // Standard output is a pipe here and so is buffered in full. Without the flush the parent
    // would wait for "read" while this process waits for its line, and neither would go on.
    std::fflush(stdout);
    char line[16] = {};
    // End of input without a line gives status 3, which the parent's check for status 0 reports.
    if (!std::fgets(line, sizeof line, stdin)) return 3;
    // Each value is set to an equal one, which must not count as a change.
    for (const auto& [key, value] : read) d.setObject(key, value);
    // fgets keeps the newline, so the comparison includes it. There is no synchronize() here on
    // purpose: the save at exit is what the parent looks for.
    if (std::string(line) == "change\n") d.setDouble("volume", 0.25);
    return 0;
});

TEST_F(UserDefaultsTest, AbsentKeysReadAsNoZeroAndNothing) {
    auto& d = defaults();
    EXPECT_TRUE(d.objectForKey("missing").isNull());
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_EQ(d.floatForKey("missing"), 0.0f);
    EXPECT_EQ(d.doubleForKey("missing"), 0.0);
    // The readers below return optionals, so an absent key gives no value at all, which differs
    // from an empty string, array or dictionary.
    EXPECT_FALSE(d.stringForKey("missing"));
    EXPECT_FALSE(d.arrayForKey("missing"));
    EXPECT_FALSE(d.dictionaryForKey("missing"));
    EXPECT_FALSE(d.dataForKey("missing"));
}

TEST_F(UserDefaultsTest, TypedReadersConvertLikeThePlatform) {
    // One stored value and what each scalar reader must make of it; the array, data and object
    // readers are checked against the stored value itself.
    struct Case {
        Value stored;
        bool asBool;
        int64_t asInteger;
        double asDouble;
        std::optional<std::string> asString;
    };
    // Each reader converts by its own rule. 0.75 is true as a bool but 0 as an integer, because
    // the fraction is cut off; "YES" is true yet counts as 0, while "12" is parsed to 12. Arrays,
    // data and dates give false, zero and no string.
    const Case cases[] = {
        {Value(true), true, 1, 1.0, "1"},
        {Value(0.75), true, 0, 0.75, "0.75"},
        {Value(42), true, 42, 42.0, "42"},
        {Value("YES"), true, 0, 0.0, "YES"},
        {Value("NO"), false, 0, 0.0, "NO"},
        {Value("12"), true, 12, 12.0, "12"},
        {Value(Array{Value(1)}), false, 0, 0.0, std::nullopt},
        {Value(Bytes{1}), false, 0, 0.0, std::nullopt},
        {Value(Date{5}), false, 0, 0.0, std::nullopt},
    };
    auto& d = defaults();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.description());
        // All cases share one key, so each also replaces a value that is often of another kind.
        d.setObject("k", c.stored);
        EXPECT_EQ(d.boolForKey("k"), c.asBool);
        EXPECT_EQ(d.integerForKey("k"), c.asInteger);
        EXPECT_DOUBLE_EQ(d.doubleForKey("k"), c.asDouble);
        EXPECT_EQ(d.stringForKey("k"), c.asString);
        EXPECT_EQ(d.arrayForKey("k").has_value(), c.stored.isArray());
        EXPECT_EQ(d.dataForKey("k").has_value(), c.stored.isData());
        // Checked after the converting readers, to show that they leave the stored value and its
        // kind alone.
        EXPECT_EQ(d.objectForKey("k"), c.stored);
    }
}

TEST_F(UserDefaultsTest, RegisteredValuesApplyUntilSetAndAreNotPersisted) {
    auto& d = defaults();
    d.registerDefaults({{"VNHUserDefaultsMusicVolume", Value(0.75)}, {"ColorblindMode", Value(false)}});
    EXPECT_FLOAT_EQ(d.floatForKey("VNHUserDefaultsMusicVolume"), 0.75f);
    d.setFloat("VNHUserDefaultsMusicVolume", 0.25f);
    EXPECT_FLOAT_EQ(d.floatForKey("VNHUserDefaultsMusicVolume"), 0.25f);
    // Removal uncovers the registered 0.75 again; it does not make the key read as zero.
    d.removeObjectForKey("VNHUserDefaultsMusicVolume");
    EXPECT_FLOAT_EQ(d.floatForKey("VNHUserDefaultsMusicVolume"), 0.75f);
    d.setBool("ColorblindMode", true);
    ASSERT_TRUE(d.synchronize());

    // The file is parsed directly, because a read through the store would mix in the registered
    // values. Only ColorblindMode was still set at the time of the save, so the registered volume
    // must not appear.
    auto stored = platform::parsePropertyList(*platform::readFile(UserDefaults::preferencesFilePath()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, Value(Dictionary{{"ColorblindMode", Value(true)}}));
}

TEST_F(UserDefaultsTest, ValuesSurviveAReloadFromDisk) {
    auto& d = defaults();
    // A dictionary within a dictionary, so that the reload has to rebuild nested containers as
    // well as single values.
    Dictionary progress{{"G:1", Value(Dictionary{{"first_win", Value(100.0)}, {"ten_games", Value(30.0)}})}};
    d.setObject("GameCenterAchievementProgress", Value(progress));
    d.setObject("GameCenterAchievementDescriptions", Value(Array{Value(Dictionary{{"id", Value("a")}})}));
    d.setObject("LastAchievementUpdateDate", Value(Date{1700000000}));
    d.setObject("blob", Value(Bytes{9, 8, 7}));
    d.setInteger("BITCrashManagerStatus", 2);
    d.setDouble("volume", 0.5);
    d.setObject("mostRecentLocalPlayerID", Value("G:1"));
    ASSERT_TRUE(d.synchronize());

    // From here the values can only come from the file; without the reset the reads would be
    // answered from memory and prove nothing about the save.
    d.resetForTesting();
    EXPECT_EQ(d.dictionaryForKey("GameCenterAchievementProgress"), progress);
    EXPECT_EQ(d.arrayForKey("GameCenterAchievementDescriptions")->at(0)["id"], Value("a"));
    EXPECT_EQ(d.objectForKey("LastAchievementUpdateDate"), Value(Date{1700000000}));
    EXPECT_EQ(d.dataForKey("blob"), (Bytes{9, 8, 7}));
    EXPECT_EQ(d.integerForKey("BITCrashManagerStatus"), 2);
    EXPECT_EQ(d.doubleForKey("volume"), 0.5);
    EXPECT_EQ(d.stringForKey("mostRecentLocalPlayerID"), "G:1");

    // A removal persists too.
    d.removeObjectForKey("blob");
    // If the removal stayed in memory only, "blob" would come back from the old file at the next
    // load.
    ASSERT_TRUE(d.synchronize());
    d.resetForTesting();
    EXPECT_FALSE(d.dataForKey("blob"));
    EXPECT_EQ(d.integerForKey("BITCrashManagerStatus"), 2);
}

TEST_F(UserDefaultsTest, EachHomeHasItsOwnDefaults) {
    auto& d = defaults();
    d.setBool("VNHDidAskAboutTutorial", true);
    ASSERT_TRUE(d.synchronize());
    {
        // While this object lives, the settings path leads to a second home; the reset after it
        // makes the store forget the values of the first.
        testsupport::TempHome other;
        d.resetForTesting();
        EXPECT_FALSE(d.boolForKey("VNHDidAskAboutTutorial"));
        // The opposite value is saved here, so if both homes shared a file the last check would
        // read false.
        d.setBool("VNHDidAskAboutTutorial", false);
        ASSERT_TRUE(d.synchronize());
        // Resetting again before the inner home goes away makes the next read load from the outer
        // one.
        d.resetForTesting();
    }
    EXPECT_TRUE(d.boolForKey("VNHDidAskAboutTutorial"));
}

TEST_F(UserDefaultsTest, NullRemovesAndNonPropertyListsAreRefused) {
    auto& d = defaults();
    d.setInteger("n", 3);
    // Setting a null value works as a removal: the 3 stored before is gone.
    d.setObject("n", Value());
    EXPECT_TRUE(d.objectForKey("n").isNull());

    platform::LogCapture capture;
    // A null is refused even inside a container, and the whole array with it: the valid 1 beside
    // it is not stored either.
    d.setObject("bad", Value(Array{Value(1), Value()}));
    EXPECT_TRUE(d.objectForKey("bad").isNull());
    EXPECT_TRUE(capture.contains("non-property list object"));
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsKeptAsANumberedCopyBeforeTheFirstWrite) {
    auto& d = defaults();
    const std::string path = UserDefaults::preferencesFilePath();
    // The name has a fixed "00" before the number, which suits the single digits used here: four
    // cases, plus one more to show that no further copy appears.
    auto copy = [&](int n) {
        return platform::appendPathComponent(platform::preferencesDirectory(),
                                             "expeditions.unreadable-00" + std::to_string(n) + ".plist");
    };
    auto xml = [](const Value& value) {
        const Bytes bytes = platform::writePropertyListXML(value);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string whole = xml(Value(Dictionary{{"volume", Value(0.5)}}));
    // Brackets for 200,000 nested arrays, balanced so that only the depth is at fault and not the
    // syntax.
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    for (int i = 0; i < 200000; ++i) deep += "</array>";
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"garbage", "garbage"},
        {"truncated", whole.substr(0, whole.size() / 2)},
        {"not a dictionary", xml(Value(Array{Value(1), Value(2)}))},
        // The property-list library would recurse through every level.
        {"nested 200,000 deep", "<plist><dict><key>volume</key>" + deep + "</dict></plist>"},
    };
    // Copies from earlier cases stay in the home, so the first case is kept as 001, the second as
    // 002, and so on.
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++number;
        ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(c.content)));
        d.resetForTesting();
        platform::LogCapture capture;
        // This read triggers the load and with it the log message, so the capture has to exist
        // before it.
        EXPECT_FALSE(d.boolForKey("x"));
        EXPECT_TRUE(capture.contains("not a property-list dictionary"));
        EXPECT_FALSE(platform::fileExists(copy(number)));  // reading alone changes nothing
        d.setBool("x", true);
        ASSERT_TRUE(d.synchronize());
        // The copy must hold the unreadable content byte for byte, since the write has replaced
        // the settings file itself.
        EXPECT_EQ(platform::readTextFile(copy(number)), c.content);
        EXPECT_TRUE(capture.contains("kept the unreadable settings as " + copy(number)));
        // By now the settings file is one the store wrote itself, so a second save has nothing to
        // set aside.
        d.setBool("y", true);
        ASSERT_TRUE(d.synchronize());
        EXPECT_FALSE(platform::fileExists(copy(number + 1)));  // one copy per unreadable file
        d.resetForTesting();
        // Loading the file once more shows that the unreadable content was replaced by one that
        // parses.
        EXPECT_TRUE(d.boolForKey("x"));
    }
    // An empty file holds nothing worth keeping.
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view("")));
    d.resetForTesting();
    d.setBool("x", true);
    ASSERT_TRUE(d.synchronize());
    // The counter is still 4 from the loop, so this looks for a copy numbered 005.
    EXPECT_FALSE(platform::fileExists(copy(number + 1)));
}

TEST_F(UserDefaultsTest, ReturnedContainersAreCopies) {
    auto& d = defaults();
    d.setObject("TwitterNameAskingDict", Value(Dictionary{{"G:1", Value(1)}}));
    auto asked = d.dictionaryForKey("TwitterNameAskingDict");
    ASSERT_TRUE(asked);
    (*asked)["G:1"] = Value(2);
    // The local copy now says 2 while the store still says 1; only setting the dictionary again
    // carries the edit over.
    EXPECT_EQ(d.dictionaryForKey("TwitterNameAskingDict")->at("G:1"), Value(1));
    d.setObject("TwitterNameAskingDict", Value(*asked));
    EXPECT_EQ(d.integerForKey("missing"), 0);
    EXPECT_EQ(d.dictionaryForKey("TwitterNameAskingDict")->at("G:1"), Value(2));
}

// Changes are written by one background thread for the whole process; a new
// thread per change would pile up for as long as the app runs.
TEST_F(UserDefaultsTest, ManyChangesShareOneAutosaveThread) {
    // Linux lists one directory per thread of the process under this path; exists() adds 1 for
    // each that is still there.
    auto threadCount = [] {
        size_t n = 0;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.exists();
        return n;
    };
    auto& d = defaults();
    d.setInteger("count", 0);  // the autosave thread runs from here on
    // Counted after the first change so that the autosave thread is part of the baseline; counted
    // earlier, its start would look like a leak.
    const size_t before = threadCount();
    for (int i = 1; i <= 20; ++i) d.setInteger("count", i);
    d.removeObjectForKey("count");
    EXPECT_EQ(threadCount(), before);
}

// Numbers keep their kind through a read and a write: an unsigned 64-bit value
// above the signed range (another program's, or the leaderboards' contexts)
// is written as itself, never as its signed bits.
TEST_F(UserDefaultsTest, NumbersAboveTheSignedRangeSurviveAWrite) {
    auto& d = defaults();
    const std::string path = UserDefaults::preferencesFilePath();
    // The three numbers sit at the edges: 2^64 - 1, 2^63 (the first value a signed 64-bit integer
    // cannot hold) and -1, which has the same 64 bits as the first.
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>largest</key>\n\t<integer>18446744073709551615</integer>\n"
        "\t<key>justAbove</key>\n\t<integer>9223372036854775808</integer>\n"
        "\t<key>minusOne</key>\n\t<integer>-1</integer>\n"
        "</dict>\n</plist>\n";
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(file)));
    d.resetForTesting();
    EXPECT_EQ(d.objectForKey("largest").unsignedIntegerValue(), UINT64_MAX);
    EXPECT_EQ(d.integerForKey("largest"), -1);  // a signed reading sees its bits, as the platform's does
    // Both read as -1 through integerForKey, so only the objects can show that the store still
    // tells them apart.
    EXPECT_NE(d.objectForKey("largest"), d.objectForKey("minusOne"));
    // A new key forces a write, and the values that were only read must come through it unchanged.
    d.setObject("set", Value(uint64_t(UINT64_MAX - 1)));
    ASSERT_TRUE(d.synchronize());

    // The text itself is searched, so a number written as its signed bits shows up directly,
    // whatever the parser would make of it.
    const std::string written = *platform::readTextFile(path);
    for (const char* text : {"<integer>18446744073709551615</integer>", "<integer>9223372036854775808</integer>",
                             "<integer>-1</integer>", "<integer>18446744073709551614</integer>"})
        EXPECT_NE(written.find(text), std::string::npos) << text << " in\n" << written;
    d.resetForTesting();
    EXPECT_EQ(d.objectForKey("justAbove").unsignedIntegerValue(), uint64_t(INT64_MAX) + 1);
    EXPECT_EQ(d.objectForKey("set"), Value(uint64_t(UINT64_MAX - 1)));
    EXPECT_EQ(d.integerForKey("minusOne"), -1);
}

// A volume edited by hand to 0.3 is read as the float 0.3 and, set again as
// the sound settings set it, stays 0.3 in the file (no change, no write); a
// new float is written in its own shortest form.
TEST_F(UserDefaultsTest, FloatsAreKeptInTheirShortestForm) {
    auto& d = defaults();
    const std::string path = UserDefaults::preferencesFilePath();
    const std::string file =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        "\t<key>VNHUserDefaultsMusicVolume</key>\n\t<real>0.3</real>\n"
        "</dict>\n</plist>\n";
    ASSERT_TRUE(platform::writeFileAtomically(path, std::string_view(file)));
    d.resetForTesting();
    const float volume = d.floatForKey("VNHUserDefaultsMusicVolume");
    EXPECT_EQ(volume, 0.3f);
    // 0.3f widened to a double is about 0.3000000119, not 0.3. Comparing or storing it that way
    // would count as a change and alter the file, which the last comparison rules out.
    d.setFloat("VNHUserDefaultsMusicVolume", volume);
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(platform::readTextFile(path), file);

    const struct {
        float value;
        const char* text;
    } cases[] = {{0.45f, "0.45"}, {1.0f, "1"}, {0.1f, "0.1"}, {1e-7f, "1e-07"}, {3.4028235e38f, "3.4028235e+38"}};
    // Each text is the shortest that reads back as the same float: 0.45f is about 0.449999988 as a
    // double, yet "0.45" is enough. The reload then checks that nothing was lost.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        d.setFloat("VNHUserDefaultsEffectsVolume", c.value);
        ASSERT_TRUE(d.synchronize());
        const std::string written = *platform::readTextFile(path);
        EXPECT_NE(written.find(std::string("<real>") + c.text + "</real>"), std::string::npos) << written;
        d.resetForTesting();
        EXPECT_EQ(d.floatForKey("VNHUserDefaultsEffectsVolume"), c.value);
    }
}

// A settings file that is a link (kept with the user's other dotfiles, say)
// is written through: the link stays a link, and what it names is replaced.
TEST_F(UserDefaultsTest, ASettingsFileThatIsALinkIsWrittenThroughIt) {
    namespace fs = std::filesystem;
    auto& d = defaults();
    const std::string path = UserDefaults::preferencesFilePath();
    testsupport::TempDir dotfiles;
    // One way of linking the settings file, together with the file that must end up holding the
    // settings.
    struct Case {
        const char* name;
        std::string linkText;  // what the settings file's link says
        std::string written;   // the file that gets the settings
        std::string middle;    // a second link on the way, when there is one
    };
    const std::string target = dotfiles.path() + "/expeditions.plist";
    // A relative link is resolved from the directory that holds it, so its text is worked out from
    // the preferences directory. In the third case the way is settings file, current.plist,
    // expeditions.plist.
    const std::vector<Case> cases = {
        {"an absolute link", target, target, ""},
        {"a relative link", fs::relative(target, platform::preferencesDirectory()).string(), target, ""},
        {"a link to a link", dotfiles.path() + "/current.plist", target, dotfiles.path() + "/current.plist"},
        {"a link to nothing yet", dotfiles.path() + "/new.plist", dotfiles.path() + "/new.plist", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link takes away the link and not what it names, and removing something absent
        // is no error, so this also works on the first round.
        fs::remove(path);
        fs::remove(target);
        if (!c.middle.empty()) fs::remove(c.middle);
        // Where the target exists beforehand, it holds "kept". Finding that key after the save
        // shows that the settings were read through the link too, and not just written over.
        if (c.written == target) {
            ASSERT_TRUE(platform::writeFileAtomically(target, platform::writePropertyListXML(Value(Dictionary{{"kept", Value(7)}}))));
        }
        if (!c.middle.empty()) fs::create_symlink(target, c.middle);
        fs::create_symlink(c.linkText, path);
        d.resetForTesting();
        // The number differs in each round, so a file left from an earlier case cannot pass for
        // this one's.
        d.setInteger("written", ++n);
        ASSERT_TRUE(d.synchronize());

        // Renaming a new file onto this path would replace the link with a plain file; the link
        // and its text must both survive.
        EXPECT_TRUE(fs::is_symlink(path));
        EXPECT_EQ(fs::read_symlink(path).string(), c.linkText);
        if (!c.middle.empty()) {
            EXPECT_TRUE(fs::is_symlink(c.middle));
        }
        auto stored = platform::parsePropertyList(*platform::readFile(c.written));
        ASSERT_TRUE(stored);
        EXPECT_EQ((*stored)["written"], Value(n));
        if (c.written == target) {
            EXPECT_EQ((*stored)["kept"], Value(7));
        }
        fs::remove(c.written);
    }
    // Unreadable behind the link: kept beside the file it names, the link untouched.
    fs::remove(path);
    ASSERT_TRUE(platform::writeFileAtomically(target, std::string_view("garbage")));
    fs::create_symlink(target, path);
    d.resetForTesting();
    d.setBool("x", true);
    ASSERT_TRUE(d.synchronize());
    EXPECT_TRUE(fs::is_symlink(path));
    // The copy lands in the directory of the linked file, not in the preferences directory where
    // the link is.
    EXPECT_EQ(platform::readTextFile(dotfiles.path() + "/expeditions.unreadable-001.plist"), "garbage");
}

// Another process on the same home (the arena, the game service) saves newer
// settings while this one runs: a process that changed nothing leaves that
// file as it is at exit, byte for byte; one that changed a setting still
// saves it at exit, whole.
TEST_F(UserDefaultsTest, OnlyAProcessThatChangedASettingWritesAtExit) {
    const std::string path = UserDefaults::preferencesFilePath();
    // Holds many kinds of value, among them an unsigned number above the signed range and nested
    // containers, so that "keep" fails if setting an equal value of one of these kinds counts as a
    // change.
    const Value mine(Dictionary{{"volume", Value(0.5)},
                                {"sound", Value(true)},
                                {"launches", Value(int64_t(3))},
                                {"largest", Value(uint64_t(UINT64_MAX))},
                                {"progress", Value(Dictionary{{"first_win", Value(100.0)}, {"shown", Value(false)}})},
                                {"ids", Value(Array{Value("G:1"), Value(int64_t(1))})},
                                {"since", Value(Date{1700000000})},
                                {"blob", Value(Bytes{9, 8, 7})}});
    // Has another volume and a key that the first set lacks, so it is plain afterwards which
    // process wrote the file last.
    const Value another(Dictionary{{"volume", Value(0.75)}, {"arena", Value("newer")}});
    const struct {
        const char* command;
        bool writes;
    } cases[] = {{"keep", false}, {"change", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(platform::writeFileAtomically(path, platform::writePropertyListXML(mine)));
        int in[2], out[2];
        // Close-on-exec keeps the raw pipe ends out of the child; the copies made by dup2 below do
        // not carry the flag. Otherwise the child would hold the writing end of its own input and
        // never see it end.
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<std::string> environment = {"VNH_TEST_CHILD_ROLE=settings-at-exit"};
        for (char** e = environ; *e; ++e) environment.push_back(*e);
        std::vector<char*> envp;
        // The pointers are taken only once the list is complete, because growing the vector may
        // move the strings they point into.
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        // readlink adds no terminating zero; the zeroed buffer and the size less one make sure
        // there is one.
        char self[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
        char* argv[] = {self, nullptr};
        pid_t child = -1;
        const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        ASSERT_EQ(spawned, 0);
        // Reading up to the newline blocks until the child has loaded its settings, which fixes
        // the order: the child reads, this process saves, the child exits.
        std::string said;
        char ch;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') said += ch;
        EXPECT_EQ(said, "read");

        // The other process's save, after this one read the file.
        const platform::Bytes newer = platform::writePropertyListXML(another);
        ASSERT_TRUE(platform::writeFileAtomically(path, newer));
        const std::string line = std::string(c.command) + "\n";
        // This line lets the child go on, so it must come after the newer file is in place.
        ASSERT_EQ(::write(in[1], line.data(), line.size()), ssize_t(line.size()));
        ::close(in[1]);
        int status = 0;
        // Once the child is gone its save at exit is over, and the file read below is final.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(out[0]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

        const auto written = platform::readFile(path);
        ASSERT_TRUE(written);
        if (!c.writes) {
            // Compared as bytes, since even a rewrite with equal content would be a write.
            EXPECT_EQ(*written, newer);
            continue;
        }
        auto saved = platform::parsePropertyList(*written);
        ASSERT_TRUE(saved && saved->isDictionary());
        // The child saves all that it read plus its own change: volume is 0.25, and the "arena"
        // key from the newer file is gone. The two sets are not merged; the last writer's stands.
        Dictionary expected = *mine.asDictionary();
        expected["volume"] = Value(0.25);
        EXPECT_EQ(*saved->asDictionary(), expected);
    }
}

}  // namespace
