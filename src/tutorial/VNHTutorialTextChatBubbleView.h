// One chat bubble of a written hint: a speech bubble 320 by 92 points whose
// tail points at the anchor, a two-line label, and three dots when more
// follows. It slides in from the right (position 0), stands (1) and slides
// out to the left (2). A tap is handed to the delegate.
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class VNHTutorialTextChatBubbleView;

// The label of the tutorial's bubbles: two centred lines in the game font,
// shrinking down to 15 points, in the darker text colour with its shadow.
std::shared_ptr<platform::ui::Label> VNHTutorialBubbleLabel(const platform::ui::Rect& frame, double fontSize);

class VNHTutorialTextChatBubbleViewDelegate {
public:
    virtual ~VNHTutorialTextChatBubbleViewDelegate() = default;
    virtual void handleTapOnBubbleView(VNHTutorialTextChatBubbleView& /*bubble*/) {}
};

class VNHTutorialTextChatBubbleView : public platform::ui::View {
public:
    static std::shared_ptr<VNHTutorialTextChatBubbleView> create();
    const char* className() const override { return "VNHTutorialTextChatBubbleView"; }

    std::shared_ptr<platform::ui::ImageView> ellipsisImageView() const { return ellipsisImageView_.lock(); }
    std::shared_ptr<platform::ui::Label> textLabel() const { return textLabel_.lock(); }
    std::shared_ptr<platform::ui::ImageView> bubbleBackgroundImage() const { return bubbleBackgroundImage_.lock(); }
    std::shared_ptr<platform::ui::ImageView> tailImageView() const { return tailImageView_.lock(); }
    std::shared_ptr<VNHTutorialTextChatBubbleViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VNHTutorialTextChatBubbleViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The bubble's top lies 22 points below the anchor and its tail's tip at
    // the anchor (kept over the body's straight edge); in the right half of
    // the board the body is mirrored.
    void setBubbleAnchorPoint(platform::ui::Point point);
    void setPointsVisible(bool visible);
    // 0: waiting right of its place, 1: in place, 2: gone to the left.
    void configureForViewPosition(int position);

    void handleTap();

    VNHTutorialTextChatBubbleView();

private:
    std::weak_ptr<platform::ui::ImageView> ellipsisImageView_;
    std::weak_ptr<platform::ui::Label> textLabel_;
    std::weak_ptr<VNHTutorialTextChatBubbleViewDelegate> delegate_;
    std::weak_ptr<platform::ui::ImageView> bubbleBackgroundImage_;
    std::weak_ptr<platform::ui::ImageView> tailImageView_;
};
