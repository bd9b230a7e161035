/*
 * Runs the hints of a tutorial game: they wait in a queue, and the first one that fits the turn
 * goes to either a voice player or a text chat. setGameFlowController must come first, since it
 * chooses that presenter, subscribes to the game's events and loads the hints already given. When
 * a presenter reports a hint's end, the hint is taken off the queue and showNextHint presents the
 * next one or times a follow-up. Code that has to wait for the tutor registers with
 * performWhenHintsAreGiven and is released once nothing is pending or a time limit has passed.
 * Changes to the shown and activated sets go into the game state, which is then stored from the
 * run loop.
 */
#include "tutorial/VNHTutorialViewController.h"

#include <algorithm>

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"

using platform::Notification;
using platform::NotificationCenter;
using platform::RunLoop;
using platform::Value;

namespace {

// Keys of the lists in the game's tutorial state. Renaming one leaves the lists of games already
// stored unread, so their hints would count as not yet given.
constexpr const char* kHintsShown = "hintsShown";
constexpr const char* kHintsActivated = "hintsActivated";
// The round (rematch id) whose hints "hintsShown" holds.
constexpr const char* kHintsRound = "hintsRound";
// Names the delayed chat request in cancelHints; scheduling and cancelling must use the same name
// for a new request to replace the waiting one.
constexpr const char* kAdvanceIfShownLongEnough = "advanceIfShownLongEnough";
// The longest the turn loop waits for the tutor.
constexpr double kLongestWaitForHints = 30.0;

// One link of a chain, looked up by the hint that ended last. The search stops at the first match,
// so a second row with the same previous would have no effect.
struct FollowUp {
    const char* previous;
    const char* next;
    double delay;
};

// A hint that ends with nothing queued behind it leads on to the next one.
constexpr FollowUp kFollowUps[] = {
    {kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1, 5.0},
    {kVNHHintIntroductionDetail1, kVNHHintIntroductionDetail2, 8.0},
    {kVNHHintIntroductionDetail2, kVNHHintIntroductionDetail3, 8.0},
    // The first turn's hesitation reminder: the introduction has filled the
    // time the other turns leave to it.
    {kVNHHintIntroductionDetail3, kVNHHintMyFirstTurn2, 15.0},
    {kVNHHintMyFirstTurn2, kVNHHintYawn, 15.0},
    {kVNHHintDidPlayFirstCardAlternativeBad, kVNHHintDrawFromPile, 8.0},
    {kVNHHintDidPlayFirstCardAlternativeOk, kVNHHintDrawFromPile, 8.0},
    {kVNHHintDidPlayFirstCardAccidentlyDiscarded, kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo, 1.0},
    {kVNHHintDontHaveToOpenAll, kVNHHintUndo, 4.0},
    {kVNHBetPlayed, kVNHHintPoints2Short1, 4.0},
    {kVNHHintDidPlayFirstCardInExpedition, kVNHHintDrawFromPile, 6.0},
    {kVNHHintLowerCard1, kVNHHintLowerCard2, 5.0},
};

// Two identifiers that differ only in case compare as equivalent here. The casts matter because
// std::tolower is undefined for negative char values other than EOF.
bool caseInsensitiveLess(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}

// The stored identifiers: an array of strings. Anything else (the state can
// come from an imported bug report) is logged and left out.
std::vector<std::string> storedIdentifiers(const Value& value, const char* key) {
    std::vector<std::string> out;
    // Null means that nothing was stored under the key yet, which is normal and so not logged.
    if (value.isNull()) return out;
    const auto* array = value.asArray();
    if (!array) {
        platform::logf("-[VNHTutorialViewController setGameFlowController:] %@ is not a list, ignored", key);
        return out;
    }
    // A bad element costs only itself: a list of "a", 7, "b" yields "a" and "b". Duplicates pass
    // through, and the callers' sets absorb them.
    for (const auto& element : *array) {
        if (element.isString()) out.push_back(*element.asString());
        else platform::logf("-[VNHTutorialViewController setGameFlowController:] %@ holds a non-string, ignored", key);
    }
    return out;
}

}  // namespace

