// VNHGameViewController: the game table, the one screen on which a game is
// shown and played. A new one is made for every game shown; the caller
// attaches a flow controller (setGameFlowController) before presenting it,
// and the screen becomes that turn loop's local participant.
//
// Sources by topic: set-up and lifecycle (VNHGameViewController.cpp), the
// board rebuild (+BoardRebuild), layout and emoticon chores (+Layout), the
// hand list, scores and draw choices (+Board), the last-move indicators
// (+Indicators), the answers to the turn loop (+TurnHandling) and the chains
// of animations that show every move (+MoveAnimations). The
// overlay and interaction controllers, the tutorial and the end view plug in
// through VNHGameViewControllerSeams.h.
//
// Layers of the root view, back to front: the scene's views and those of the
// set-up; then the draw pile view; every rebuild puts the discard-row
// background and the piles directly below the draw pile, handCardZOrderView
// directly above it, and the hand cards on top.
//
// Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/VNHGameFlowController.h"
#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameMove.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"
#include "table/VNHCardView.h"
#include "table/VNHDrawPileView.h"
#include "table/VNHEmoticonViews.h"
#include "table/VNHExpeditionProgressView.h"
#include "table/VNHGameViewControllerSeams.h"
#include "table/VNHGameViewOverlayUIController.h"
#include "table/VNHNextTableView.h"
#include "table/VNHScoreViews.h"

inline constexpr const char* VNHGameStateGamePlayersDidChangeNotification = "VNHGameStateGamePlayersDidChangeNotification";
inline constexpr const char* VNHGameStateDidChangeOnlineGameToMyTurnNotification =
    "VNHGameStateDidChangeOnlineGameToMyTurnNotification";

enum VNHHelpBit : int { kVNHHelpDrawCard = 2, kVNHHelpUndoMove = 4, kVNHHelpPlayCard = 8 };

class VNHPersistentGame;

