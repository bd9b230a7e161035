// Emoticon views: VNHEmoticonSelectionButtonView (the local player's chooser:
// shows the chosen emoticon and opens the bubble), VNHEmoticonSelectionBubbleView
// (the speech bubble with the ten emoticon buttons and the optional tweet
// button, a scene of its own) and VNHEmoticonBadgeView (a player's last
// emoticon, with flip and "plop" animations). Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Control.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Scene.h"

// Combines the control and the owner of its scene. The subviews from the scene are held through
// weak outlets, so the view tree has to keep them alive; locking an outlet gives null before it is
// connected and after its view is gone.
class VNHEmoticonSelectionBubbleView : public platform::ui::Control, public platform::ui::SceneOwner {
public:
    explicit VNHEmoticonSelectionBubbleView(const platform::ui::Rect& frame = platform::ui::Rect());
    const char* className() const override { return "VNHEmoticonSelectionBubbleView"; }
    // Loads the scene "VNHEmoticonSelectionBubbleView" and takes its last top-level view.
    static std::shared_ptr<VNHEmoticonSelectionBubbleView> emoticonSelectionBubbleView();

    uint8_t selectedEmoticon() const { return selectedEmoticon_; }
    // Takes the control that sent the action instead of an emoticon type, so one handler can serve
    // several buttons.
    void chooseEmoticon(platform::ui::Control& sender);
    bool showsTwitter() const { return showsTwitter_; }
    void setShowsTwitter(bool shows);

    // Check the result for null, since the outlet is weak. A non-null result co-owns the button,
    // so storing it for long would keep the button alive after the bubble has gone.
    std::shared_ptr<platform::ui::Button> tweetButton() const { return o_tweetButton.lock(); }
    std::shared_ptr<platform::ui::Button> emoticonButton(uint8_t type) const;

    void registerConnections(platform::ui::SceneConnections& connections) override;

    std::weak_ptr<platform::ui::ImageView> o_bubbleImageView;
    std::weak_ptr<platform::ui::Button> o_tweetButton;
    std::weak_ptr<platform::ui::ImageView> o_bubbleWideImageView;
    std::weak_ptr<platform::ui::Button> o_emoticonSmile, o_emoticonCry, o_emoticonTongue, o_emoticonAngry,
        o_emoticonSurprised, o_emoticonWink, o_emoticonSad, o_emoticonNone, o_emoticonHeart, o_emoticonPause;

private:
    // The initializer gives selectedEmoticon() a defined value before a choice; reading 0 alone
    // does not prove that a choice was made.
    uint8_t selectedEmoticon_ = 0;
    bool showsTwitter_ = false;
};

// The scene of the bubble (registered by VNHRegisterTableScenes).
void VNHRegisterEmoticonBubbleScene();

// Co-owns its button, image view and bubble through shared pointers, so the bubble lives at least
// as long as selectionBubbleView_ refers to it, even when it is out of the view tree.
class VNHEmoticonSelectionButtonView : public platform::ui::Control {
public:
    VNHEmoticonSelectionButtonView();
    const char* className() const override { return "VNHEmoticonSelectionButtonView"; }

    uint8_t selectedEmoticonType() const;
    void setSelectedEmoticonType(uint8_t type);
    void setShowsX(bool showsX);
    bool showsTwitter() const { return showsTwitter_; }
    // Only stores the flag, as setTwitterButtonEnabled does. Neither setter reaches into
    // selectionBubbleView_, so the call by itself changes nothing in a bubble that is already
    // open.
    void setShowsTwitter(bool shows) { showsTwitter_ = shows; }
    bool twitterButtonEnabled() const { return twitterButtonEnabled_; }
    void setTwitterButtonEnabled(bool enabled) { twitterButtonEnabled_ = enabled; }

    void toggleBubble();
    void showBubbleView();
    void dismissBubbleView();
    void dismissBubbleViewAnimated(bool animated);
    void chooseEmoticon(VNHEmoticonSelectionBubbleView& bubble);
    void tweetButtonAction();
    // This and setEnabled override virtual setters of Control, so a call through a Control
    // reference lands here as well.
    void setHighlighted(bool highlighted) override;
    void setEnabled(bool enabled) override;
    platform::ui::Rect emoticonImageFrameInView(const platform::ui::View* view) const;

    const std::shared_ptr<platform::ui::Button>& selectionButton() const { return selectionButton_; }
    const std::shared_ptr<platform::ui::ImageView>& selectedEmoticonImageView() const { return selectedEmoticonImageView_; }
    // Returns a reference to the member, not a copy: it changes when the member does. Copy the
    // pointer to hold on to one particular bubble, and test it for null first.
    const std::shared_ptr<VNHEmoticonSelectionBubbleView>& selectionBubbleView() const { return selectionBubbleView_; }

private:
    void updateAccessibilityLabel(uint8_t type);

    bool showsTwitter_ = false;
    bool twitterButtonEnabled_ = false;
    std::shared_ptr<platform::ui::Button> selectionButton_;
    std::shared_ptr<platform::ui::ImageView> selectedEmoticonImageView_;
    std::shared_ptr<VNHEmoticonSelectionBubbleView> selectionBubbleView_;
};

// A plain View, unlike the two Controls above. It co-owns both image views, so taking one out of
// the view tree does not destroy it.
class VNHEmoticonBadgeView : public platform::ui::View {
public:
    VNHEmoticonBadgeView();
    const char* className() const override { return "VNHEmoticonBadgeView"; }

    static std::shared_ptr<platform::ui::ImageView> emoticonImageViewForEmoticon(uint8_t type);
    // Static, so it works on an image view that belongs to no badge; the overload below takes no
    // view.
    static void setEmoticon(uint8_t type, platform::ui::ImageView& view);
    void setEmoticon(uint8_t type);
    uint8_t currentEmoticonType() const;

    void setGameStateMoveEmoticon(uint8_t type, bool animated);
    // The two bools stand side by side, and swapped arguments would still compile: animated comes
    // first.
    void setGameStateMoveEmoticon(uint8_t type, bool animated, bool imageIsTransferredFromEmoticonSelectionBubble);
    void showBadgeContainerAnimated(bool animated);
    platform::ui::Rect emoticonImageFrameInView(const platform::ui::View* view) const;
    void resetEmoticonBagdeViewToDefaultValuesVisible();
    void resetEmoticonBagdeViewToDefaultValuesInvisible();
    void resetEmoticonBagdeViewToDefaultValues();

    const std::shared_ptr<platform::ui::ImageView>& containerView() const { return containerView_; }
    const std::shared_ptr<platform::ui::ImageView>& emoticonView() const { return emoticonView_; }

private:
    void plopAnimation(bool animated);

    std::shared_ptr<platform::ui::ImageView> containerView_;
    std::shared_ptr<platform::ui::ImageView> emoticonView_;
};
