// A whole tutorial game on the tutorial's seed against the base persona, the
// local seat scripted, on the virtual clock: the hints the rules give, in
// order, spoken (null audio output) and written, and progress that survives a
// restart in the middle of the game.
#include <gtest/gtest.h>

#include "tutorial/TutorialTestSupport.h"

using namespace tutorialtest;

namespace {

std::string joined(const std::vector<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) out += id + "\n";
    return out;
}

}  // namespace

class TutorialGameTest : public TutorialTest {};

TEST_F(TutorialGameTest, SpokenGameSpeaksTheHintsInOrder) {
    std::vector<std::string> spoken;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, VNHSoundManagerDidFinishPlayingVoiceOverNotification, sound.get(),
        [&](const platform::Notification& n) { spoken.push_back(n.userInfo[VNHVoiceOverName].stringValue()); });
    attach(tutorialGame(TutorialTypeListen));
    playUntil(0);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(joined(presented), joined(kScriptedGameHints));
    // Every hint was heard from its own recording, to its end.
    EXPECT_EQ(joined(spoken), joined(kScriptedGameHints));
    EXPECT_EQ(engine->tutorialViewMode(), VNHTutorialViewModeGameEnded);
}

TEST_F(TutorialGameTest, WrittenGameShowsTheHintsInOrder) {
    attach(tutorialGame(TutorialTypeRead));
    playUntil(0);
    EXPECT_EQ(joined(presented), joined(kScriptedGameHints));
    // The last bubble said the game's last hint; the chat is idle after it.
    ASSERT_TRUE(engine->tutorialTextChatControl());
    EXPECT_FALSE(engine->tutorialTextChatControl()->currentTutorialItem());
    ASSERT_TRUE(engine->previousTutorialItem());
    EXPECT_EQ(engine->previousTutorialItem()->identifier(), kVNHHintGameEndLost);
}

TEST_F(TutorialGameTest, ProgressSurvivesARestartInTheMiddle) {
    attach(tutorialGame(TutorialTypeListen));
    playUntil(30);
    const auto before = presented;
    ASSERT_GT(before.size(), 5u);
    // The game is stored and read back as its match record, and a new table
    // with a new hint engine takes it up.
    auto record = state->binaryRepresentation();
    ASSERT_TRUE(record);
    engine->setGameFlowController(nullptr);
    auto restored = VNHGameState::initWithBinaryRepresentation(*record);
    ASSERT_TRUE(restored);
    restored->setMyPlayerIndex(state->myPlayerIndex());
    attach(restored);
    EXPECT_TRUE(engine->didShowHintForKey(kVNHHintMyFirstTurn1));
    EXPECT_TRUE(engine->didActivateHintForKey(kVNHHintIntroductionBasic));
    playUntil(0);
    EXPECT_EQ(joined(presented), joined(kScriptedGameHints));
}
