/*
 * Checks the one shared AudioSession by changing its system state from the tests: refused
 * deactivations, volume, route, interruptions and moves to the background. Each test changes the
 * state, then reads it back from the session, its listeners or the silencing of AudioOutput. As
 * the session outlives each test, the fixture resets it before and after.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/base/NotificationCenter.h"

using namespace platform;

namespace {

class AudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override { session().resetSystemState(); }
    void TearDown() override {
        // The listeners capture locals of the test body, which are gone by now. They are removed
        // before the reset so that no change it makes can call into them.
        for (int token : tokens) session().removeListener(token);
        session().resetSystemState();
    }
    static AudioSession& session() { return AudioSession::shared(); }
    std::vector<int> tokens;
};

TEST_F(AudioSessionTest, ABusySystemRefusesOnlyTheDeactivationsItWasToldTo) {
    session().failDeactivations(1);
    // Activating does not use up the refusal; the first deactivation does, and it leaves the
    // session active.
    EXPECT_TRUE(session().setActive(true));
    Error error;
    EXPECT_FALSE(session().setActive(false, &error));
    EXPECT_EQ(error.domain, "NSOSStatusErrorDomain");
    EXPECT_EQ(error.code, 0x21616374);
    EXPECT_TRUE(session().isActive());
    EXPECT_TRUE(session().setActive(false));
    EXPECT_FALSE(session().isActive());
}

TEST_F(AudioSessionTest, ListenersHearOnlyTheirPropertyUntilRemoved) {
    std::vector<std::string> heard;
    tokens.push_back(session().addPropertyListener(AudioSessionProperty::CurrentHardwareOutputVolume,
                                                   [&](AudioSessionProperty) { heard.push_back("volume"); }));
    int route = session().addPropertyListener(AudioSessionProperty::AudioRouteChange,
                                              [&](AudioSessionProperty) { heard.push_back("route"); });
    tokens.push_back(route);
    tokens.push_back(session().addInterruptionListener(
        [&](bool began) { heard.push_back(began ? "interrupted" : "resumed"); }));

    session().setOutputVolume(0.0f);
    session().setAudioRoute(std::string(""));
    session().interrupt(true);
    session().interrupt(false);
    session().removeListener(route);
    // This route change comes after the removal, so it must not be heard, yet the session still
    // takes the new value.
    session().setAudioRoute(std::nullopt);
    EXPECT_EQ(heard, (std::vector<std::string>{"volume", "route", "interrupted", "resumed"}));
    EXPECT_EQ(session().outputVolume(), std::optional<float>(0.0f));
    EXPECT_EQ(session().audioRoute(), std::nullopt);
}

TEST_F(AudioSessionTest, OnlyTheVibrationSoundIsCounted) {
    // The count runs for the whole process, so only the difference is checked.
    size_t before = vibrationCount();
    playSystemSound(1000);
    playSystemSound(kSystemSoundIDVibrate);
    EXPECT_EQ(vibrationCount(), before + 1);
}

TEST_F(AudioSessionTest, InTheBackgroundOnlyAnAmbientSessionIsSilenced) {
    auto& center = NotificationCenter::defaultCenter();
    struct Row {
        AudioSessionCategory category;
        bool silenced;
    } rows[] = {{AudioSessionCategory::Ambient, true},
                {AudioSessionCategory::SoloAmbient, true},
                {AudioSessionCategory::Playback, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(int(row.category));
        session().setCategory(row.category);
        // As the application object posts its moves.
        center.post("UIApplicationDidEnterBackgroundNotification");
        EXPECT_EQ(session().isSilenced(), row.silenced);
        EXPECT_EQ(AudioOutput::isSilenced(), row.silenced);
        // Back to the front before the next row, so each category enters the background anew.
        center.post("UIApplicationWillEnterForegroundNotification");
        EXPECT_FALSE(AudioOutput::isSilenced());
    }
    // A category changed while in the background takes effect at once.
    center.post("UIApplicationDidEnterBackgroundNotification");
    // The loop left the category at Playback, so entering the background silenced nothing. The
    // change of category alone has to do it, with no further notification.
    session().setCategory(AudioSessionCategory::Ambient);
    EXPECT_TRUE(AudioOutput::isSilenced());
    session().resetSystemState();
    EXPECT_FALSE(AudioOutput::isSilenced()) << "a test's reset brings the app to the front";
}

}  // namespace
