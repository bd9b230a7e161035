// The teaching rules on hand-made game situations, one table per event, and
// the decisions taken where the rules leave room: what the over-zero rule's
// "otherwise" pairs with, and the ten rule's walk over the opponent's cards.
// A condition is shown both ways: a situation where its hint comes and one
// just beside it where it does not.
#include <gtest/gtest.h>

#include "players/VNHGameManager.h"
#include "tutorial/TutorialTestSupport.h"

using namespace tutorialtest;

namespace {

const VNHCard* card(const char* id) {
    const VNHCard* c = VNHCard::cardForIdentifier(id);
    EXPECT_TRUE(c) << id;
    return c;
}

struct Situation {
    std::vector<const char*> hand, mine, theirs, discards;
    size_t drawPile = 40;
};

// The tutorial game with the local seat's hand, both seats' expeditions, the
// discard piles and the draw pile replaced by the situation's.
std::shared_ptr<VNHGameState> situationGame(const Situation& s, uint8_t type = TutorialTypeRead) {
    auto game = VNHGameManager::tutorialGameStateForSeed(VNHGameManagerTutorialSeed, type);
    auto me = game->myGamePlayer();
    auto them = game->opponentGamePlayer();
    for (auto hand = me->handCards(); const VNHCard* c : hand) me->discardHandCard(c);
    for (const char* id : s.hand) me->receiveHandCard(card(id));
    for (const char* id : s.mine) me->expeditionStackForExpeditionType(card(id)->expeditionType()).addCard(card(id));
    for (const char* id : s.theirs) them->expeditionStackForExpeditionType(card(id)->expeditionType()).addCard(card(id));
    for (int c = 0; c < VNHExpeditionTypeCount; ++c) {
        me->expeditionStackForExpeditionType(uint8_t(c)).recalculateExpeditionValue();
        them->expeditionStackForExpeditionType(uint8_t(c)).recalculateExpeditionValue();
    }
    for (const char* id : s.discards) game->expeditionDrawPiles()[card(id)->expeditionType()].push_back(card(id));
    game->drawPile().resize(s.drawPile);
    return game;
}

}  // namespace

class TutorialRulesTest : public TutorialTest {
protected:
    // Posts the event and answers the hints it activated (in the order of
    // the given identifiers), with those marked shown beforehand.
    std::vector<std::string> activatedBy(const Situation& s, const char* event, const char* played,
                                         const std::vector<const char*>& shownBefore = {}, const char* drawn = nullptr) {
        attach(situationGame(s));
        // Nothing of the game start is wanted here: the basic introduction is done.
        for (const char* id : shownBefore) engine->showHintForIdentifier(id), markShown(id);
        std::vector<std::string> before;
        for (const auto& id : VNHTutorialItem::allIdentifiers())
            if (engine->didActivateHintForKey(id)) before.push_back(id);
        flow->postGameEvent(event, played ? card(played) : nullptr, drawn ? card(drawn) : nullptr);
        std::vector<std::string> out;
        for (const auto& id : VNHTutorialItem::allIdentifiers())
            if (engine->didActivateHintForKey(id) && std::find(before.begin(), before.end(), id) == before.end())
                out.push_back(id);
        return out;
    }
    void markShown(const char* id) {
        // The chat tells the engine an item is done when its texts have run out.
        auto item = VNHTutorialItem::create(id);
        engine->tutorialTextChatControlWillFinishShowingTutorialItem(*engine->tutorialTextChatControl(), item, nullptr);
    }
    using V = std::vector<std::string>;
};

