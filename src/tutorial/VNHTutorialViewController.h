// The hint engine of a tutorial game (text hints, tutorial type 1, or spoken
// ones, type 2). It listens to the game events the game screen posts with the
// flow controller as object, decides which hint each situation calls for
// (VNHTutorialViewController+Rules.cpp), queues the activated hints, hands
// the front of the queue to the presentation (voice player or chat bubbles),
// chains follow-up hints by timer, shows each hint's emoticon on the
// opponent's badge, pulses its help graphics, and notes in the game state
// which hints were shown and activated so that a resumed game goes on where
// it left off (stored with the game as they change). A spoken hint whose
// moment has passed (the player made the move it was about) is cut short,
// and the turn loop may wait for the tutor before the opponent moves. A
// spoken tutorial without a sound device writes its hints instead, and says
// so once. Despite its name it is a plain object.
//
// Main thread only (notifications, run-loop timers, delayed calls); the queue
// is guarded by its own lock as well.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model/VNHGameFlowController.h"
#include "platform/base/RunLoop.h"
#include "sound/VNHSoundManager.h"
#include "table/VNHGameViewControllerSeams.h"
#include "tutorial/VNHTutorialItem.h"
#include "tutorial/VNHTutorialTextChatControl.h"
#include "tutorial/VNHTutorialVoicePlayer.h"

inline constexpr const char* VNHTutorialHintDidShowBasicIntroductionNotification =
    "VNHTutorialHintDidShowBasicIntroductionNotification";

// The last game event handled.
enum VNHTutorialViewMode : int32_t {
    VNHTutorialViewModeGameStarted = 1,
    VNHTutorialViewModeMustPlay = 2,
    VNHTutorialViewModeMustDrawAfterPlaying = 3,
    VNHTutorialViewModeMustDrawAfterDiscarding = 4,
    VNHTutorialViewModeTurnEnded = 5,
    VNHTutorialViewModeTriedToPlayUnplayableCard = 6,
    VNHTutorialViewModeGameEnded = 7,
};

