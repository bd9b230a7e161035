// Fixtures of the tutorial tests: a presentation host that records what the
// hint engine asks of the table, a sound manager over the built bundle on the
// null audio output, a count of how a voice-over's playings ended, and a
// tutorial game on the tutorial's seed against the base persona whose local
// seat follows a fixed script while the game events are posted as the game
// screen posts them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerBehaviour.h"
#include "model/VNHGameFlowController.h"
#include "platform/ui/View.h"
#include "sound/VNHSoundManager.h"
#include "support/TestSupport.h"
#include "tutorial/VNHTutorialViewController.h"

namespace tutorialtest {

// The turn's moment follows the game events as the table's does (a test may
// set it as well): the player must play, has laid or discarded a card, or
// waits (the game's start and end, the opponent's turn).
class RecordingHost : public VNHTutorialPresentationHost {
public:
    RecordingHost();
    ~RecordingHost() override;
    platform::ui::ViewRef tutorialHostView() override { return view; }
    platform::ui::Point positionToStartTutorialBubbleFrom() override { return anchor; }
    void activateHelpOverlaysForHelpBitMask(int64_t mask) override { helps.push_back(mask); }
    void setOpponentEmoticon(uint8_t emoticon, bool) override { emoticons.push_back(emoticon); }
    VNHTurnMoment turnMoment() override { return moment; }

    platform::ui::ViewRef view;
    platform::ui::Point anchor{60, 80};
    std::vector<int64_t> helps, emoticons;
    VNHTurnMoment moment = VNHTurnMoment::Waiting;
};

// Counts, while it lives, the voice-overs of a name that a sound manager
// reports heard to their end and those it reports stopped.
class VoiceOverEnds {
public:
    explicit VoiceOverEnds(std::string name);
    ~VoiceOverEnds();
    VoiceOverEnds(const VoiceOverEnds&) = delete;
    VoiceOverEnds& operator=(const VoiceOverEnds&) = delete;

    int heard = 0, stopped = 0;

private:
    std::string name_;
};

// The local seat's script: lay the lowest card that continues an opened
// expedition; else open the colour of which the hand holds most (three or
// more), with its lowest card; else discard the highest card of a colour not
// opened. The move draws from the draw pile (its drawn card not yet known).
VNHGameMove scriptedMove(const VNHGameState& state);

// The hints the script's game on the tutorial deal brings, in order, spoken
// or written: a hint's follow-up comes once its voice has ended or its last
// bubble has been shown.
extern const std::vector<std::string> kScriptedGameHints;

class TutorialTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // An engine over a game state of that tutorial type, attached and hosted.
    std::shared_ptr<VNHTutorialViewController> attach(const std::shared_ptr<VNHGameState>& state);
    // Advances the clock in small steps, noting every hint that starts being presented.
    void advanceNoting(double seconds);
    // The tutorial game, dealt from the tutorial's seed.
    static std::shared_ptr<VNHGameState> tutorialGame(uint8_t tutorialType);
    // Plays the game on until the draw pile holds `stopAt` cards (0: to its end,
    // posting the end of the game), the local seat by its script.
    void playUntil(size_t stopAt);

    std::shared_ptr<VNHSoundManager> sound;
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
    std::shared_ptr<VNHGameState> state;
    std::shared_ptr<VNHGameFlowController> flow;
    std::shared_ptr<VNHTutorialViewController> engine;
    std::shared_ptr<VNHComputerPlayerBehaviour> opponent;
    std::vector<std::string> presented;
    bool started = false;

private:
    void localTurn();
    int localTurns_ = 0;
    testsupport::TempHome home_;
};

}  // namespace tutorialtest