std::shared_ptr<VNHTutorialViewController> VNHTutorialViewController::create() {
    return create(VNHSoundManager::sharedSoundManager());
}

std::shared_ptr<VNHTutorialViewController> VNHTutorialViewController::create(std::shared_ptr<VNHSoundManager> soundManager) {
    // The reset runs after the shared_ptr has taken ownership, because weak_from_this gives an
    // empty pointer while the constructor is still running.
    std::shared_ptr<VNHTutorialViewController> controller(new VNHTutorialViewController(std::move(soundManager)));
    controller->resetToInitialState();
    return controller;
}

VNHTutorialViewController::VNHTutorialViewController(std::shared_ptr<VNHSoundManager> soundManager)
    : soundManager_(std::move(soundManager)) {}

VNHTutorialViewController::~VNHTutorialViewController() {
    if (tutorialVoicePlayer_) {
        // The delegate goes before the voice stops, so that the stop is not reported as the end of
        // a hint to a controller under destruction.
        tutorialVoicePlayer_->setDelegate({});
        tutorialVoicePlayer_->stopVoice();
    }
    if (tutorialTextChatControl_) {
        tutorialTextChatControl_->setDelegate({});
        // The table goes with its hint engine: nothing may slide any more.
        tutorialTextChatControl_->removeAtOnce();
    }
    if (idleTimer_) idleTimer_->invalidate();
    if (hintsGivenGuard_) hintsGivenGuard_->invalidate();
    // Observers and delayed requests are registered under the raw this pointer, so they have to be
    // withdrawn before the address can belong to another object.
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelPreviousPerformRequests(this);
}

// Tells which kind of tutorial the game asks for, not which presenter runs: without a sound device
// this is still true while the text chat gives the hints.
bool VNHTutorialViewController::isSpokenTutorial() const {
    return gameFlowController_ && gameFlowController_->gameState() &&
           gameFlowController_->gameState()->tutorialType() == TutorialTypeListen;
}

// An explicitly set host wins while it is alive; otherwise the local participant serves if it
// implements the host interface. The result can be null, so callers test it.
std::shared_ptr<VNHTutorialPresentationHost> VNHTutorialViewController::host() const {
    if (auto h = explicitHost_.lock()) return h;
    if (!gameFlowController_) return nullptr;
    return std::dynamic_pointer_cast<VNHTutorialPresentationHost>(gameFlowController_->localParticipant());
}

void VNHTutorialViewController::observe(const char* name,
                                        void (VNHTutorialViewController::*handler)(const Notification&)) {
    // The centre holds only a weak reference, so a subscription does not keep the controller
    // alive. During a call the locked self does, even if the handler drops the last other
    // reference. The filter is the current game, so gameFlowController_ must be set before
    // observing.
    std::weak_ptr<VNHTutorialViewController> weak = weak_from_this();
    NotificationCenter::defaultCenter().addObserver(this, name, gameFlowController_.get(),
                                                    [weak, handler](const Notification& n) {
                                                        if (auto self = weak.lock()) ((*self).*handler)(n);
                                                    });
}

