// VNHGameViewOverlayUIController: the guidance the table lays over itself
// while the local player decides what to do with a hand card. The action
// overlay (a dimming layer with Play, Discard and Cancel) shows while a card
// is selected by a tap; the drop indicators (a glowing frame around the
// expedition area or around one discard pile) show while a card is dragged.
// It decides nothing: whether Play is offered is asked of the data delegate
// (the screen), and taps on the buttons go to the interaction delegate (the
// interaction controller). Each show first hides everything else.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "table/VNHCardView.h"

class VNHGameViewOverlayUIController;

class VNHGameViewOverlayUIControllerDataDelegate {
public:
    virtual ~VNHGameViewOverlayUIControllerDataDelegate() = default;
    virtual bool overlayControllerShouldEnablePlayButton(VNHGameViewOverlayUIController& controller) = 0;
};

class VNHGameViewOverlayUIControllerInteractionDelegate {
public:
    virtual ~VNHGameViewOverlayUIControllerInteractionDelegate() = default;
    virtual void handleTapOnOverlayPlayButton(VNHGameViewOverlayUIController& controller) = 0;
    virtual void handleTapOnOverlayDiscardButton(VNHGameViewOverlayUIController& controller) = 0;
    virtual void handleTapOnOverlayCancelButton(VNHGameViewOverlayUIController& controller) = 0;
};

class VNHGameViewOverlayUIController : public std::enable_shared_from_this<VNHGameViewOverlayUIController> {
public:
    // Adds the indicators and the (hidden) button group to the superview.
    // Frames are in the superview's coordinates; discardPiles lists, per
    // expedition type, the pile's views with its base marker first.
    static std::shared_ptr<VNHGameViewOverlayUIController> create(
        const platform::ui::Rect& playViewFrame, const platform::ui::Rect& discardViewFrame,
        const platform::ui::Rect& cancelViewFrame, const std::shared_ptr<VNHCenterRowPiles>& discardPiles,
        const platform::ui::ViewRef& aboveSubview, platform::ui::View& superview);

    // A rounded frame (fill, line, soft shadow of the line colour) that
    // stretches around its middle.
    static platform::ui::ImageRef strechableImageForOverlayBackground(const platform::ui::Color& backgroundColor,
                                                                      const platform::ui::Color& lineColor,
                                                                      platform::ui::Size shadowOffset);

    void showActionOverlay();
    void hideActionOverlay();
    void showPlayIndicator();
    void showDiscardIndicatorForExpeditionType(uint8_t expeditionType);
    void hideIndicators();
    void hideOverlayViews();
    // Puts the button group directly below the above-view (the screen does
    // so when it animates a discard and when it shows the next table).
    void positionActionOverlayInViewHierarchy();

    void playButtonPressed();
    void discardButtonPressed();
    void cancelButtonPressed();

    void setOverlayDataDelegate(std::weak_ptr<VNHGameViewOverlayUIControllerDataDelegate> d) { dataDelegate_ = std::move(d); }
    void setOverlayInteractionDelegate(std::weak_ptr<VNHGameViewOverlayUIControllerInteractionDelegate> d) {
        interactionDelegate_ = std::move(d);
    }
    std::shared_ptr<platform::ui::View> aboveSubview() const { return aboveSubview_.lock(); }
    void setAboveSubview(const platform::ui::ViewRef& view) { aboveSubview_ = view; }
    const std::string& accessibilityForCurrentCard() const { return accessibilityForCurrentCard_; }
    void setAccessibilityForCurrentCard(std::string text) { accessibilityForCurrentCard_ = std::move(text); }

    const platform::ui::ViewRef& buttonGroupView() const { return buttonGroupView_; }
    const std::shared_ptr<platform::ui::Button>& playButton() const { return playButton_; }
    const std::shared_ptr<platform::ui::Button>& discardButton() const { return discardButton_; }
    const std::shared_ptr<platform::ui::Button>& cancelButton() const { return cancelButton_; }
    const std::shared_ptr<platform::ui::ImageView>& indicatorViewPlay() const { return indicatorViewPlay_; }
    const std::shared_ptr<platform::ui::ImageView>& indicatorViewDiscard() const { return indicatorViewDiscard_; }

private:
    VNHGameViewOverlayUIController() = default;
    std::shared_ptr<platform::ui::ImageView> indicatorViewWithFrame(const platform::ui::Rect& frame) const;
    std::shared_ptr<platform::ui::Button> buttonWithTitle(const std::string& title, const platform::ui::Rect& frame,
                                                          const platform::ui::Color& textColor,
                                                          const platform::ui::Color& textShadowColor,
                                                          const platform::ui::Color& backgroundColor) const;
    void showIndicatorView(platform::ui::View& indicator);

    std::weak_ptr<VNHGameViewOverlayUIControllerDataDelegate> dataDelegate_;
    std::weak_ptr<VNHGameViewOverlayUIControllerInteractionDelegate> interactionDelegate_;
    std::weak_ptr<platform::ui::View> aboveSubview_;
    platform::ui::ViewRef buttonGroupView_;
    std::shared_ptr<platform::ui::Button> playButton_, discardButton_, cancelButton_;
    std::string accessibilityForCurrentCard_;
    std::shared_ptr<platform::ui::ImageView> indicatorViewPlay_, indicatorViewDiscard_;
    std::weak_ptr<VNHCenterRowPiles> discardPiles_;
};