TEST_F(TutorialRulesTest, PlayingACard) {
    struct Case {
        const char* name;
        Situation situation;
        const char* played;
        std::vector<const char*> shown;
        V expected;
        const char* timed = nullptr;
    };
    const Case cases[] = {
        {"first 4 with the 2 in hand, 43 left", {{"y4", "y2", "b9"}, {}, {}, {}, 43}, "y4", {},
         {kVNHHintLowerCard1}, kVNHHintLowerCard2},
        {"lower card, 11 left: LowerCard1", {{"y4", "y2"}, {}, {}, {}, 11}, "y4", {},
         {kVNHHintLowerCard1}, kVNHHintLowerCard2},
        {"lower card, 10 left: only the flag", {{"y4", "y2"}, {}, {}, {}, 10}, "y4", {},
         {kVNHHintDidPlayFirstCardInExpedition}},
        {"second bet", {{"yJ"}, {"yI"}, {}, {}, 40}, "yJ", {}, {kVNHHintMultipleBets}},
        // A first bet opens an expedition like any first card.
        {"first bet", {{"yI"}, {}, {}, {}, 40}, "yI", {}, {kVNHHintDidPlayFirstCardInExpedition}},
        {"bet, first card hint shown", {{"yI"}, {}, {}, {}, 40}, "yI", {kVNHHintDidPlayFirstCardInExpedition},
         {kVNHBetPlayed}},
        {"bet after BetPlayed: Ok is marked shown", {{"yI"}, {}, {}, {}, 40}, "yI",
         {kVNHHintDidPlayFirstCardInExpedition, kVNHBetPlayed}, {kVNHHintOk}},
        // Opening a third strong colour high: TooHigh when any hand card of
        // lower value could be laid instead (a bet is worth 0), else the
        // advice to discard.
        {"too high with a lower number in hand", {{"r7", "g3"}, {"b7", "w8"}, {}, {}, 35}, "r7", {}, {kVNHHintTooHigh}},
        {"too high with a bet that could open green", {{"r7", "gI"}, {"b7", "w8"}, {}, {}, 35}, "r7", {},
         {kVNHHintTooHigh}},
        {"too high, the lower cards fit nowhere", {{"r7", "bI", "w3"}, {"b7", "w8"}, {}, {}, 35}, "r7", {},
         {kVNHHintDiscardingGeneral}},
        // Over zero, expedition already above 20: "otherwise" pairs with the
        // opened-count-or-late test, so early in the game Early is tried.
        {"over zero, 30 left, already above", {{"y9"}, {"y6", "y7", "y8"}, {}, {}, 30}, "y9", {kVNHHintAscending},
         {kVNHHintOverZeroEarly}},
        {"over zero, 23 left", {{"y9"}, {"y6", "y7", "y8"}, {}, {}, 23}, "y9", {kVNHHintAscending},
         {kVNHHintOverZeroLate}},
        {"over zero, 30 left, Late shown", {{"y9"}, {"y6", "y7", "y8"}, {}, {}, 30}, "y9",
         {kVNHHintAscending, kVNHHintOverZeroLate}, {kVNHHintPoints1}},
        {"a discard top fits", {{"b3"}, {"b2"}, {}, {"y5"}, 38}, "b3", {kVNHHintAscending}, {kVNHHintDrawFromTable}},
        {"ten with room below", {{"gA"}, {"g4"}, {"g6"}, {}, 38}, "gA", {kVNHHintAscending}, {kVNHHintPlayedTen}},
        {"ten without room below", {{"gA"}, {"g9"}, {}, {}, 38}, "gA", {kVNHHintAscending}, {kVNHHintPoints1}},
        // Once the bonus is known: three laid, a 5 on them, and 6 to 10 still
        // to come make nine. Before the bonus was told the idle hint comes.
        {"eight cards still possible, bonus told", {{"y5"}, {"y2", "y3", "y4"}, {}, {}, 30}, "y5",
         {kVNHHintAscending, kVNHHintPoints1, kVNHHintPoints3, kVNHHint8inARow}, {kVNHHint8inARowCurrentlyPossible}},
        {"eight cards still possible, bonus not told", {{"y5"}, {"y2", "y3", "y4"}, {}, {}, 30}, "y5",
         {kVNHHintPoints1, kVNHHintPoints3, kVNHHintAscending}, {kVNHHintIdle}},
        {"eight cards no longer possible", {{"y9"}, {"y2", "y3", "y4"}, {}, {}, 30}, "y9",
         {kVNHHintAscending, kVNHHintPoints1, kVNHHintPoints3, kVNHHint8inARow}, {kVNHHintIdle}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(activatedBy(c.situation, VNHEventPlayerMustDrawAfterPlay, c.played, c.shown), c.expected);
        if (c.timed) {
            ASSERT_TRUE(engine->timedTutorialItem());
            EXPECT_EQ(engine->timedTutorialItem()->identifier(), c.timed);
        }
        engine->setGameFlowController(nullptr);
    }
}

TEST_F(TutorialRulesTest, TheTenRuleWalk) {
    struct Case {
        int top;
        std::vector<const char*> theirs;
        bool holds;
    };
    const Case cases[] = {
        {0, {}, true},                 // nothing above the top, top at most 8
        {8, {}, true},
        {9, {}, false},
        {5, {"g6", "g7"}, false},      // the opponent holds the run right above the top
        {5, {"g7"}, true},             // a gap right above the top
        {5, {"gI", "g3", "g6", "g8"}, true},  // bets and lower cards are passed by; 8 leaves a gap after 6
        {5, {"g6", "g7", "g8", "g9"}, false},
    };
    for (const auto& c : cases) {
        std::vector<const VNHCard*> cards;
        for (const char* id : c.theirs) cards.push_back(card(id));
        EXPECT_EQ(VNHTutorialTenSkipsCards(c.top, cards), c.holds) << c.top << " " << c.theirs.size();
    }
}

TEST_F(TutorialRulesTest, DiscardingEndingTurnsAndEndingTheGame) {
    // Discarding a card the opponent could lay, before MyFirstTurn1.
    EXPECT_EQ(activatedBy({{"g5"}, {}, {"g4"}, {}, 40}, VNHEventPlayerMustDrawAfterDiscard, "g5"),
              V{kVNHHintDidPlayFirstCardAccidentlyDiscarded});
    EXPECT_FALSE(engine->dontPlayHintToNotDraw());
    engine->setGameFlowController(nullptr);
    EXPECT_EQ(activatedBy({{"g5"}, {}, {"g4"}, {}, 40}, VNHEventPlayerMustDrawAfterDiscard, "g5", {kVNHHintMyFirstTurn1}),
              V{kVNHHintDiscardingOpponentCanUse});
    engine->setGameFlowController(nullptr);

    // No expedition yet, DidAccidentlyDrawCard shown: every fifth card the
    // first-card hint comes again, although it was shown.
    for (size_t left : {40u, 35u, 30u}) {
        SCOPED_TRACE(left);
        activatedBy({{"g5"}, {}, {}, {}, left}, VNHEventPlayerEndedTurn, nullptr,
                    {kVNHHintDidAccidentlyDrawCard, kVNHHintIntroductionFirstCard});
        EXPECT_EQ(engine->queuedIdentifiers(), V{kVNHHintIntroductionFirstCard});
        engine->setGameFlowController(nullptr);
    }
    activatedBy({{"g5"}, {}, {}, {}, 39}, VNHEventPlayerEndedTurn, nullptr, {kVNHHintDidAccidentlyDrawCard});
    EXPECT_EQ(engine->queuedIdentifiers(), V{kVNHHintIntroductionDetail1});
    engine->setGameFlowController(nullptr);

    // Ends of the game.
    struct End {
        std::vector<const char*> mine, theirs;
        uint8_t rematchState;
        V expected;
    };
    const End ends[] = {
        {{"y5"}, {"b5"}, RematchStateRunning, {kVNHHintGameEndTie}},
        {{"y9", "yA", "y8"}, {}, RematchStateRunning, {kVNHHintGameEndWon}},
        {{}, {"y9", "yA", "y8"}, RematchStateRunning, {kVNHHintGameEndLost}},
        {{"y5"}, {"b5"}, RematchStateClosed, {}},
    };
    for (const auto& e : ends) {
        attach(situationGame({{}, e.mine, e.theirs, {}, 0}));
        state->setRematchState(e.rematchState);
        std::vector<std::string> got;
        flow->postGameEvent(VNHEventGameEnded);
        for (const auto& id : VNHTutorialItem::allIdentifiers())
            if (engine->didActivateHintForKey(id)) got.push_back(id);
        EXPECT_EQ(got, e.expected);
        engine->setGameFlowController(nullptr);
    }
}

TEST_F(TutorialRulesTest, EventsWithoutGameStateOrPlayedCardActivateNothing) {
    attach(situationGame({{"y4", "y2"}, {}, {}, {}, 43}));
    for (const char* event : {VNHEventPlayerMustPlay, VNHEventPlayerMustDrawAfterPlay, VNHEventPlayerMustDrawAfterDiscard,
                              VNHEventPlayerEndedTurn}) {
        SCOPED_TRACE(event);
        platform::NotificationCenter::defaultCenter().post(event, flow.get(), platform::Value(platform::Dictionary{}));
    }
    // A play without its card.
    platform::NotificationCenter::defaultCenter().post(
        VNHEventPlayerMustDrawAfterPlay, flow.get(),
        platform::Value(platform::Dictionary{{VNHEventUserInfoGameStateKey, platform::Value::object(state)}}));
    for (const auto& id : VNHTutorialItem::allIdentifiers()) EXPECT_FALSE(engine->didActivateHintForKey(id)) << id;
}