class VNHGameViewController : public platform::ui::ViewController,
                              public VNHGameFlowControllerParticipant,
                              public VNHGameViewOverlayUIControllerDataDelegate,
                              public VNHGameViewInteractionControllerDelegate,
                              public VNHTutorialPresentationHost {
public:
    VNHGameViewController();
    ~VNHGameViewController() override;
    const char* className() const override { return "VNHGameViewController"; }

    // A new screen from the scene "VNHGameViewController", full screen, not attached.
    static std::shared_ptr<VNHGameViewController> gameViewController();
    // Installed once at start-up; read when a screen loads its view.
    static void setCollaborators(VNHGameViewControllerCollaborators collaborators);
    static const VNHGameViewControllerCollaborators& collaborators();

    // --- Attaching ---
    const std::shared_ptr<VNHGameFlowController>& gameFlowController() const { return gameFlowController_; }
    void setGameFlowController(std::shared_ptr<VNHGameFlowController> controller);
    std::shared_ptr<VNHGameState> gameState() const;

    // --- Lifecycle ---
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override {}
    void applicationWillBecomeActive();
    void registerConnections(platform::ui::SceneConnections& connections) override;

    // --- Board rebuild ---
    void adjustToGameStateAnimated(bool animated);
    void updateOpponent();

    // --- Layout and emoticon chores ---
    // Moves a view for tall screens: area 0 the expedition area, 1 the discard
    // row, 2 the top bar.
    void adjustViewCenterForLongphone(platform::ui::View& view, int area);
    static double longphoneOffsetForArea(int area);
    void layoutHandCardsActive(bool active, bool presenting, bool userInteractionEnabled,
                               const VNHCardView* omitHandCardView, bool animated, bool fromCurrentState);
    VNHCardViewRef lastDrawnHandCardView() const;
    void discardCardView(VNHCardView& view, const VNHCardView& stackCardView, bool highlighted);
    void removeLastDiscardedHighlightFromDiscardPilesAnimated(bool animated);
    // The overlay controller's operations, at once or in short animations.
    void hideOverlaysAnimated(bool animated);
    void showActionOverlayAnimated(bool animated);
    void hideActionOverlayAnimated(bool animated);
    void showPlayIndicatorAnimated(bool animated);
    void showDiscardIndicatorForExpeditionType(uint8_t expeditionType, bool animated);
    void hideIndicatorsAnimated(bool animated);
    bool overlayControllerShouldEnablePlayButton(VNHGameViewOverlayUIController& controller) override;
    void enableEmoticonSelection();
    void disableEmoticonSelection();
    void hideEmoticonSelectionButtonAnimated(bool animated);
    // The emoticon of an applied move on the side's badge (the flag: only
    // when the kind changes, as the tutorial asks).
    void setMyPlayerEmoticon(uint8_t emoticon, bool animatesOnlyOnEmoticonKindChanges);
    void setOpponentEmoticon(uint8_t emoticon, bool animatesOnlyOnEmoticonKindChanges) override;
    void animatePlayersEmoticonToEmoticonBadgeAndShowNewEmoticon(uint8_t emoticon);
    void highlightEmoticonSelectionBubble();
    void removeHighlightFromEmoticonSelectionBubble();
    void highlightOpponentInfoImages();
    void removeHighlightFromOpponentInfoImages();
    void updateAccessibilityLabelForPlayerInfoButton();
    // The screen reader says the text; one it could not finish is said again.
    void makeAccessibilityAnnouncement(const std::string& text);
    void didFinishAnnouncement(const platform::Notification& notification);

    // --- Hand, scores and draw choices ---
    VNHCardViewRef cardViewWithFrame(const platform::ui::Rect& frame, const VNHCard* card);
    void addCardViewToHandCards(const VNHCardViewRef& view);
    void removeCardViewFromHandCards(const VNHCardViewRef& view);
    // The hand view showing the card; null (with a log line) when none does.
    VNHCardViewRef handcardViewForHandcard(const VNHCard* card) const;
    void deactivateDrawCardViews();
    void updateExpeditionValueViews();
    void activateGameEndOverlay(bool on);
    // The end-of-game view when one is installed; else the table shows the
    // round's result itself (roundResultView).
    void showEndScore();
    std::shared_ptr<platform::ui::View> roundResultView() const { return roundResultView_.lock(); }
    // The end-of-game or level-goals view laid over the table, while it is
    // shown (held weakly: it leaves by itself).
    std::shared_ptr<platform::ui::View> currentGameEndAndInformationView() const {
        return currentGameEndAndInformationView_.lock();
    }
    void setCurrentGameEndAndInformationView(const std::shared_ptr<platform::ui::View>& view) {
        currentGameEndAndInformationView_ = view;
    }
    // The same sheet as the screen talks to it; null when none is shown.
    std::shared_ptr<VNHGameViewEndView> currentEndView() const {
        return std::dynamic_pointer_cast<VNHGameViewEndView>(currentGameEndAndInformationView_.lock());
    }
    // Where a card slides in and out of the player's card slot.
    platform::ui::AffineTransform transformForPlayerSlideInAnimationForCardView(const VNHCardView& view,
                                                                                bool isSlidingIn) const;
    platform::ui::AffineTransform transformForPlayerFinishSlideInAnimationForCardView(const VNHCardView& view) const;

    // --- Last-move indicators ---
    void clearAllIndicatorLights();
    void showIndicatorLightForExpeditionType(uint8_t expeditionType);
    platform::ui::Rect frameForLastDrawIndicatorViewInSight() const;
    platform::ui::Rect frameForLastDrawIndicatorViewOutOfSight() const;
    void resetLastDrawIndicatorView();
    void cleanUpLastDrawIndicatorView();
    void adjustCardViewForAnimationToLastCardIndicator(VNHCardView& view);
    void showLastDrawIndicatorViewWithCard(const VNHCard* card);
    void indicateLastOpponentMoveAnimated(bool animated);

    // --- Move input (the interaction controller's delegate) ---
    // Whether the rules let the local player lay the card now.
    bool canPlayCard(const VNHCard* card) const override;
    void handleSelectCardView(const VNHCardViewRef& view) override;
    void handlePlayCardView(const VNHCardViewRef& view) override;
    void handleDiscardCardView(const VNHCardViewRef& view) override;
    void handleDrawCardFromDrawPileView();
    void handleDrawCardFromDrawPileView(const std::shared_ptr<VNHDrawPileView>&) override {
        handleDrawCardFromDrawPileView();
    }
    void handleDrawCardView(const VNHCardViewRef& view) override;
    void handleCancelCardView(const VNHCardViewRef& view) override;
    // A drag begins: a hand card takes the card in play back first; the
    // selected, played or discarded card gives up what it was doing. Either
    // way the card leaves the hand layout and is lifted under the finger.
    void prepareHandcardCancelForDragging(const VNHCardViewRef& view) override;
    void prepareSelectCancelForDragging(const VNHCardViewRef& view) override;
    void preparePlayCancelForDragging(const VNHCardViewRef& view) override;
    void prepareDiscardCancelForDragging(const VNHCardViewRef& view) override;
    // The drop a dragged card would have changed: its indicator, and the
    // hand shown large again when the card would go back.
    void cardViewWillPlayOnDrop(const VNHCardViewRef& view, bool isFlick) override;
    void cardViewWillDiscardOnDrop(const VNHCardViewRef& view, bool isFlick) override;
    void cardViewWillNotPlayOnDrop(const VNHCardViewRef& view) override;
    void cardViewWillCancelOnDrop(const VNHCardViewRef& view) override;
    // Taps beside the cards: the level overlay opens the goals, the table
    // closes the emoticon chooser's bubble.
    void handleTapOnLevelOverlay() override;
    void handleTapOnAnywhereView() override;
    // The end of the local move road: the move goes to the turn loop. False
    // when the rules refused it; the hand is then open again.
    bool applyMoveToGameFlowController(VNHGameMove move);

    // --- Showing applied moves ---
    void adjustForAppliedPlayerMove(const VNHGameMove& move);
    void adjustForAppliedOpponentMove(const VNHGameMove& move);
    // The draw pile and every discard-pile top but the card just discarded
    // become drawable.
    void activateDrawingForCurrentProposedMove();
    void activateDrawCardViewsForProposedMove(const std::optional<VNHGameMove>& move);

    // --- Move animations: each chain ends with continueGame() on the loop ---
    // Local play: to the slot (0.4 s), then into the track (0.4 s).
    void animatePlayersPlayOfCardView(const VNHCardViewRef& view);
    void animatePlayersDiscardOfCardView(const VNHCardViewRef& view);
    void animatePlayersDrawOfDrawPileCard(const VNHCard* card);
    void animatePlayersDrawOfExpeditionDrawStackCard(const VNHCardViewRef& view);
    // The draw of a move of ours that this screen did not build.
    void animateDrawPartOfPlayerMove(const VNHGameMove& move);
    // The drawn card joins the hand; the hand opens and closes; the loop goes on.
    void animateCardViewToHand(const VNHCardViewRef& view);
    // After the player's own move has been shown: the loop goes on (to the
    // opponent) once the tutor has given the hints it brought.
    void continueGameWhenHintsAreGiven(const std::shared_ptr<VNHGameFlowController>& controller);
    // After the draw: the played card slides on into its track and away (once
    // its slide into the slot has ended); a discarded one stays on its pile.
    void cleanUpPlayedCard();
    void animateOpponentsPlayOfCardView(const VNHCardViewRef& view, const VNHGameMove& move);
    void animateOpponentsDiscardOfCardView(const VNHCardViewRef& view, const VNHGameMove& move);
    void animateDrawPartOfOpponentMove(const VNHGameMove& move);
    void animateOpponentsDrawOfExpeditionDrawStackCard(const VNHCardViewRef& view);
    void animateOpponentsDrawOfDrawPileCard();
    void animateOpponentDrawMoveOfCardView(const VNHCardViewRef& view, bool previousAnimationFinished);
    void cleanUpOpponentDrawMoveCardView(const VNHCardViewRef& view, bool finished);
    // A new card view lying on the draw pile (face down without a card).
    VNHCardViewRef drawPileCardViewWithCard(const VNHCard* card);
    // The VoiceOver draw button's action.
    void accessibilityDrawFromDrawPile();
    const std::shared_ptr<platform::ui::Button>& accessibilityButton() const { return accessibilityButton_; }

    // --- Help pulses (bits of the mask below) ---
    bool helpApplies() const;
    // After 14 s without stopAllHelp, the help of the bit pulses (when it still applies).
    void startHelpTimer(int helpBit);
    void activateHelpOverlaysForHelpBitMask(int64_t mask) override;
    // Fades a help graphic in (from what is on screen when `fromCurrent`)
    // and lets it pulse until stopAllHelp.
    void addPulseToView(const std::shared_ptr<platform::ui::ImageView>& view, bool fromCurrent);
    // After the app comes back: the pulse of every visible help graphic again.
    void reactivateHelpOverlaysPulse();
    // NO while a card is in play or dragged.
    bool shouldHandcardsBeShownAsPresenting() const;
    void stopAllHelp();
    // Once per screen, after ten moves of an ordinary game, a bubble points
    // at the information button until the player has used it.
    void showInformationButtonHelpIfAppropriateAndNecessary();
    bool didShowInfoHintAlready() const { return didShowInfoHintAlready_; }
    // The tutorial's chat bubbles go into the root view and start below the
    // opponent's photo, or at the opponent's name on an end view.
    platform::ui::ViewRef tutorialHostView() override { return view(); }
    platform::ui::Point positionToStartTutorialBubbleFrom() override;
    VNHTurnMoment turnMoment() override;
    // The spoken tutorial's opening: the lane lights run across the table
    // one by one, all light up together, then go out.
    void animateLaneHighlights();
    // The tutorial's basic introduction has been shown: the round begins.
    void didShowBasicIntroduction();

    // --- Game start, next table, leaving and sharing ---
    // Starts or resumes the game on screen; a move the board was built
    // without is replayed first (startGameFlowPart2).
    void startGameFlow();
    void startGameFlowPart2();
    // A fresh local game against a persona: its level goals are shown first.
    bool shouldShowRemainingLevelAchievements() const;
    void updateNextTableValues();
    void handleGameStateDidChangeOnlineGameToMyTurnNotification(const platform::Notification& notification);
    // The line over an online game: the service unreachable, or its turn refused.
    void updateServiceStatusLine();
    std::shared_ptr<VNHPersistentGame> nextTablePersistentGame() { return nextTablePersistentGameByResetting(false); }
    std::shared_ptr<VNHPersistentGame> nextTablePersistentGameByResetting(bool reset);
    void showNextTable();
    void pauseGame();
    // Leaves a finished game: to the next table when one waits, else off the screen.
    void nextOrDismiss();
    void cancelOverlaysOnAction();
    void showOpponentInfo();
    // The level goals, as a tap on a level overlay asks for them.
    void showAchievements();
    // The end view (or the level goals) has gone at the player's wish: a
    // tutorial goes on with its hints while cards are left, else starts over.
    void gameEndAndInformationViewDidPressBoard();
    void tweetAction();
    bool nextTableHasNewEntry() const { return nextTableHasNewEntry_; }
    // The table keeps its place when the status bar changes its height.
    void viewWillLayoutSubviews() override;
    void applicationWillChangeStatusBarFrame(const platform::Notification& notification);

    // --- The turn loop's participant ---
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController& controller) override;
    void gameFlowController(VNHGameFlowController& controller, const VNHGameMove& didApplyGameMove) override;
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController& controller) override;
    void gameFlowControllerDidStartNewRound(VNHGameFlowController& controller) override;
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController& controller) override;

    // --- Board views (read by the other parts of the table and by tests) ---
    const std::vector<VNHCardViewRef>& handcardViews() const { return handcardViews_; }
    const VNHCenterRowPiles& centerRowPiles() const { return *centerRowPiles_; }
    const std::shared_ptr<VNHDrawPileView>& drawPileView() const { return drawPileView_; }
    const platform::ui::ViewRef& handCardZOrderView() const { return handCardZOrderView_; }
    const std::vector<std::shared_ptr<VNHExpeditionProgressView>>& myExpeditionProgressViews() const {
        return myExpeditionProgressViews_;
    }
    const std::vector<std::shared_ptr<VNHExpeditionProgressView>>& opponentExpeditionProgressViews() const {
        return opponentExpeditionProgressViews_;
    }
    const std::shared_ptr<VNHExpeditionScoresContainerView>& myScoresContainerView() const { return myScoresContainerView_; }
    const std::shared_ptr<VNHExpeditionScoresContainerView>& opponentScoresContainerView() const {
        return opponentScoresContainerView_;
    }
    const std::shared_ptr<VNHTotalPointsView>& myTotalPointsView() const { return myTotalPointsView_; }
    const std::shared_ptr<VNHTotalPointsView>& opponentTotalPointsView() const { return opponentTotalPointsView_; }
    std::shared_ptr<VNHEmoticonBadgeView> myEmoticonBadgeView() const { return myEmoticonBadgeView_.lock(); }
    std::shared_ptr<VNHEmoticonBadgeView> opponentEmoticonBadgeView() const { return opponentEmoticonBadgeView_.lock(); }
    std::shared_ptr<VNHEmoticonSelectionButtonView> emoticonSelectionButtonView() const {
        return emoticonSelectionButtonView_.lock();
    }
    std::shared_ptr<platform::ui::Button> emoticonSelectionHitTargetButton() const {
        return emoticonSelectionHitTargetButton_.lock();
    }
    const std::vector<std::shared_ptr<platform::ui::ImageView>>& laneLights() const { return laneLights_; }
    std::shared_ptr<VNHDebugMiniCardView> opponentLastDrawIndicatorView() const { return opponentLastDrawIndicatorView_.lock(); }
    std::shared_ptr<VNHNextTableView> nextTableView() const { return nextTableView_.lock(); }
    std::shared_ptr<platform::ui::ImageView> centerRowBackgroundImageView() const {
        return centerRowBackgroundImageView_.lock();
    }
    std::shared_ptr<platform::ui::ImageView> helpDrawCardMoveImageView() const { return helpDrawCardMoveImageView_.lock(); }
    std::shared_ptr<platform::ui::ImageView> helpPlayCardMoveImageView() const { return helpPlayCardMoveImageView_.lock(); }
    std::shared_ptr<platform::ui::ImageView> helpUndoPlayCardMoveImageView() const {
        return helpUndoPlayCardMoveImageView_.lock();
    }
    const std::shared_ptr<VNHGameViewOverlayUIController>& overlayController() const { return overlayController_; }
    const VNHGameViewOverlayFrames& overlayFrames() const { return overlayFrames_; }
    const std::shared_ptr<VNHGameViewInteractionControlling>& interactionController() const {
        return interactionController_;
    }
    const std::shared_ptr<VNHGameViewTutorialControlling>& tutorialController() const { return tutorialController_; }

    // Transient move state.
    const std::optional<VNHGameMove>& currentProposedMove() const { return currentProposedMove_; }
    void setCurrentProposedMove(std::optional<VNHGameMove> move) { currentProposedMove_ = std::move(move); }
    const std::optional<VNHGameMove>& opponentMoveTakenBackToStartWith() const { return opponentMoveTakenBackToStartWith_; }
    void setOpponentMoveTakenBackToStartWith(std::optional<VNHGameMove> m) { opponentMoveTakenBackToStartWith_ = std::move(m); }
    const std::optional<VNHGameMove>& currentReceivedPlayerGameMove() const { return currentReceivedPlayerGameMove_; }
    const std::optional<VNHGameMove>& mostRecentOpponentGameMove() const { return mostRecentOpponentGameMove_; }
    const VNHCardViewRef& currentPlayerCardView() const { return currentPlayerCardView_; }
    void setCurrentPlayerCardView(VNHCardViewRef v) { currentPlayerCardView_ = std::move(v); }
    const VNHCardViewRef& currentOpponentCardView() const { return currentOpponentCardView_; }
    void setCurrentOpponentCardView(VNHCardViewRef v) { currentOpponentCardView_ = std::move(v); }
    bool isInOpponentMoveAnimation() const { return isInOpponentMoveAnimation_; }
    void setIsInOpponentMoveAnimation(bool b) { isInOpponentMoveAnimation_ = b; }
    bool backJumpsBackToMain() const { return backJumpsBackToMain_; }
    bool wasRevealedByDismissingPresentedViewController() const { return wasRevealed_; }

    // Storyboard outlets.
    std::shared_ptr<platform::ui::View> o_centerContainerView;
    std::shared_ptr<platform::ui::ImageView> o_opponentPhotoImageView;
    std::weak_ptr<platform::ui::ImageView> o_gameViewBackground;
    std::weak_ptr<platform::ui::ImageView> o_opponentPhotoContainerView;
    std::weak_ptr<platform::ui::View> o_laneLightsContainer;
    std::weak_ptr<platform::ui::View> o_playerCardSlotOverlay;
    std::weak_ptr<platform::ui::View> o_opponentCardSlotOverlay;
    std::weak_ptr<platform::ui::ImageView> o_gameEndOverlayTop;
    std::weak_ptr<platform::ui::ImageView> o_gameEndOverlayBottom;
    std::array<std::weak_ptr<platform::ui::ImageView>, 5> o_litLightLane;
    std::weak_ptr<platform::ui::Label> o_opponentNameLabel;
    std::weak_ptr<platform::ui::Button> o_infoButton;
    std::weak_ptr<platform::ui::Button> o_backButton;

