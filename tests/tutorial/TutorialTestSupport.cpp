/*
 * Plays a tutorial game on a virtual clock and records what the hint engine does with it. A test
 * attaches an engine to a game state, then playUntil alternates scripted turns of the local seat
 * with moves of the computer opponent. The local turns post their game events to the flow
 * controller, and the waits between them let hints appear and be noted in order. The state, flow
 * and engine that attach sets are shared by the later steps, so it must run before any of them.
 */
#include "tutorial/TutorialTestSupport.h"

#include <algorithm>

#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "platform/audio/AudioOutput.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/NullAudioOutput.h"
#include "BundleDirectory.h"
#include "platform/base/Bundle.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/Random.h"
#include "platform/base/UserDefaults.h"
#include "players/VNHGameManager.h"

namespace tutorialtest {

// The observers are registered with this object as their owner and write to it, so the destructor
// has to remove them before the object is gone.
RecordingHost::RecordingHost() : view(std::make_shared<platform::ui::View>(platform::ui::Rect{{0, 0}, {320, 568}})) {
    const std::pair<const char*, VNHTurnMoment> moments[] = {
        {VNHEventGameStarted, VNHTurnMoment::Waiting},
        {VNHEventPlayerMustPlay, VNHTurnMoment::MustPlay},
        {VNHGameFlowControllerPlayerCanceledCardNotification, VNHTurnMoment::MustPlay},
        {VNHEventPlayerMustDrawAfterPlay, VNHTurnMoment::CardLaid},
        {VNHEventPlayerMustDrawAfterDiscard, VNHTurnMoment::CardDiscarded},
        {VNHEventPlayerEndedTurn, VNHTurnMoment::Waiting},
        {VNHEventGameEnded, VNHTurnMoment::Waiting},
    };
    // The init-capture copies each table entry's moment into its callback, as the table is gone
    // once the constructor returns. Inside the callback the plain name is that copy, so the member
    // needs this->.
    for (const auto& [event, moment] : moments)
        platform::NotificationCenter::defaultCenter().addObserver(
            this, event, nullptr, [this, moment = moment](const platform::Notification&) { this->moment = moment; });
}

RecordingHost::~RecordingHost() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

VoiceOverEnds::VoiceOverEnds(std::string name) : name_(std::move(name)) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Builds one callback per counter from a pointer to member. Notifications for other voice-over
    // names are ignored.
    const auto count = [this](int VoiceOverEnds::*counter) {
        return [this, counter](const platform::Notification& n) {
            if (n.userInfo[VNHVoiceOverName].stringValue() == name_) ++(this->*counter);
        };
    };
    center.addObserver(this, VNHSoundManagerDidFinishPlayingVoiceOverNotification, nullptr, count(&VoiceOverEnds::heard));
    center.addObserver(this, VNHSoundManagerDidNotFinishPlayingVoiceOverNotification, nullptr,
                       count(&VoiceOverEnds::stopped));
}

VoiceOverEnds::~VoiceOverEnds() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void TutorialTest::SetUp() {
    VirtualClockTest::SetUp();
    platform::AudioOutput::setCurrent(std::make_shared<platform::NullAudioOutput>());
    platform::AudioSession::shared().resetSystemState();
    platform::UserDefaults::standard().resetForTesting();
    auto bundle = std::make_shared<platform::Bundle>(VNH_DEFAULT_BUNDLE_DIR);
    bundle->setPreferredLocalizations({"en"});
    sound = VNHSoundManager::create(bundle);
    platform::Bundle::main().setPreferredLocalizations({"en"});
    VNHTutorialItem::setLocalizedJSONHintsDictionary(std::nullopt);
    // The persona's choices draw from the process's random(): the same game every run.
    platform::srandom(1);
    opponent = VNHComputerPlayerBehaviourRegistry::shared().makeBehaviourForPlayerID("AI:1");
}

// The engine lets go of the flow controller while both still exist, and is released before the
// flow and the sound manager it was given.
void TutorialTest::TearDown() {
    if (engine) engine->setGameFlowController(nullptr);
    engine.reset();
    flow.reset();
    sound.reset();
    platform::UserDefaults::standard().resetForTesting();
    platform::AudioSession::shared().resetSystemState();
    VirtualClockTest::TearDown();
}

std::shared_ptr<VNHGameState> TutorialTest::tutorialGame(uint8_t tutorialType) {
    return VNHGameManager::tutorialGameStateForSeed(VNHGameManagerTutorialSeed, tutorialType);
}

std::shared_ptr<VNHTutorialViewController> TutorialTest::attach(const std::shared_ptr<VNHGameState>& game) {
    state = game;
    flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(state);
    engine = VNHTutorialViewController::create(sound);
    engine->setPresentationHost(host);
    engine->setGameFlowController(flow);
    return engine;
}

// Moves in steps of 0.25, so 6 seconds are 24 steps and 0.3 rounds up to two. A hint is noted only
// when it differs from the last one noted: one that stays up over many steps is listed once, and
// one that comes and goes within a step is missed.
void TutorialTest::advanceNoting(double seconds) {
    for (double t = 0; t < seconds; t += 0.25) {
        advance(0.25);
        const auto& item = engine->currentTutorialItem();
        if (item && (presented.empty() || presented.back() != item->identifier())) presented.push_back(item->identifier());
    }
}