void VNHTutorialViewController::setGameFlowController(const std::shared_ptr<VNHGameFlowController>& controller) {
    // Detach from the old game.
    if (tutorialVoicePlayer_) {
        // With the delegate still set, stopping could come back through presentationEnded, which
        // would record the old game's hint as shown and start its next one.
        tutorialVoicePlayer_->setDelegate({});
        tutorialVoicePlayer_->stopVoice();
        tutorialVoicePlayer_.reset();
    }
    if (tutorialTextChatControl_) {
        tutorialTextChatControl_->setDelegate({});
        tutorialTextChatControl_->removeAnimated(true);
        tutorialTextChatControl_.reset();
    }
    cancelTimer();
    if (gameFlowController_) NotificationCenter::defaultCenter().removeObserver(this);
    // Those waiting on the old game's hints are let go rather than dropped, since no presentation
    // of that game will end any more to release them.
    releaseWaiters();
    noSoundNoticePending_ = false;

    gameFlowController_ = controller;
    // Passing null just detaches: neither presenter exists afterwards, and presentationItem
    // returns null.
    if (!controller) return;

    observe(VNHEventGameStarted, &VNHTutorialViewController::eventGameStarted);
    observe(VNHEventPlayerEndedTurn, &VNHTutorialViewController::eventPlayerEndedTurn);
    observe(VNHEventPlayerMustDrawAfterPlay, &VNHTutorialViewController::eventPlayerMustDrawAfterPlay);
    observe(VNHEventPlayerMustDrawAfterDiscard, &VNHTutorialViewController::eventPlayerMustDrawAfterDiscard);
    observe(VNHEventPlayerMustPlay, &VNHTutorialViewController::eventPlayerMustPlay);
    observe(VNHEventPlayerTriedToPlayCard, &VNHTutorialViewController::eventPlayerTriedToPlayCard);
    observe(VNHEventGameEnded, &VNHTutorialViewController::eventGameEnded);
    observe(VNHEventPlayerSelectedCard, &VNHTutorialViewController::eventPlayerSelectedCard);
    observe(VNHEventPlayerStartedDraggingCard, &VNHTutorialViewController::eventPlayerStartedDraggingCard);
    observe(VNHGameFlowControllerPlayerCanceledCardNotification, &VNHTutorialViewController::eventPlayerCanceledCard);

    // Needs gameFlowController_ to be set already, as it reads the state through it without a
    // check.
    loadStoredHints();

    // Without a sound device nothing could be heard: the hints are written,
    // and the first bubble says why.
    const bool soundless = !soundManager_ || soundManager_->soundDeviceIsMissing();
    if (isSpokenTutorial() && !soundless) {
        tutorialVoicePlayer_ = VNHTutorialVoicePlayer::create(soundManager_);
        tutorialVoicePlayer_->setDelegate(weak_from_this());
    } else {
        // The notice is due only when speech was asked for and cannot be had; a written tutorial
        // on a device without sound starts without it.
        noSoundNoticePending_ = isSpokenTutorial();
        tutorialTextChatControl_ = VNHTutorialTextChatControl::create();
        tutorialTextChatControl_->setDelegate(weak_from_this());
    }
}

void VNHTutorialViewController::loadStoredHints() {
    hintsShown_.clear();
    hintsActivated_.clear();
    const auto& state = gameFlowController_->gameState();
    if (!state) return;
    for (const auto& id : storedIdentifiers(state->tutorialStateObjectForKey(kHintsShown), kHintsShown)) {
        hintsShown_.insert(id);
        // Keeps the rule that a shown hint is also an activated one, even if the stored activated
        // list lacks it. setDidShowHintForKey keeps the same rule.
        hintsActivated_.insert(id);
    }
    for (const auto& id : storedIdentifiers(state->tutorialStateObjectForKey(kHintsActivated), kHintsActivated))
        hintsActivated_.insert(id);
}

void VNHTutorialViewController::startRoundOfHints() {
    const auto& state = gameFlowController_ ? gameFlowController_->gameState() : nullptr;
    if (!state) {
        hintsShown_.clear();
        return;
    }
    // A round taken up again before its first move (the player left and came
    // back) goes on with what it has shown; a new round starts afresh.
    const Value round = state->tutorialStateObjectForKey(kHintsRound);
    // With round 3 stored and rematchID 3, the shown hints stay; with rematchID 4 they are cleared
    // and 4 is stored. A missing or non-numeric entry counts as a new round. The activated set is
    // left alone in either case.
    if (round.isNumber() && round.integerValue() == state->rematchID()) return;
    hintsShown_.clear();
    state->setTutorialStateObject(Value(int64_t(state->rematchID())), kHintsRound);
    storeHints(kHintsShown, hintsShown_);
}

// --- Reset, pause ---