private:
    void sharedInit();
    // Phase 2 of the local play: from the slot into the track. The kept
    // game and moves tell whether the screen still shows this play.
    void animatePlayersPlayIntoTrack(const VNHCardViewRef& view, std::weak_ptr<VNHGameState> keptState,
                                     std::optional<VNHGameMove> keptProposed, std::optional<VNHGameMove> keptReceived);
    // Without VoiceOver at once; with it the drawn card is named after 0.5 s
    // and animated after 2 s, unless another game is shown by then.
    void animateDrawnCardWhenSpoken(std::function<void(VNHGameViewController&)> animate, const VNHCard* card);
    // Whether the card is still the played card of the move being shown.
    bool isShowingPlayOfCardView(const VNHCardView& view, bool proposedHere) const;
    void prepareAccessibilityDrawButtonBelowTrack(const std::shared_ptr<VNHExpeditionProgressView>& track);
    // A card view on the draw pile becomes the side's card in play (the old
    // one goes), with its sound and the pile's count changing during the flight.
    VNHCardViewRef takeCardViewOffDrawPile(const VNHCard* card, VNHCardViewRef& current, double flight);
    // A move's card drawn from a discard pile: the pile's top view, out of
    // the pile's list; null when the top shows another card (the draw pile's).
    VNHCardViewRef takeTopCardViewOffDiscardPileIfItShows(const VNHCard* card);
    // The opponent's drawn card shrinks onto the last-draw indicator (0.6 s).
    void animateOpponentsDrawnCardToLastDrawIndicator(const VNHCardViewRef& view);
    // The played card slides on from its slot into the track and away (0.4 s).
    void slidePlayedCardOutOfSight(const VNHCardViewRef& view);
    void animateOpponentsPlayIntoTrack(const VNHCardViewRef& view, const VNHGameMove& move, uint8_t expeditionType);
    // A laid card of ours that is taken back leaves its track again.
    void takePlayedCardOffTrack(const VNHCardViewRef& view);
    void restoreHandAfterRefusedMove();
    void insertBelowPile(const platform::ui::ViewRef& view);
    // The cards in play (ours and the opponent's in flight) leave the table
    // and the move being built is forgotten.
    void dropCardsInPlay();
    std::shared_ptr<VNHGameViewController> self();
    // What the card in play was doing is undone for a drag of it.
    void takeBackCardInPlayForDragging(const VNHCardViewRef& view);
    void liftCardForDragging(const VNHCardViewRef& view, bool layoutFromCurrentState);
    bool gameIsFinishedAndSeen() const;

    std::shared_ptr<VNHGameFlowController> gameFlowController_;
    std::vector<VNHCardViewRef> handcardViews_;
    std::shared_ptr<VNHCenterRowPiles> centerRowPiles_;
    std::shared_ptr<VNHDrawPileView> drawPileView_;
    platform::ui::ViewRef handCardZOrderView_;
    std::shared_ptr<VNHGameViewOverlayUIController> overlayController_;
    VNHGameViewOverlayFrames overlayFrames_;
    std::shared_ptr<VNHGameViewInteractionControlling> interactionController_;
    std::vector<std::shared_ptr<VNHExpeditionProgressView>> myExpeditionProgressViews_;
    std::vector<std::shared_ptr<VNHExpeditionProgressView>> opponentExpeditionProgressViews_;
    std::shared_ptr<VNHExpeditionScoresContainerView> myScoresContainerView_;
    std::shared_ptr<VNHExpeditionScoresContainerView> opponentScoresContainerView_;
    std::shared_ptr<VNHTotalPointsView> myTotalPointsView_;
    std::shared_ptr<VNHTotalPointsView> opponentTotalPointsView_;
    std::weak_ptr<VNHEmoticonBadgeView> myEmoticonBadgeView_;
    std::weak_ptr<VNHEmoticonBadgeView> opponentEmoticonBadgeView_;
    std::weak_ptr<VNHEmoticonSelectionButtonView> emoticonSelectionButtonView_;
    std::weak_ptr<platform::ui::Button> emoticonSelectionHitTargetButton_;
    std::vector<std::shared_ptr<platform::ui::ImageView>> laneLights_;
    std::weak_ptr<VNHDebugMiniCardView> opponentLastDrawIndicatorView_;
    std::weak_ptr<VNHNextTableView> nextTableView_;
    std::weak_ptr<platform::ui::ImageView> helpDrawCardMoveImageView_;
    std::weak_ptr<platform::ui::ImageView> helpPlayCardMoveImageView_;
    std::weak_ptr<platform::ui::ImageView> helpUndoPlayCardMoveImageView_;
    std::weak_ptr<platform::ui::ImageView> centerRowBackgroundImageView_;
    std::shared_ptr<VNHGameViewTutorialControlling> tutorialController_;
    std::optional<VNHGameMove> currentProposedMove_;
    std::optional<VNHGameMove> currentReceivedPlayerGameMove_;
    std::optional<VNHGameMove> mostRecentOpponentGameMove_;
    std::optional<VNHGameMove> opponentMoveTakenBackToStartWith_;
    VNHCardViewRef currentPlayerCardView_;
    VNHCardViewRef currentOpponentCardView_;
    bool nextTableHasNewEntry_ = false;
    bool isInOpponentMoveAnimation_ = false;
    uint64_t helpGeneration_ = 0;  // a pending help timer of an older one does nothing
    bool backJumpsBackToMain_ = false;
    bool wasRevealed_ = false;
    bool didShowInfoHintAlready_ = false;
    platform::ui::Rect oldStatusBarFrame_;
    std::optional<std::string> pendingAnnouncement_;  // said, not yet heard to its end
    // Counts board rebuilds: a chain started before one does not move the loop on.
    uint64_t boardGeneration_ = 0;
    // Lets VoiceOver users draw after a play; made by the first play.
    std::shared_ptr<platform::ui::Button> accessibilityButton_;
    uint64_t startGeneration_ = 0;
    // The turn loop has announced a round and waits for the game start to go on.
    bool roundWaitsForStart_ = false;
    // The invitation's question is up: an opponent move waits for the answer.
    bool asksAboutInvitation_ = false;
    // The game and round ("UUID/rematch id") whose open level goals were queued.
    std::string goalsQueuedForRound_;
    std::weak_ptr<platform::ui::View> currentGameEndAndInformationView_;
    std::weak_ptr<platform::ui::View> roundResultView_;  // a pending game start of an older table does nothing
};

// Which of the sorted next-table candidates comes next: the one after the
// screen's own game, wrapping round to the front; the first other one after a
// new entry; none when the list holds no other game.
std::optional<size_t> VNHNextTableCandidateIndex(const std::vector<bool>& isScreensGame, bool newEntry);

// Registers the table's scenes ("VNHGameViewController" and the emoticon
// bubble) and the screen's class; the app calls it once at start-up.
void VNHRegisterTableScenes();
