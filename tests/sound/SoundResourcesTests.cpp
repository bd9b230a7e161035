// The generated sounds and tables in the bundle: complete, decodable, and
// agreeing with each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/audio/AudioBuffer.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;
namespace fs = std::filesystem;

namespace {

const platform::Bundle& mainBundle() { return platform::Bundle::main(); }

platform::Value propertyList(const std::string& name) {
    auto path = mainBundle().pathForResource(name, "plist");
    if (!path) return platform::Value();
    auto bytes = platform::readFile(*path);
    return bytes ? platform::parsePropertyList(*bytes).value_or(platform::Value()) : platform::Value();
}

// The file of a sound base name, tried with the extensions the manager tries.
std::optional<std::string> soundFile(const std::string& name, const std::string& language = "") {
    std::string dir = language.empty() ? mainBundle().bundlePath() : mainBundle().bundlePath() + "/" + language + ".lproj";
    for (const char* ext : {"aifc", "aiff", "aif", "wav", "m4a"})
        if (fs::is_regular_file(dir + "/" + name + "." + ext)) return dir + "/" + name + "." + ext;
    return std::nullopt;
}

TEST(SoundResources, EveryGeneratedSoundDecodesWhole) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(mainBundle().bundlePath())) {
        std::string ext = entry.path().extension().string();
        if (ext != ".wav" && ext != ".aif" && ext != ".aiff" && ext != ".aifc" && ext != ".m4a") continue;
        SCOPED_TRACE(entry.path().string());
        ++count;
        platform::Error error;
        auto buffer = platform::decodeAudioFile(entry.path().string(), &error);
        ASSERT_TRUE(buffer) << error.description();
        EXPECT_TRUE(buffer->complete);
        EXPECT_GT(buffer->duration(), 0.03);
        EXPECT_LT(buffer->duration(), 120.0);
        EXPECT_LT(entry.file_size(), 600u * 1024) << "placeholders stay small";
    }
    // 31 effects, 10 tracks, and per language 2 voice-over parts and the manual.
    EXPECT_GE(count, 31 + 10 + 2 * 3);
}

TEST(SoundResources, EveryEventTheGamePlaysHasAnEffect) {
    const char* events[] = {"Back Button", "Change Segment in Segmented Button", "Delete Game Table Cell", "Deselect Card",
                            "Discard Card", "Draw Card From Draw Pile", "Draw Card From Expedition Stack",
                            "Expedition Achieved 8 Cards Bonus", "Expedition Crossed Zero Line", "Flip Paper",
                            "Generic Button", "Hide Emoticon", "Hide Options", "Lose Game", "Tie Game", "Win Game",
                            "Next Table", "Next Table Available", "Play Card", "Pull Played Card From Slot",
                            "Receive Emoticon", "Select Card", "Send Emoticon", "Show Options",
                            "Start Dragging Card From Hand", "Unable To Play Card", "Volume Change"};
    platform::Value table = propertyList("soundsForEvents");
    ASSERT_TRUE(table.isDictionary());
    EXPECT_EQ(table.size(), std::size(events)) << "nothing mapped that the game never plays";
    for (const char* event : events) {
        SCOPED_TRACE(event);
        const platform::Value& entry = table[event];
        std::vector<std::string> names;
        if (auto s = entry.asString()) names.push_back(*s);
        if (auto a = entry.asArray())
            for (const auto& v : *a) names.push_back(v.stringValue());
        ASSERT_FALSE(names.empty());
        for (const auto& name : names) EXPECT_TRUE(soundFile(name)) << name;
    }
    EXPECT_TRUE(soundFile("zot")) << "the sound of an unmapped event";
}

TEST(SoundResources, VoiceOversAndTheManualExistInEveryLanguage) {
    platform::Value table = propertyList("voiceOvers");
    ASSERT_TRUE(table.contains("TutorialDialog"));
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        for (const auto& [name, parts] : *table.asDictionary()) {
            std::vector<std::string> files;
            if (auto s = parts.asString()) files.push_back(*s);
            if (auto a = parts.asArray())
                for (const auto& v : *a) files.push_back(v.stringValue());
            for (const auto& file : files) EXPECT_TRUE(soundFile(file, language)) << name << ": " << file;
        }

        auto recording = soundFile("rules_voice_over", language);
        ASSERT_TRUE(recording);
        auto buffer = platform::decodeAudioFile(*recording);
        ASSERT_TRUE(buffer);
        std::string stampsPath = mainBundle().bundlePath() + "/" + language + ".lproj/manual_voiceover_timestamps.json";
        auto text = platform::readTextFile(stampsPath);
        ASSERT_TRUE(text);
        auto stamps = platform::parseJson(*text);
        ASSERT_TRUE(stamps && stamps->isArray());
        ASSERT_GE(stamps->size(), 2u);
        double previous = -1;
        for (const auto& entry : *stamps->asArray()) {
            double stamp = entry["timestamp"].doubleValue();
            EXPECT_GT(stamp, previous);
            EXPECT_LT(stamp, buffer->duration()) << "every section starts within the recording";
            EXPECT_TRUE(entry["position"].isNumber());
            previous = stamp;
        }
        EXPECT_EQ(stamps->at(0)["timestamp"].doubleValue(), 0.0);
    }
}

// The whole chain on the generated bundle: events, music and the tutorial offer.
class GeneratedBundleTest : public SoundManagerTest {};

TEST_F(GeneratedBundleTest, TheManagerPlaysTheGameWithTheGeneratedSounds) {
    manager = VNHSoundManager::create(
        std::shared_ptr<const platform::Bundle>(std::shared_ptr<void>(), &platform::Bundle::main()));
    ASSERT_TRUE(manager->musicPlayer());
    EXPECT_TRUE(manager->musicPlayer()->isPlaying());

    platform::LogCapture log;
    platform::Value events = propertyList("soundsForEvents");
    ASSERT_TRUE(events.isDictionary());
    for (const auto& [event, entry] : *events.asDictionary()) {
        manager->playEffectForEvent(event);
        EXPECT_EQ(manager->effectsPlayers().size(), 1u) << event;
        advance(2.0);
    }
    EXPECT_TRUE(manager->effectsPlayers().empty()) << "every effect has ended";
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    VoiceOverNotes notes;
    EXPECT_TRUE(manager->playVoiceOver("TutorialDialog"));
    advance(30.0);
    EXPECT_EQ(notes.seen, std::vector<std::string>{"finished:TutorialDialog"});
    EXPECT_FALSE(manager->isDuckingMusic());
}

}  // namespace