void VNHTutorialViewController::resetToInitialStateAnimated(bool animated) {
    if (tutorialVoicePlayer_) tutorialVoicePlayer_->stopVoice();
    if (tutorialTextChatControl_) tutorialTextChatControl_->removeAnimated(animated);
    emptyQueue();
    // Once the queue is emptied there may be no further end of a presentation to release the
    // waiters, so it is done here.
    releaseWaiters();
}

void VNHTutorialViewController::pauseHints() {
    // Only written hints can be paused; with a voice player in use this does nothing.
    if (tutorialTextChatControl_) tutorialTextChatControl_->pauseAutoContinue();
}

void VNHTutorialViewController::resumeHints() {
    if (tutorialTextChatControl_) tutorialTextChatControl_->continueAutoContinue();
}

// --- Waiting for the tutor ---

bool VNHTutorialViewController::hintsPending() const {
    std::lock_guard lock(queueLock_);
    // A hint stays in the queue until its presentation has ended, so this also covers the one
    // being given. The tests below catch a presenter that is still busy after the queue has run
    // empty.
    if (!hintQueue_.empty()) return true;
    if (tutorialVoicePlayer_) return tutorialVoicePlayer_->currentTutorialItem() != nullptr;
    // A bubble still standing stands where the opponent's cards land.
    return tutorialTextChatControl_ && tutorialTextChatControl_->currentlyShowingBubbleView();
}

void VNHTutorialViewController::performWhenHintsAreGiven(std::function<void()> then) {
    if (!then) return;
    // With nothing pending the callback runs at once, inside this call; otherwise it comes later
    // from the run loop. Callers must cope with both.
    if (!hintsPending()) {
        then();
        return;
    }
    hintsGivenWaiters_.push_back(std::move(then));
    // One guard serves all waiters and is not restarted: if the first registers at 0 and a second
    // at 20, both are released at 30 at the latest, so the second waits at most 10.
    if (hintsGivenGuard_) return;
    std::weak_ptr<VNHTutorialViewController> weak = weak_from_this();
    hintsGivenGuard_ = RunLoop::main().scheduleTimer(kLongestWaitForHints, false, [weak](platform::Timer&) {
        if (auto self = weak.lock()) self->releaseWaiters();
    });
}

void VNHTutorialViewController::tellWaitersIfHintsGiven() {
    if (!hintsGivenWaiters_.empty() && !hintsPending()) releaseWaiters();
}

void VNHTutorialViewController::releaseWaiters() {
    if (auto guard = std::exchange(hintsGivenGuard_, nullptr)) guard->invalidate();
    // The list is taken out before anything is posted, so a waiter added afterwards lands in a
    // fresh list and gets its own guard.
    auto waiters = std::exchange(hintsGivenWaiters_, {});
    // Told from the run loop: a waiter may move the game on, which may
    // activate hints here again.
    for (auto& then : waiters) RunLoop::main().post(std::move(then));
}

// --- The queue ---

void VNHTutorialViewController::enqueueTutorialItem(const VNHTutorialItemRef& item) {
    if (!item) return;
    std::lock_guard lock(queueLock_);
    // Equality is decided by VNHTutorialItemsEqual, not by pointer. A hint queued twice keeps its
    // first place, and the new object is dropped.
    for (const auto& queued : hintQueue_)
        if (VNHTutorialItemsEqual(queued, item)) return;
    hintQueue_.push_back(item);
}

void VNHTutorialViewController::removeTutorialItemFromQueue(const VNHTutorialItemRef& item) {
    if (!item) return;
    std::lock_guard lock(queueLock_);
    std::erase_if(hintQueue_, [&](const VNHTutorialItemRef& queued) { return VNHTutorialItemsEqual(queued, item); });
}

VNHTutorialItemRef VNHTutorialViewController::tutorialItemInFrontOfQueue() const {
    std::lock_guard lock(queueLock_);
    return hintQueue_.empty() ? nullptr : hintQueue_.front();
}