// The order depends on the deal, the opponent's random seed, the script's choices and the waits in
// localTurn and playUntil; changing any of these can change the list.
const std::vector<std::string> kScriptedGameHints = {
    kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1,
    kVNHHintDidPlayFirstCardInExpedition, kVNHHintIntroductionDetail3, kVNHHintMyFirstTurn1, kVNHHintAscending, kVNHHintPoints1,
    kVNHHintPoints3, kVNHHintOverZeroEarly, kVNHHintDrawFromTable, kVNHHintBetsGeneral, kVNHHintIdle,
    kVNHBetPlayed, kVNHHint8inARow, kVNHHintPlayedTen, kVNHHintDontHaveToOpenAll, kVNHHintNoPlayableCard,
    kVNHHintEnd, kVNHHintDiscardingOpponentCantUse, kVNHHintGameEndLost};

// The hand must not be empty. Ties keep the card that comes first in the hand, as the comparisons
// are strict.
VNHGameMove scriptedMove(const VNHGameState& state) {
    const auto me = state.myGamePlayer();
    const auto& hand = me->handCards();
    const VNHCard* best = nullptr;
    for (const VNHCard* card : hand) {
        if (me->expeditionStackForExpeditionType(card->expeditionType()).cards().empty()) continue;
        if (!state.gamePlayer(*me, card)) continue;
        if (!best || card->cardValue() < best->cardValue()) best = card;
    }
    if (!best) {
        int counts[VNHExpeditionTypeCount] = {};
        for (const VNHCard* card : hand) ++counts[card->expeditionType()];
        // max_element returns the first maximum, so counts of 1, 3, 3, 1, 0 choose colour 1.
        int colour = int(std::max_element(counts, counts + VNHExpeditionTypeCount) - counts);
        if (counts[colour] >= 3) {
            for (const VNHCard* card : hand)
                if (card->expeditionType() == colour && (!best || card->cardValue() < best->cardValue())) best = card;
        }
    }
    std::optional<VNHGameMove> move;
    if (best) move = state.proposedMoveForPlayCard(best, me);
    // Reached without a card to lay, or when the state proposes no move for the chosen one; both
    // end in a discard.
    if (!move) {
        const VNHCard* discard = nullptr;
        for (const VNHCard* card : hand) {
            if (!me->expeditionStackForExpeditionType(card->expeditionType()).cards().empty()) continue;
            if (!discard || card->cardValue() > discard->cardValue()) discard = card;
        }
        // Every card belongs to an opened colour, so the last in the hand goes.
        if (!discard) discard = hand.back();
        move = state.proposedMoveForDiscardCard(discard, me);
    }
    return *move;
}

// The events go out in the order of a player's drag, and the move is applied only after the second
// wait, just before the turn's end is posted. A turn takes 6 + 8 + 6 = 20 seconds of virtual time,
// the first one 24.
void TutorialTest::localTurn() {
    // The first card laid brings the praise and the introduction's last
    // line: the learner takes in both before drawing.
    const bool firstTurn = localTurns_++ == 0;
    flow->postGameEvent(VNHEventPlayerMustPlay);
    advanceNoting(6);
    VNHGameMove move = scriptedMove(*state);
    state->addCardDrawnToMoveIfNecessary(move);
    flow->postGameEvent(VNHEventPlayerSelectedCard);
    flow->postGameEvent(VNHEventPlayerStartedDraggingCard);
    flow->postGameEvent(move.isPlayMove() ? VNHEventPlayerMustDrawAfterPlay : VNHEventPlayerMustDrawAfterDiscard,
                        move.handcard());
    advanceNoting(firstTurn ? 12 : 8);
    ASSERT_TRUE(state->applyGameMove(move, true));
    flow->postGameEvent(VNHEventPlayerEndedTurn, nullptr, move.cardDrawn());
    advanceNoting(6);
}

// Can be called in stages, for example with 30 and then 0: the start event is posted only the
// first time. A pile already at or below stopAt plays no further move.
void TutorialTest::playUntil(size_t stopAt) {
    if (!started) {
        started = true;
        flow->postGameEvent(VNHEventGameStarted);
        advanceNoting(20);
    }
    while (!state->roundFinished() && state->drawPile().size() > stopAt) {
        if (state->currentPlayer() == state->myGamePlayer()) {
            localTurn();
            // A failed ASSERT in localTurn returns only from that method, so the loop has to stop
            // itself.
            if (::testing::Test::HasFatalFailure()) return;
        } else {
            auto move = opponent->calculateMoveForCurrentPlayerInGameFlowController(*flow);
            ASSERT_TRUE(move);
            state->addCardDrawnToMoveIfNecessary(*move);
            ASSERT_TRUE(state->applyGameMove(*move, true));
            advanceNoting(1);
        }
    }
    if (state->roundFinished()) {
        flow->postGameEvent(VNHEventGameEnded);
        advanceNoting(20);
    }
}

}  // namespace tutorialtest
