// The table's gestures: taps, drags and swipes on the hand cards, the piles
// and the draw pile become move intentions of the game screen. The drop rule
// of a dragged card (dropOutcome) looks at the finger's height and vertical
// speed. The action overlay's Play, Discard and Cancel buttons come here too.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Geometry.h"
#include "table/VNHGameViewControllerSeams.h"
#include "table/VNHGameViewOverlayUIController.h"

namespace platform::ui {
class GestureRecognizer;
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
                                         public std::enable_shared_from_this<VNHGameViewInteractionController> {
public:
    explicit VNHGameViewInteractionController(VNHGameViewController& screen) : screen_(&screen) {}

    void setCurrentCardView(const std::shared_ptr<VNHCardView>& view) override { currentCardView_ = view; }
    const std::shared_ptr<VNHCardView>& currentCardView() const { return currentCardView_; }
    void setDrawPile(const platform::ui::ViewRef& drawPile) override;
    void addInteractionGestureRecognizerToCardView(VNHCardView& view) override;
    void removeInteractionGestureRecognizerFromCardView(VNHCardView& view) override;
    VNHPanOutcome panOutcome() const { return panOutcome_; }

    // The action overlay's buttons.
    void handleTapOnOverlayPlayButton();
    void handleTapOnOverlayDiscardButton();
    void handleTapOnOverlayCancelButton();
    void handleTapOnOverlayPlayButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayPlayButton(); }
    void handleTapOnOverlayDiscardButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayDiscardButton(); }
    void handleTapOnOverlayCancelButton(VNHGameViewOverlayUIController&) override { handleTapOnOverlayCancelButton(); }

    // The gestures' steps, also driven by tests.
    void tapOnCardView(const std::shared_ptr<VNHCardView>& view);
    void tapOnDrawPile();
    void dragBegan(const std::shared_ptr<VNHCardView>& view);
    // location in the screen's root view.
    void dragChanged(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, double vy);
    void dragEnded(const std::shared_ptr<VNHCardView>& view, platform::ui::Point location, double vy);
    void dragCancelled(const std::shared_ptr<VNHCardView>& view);

private:
    void handlePan(platform::ui::PanGestureRecognizer& pan);

    VNHGameViewController* screen_;  // owns this controller
    std::shared_ptr<VNHCardView> currentCardView_;
    std::weak_ptr<platform::ui::View> drawPile_;
    std::shared_ptr<platform::ui::GestureRecognizer> drawPileTap_;
    VNHPanOutcome panOutcome_ = VNHPanOutcomeNone;
};