// Null means either that the item is the last one or that it is no longer in the queue; the caller
// cannot tell which.
VNHTutorialItemRef VNHTutorialViewController::nextTutorialItemInQueueAfterItem(const VNHTutorialItemRef& item) const {
    std::lock_guard lock(queueLock_);
    for (size_t i = 0; i < hintQueue_.size(); ++i)
        if (VNHTutorialItemsEqual(hintQueue_[i], item)) return i + 1 < hintQueue_.size() ? hintQueue_[i + 1] : nullptr;
    return nullptr;
}

void VNHTutorialViewController::emptyQueue() {
    // Declared outside the locked block, so that the items are released only after the lock has
    // been given back.
    std::vector<VNHTutorialItemRef> old;
    {
        std::lock_guard lock(queueLock_);
        old.swap(hintQueue_);
    }
}

std::vector<std::string> VNHTutorialViewController::queuedIdentifiers() const {
    std::lock_guard lock(queueLock_);
    std::vector<std::string> out;
    for (const auto& item : hintQueue_) out.push_back(item->identifier());
    return out;
}

// --- Activating and presenting ---

bool VNHTutorialViewController::showHintForIdentifier(const std::string& identifier) {
    auto item = VNHTutorialItem::create(identifier);
    // Comes before the checks on purpose: even a request refused below, because the hint was
    // already shown, ends a follow-up that is being timed.
    cancelTimer();
    if (!item || didShowHintForKey(identifier)) return false;
    // Must precede the enqueueing, or the new hint could be cancelled by its own condition.
    cancelHintsWithCancelCondition(VNHTutorialCancelConditionNextHint);
    enqueueTutorialItem(item);
    // Activated means queued, not given; the shown set follows when the presentation ends. The
    // true returned below likewise promises only that the hint was accepted.
    setDidActivateHintForKey(identifier);
    ensureHintShowing();
    return true;
}

// Asks the presenter itself, whose answer can differ for a moment from currentTutorialItem_, the
// controller's own record. setGameFlowController creates just one of the two presenters.
VNHTutorialItemRef VNHTutorialViewController::presentationItem() const {
    if (tutorialVoicePlayer_) return tutorialVoicePlayer_->currentTutorialItem();
    if (tutorialTextChatControl_) return tutorialTextChatControl_->currentTutorialItem();
    return nullptr;
}

VNHTutorialItemRef VNHTutorialViewController::firstFittingItemAfter(const VNHTutorialItemRef& after) {
    while (true) {
        // Each pass returns or removes one item, so the loop ends. With A, B, C queued and A given
        // as the start, an unfitting B is removed, and the next pass finds C directly behind A. A
        // null start means the front of the queue.
        auto next = after ? nextTutorialItemInQueueAfterItem(after) : tutorialItemInFrontOfQueue();
        // What is being presented already stays.
        if (!next || fitsTheTurn(*next) || VNHTutorialItemsEqual(next, presentationItem())) return next;
        next->setCanceled(true);
        removeTutorialItemFromQueue(next);
    }
}

void VNHTutorialViewController::showNextHint() {
    // A hint queued (or timed) for a moment the game has left is dropped,
    // not given late: "draw a card" with no card laid asks for a move the
    // rules forbid.
    auto front = firstFittingItemAfter(nullptr);
    if (front) {
        // Called again while the front hint is being given, this must not start it over.
        if (VNHTutorialItemsEqual(front, presentationItem())) return;
        currentTutorialItem_ = front;
        if (tutorialVoicePlayer_) {
            tutorialVoicePlayer_->playVoiceOfTutorialItem(front);
        } else if (tutorialTextChatControl_) {
            auto shown = front;
            // The exchange uses the notice up, so it appears with one hint only. The texts are
            // changed on a copy, leaving the queued item as it was; the copy must still count as
            // equal to it, because the end of the presentation finds the queued item by
            // VNHTutorialItemsEqual.
            if (std::exchange(noSoundNoticePending_, false)) {
                // The notice goes first, in the item's own run of bubbles.
                shown = std::make_shared<VNHTutorialItem>(*front);
                auto texts = front->texts();
                texts.insert(texts.begin(), platform::Bundle::main().localizedString("TUTORIAL_NO_SOUND_DEVICE"));
                shown->setTexts(std::move(texts));
            }
            tutorialTextChatControl_->showTutorialItem(shown);
        }
        if (front->emoticon() != 0) displayEmoticon(front->emoticon());
        showHelpForTutorialItem(*front);
        tellWaitersIfHintsGiven();
        return;
    }
    tellWaitersIfHintsGiven();
    // A follow-up is timed only in a real lull: nothing is being presented, some hint has ended
    // before, and that end was not forced by cancelHint.
    if (presentationItem() || !previousTutorialItem_ || cuttingShort_) return;
    // After kVNHHintDontHaveToOpenAll, for example, kVNHHintUndo is timed with 4.0. A hint without
    // a row ends its chain.
    for (const auto& followUp : kFollowUps) {
        if (previousTutorialItem_->identifier() == followUp.previous) {
            startTimerWithHint(followUp.next, followUp.delay);
            return;
        }
    }
}

