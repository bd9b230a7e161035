// The table's gestures: taps, drags and swipes on the hand cards, the piles,
// the draw pile, the card slot and the table itself become move intentions
// of the game screen (VNHGameViewInteractionControllerDelegate). The
// controller decides which of its recognisers may see which touch, and the
// drop rule of a dragged card (dropOutcome) looks at the finger's height and
// vertical speed. The action overlay's Play, Discard and Cancel buttons come
// here too.
//
// Recognisers by view: the draw pile a tap and swipes up and left; the card
// slot a one-finger pan and a tap; the table (the anywhere view) a tap; the
// centre view a swipe down and a tap (on the laid card's place in its
// track); every hand card and drawable pile top a tap and a one-finger pan.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Geometry.h"
#include "table/VNHGameViewControllerSeams.h"
#include "table/VNHGameViewOverlayUIController.h"

namespace platform::ui {
class PanGestureRecognizer;
}  // namespace platform::ui

enum VNHPanOutcome : int32_t { VNHPanOutcomeNone = 0, VNHPanOutcomePlay = 1, VNHPanOutcomeDiscard = 2, VNHPanOutcomeCancel = 3 };

// Heights in points from the top of the screen, speeds in points per second
// (negative upwards). One flick threshold everywhere: at or below -500.
struct VNHDropDecision {
    VNHPanOutcome outcome;
    bool isFlick;
};
inline constexpr double kVNHFlickVelocity = -500;
VNHDropDecision VNHDropOutcomeWhileDragging(double y, double vy, bool playable);
VNHPanOutcome VNHDropOutcomeOnRelease(double y, double vy, bool playable);
// The height the rule reads for a finger at y in the screen's root view.
double VNHDropHeightForLocation(double y);

class VNHGameViewInteractionController : public VNHGameViewInteractionControlling,
                                         public VNHGameViewOverlayUIControllerInteractionDelegate,
                                         public platform::ui::GestureRecognizerDelegate,
                                         public std::enable_shared_from_this<VNHGameViewInteractionController> {
public:
    explicit VNHGameViewInteractionController(std::weak_ptr<VNHGameViewInteractionControllerDelegate> delegate)
        : delegate_(std::move(delegate)) {}
    // Made and attached to the views given (any may be null).
    static std::shared_ptr<VNHGameViewInteractionController> create(
        const platform::ui::ViewRef& drawPile, const platform::ui::ViewRef& slotOverlayView,
        const platform::ui::ViewRef& anywhereView, std::weak_ptr<VNHGameViewInteractionControllerDelegate> delegate);

    // --- Views (setting another view moves the recognisers over) ---
    void setDrawPile(const platform::ui::ViewRef& drawPile) override;
    void setPlayerSlotOverlayView(const platform::ui::ViewRef& view) override;
    void setAnywhereView(const platform::ui::ViewRef& view) override;
    void setExpeditionProgressView(const platform::ui::ViewRef& view) override;
    platform::ui::ViewRef drawPile() const { return drawPile_.lock(); }
    platform::ui::ViewRef playerSlotOverlayView() const { return playerSlotOverlayView_.lock(); }
    platform::ui::ViewRef anywhereView() const { return anywhereView_.lock(); }
    platform::ui::ViewRef expeditionProgressView() const { return expeditionProgressView_.lock(); }
    void addInteractionGestureRecognizerToCardView(VNHCardView& view) override;
    void removeInteractionGestureRecognizerFromCardView(VNHCardView& view) override;
    // Every recogniser of this controller on the view goes.
    void removeInteractionGestureRecognizerFromView(platform::ui::View& view);

    void setCurrentCardView(const std::shared_ptr<VNHCardView>& view) override { currentCardView_ = view; }
    const std::shared_ptr<VNHCardView>& currentCardView() const { return currentCardView_; }
    VNHPanOutcome panOutcome() const { return panOutcome_; }
    void setPanOutcome(VNHPanOutcome outcome) { panOutcome_ = outcome; }
    std::shared_ptr<VNHGameViewInteractionControllerDelegate> interactionDelegate() const { return delegate_.lock(); }
    void setInteractionDelegate(std::weak_ptr<VNHGameViewInteractionControllerDelegate> d) { delegate_ = std::move(d); }
    // Whether a level overlay is shown and covers the point of the anywhere
    // view; taps there open the goals instead of touching the table.
    void setLevelOverlayHitTest(std::function<bool(platform::ui::Point)> hitTest) { levelOverlayHitTest_ = std::move(hitTest); }

    // --- The action overlay's buttons ---
    void handleTapOnOverlayPlayButton();
    void handleTapOnOverlayDiscardButton();
    void handleTapOnOverlayCancelButton();
    void handleTapOnOverlayPlayButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayPlayButton(); }
    void handleTapOnOverlayDiscardButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayDiscardButton(); }
    void handleTapOnOverlayCancelButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayCancelButton(); }
    void handleTapOnLevelOverlay();

    // --- Which recogniser sees which touch ---
    bool gestureRecognizerShouldReceiveTouch(platform::ui::GestureRecognizer& recognizer,
                                             const platform::ui::Touch& touch) override;
    bool gestureRecognizerShouldBegin(platform::ui::GestureRecognizer& recognizer) override;
    bool gestureRecognizerShouldRecognizeSimultaneously(platform::ui::GestureRecognizer&,
                                                        platform::ui::GestureRecognizer&) override {
        return false;
    }

    // --- The recognisers' actions ---
    void handleTapGesture(platform::ui::GestureRecognizer& recognizer);
    void handleSwipeUpGesture(platform::ui::GestureRecognizer& recognizer);
    void handleSwipeToLeftGesture(platform::ui::GestureRecognizer& recognizer);
    void handleSwipeDownGesture(platform::ui::GestureRecognizer& recognizer);
    void handlePanGesture(platform::ui::PanGestureRecognizer& recognizer);

    // --- The gestures' steps, also driven by tests ---
    // A tap on the card (under VoiceOver the card that has the focus).
    void tapOnCardView(const std::shared_ptr<VNHCardView>& view);
    void tapOnDrawPile();
    // A tap on the table at a point of the anywhere view.
    void tapOnAnywhereView(platform::ui::Point location);
    // False when the drag must not go on (its recogniser is then cancelled).
    bool dragBegan(const std::shared_ptr<VNHCardView>& view);
    // location in the anywhere view; vy upwards negative.
    void dragChanged(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, double vy);
    void dragEnded(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, double vy);
    void dragCancelled(const std::shared_ptr<VNHCardView>& view);

