// Where the game screen meets the parts of the table that are built around
// it: the interaction controller (the table's gestures), the tutorial's hint
// engine, the end-of-game view and the Game Center manager's online flag.
// Each is a narrow interface; their makers are installed once at start-up
// (VNHGameViewController::setCollaborators). Until one is installed the
// screen simply has no such part: no overlays, no gestures, no hints.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/View.h"

class VNHCard;
class VNHCardView;
class VNHDrawPileView;
class VNHGameFlowController;
class VNHGameViewController;

// Where the overlay controller's three areas lie on the screen (root view
// coordinates): laying a card, discarding it, and cancelling.
struct VNHGameViewOverlayFrames {
    platform::ui::Rect play, discard, cancel;
};

// What the interaction controller reports to the screen: the local player's
// touches on the table as move intentions. The will-...-on-drop calls come
// only when a drag's outcome changes; exactly one of play, discard or cancel
// ends each drag; a prepare-...-for-dragging call comes before the card moves.
class VNHGameViewInteractionControllerDelegate {
public:
    virtual ~VNHGameViewInteractionControllerDelegate() = default;
    // Whether the rules let the local player lay the card now.
    virtual bool canPlayCard(const VNHCard* card) const = 0;
    virtual void handleDrawCardFromDrawPileView(const std::shared_ptr<VNHDrawPileView>& drawPile) = 0;
    virtual void handlePlayCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void handleDiscardCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void handleDrawCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void handleCancelCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void handleSelectCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void cardViewWillDiscardOnDrop(const std::shared_ptr<VNHCardView>& view, bool isFlick) = 0;
    virtual void cardViewWillPlayOnDrop(const std::shared_ptr<VNHCardView>& view, bool isFlick) = 0;
    virtual void cardViewWillNotPlayOnDrop(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void cardViewWillCancelOnDrop(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void prepareHandcardCancelForDragging(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void prepareSelectCancelForDragging(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void preparePlayCancelForDragging(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void prepareDiscardCancelForDragging(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void handleTapOnLevelOverlay() = 0;
    virtual void handleTapOnAnywhereView() = 0;
};

// What the screen asks of its interaction controller. Each view setter moves
// the controller's recognisers from the view set before to the new one.
class VNHGameViewInteractionControlling {
public:
    virtual ~VNHGameViewInteractionControlling() = default;
    virtual void setCurrentCardView(const std::shared_ptr<VNHCardView>& view) = 0;
    virtual void setDrawPile(const platform::ui::ViewRef& drawPile) = 0;
    virtual void setPlayerSlotOverlayView(const platform::ui::ViewRef& view) = 0;
    virtual void setAnywhereView(const platform::ui::ViewRef& view) = 0;
    virtual void setExpeditionProgressView(const platform::ui::ViewRef& view) = 0;
    virtual void addInteractionGestureRecognizerToCardView(VNHCardView& view) = 0;
    virtual void removeInteractionGestureRecognizerFromCardView(VNHCardView& view) = 0;
};

// What the screen asks of a tutorial game's hint engine.
class VNHGameViewTutorialControlling {
public:
    virtual ~VNHGameViewTutorialControlling() = default;
    virtual void setGameFlowController(const std::shared_ptr<VNHGameFlowController>& controller) = 0;
    // Whether the hint of the key has been shown in this round; a round of a
    // tutorial waits for its basic introduction ("kVNHHintIntroductionBasic").
    virtual bool didShowHintForKey(const std::string& key) const {
        (void)key;
        return true;
    }
    // Stops what is being presented and forgets the queued hints: when the
    // player leaves, moves to another table or opens the level goals.
    virtual void resetToInitialState() = 0;
    // The written hints stand still while the opponent information lies over
    // the table, and go on when the board is shown again.
    virtual void pauseHints() = 0;
    virtual void resumeHints() = 0;
    // Runs `then` (once) when the hints activated so far have been given: the
    // opponent moves after the tutor has said what comes, and lays its card
    // where no bubble stands.
    virtual void performWhenHintsAreGiven(std::function<void()> then) { then(); }
    // The local player's laid or discarded card has landed: what the move
    // ends is called off now, whatever the animations after it make wait.
    virtual void playerMoveLanded() {}
};

// Where the local player's turn stands on the table now.
enum class VNHTurnMoment : uint8_t {
    Waiting,        // not the player's move: the opponent's turn, a move on its way, the game's end
    MustPlay,       // the player's move, no card laid or discarded
    CardLaid,       // a card laid, not yet drawn
    CardDiscarded,  // a card discarded, not yet drawn
};

// What the hint engine uses of the game screen it teaches on: the screen is
// the turn loop's local participant and offers this itself.
class VNHTutorialPresentationHost {
public:
    virtual ~VNHTutorialPresentationHost() = default;
    // The view the chat bubbles go into (on top of everything in it).
    virtual platform::ui::ViewRef tutorialHostView() = 0;
    // Where the chat bubbles start, in that view's coordinates.
    virtual platform::ui::Point positionToStartTutorialBubbleFrom() = 0;
    // The table's help graphics of the bits (VNHTutorialItemHelp) pulse.
    virtual void activateHelpOverlaysForHelpBitMask(int64_t helpBitMask) = 0;
    // The tutor's emoticon on the opponent's badge (0: none).
    virtual void setOpponentEmoticon(uint8_t emoticon, bool animatesOnlyOnEmoticonKindChanges) = 0;
    // Where the turn stands now: a hint that speaks of another moment is not given.
    virtual VNHTurnMoment turnMoment() = 0;
};

// What the screen reads of the end-of-game view laid over it: the label of
// the opponent's name, where the tutorial's bubbles then start.
class VNHGameViewEndViewAnchoring {
public:
    virtual ~VNHGameViewEndViewAnchoring() = default;
    virtual platform::ui::ViewRef opponentPlayerNameLabelView() const = 0;
};

// What the screen asks of the sheet it lays over the table: the end-of-game
// view, or the level goals, which answer the first two alike.
class VNHGameViewEndView {
public:
    virtual ~VNHGameViewEndView() = default;
    // Back to the board: the sheet tells its delegate (the screen forgets it)
    // and goes, animated.
    virtual void showBoardAction() = 0;
    // The sheet goes; the completion runs once it has gone.
    virtual void dismissAnimated(bool animated, std::function<void()> completion) = 0;
    // The opponent has left the game: the footer offers only the way out.
    virtual void opponentLeftGame() {}
    // The screen reader's screen-change notice, with the sheet's summary next.
    virtual void postScreenDidChangeWithDefaultAccessibilityElement() {}
};

struct VNHGameViewControllerCollaborators {
    std::function<std::shared_ptr<VNHGameViewInteractionControlling>(VNHGameViewController&)> makeInteractionController;
    std::function<std::shared_ptr<VNHGameViewTutorialControlling>()> makeTutorialController;
    // Shows the end-of-game view over the table.
    std::function<void(VNHGameViewController&)> showEndScore;
    // Tells the Game Center manager whether an online game is on screen.
    std::function<void(bool)> setPlayerIsInOnlineGame;
    // Shows the opponent information (the end-of-game view in its
    // information state) over the table.
    std::function<void(VNHGameViewController&)> showOpponentInfo;
    // An online game somebody else started and the player has not yet
    // accepted: shows the accept/decline dialog over the table and answers
    // YES, and the game starts only once it is accepted; NO for any other game.
    std::function<bool(VNHGameViewController&)> showInvitationDialogIfNeeded;
    // A local game's level goals: the level overlays show over this screen,
    // and a fresh game first queues the goals still open (`queueRemaining`).
    std::function<void(VNHGameViewController&, bool queueRemaining)> startLevelGoals;
    // Shows the level goals over the table (the end-of-game view's goals side
    // when that view is shown).
    std::function<void(VNHGameViewController&)> showLevelGoals;
    // Whether a level or goal overlay is on screen over this table right now
    // and its card, where it is drawn at this moment, covers the point (in
    // the screen's root view).
    std::function<bool(VNHGameViewController&, platform::ui::Point inRootView)> levelOverlayContainsPoint;
    // Offers the local player's share of the game (the sharing chooser).
    std::function<void(VNHGameViewController&)> share;
    // Shows a hint bubble with the text, pointing at the point of the
    // screen's view.
    std::function<void(VNHGameViewController&, const std::string& text, platform::ui::Point at)> showHintBubble;
    // Called once the screen's view is built, for a build's own additions
    // (the developer's debugging aids).
    std::function<void(VNHGameViewController&)> didLoadView;
};