void VNHTutorialViewController::showHelpForTutorialItem(const VNHTutorialItem& item) {
    if (auto h = host()) h->activateHelpOverlaysForHelpBitMask(item.itemHelp());
}

void VNHTutorialViewController::displayEmoticon(int64_t emoticon) {
    if (auto h = host()) h->setOpponentEmoticon(uint8_t(emoticon), true);
}

// --- End of a presentation ---

void VNHTutorialViewController::presentationEnded(const VNHTutorialItemRef& item) {
    if (!item) return;
    hideEmoticon();
    // A hint that does not count as given stays out of the shown set, but it leaves the queue all
    // the same.
    if (countsAsGiven(*item)) setDidShowHintForKey(item->identifier());
    // Has to happen before showNextHint, which would otherwise find the same hint in front and
    // present it again.
    removeTutorialItemFromQueue(item);
    if (VNHTutorialItemsEqual(item, currentTutorialItem_)) {
        // A hint about the laid card does not become the previous one, so the hint before it still
        // decides which follow-up is timed.
        if (!speaksOfTheLaidCard(*item)) previousTutorialItem_ = currentTutorialItem_;
        currentTutorialItem_.reset();
    }
    showNextHint();
}

void VNHTutorialViewController::tutorialVoicePlayerDidFinishVoice(VNHTutorialVoicePlayer&, const VNHTutorialItemRef& item) {
    presentationEnded(item);
}

void VNHTutorialViewController::tutorialVoicePlayerDidNotFinishVoice(VNHTutorialVoicePlayer&,
                                                                     const VNHTutorialItemRef& item) {
    // A broken-off voice takes the same path as a finished one, so the queue moves on either way;
    // countsAsGiven decides whether the hint is recorded.
    presentationEnded(item);
}

void VNHTutorialViewController::tutorialTextChatControlWillFinishShowingTutorialItem(VNHTutorialTextChatControl&,
                                                                                     const VNHTutorialItemRef& item,
                                                                                     const VNHTutorialItemRef& next) {
    if (!item) return;
    hideEmoticon();
    // The old emoticon is hidden first, so that a next hint without one leaves none standing.
    if (next && next->emoticon() != 0) displayEmoticon(next->emoticon());
    setDidShowHintForKey(item->identifier());
    removeTutorialItemFromQueue(item);
    if (VNHTutorialItemsEqual(item, currentTutorialItem_)) {
        if (!speaksOfTheLaidCard(*item)) previousTutorialItem_ = currentTutorialItem_;
        // The chat moves on to next by itself, so only the record changes here. Only without a
        // next one is showNextHint needed, to look at the queue again or time a follow-up.
        currentTutorialItem_ = next;
    }
    if (!next) showNextHint();
    // The chat takes its last bubble away once this has returned.
    std::weak_ptr<VNHTutorialViewController> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = weak.lock()) self->tellWaitersIfHintsGiven();
    });
}