private:
    enum class DragPhase { Changed, Ended, Other };
    void dragCard(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, double vy, DragPhase phase);
    void dragCard(const std::shared_ptr<VNHCardView>& view, platform::ui::PanGestureRecognizer& pan);
    void finishDragStep(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, VNHPanOutcome final,
                        bool playable, DragPhase phase);
    void swipeOnDrawPile();
    // Whether a tap at the point of the centre view lands on the laid
    // card's place: its own track, where its cards have unrolled.
    bool tapLandsOnLaidCard(platform::ui::Point location) const;
    // The card view that has the screen reader's focus, if any.
    std::shared_ptr<VNHCardView> focusedCardView() const;
    bool drawPileIsEnabled() const;
    // Detaches the view's own recognisers of this controller and attaches the view's set.
    void moveRecognizers(std::weak_ptr<platform::ui::View>& slot, const platform::ui::ViewRef& view,
                         void (VNHGameViewInteractionController::*attach)(platform::ui::View&));
    void attachDrawPileRecognizers(platform::ui::View& view);
    void attachSlotOverlayRecognizers(platform::ui::View& view);
    void attachAnywhereRecognizers(platform::ui::View& view);
    void attachExpeditionProgressRecognizers(platform::ui::View& view);
    std::shared_ptr<platform::ui::GestureRecognizer> makeTap();
    std::shared_ptr<platform::ui::GestureRecognizer> makePan();
    std::shared_ptr<platform::ui::GestureRecognizer> makeSwipe(uint32_t direction,
                                                               void (VNHGameViewInteractionController::*action)(
                                                                   platform::ui::GestureRecognizer&));
    bool ownsRecognizer(const platform::ui::GestureRecognizer& recognizer) const;
    static void cancelGesture(platform::ui::GestureRecognizer& recognizer);

    std::weak_ptr<VNHGameViewInteractionControllerDelegate> delegate_;
    std::shared_ptr<VNHCardView> currentCardView_;
    std::weak_ptr<platform::ui::View> playerSlotOverlayView_;
    std::weak_ptr<platform::ui::View> drawPile_;
    std::weak_ptr<platform::ui::View> anywhereView_;
    std::weak_ptr<platform::ui::View> expeditionProgressView_;
    std::function<bool(platform::ui::Point)> levelOverlayHitTest_;
    VNHPanOutcome panOutcome_ = VNHPanOutcomeNone;
};