class VNHTutorialViewController : public VNHGameViewTutorialControlling,
                                  public VNHTutorialVoicePlayerDelegate,
                                  public VNHTutoriaTextChatDelegate,
                                  public std::enable_shared_from_this<VNHTutorialViewController> {
public:
    // A controller that speaks through the shared sound manager.
    static std::shared_ptr<VNHTutorialViewController> create();
    static std::shared_ptr<VNHTutorialViewController> create(std::shared_ptr<VNHSoundManager> soundManager);
    ~VNHTutorialViewController() override;

    // Attaches to a game (null detaches). The presentation host is the flow
    // controller's local participant, the game screen, asked anew each time.
    void setGameFlowController(const std::shared_ptr<VNHGameFlowController>& controller) override;
    const std::shared_ptr<VNHGameFlowController>& gameFlowController() const { return gameFlowController_; }
    // A host of its own (held weakly), for running the engine without a table.
    void setPresentationHost(std::weak_ptr<VNHTutorialPresentationHost> host) { explicitHost_ = std::move(host); }

    void resetToInitialState() override { resetToInitialStateAnimated(false); }
    void resetToInitialStateAnimated(bool animated);
    void pauseHints() override;
    void resumeHints() override;
    // Runs `then` once every hint activated so far has been given: spoken to
    // its end (or cut short), or shown in its bubbles until the last has
    // gone. At once when none waits; also when the engine is reset or
    // detached, and after 30 s at the latest, so that no game waits for ever.
    void performWhenHintsAreGiven(std::function<void()> then) override;
    bool hintsPending() const;
    // The player's card has landed: the waiting timed hint and the hints of
    // the moment before the move are called off (the spoken one is cut), as
    // the move's own event would, only sooner.
    void playerMoveLanded() override { callOff(); }

    int32_t tutorialViewMode() const { return tutorialViewMode_; }
    bool blockCasualHintsInThisTurn() const { return blockCasualHintsInThisTurn_; }
    bool dontPlayHintToNotDraw() const { return dontPlayHintToNotDraw_; }
    const VNHTutorialItemRef& currentTutorialItem() const { return currentTutorialItem_; }
    const VNHTutorialItemRef& previousTutorialItem() const { return previousTutorialItem_; }
    const VNHTutorialItemRef& timedTutorialItem() const { return timedTutorialItem_; }
    const std::shared_ptr<VNHTutorialVoicePlayer>& tutorialVoicePlayer() const { return tutorialVoicePlayer_; }
    const std::shared_ptr<VNHTutorialTextChatControl>& tutorialTextChatControl() const { return tutorialTextChatControl_; }
    std::vector<std::string> queuedIdentifiers() const;

    bool didShowHintForKey(const std::string& key) const override { return hintsShown_.count(key) != 0; }
    bool didActivateHintForKey(const std::string& key) const { return hintsActivated_.count(key) != 0; }

    // Activates a hint: YES unless it is unknown or was shown already.
    bool showHintForIdentifier(const std::string& identifier);
    void startTimerWithHint(const std::string& identifier, double delay);
    void cancelTimer();
    void cancelHintsWithCancelCondition(int64_t mask) { cancelHints(mask, false); }

    // --- Presentation delegates ---
    void tutorialVoicePlayerDidFinishVoice(VNHTutorialVoicePlayer& player, const VNHTutorialItemRef& item) override;
    void tutorialVoicePlayerDidNotFinishVoice(VNHTutorialVoicePlayer& player, const VNHTutorialItemRef& item) override;
    void tutorialTextChatControlWillFinishShowingTutorialItem(VNHTutorialTextChatControl& control,
                                                              const VNHTutorialItemRef& item,
                                                              const VNHTutorialItemRef& nextItemToBeShown) override;
    VNHTutorialItemRef nextTutorialItemToShowInTextChatControl(VNHTutorialTextChatControl& control) override;
    bool tutorialTextChatControlShouldShowBubble(VNHTutorialTextChatControl& control, platform::ui::ViewRef& inView,
                                                 platform::ui::ViewRef& aboveView,
                                                 platform::ui::Point& bubbleAnchorPoint) override;

    // --- Event handlers (VNHTutorialViewController+Rules.cpp) ---
    void eventGameStarted(const platform::Notification& notification);
    void eventPlayerMustPlay(const platform::Notification& notification);
    void eventPlayerMustDrawAfterPlay(const platform::Notification& notification);
    void eventPlayerTriedToPlayCard(const platform::Notification& notification);
    void eventPlayerMustDrawAfterDiscard(const platform::Notification& notification);
    void eventPlayerEndedTurn(const platform::Notification& notification);
    void eventGameEnded(const platform::Notification& notification);
    void eventPlayerSelectedCard(const platform::Notification& notification);
    void eventPlayerStartedDraggingCard(const platform::Notification& notification);
    void eventPlayerCanceledCard(const platform::Notification& notification);

    VNHTutorialViewController(const VNHTutorialViewController&) = delete;
    VNHTutorialViewController& operator=(const VNHTutorialViewController&) = delete;

private:
    explicit VNHTutorialViewController(std::shared_ptr<VNHSoundManager> soundManager);

    bool isSpokenTutorial() const;
    // Whether the hints are spoken: a spoken tutorial with a sound to speak on.
    bool speaks() const { return tutorialVoicePlayer_ != nullptr; }
    std::shared_ptr<VNHTutorialPresentationHost> host() const;
    VNHTutorialItemRef presentationItem() const;
    void ensureHintShowing() { showNextHint(); }
    void showNextHint();
    // Whether the hint speaks of the moment the turn is at now (a hint that
    // asks for a draw, say, while a card lies laid); hints of no particular
    // moment always fit, and so does every hint without a table to ask.
    bool fitsTheTurn(const VNHTutorialItem& item) const;
    // Drops the queued items behind `after` (from the front when none) that
    // no longer fit the turn, and answers the first that does.
    VNHTutorialItemRef firstFittingItemAfter(const VNHTutorialItemRef& after);
    void enqueueTutorialItem(const VNHTutorialItemRef& item);
    void removeTutorialItemFromQueue(const VNHTutorialItemRef& item);
    VNHTutorialItemRef tutorialItemInFrontOfQueue() const;
    VNHTutorialItemRef nextTutorialItemInQueueAfterItem(const VNHTutorialItemRef& item) const;
    void emptyQueue();
    // Drops the queued items of the mask. With cutPresentedHint (a move of the
    // player's ended the moment of the hints it calls off) a spoken item of
    // the mask that is being presented is cut short too, and a written one
    // that no longer fits the turn ends once it could be read.
    void cancelHints(int64_t mask, bool cutPresentedHint);
    void cancelHint();
    void idleTimerTick(const std::string& identifier);
    void showHelpForTutorialItem(const VNHTutorialItem& item);
    void displayEmoticon(int64_t emoticon);
    void hideEmoticon() { displayEmoticon(0); }
    void setDidShowHintForKey(const std::string& key);
    void setDidActivateHintForKey(const std::string& key);
    void storeHints(const char* key, const std::set<std::string>& hints);
    // The presentation of the item has ended, finished or not.
    void presentationEnded(const VNHTutorialItemRef& item);
    void loadStoredHints();
    // The game-started handler's first step: the shown set of a new round
    // starts empty.
    void startRoundOfHints();
    void storeGame();
    void tellWaitersIfHintsGiven();
    void releaseWaiters();
    void observe(const char* name, void (VNHTutorialViewController::*handler)(const platform::Notification&));

    // --- Rule helpers (VNHTutorialViewController+Rules.cpp) ---
    // The first "calling off" of a handler after a move of the player's: the
    // waiting timed hint and the NextAction hints, queued or spoken.
    void callOff();
    // Queues a reminder without the shown / activated bookkeeping.
    void queueReminder(const std::string& identifier);
    // The introduction's last line, that a laid card can be taken back until
    // the draw, is owed to a learner who laid a card before it was given
    // (or heard it cut off by the draw): it comes at the lay.
    void giveTheTakeBackLessonIfOwed();
    // The take-back lesson while a card lies laid: the lay it speaks of does
    // not call it off, and once it has been given the hint before it still
    // leads on (its follow-up, such as the reminder to draw, is timed).
    bool speaksOfTheLaidCard(const VNHTutorialItem& item) const;
    // Whether an item whose presentation has ended goes into the shown set.
    bool countsAsGiven(const VNHTutorialItem& item) const;
    void mustDrawAfterPlay(const VNHGameState& state, const VNHCard* played);

    std::set<std::string> hintsShown_;
    std::set<std::string> hintsActivated_;
    bool blockCasualHintsInThisTurn_ = false;
    bool dontPlayHintToNotDraw_ = false;
    int32_t tutorialViewMode_ = 0;
    std::shared_ptr<VNHGameFlowController> gameFlowController_;
    std::shared_ptr<VNHTutorialVoicePlayer> tutorialVoicePlayer_;
    std::shared_ptr<VNHTutorialTextChatControl> tutorialTextChatControl_;
    VNHTutorialItemRef currentTutorialItem_;
    VNHTutorialItemRef previousTutorialItem_;
    VNHTutorialItemRef timedTutorialItem_;
    const VNHCard* previousPlayedCard_ = nullptr;
    platform::TimerRef idleTimer_;
    std::vector<VNHTutorialItemRef> hintQueue_;
    mutable std::recursive_mutex queueLock_;
    // While a spoken hint is cut short by a move: its end times no follow-up
    // (the follow-up's moment has passed as well).
    bool cuttingShort_ = false;
    // A spoken tutorial written for want of a sound device: its first bubble
    // says so.
    bool noSoundNoticePending_ = false;
    std::vector<std::function<void()>> hintsGivenWaiters_;
    platform::TimerRef hintsGivenGuard_;
    bool storePending_ = false;

    std::shared_ptr<VNHSoundManager> soundManager_;
    std::weak_ptr<VNHTutorialPresentationHost> explicitHost_;
};

// The ten rule's walk: whether a ten laid on a stack whose top value is
// topValue skips cards still to be had, judged by the opponent's cards of
// that colour in the order laid.
bool VNHTutorialTenSkipsCards(int topValue, const std::vector<const VNHCard*>& opponentCards);