VNHTutorialItemRef VNHTutorialViewController::nextTutorialItemToShowInTextChatControl(VNHTutorialTextChatControl& control) {
    // The queue is consulted only if the chat and the controller agree on the current hint.
    // Otherwise the successor would be sought from the wrong place, so the chat is told there is
    // none.
    if (!VNHTutorialItemsEqual(control.currentTutorialItem(), currentTutorialItem_) || !currentTutorialItem_) return nullptr;
    return firstFittingItemAfter(currentTutorialItem_);
}

bool VNHTutorialViewController::tutorialTextChatControlShouldShowBubble(VNHTutorialTextChatControl&,
                                                                        platform::ui::ViewRef& inView,
                                                                        platform::ui::ViewRef& aboveView,
                                                                        platform::ui::Point& anchor) {
    auto h = host();
    if (!h) return false;
    inView = h->tutorialHostView();
    if (!inView) return false;
    // The last subview is the topmost one; a host view without subviews gives null.
    aboveView = inView->subviews().empty() ? nullptr : inView->subviews().back();
    anchor = h->positionToStartTutorialBubbleFrom();
    return true;
}

// --- Cancel conditions and timers ---

void VNHTutorialViewController::cancelHints(int64_t mask, bool cutPresentedHint) {
    bool currentMarked = false;
    {
        std::lock_guard lock(queueLock_);
        for (const auto& item : hintQueue_) {
            // One shared bit is enough: a condition of 6 is met by a mask of 2, but not by a mask
            // of 1. The item is only marked here; the pass below removes it.
            if ((item->cancelCondition() & mask) && !speaksOfTheLaidCard(*item)) item->setCanceled(true);
        }
        std::erase_if(hintQueue_, [&](const VNHTutorialItemRef& item) {
            // Marked before the card was laid, the take-back lesson stays all the same.
            if (!item->canceled() || speaksOfTheLaidCard(*item)) return false;
            // The mark outlasts this call. A hint spared here because it is being presented is
            // removed when its presentation ends, or by a later call once it is no longer the
            // current one.
            if (VNHTutorialItemsEqual(item, currentTutorialItem_)) {
                currentMarked = true;
                return false;  // stays while it is being presented
            }
            return true;
        });
    }
    // Runs after the lock is released, because cutting a hint short can lead to presentationEnded,
    // which takes the same lock to remove the item.
    if (currentMarked && cutPresentedHint) cancelHint();
    const auto& chatItem = tutorialTextChatControl_ ? tutorialTextChatControl_->currentTutorialItem() : nullptr;
    if (tutorialTextChatControl_ && !(chatItem && speaksOfTheLaidCard(*chatItem))) {
        auto& loop = RunLoop::main();
        // Cancelling first merges a burst of calls into one: calls at 0 and 0.1 leave a single
        // advance at 0.3. It is requested even if no hint was marked.
        loop.cancelPreviousPerformRequests(this, kAdvanceIfShownLongEnough, Value());
        std::weak_ptr<VNHTutorialTextChatControl> chat = tutorialTextChatControl_;
        loop.performAfterDelay(this, kAdvanceIfShownLongEnough, Value(), 0.2, [chat] {
            if (auto c = chat.lock()) c->advanceIfShownLongEnough();
        });
    }
}

void VNHTutorialViewController::cancelHint() {
    // Written hints give way by themselves (the chat advances below), but one
    // whose moment the game has left ("draw a card" once the card is back in
    // the hand) ends whole once it could be read, not after its 5 s.
    if (tutorialTextChatControl_ && currentTutorialItem_ && !fitsTheTurn(*currentTutorialItem_) &&
        VNHTutorialItemsEqual(tutorialTextChatControl_->currentTutorialItem(), currentTutorialItem_)) {
        tutorialTextChatControl_->finishItemOnceShownLongEnough();
        return;
    }
    // A spoken one stops. Its follow-up is not timed: its moment has passed too.
    if (!tutorialVoicePlayer_ || !currentTutorialItem_ ||
        !VNHTutorialItemsEqual(tutorialVoicePlayer_->currentTutorialItem(), currentTutorialItem_))
        return;
    // The flag covers just this call. An end reported from within it reaches showNextHint, which
    // may still present the next queued hint but times no follow-up.
    cuttingShort_ = true;
    tutorialVoicePlayer_->cutShort();
    cuttingShort_ = false;
}

