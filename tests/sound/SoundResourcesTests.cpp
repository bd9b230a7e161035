// The generated sounds and tables in the bundle: complete, decodable, and
// agreeing with each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/audio/AudioBuffer.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "SoundTestSupport.h"

using namespace soundtest;
namespace fs = std::filesystem;

namespace {

const platform::Bundle& mainBundle() { return platform::Bundle::main(); }

// A missing, unreadable or unparsable file all come back as a null Value, so callers assert on the
// content before they walk it.
platform::Value propertyList(const std::string& name) {
    auto path = mainBundle().pathForResource(name, "plist");
    if (!path) return platform::Value();
    auto bytes = platform::readFile(*path);
    return bytes ? platform::parsePropertyList(*bytes).value_or(platform::Value()) : platform::Value();
}

// The file of a sound base name, tried with the extensions the manager tries.
std::optional<std::string> soundFile(const std::string& name, const std::string& language = "") {
    // Without a language the search is in the bundle's root; with one, say "de", it is in
    // "de.lproj" alone, with no fallback to the root.
    std::string dir = language.empty() ? mainBundle().bundlePath() : mainBundle().bundlePath() + "/" + language + ".lproj";
    for (const char* ext : {"aifc", "aiff", "aif", "wav", "m4a"})
        if (fs::is_regular_file(dir + "/" + name + "." + ext)) return dir + "/" + name + "." + ext;
    return std::nullopt;
}

TEST(SoundResources, EveryGeneratedSoundDecodesWhole) {
    int count = 0;
    // Recursive, so that the recordings in the language folders are decoded and counted along with
    // the effects and tracks in the root.
    for (const auto& entry : fs::recursive_directory_iterator(mainBundle().bundlePath())) {
        std::string ext = entry.path().extension().string();
        if (ext != ".wav" && ext != ".aif" && ext != ".aiff" && ext != ".aifc" && ext != ".m4a") continue;
        SCOPED_TRACE(entry.path().string());
        ++count;
        platform::Error error;
        auto buffer = platform::decodeAudioFile(entry.path().string(), &error);
        // ASSERT rather than EXPECT, since the lines below dereference the buffer.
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
    // The names above are distinct, so equal sizes together with the lookup of each name below
    // prove that table and list hold the same events. An event added to one must be added to the
    // other.
    EXPECT_EQ(table.size(), std::size(events)) << "nothing mapped that the game never plays";
    for (const char* event : events) {
        SCOPED_TRACE(event);
        const platform::Value& entry = table[event];
        // An entry is either one sound name or an array of alternatives; anything else leaves
        // names empty and fails the assertion.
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
        // Starts with the manual's recording, which the voiceOvers table need not list; without it
        // the search for unplayed files below would report it.
        std::set<std::string> spoken{"rules_voice_over.m4a"};
        for (const auto& [name, parts] : *table.asDictionary()) {
            std::vector<std::string> files;
            if (auto s = parts.asString()) files.push_back(*s);
            if (auto a = parts.asArray())
                for (const auto& v : *a) files.push_back(v.stringValue());
            for (const auto& file : files) {
                // The language is passed on, so a part that exists in only one language fails for
                // the other.
                EXPECT_TRUE(soundFile(file, language)) << name << ": " << file;
                spoken.insert(file + ".m4a");
            }
        }
        // And no recording beside them that nothing plays (a part left from
        // an earlier wording).
        for (const auto& entry : std::filesystem::directory_iterator(mainBundle().bundlePath() + "/" + language + ".lproj"))
            if (entry.path().extension() == ".m4a") {
                EXPECT_TRUE(spoken.count(entry.path().filename().string())) << entry.path().filename() << " is played by nothing";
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
        // Below any valid stamp, so that the first one, which must be 0, passes the strict
        // comparison. After that equal stamps fail as well as falling ones: 0, 4, 4 is rejected at
        // the third.
        double previous = -1;
        for (const auto& entry : *stamps->asArray()) {
            double stamp = entry["timestamp"].doubleValue();
            EXPECT_GT(stamp, previous);
            // Strictly less: a section stamped at the very end of the recording would have nothing
            // to play.
            EXPECT_LT(stamp, buffer->duration()) << "every section starts within the recording";
            EXPECT_TRUE(entry["position"].isNumber());
            previous = stamp;
        }
        EXPECT_EQ(stamps->at(0)["timestamp"].doubleValue(), 0.0);
    }
}

// A sound as one channel, as the mixer scales it.
std::vector<float> monoSamples(const platform::AudioBuffer& buffer) {
    std::vector<float> out(size_t(buffer.frameCount()));
    // Samples are interleaved left and right, two per frame. The pair is averaged and scaled to
    // the range -1 to 1: 16384 on the left and 0 on the right give 0.25.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = (float(buffer.samples[2 * i]) + float(buffer.samples[2 * i + 1])) / 2 / 32768.0f;
    return out;
}

// The floor of 1e-9 makes silence -180 dB instead of minus infinity, so differences between levels
// stay finite.
double decibels(double level) { return 20 * std::log10(std::max(level, 1e-9)); }

// Root mean square of the samples [from, from + count).
double rmsOf(const std::vector<float>& x, size_t from, size_t count) {
    // The sum stops at the end of x but is divided by the full count, so a range that runs past
    // the end is measured as if padded with silence. A count of zero gives 0.
    double sum = 0;
    for (size_t i = from; i < std::min(from + count, x.size()); ++i) sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(std::max<size_t>(count, 1)));
}

// The loudest 50 ms of a sound (the whole of a shorter one).
double loudest50ms(const std::vector<float>& x) {
    // A twentieth of a second of samples. The window moves on by a fifth of itself, 10 ms for a
    // full one, so a short hit is not split between two windows and underrated.
    const size_t window = std::min<size_t>(x.size(), platform::AudioBuffer::kSampleRate / 20);
    double best = 0;
    for (size_t from = 0; from + window <= x.size(); from += window / 5) best = std::max(best, rmsOf(x, from, window));
    return best;
}

// What the player hears at the default volumes (effects 1.0, music 0.75,
// through the volume curve): every effect stands out from the music by at
// least 6.5 dB, a drawn card as well as a laid one (once 17 dB below it; the
// sounds as made stand 7.1 to 7.3 dB above it, in every build, as their random
// draws are seeded), none by more than 12 dB, and no sound of its own reaches
// full scale.
TEST(SoundResources, EffectsStandOutFromTheMusicByAFewDecibels) {
    constexpr double kMargin = 6.5;
    // The music is scaled by the volume curve, while the effects further down are measured as
    // decoded, in line with their volume of 1.0.
    const double musicGain = VNHSoundManager::adjustedVolumeForVolume(0.75f);
    double musicLevel = 0;
    for (const auto& track : VNHSoundManager::backgroundMusicTracks()) {
        auto buffer = platform::decodeAudioFile(mainBundle().pathForResource(track, "m4a").value_or(""));
        ASSERT_TRUE(buffer) << track;
        const auto samples = monoSamples(*buffer);
        // Keeps the loudest track's level, averaged over its whole length, so each effect has to
        // stand out from the loudest music and not just from a typical track.
        musicLevel = std::max(musicLevel, musicGain * rmsOf(samples, 0, samples.size()));
        // Compares magnitudes, as the largest swing may be negative; the outer fabs then drops the
        // sign of the sample found. The peak is taken before the music gain.
        const float peak = std::fabs(*std::max_element(samples.begin(), samples.end(), [](float a, float b) {
            return std::fabs(a) < std::fabs(b);
        }));
        EXPECT_LT(peak, 0.95f) << track;
    }
    const platform::Value events = propertyList("soundsForEvents");
    ASSERT_TRUE(events.isDictionary());
    // A set, since several events may share a sound; each is then measured once.
    std::set<std::string> effects;
    for (const auto& [event, entry] : *events.asDictionary()) {
        if (auto s = entry.asString()) effects.insert(*s);
        if (auto a = entry.asArray())
            for (const auto& v : *a) effects.insert(v.stringValue());
    }
    ASSERT_GE(effects.size(), 25u);
    for (const auto& name : effects) {
        SCOPED_TRACE(name);
        auto path = soundFile(name);
        ASSERT_TRUE(path);
        auto buffer = platform::decodeAudioFile(*path);
        ASSERT_TRUE(buffer);
        const auto samples = monoSamples(*buffer);
        // A difference in decibels is a ratio of levels: an effect at twice the music's level is
        // about 6.0 dB above it and fails, 2.2 times gives about 6.8 dB and passes, and 4 times,
        // just over 12 dB, is too loud.
        const double above = decibels(loudest50ms(samples)) - decibels(musicLevel);
        EXPECT_GE(above, kMargin) << "too close to the music";
        EXPECT_LE(above, 12.0) << "far louder than the music";
    }
}

// Each colour's music is a piece of some length that starts at once and ends
// without a pause: one track after another leaves no silence of 0.3 s.
TEST(SoundResources, EveryTrackIsLongAndPlaysOnWithoutSilence) {
    // A hundred blocks make a second, hence the divisions by 100 at the end.
    constexpr size_t kBlock = platform::AudioBuffer::kSampleRate / 100;  // 10 ms
    // -60 dB as a plain level, 0.001 of full scale, to compare with rmsOf directly.
    const double quiet = std::pow(10.0, -60.0 / 20);
    for (const auto& track : VNHSoundManager::backgroundMusicTracks()) {
        SCOPED_TRACE(track);
        auto buffer = platform::decodeAudioFile(mainBundle().pathForResource(track, "m4a").value_or(""));
        ASSERT_TRUE(buffer);
        EXPECT_GE(buffer->duration(), 30.0);
        const auto samples = monoSamples(*buffer);
        // All counted in blocks. For quiet, quiet, loud, quiet, quiet, quiet, loud, quiet the loop
        // ends with leading 2, longest 3 and trailing 1.
        size_t leading = 0, trailing = 0, longest = 0, run = 0;
        bool sounded = false;
        for (size_t from = 0; from + kBlock <= samples.size(); from += kBlock) {
            const bool silent = rmsOf(samples, from, kBlock) < quiet;
            run = silent ? run + 1 : 0;
            // Must come before the two tests of sounded below, so that the first loud block
            // already ends the leading silence.
            if (!silent) sounded = true;
            if (!sounded) ++leading;
            if (sounded) longest = std::max(longest, run);
            // Overwritten on each pass, so what remains is the run still open at the end, or 0 if
            // the last block was loud.
            trailing = run;
        }
        EXPECT_LT(double(longest) / 100, 0.3) << "a pause within";
        // A track that is silent throughout has longest 0 and passes the check above, but counts
        // fully as both leading and trailing and fails here.
        EXPECT_LT(double(leading + trailing) / 100, 0.3) << "silence where this track meets the next";
    }
}

// The tutorial offer asks aloud the question its dialog shows, in both
// languages: the voice-over is made from the dialog's own text.
TEST(SoundResources, TheTutorialOfferSaysWhatItsDialogShows) {
    platform::Value table = propertyList("voiceOvers");
    // One string, not an array: the offer is a single part, and its name is the key looked up in
    // the record below.
    EXPECT_EQ(table["TutorialDialog"], platform::Value("TutorialDialog_1"));
    for (const char* language : {"en", "de"}) {
        SCOPED_TRACE(language);
        // A bundle object of its own on the same path, so that the preferred language is set here
        // and not on the shared main bundle.
        platform::Bundle bundle(mainBundle().bundlePath());
        bundle.setPreferredLocalizations({language});
        const std::string shown = bundle.localizedString("TUTORIAL_WELCOME_HELLO");
        // Getting the key itself back means the language has no text for it, and there would be
        // nothing to compare.
        ASSERT_NE(shown, "TUTORIAL_WELCOME_HELLO");
        std::ifstream record(mainBundle().bundlePath() + "/" + language + ".lproj/spoken_texts.txt");
        std::string line, spoken;
        // The prefix with its " = " is 19 characters long, so substr(19) is the spoken text alone.
        // If the file or the line is missing, spoken stays empty.
        while (std::getline(record, line))
            if (line.rfind("TutorialDialog_1 = ", 0) == 0) spoken = line.substr(19);
        EXPECT_EQ(spoken, shown);
    }
}

// The whole chain on the generated bundle: events, music and the tutorial offer.
class GeneratedBundleTest : public SoundManagerTest {};

TEST_F(GeneratedBundleTest, TheManagerPlaysTheGameWithTheGeneratedSounds) {
    // The aliasing constructor with an empty owner gives a pointer that owns nothing, so the
    // manager never deletes the main bundle, which is not its own.
    manager = VNHSoundManager::create(
        std::shared_ptr<const platform::Bundle>(std::shared_ptr<void>(), &platform::Bundle::main()));
    ASSERT_TRUE(manager->musicPlayer());
    EXPECT_TRUE(manager->musicPlayer()->isPlaying());

    // Made after the manager and checked before the voice-over, so the lines it is judged by are
    // those of the effects.
    platform::LogCapture log;
    platform::Value events = propertyList("soundsForEvents");
    ASSERT_TRUE(events.isDictionary());
    for (const auto& [event, entry] : *events.asDictionary()) {
        manager->playEffectForEvent(event);
        // Exactly one player shows both that this event started a sound and that the previous one
        // was gone within the two seconds advanced.
        EXPECT_EQ(manager->effectsPlayers().size(), 1u) << event;
        advance(2.0);
    }
    EXPECT_TRUE(manager->effectsPlayers().empty()) << "every effect has ended";
    // The message is evaluated only when the check fails, so front() is called only when there is
    // a line to show.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();

    // In place before the voice-over starts, so that nothing it reports is missed.
    VoiceOverNotes notes;
    EXPECT_TRUE(manager->playVoiceOver("TutorialDialog"));
    advance(30.0);
    // Comparing the whole list also rules out a second finish or another note. With the voice-over
    // over, the music must be back from its lowered volume.
    EXPECT_EQ(notes.seen, std::vector<std::string>{"finished:TutorialDialog"});
    EXPECT_FALSE(manager->isDuckingMusic());
}

}  // namespace
