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

// The hints of the scripted game. A spoken hint's follow-up starts as soon
// as its voice has ended; the chat keeps its last item until the table
// clears it, so the written game has no IntroductionDetail1.
const std::vector<std::string> kSpokenHints = {
    kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1,
    kVNHHintDidPlayFirstCardInExpedition, kVNHHintMyFirstTurn1, kVNHHintAscending, kVNHHintPoints1,
    kVNHHintPoints3, kVNHHintOverZeroEarly, kVNHHintDrawFromTable, kVNHHintBetsGeneral, kVNHHintIdle,
    kVNHBetPlayed, kVNHHint8inARow, kVNHHintPlayedTen, kVNHHintDontHaveToOpenAll, kVNHHintNoPlayableCard,
    kVNHHintEnd, kVNHHintDiscardingOpponentCantUse, kVNHHintGameEndLost};

std::vector<std::string> withoutDetail1(std::vector<std::string> ids) {
    std::erase(ids, std::string(kVNHHintIntroductionDetail1));
    return ids;
}

class TutorialGameTest : public TutorialTest {};

TEST_F(TutorialGameTest, SpokenGameSpeaksTheHintsInOrder) {
    std::vector<std::string> spoken;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, VNHSoundManagerDidFinishPlayingVoiceOverNotification, sound.get(),
        [&](const platform::Notification& n) { spoken.push_back(n.userInfo[VNHVoiceOverName].stringValue()); });
    attach(tutorialGame(TutorialTypeListen));
    playUntil(0);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(joined(presented), joined(kSpokenHints));
    // Every hint was heard from its own recording, to its end.
    EXPECT_EQ(joined(spoken), joined(kSpokenHints));
    EXPECT_EQ(engine->tutorialViewMode(), VNHTutorialViewModeGameEnded);
}

TEST_F(TutorialGameTest, WrittenGameShowsTheHintsInOrder) {
    attach(tutorialGame(TutorialTypeRead));
    playUntil(0);
    EXPECT_EQ(joined(presented), joined(withoutDetail1(kSpokenHints)));
    // The last bubble says the game's last hint; the chat keeps that item.
    ASSERT_TRUE(engine->tutorialTextChatControl());
    EXPECT_EQ(engine->tutorialTextChatControl()->currentTutorialItem()->identifier(), kVNHHintGameEndLost);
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
    EXPECT_EQ(joined(presented), joined(kSpokenHints));
}