void VNHTutorialViewController::startTimerWithHint(const std::string& identifier, double delay) {
    // There is one timer at most, so a new timed hint replaces the waiting one. The tick gets its
    // own copy of the identifier.
    cancelTimer();
    timedTutorialItem_ = VNHTutorialItem::create(identifier);
    std::weak_ptr<VNHTutorialViewController> weak = weak_from_this();
    idleTimer_ = RunLoop::main().scheduleTimer(delay, false, [weak, identifier](platform::Timer&) {
        if (auto self = weak.lock()) self->idleTimerTick(identifier);
    });
}

void VNHTutorialViewController::cancelTimer() {
    // The timed item and the timer are set together and cleared together. Calling this with no
    // timer running is harmless.
    timedTutorialItem_.reset();
    if (idleTimer_) {
        idleTimer_->invalidate();
        idleTimer_.reset();
    }
}

void VNHTutorialViewController::idleTimerTick(const std::string& identifier) {
    // A timed hint whose moment has passed meanwhile is not even activated.
    auto item = VNHTutorialItem::create(identifier);
    if (item && !fitsTheTurn(*item)) {
        cancelTimer();
        return;
    }
    // This also clears the timer that has just fired, and it refuses the hint if it was shown in
    // the meantime.
    showHintForIdentifier(identifier);
}

// --- Shown and activated sets ---

void VNHTutorialViewController::storeHints(const char* key, const std::set<std::string>& hints) {
    // Without a game state the sets live on in memory only.
    if (!gameFlowController_ || !gameFlowController_->gameState()) return;
    std::vector<std::string> sorted(hints.begin(), hints.end());
    // The set is ordered by character code, with capitals first: "Beta", "alpha" becomes "alpha",
    // "Beta". The stable sort keeps the set's order between names that differ only in case, so the
    // same set gives the same list each time.
    std::stable_sort(sorted.begin(), sorted.end(), caseInsensitiveLess);
    platform::Array array(sorted.begin(), sorted.end());
    gameFlowController_->gameState()->setTutorialStateObject(Value(std::move(array)), key);
    storeGame();
}

void VNHTutorialViewController::storeGame() {
    // The game is stored with its moves; the hints given between moves are
    // stored as well, once per turn of the run loop, so that leaving the
    // table, the app's end or a crash does not bring them back.
    if (std::exchange(storePending_, true)) return;
    std::weak_ptr<VNHTutorialViewController> weak = weak_from_this();
    // Holds the state of the game whose hints changed, so that game is the one stored even if the
    // controller moves to another before the post runs. The weak reference does not prolong its
    // life.
    std::weak_ptr<VNHGameState> state = gameFlowController_->gameState();
    RunLoop::main().post([weak, state] {
        if (auto self = weak.lock()) self->storePending_ = false;
        if (auto game = state.lock()) game->storeIntoPersistentGame();
    });
}

void VNHTutorialViewController::setDidActivateHintForKey(const std::string& key) {
    hintsActivated_.insert(key);
    storeHints(kHintsActivated, hintsActivated_);
}

void VNHTutorialViewController::setDidShowHintForKey(const std::string& key) {
    if (key == kVNHHintIntroductionBasic) {
        // Posted rather than sent directly, so observers run after the sets below are up to date.
        // The closure captures nothing and works even if the controller is gone by then.
        RunLoop::main().post(
            [] { NotificationCenter::defaultCenter().post(VNHTutorialHintDidShowBasicIntroductionNotification); });
    }
    // A hint can be shown without having been recorded as activated, so both sets are updated and
    // shown stays a subset of activated.
    hintsActivated_.insert(key);
    hintsShown_.insert(key);
    storeHints(kHintsActivated, hintsActivated_);
    storeHints(kHintsShown, hintsShown_);
}
