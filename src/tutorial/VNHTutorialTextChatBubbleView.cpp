/*
 * Builds the speech bubble from subviews stacked back to front as tail, body, dots and label, then
 * fits them to an anchor point and a stage of the slide. The view hierarchy owns the subviews and
 * the bubble refers to them weakly, so the setters check them before use. Place and slide are kept
 * apart: setBubbleAnchorPoint() moves the centre, configureForViewPosition() touches only alpha
 * and transform.
 */
#include "tutorial/VNHTutorialTextChatBubbleView.h"

#include <algorithm>

#include "foundation_ui/DWKUIFontAdditions.h"
#include "foundation_ui/VNHUIColorAdditions.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "table/VNHTableArt.h"

using namespace platform::ui;

std::shared_ptr<Label> VNHTutorialBubbleLabel(const Rect& frame, double fontSize) {
    auto label = std::make_shared<Label>(frame);
    label->setFont(gameFontOfSize(fontSize));
    label->setNumberOfLines(2);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumFontSize(15);
    label->setTextColor(VNHDarkerTextColor());
    label->setShadowColor(VNHDarkerTextShadowColor());
    label->setShadowOffset(Size{0, 1});
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(std::nullopt);
    // A placeholder: for chat bubbles, configureBubble() sets the real text before the bubble
    // enters a view.
    label->setText("<content>");
    return label;
}

VNHTutorialTextChatBubbleView::VNHTutorialTextChatBubbleView() : View(Rect{{0, 0}, {320, 92}}) {}

std::shared_ptr<VNHTutorialTextChatBubbleView> VNHTutorialTextChatBubbleView::create() {
    auto bubble = std::make_shared<VNHTutorialTextChatBubbleView>();
    // The tail lies under the body, whose edge crosses its foot.
    auto tail = std::make_shared<ImageView>(VNHTableImage("TutorialHintTail.png"));
    // Puts the tail's top edge 22 points above the bubble's own top; setBubbleAnchorPoint() keeps
    // that height and changes only x.
    tail->setCenter(Point{48, -22 + tail->bounds().height() / 2});
    tail->setAlpha(0.9);
    bubble->addSubview(tail);
    bubble->tailImageView_ = tail;
    auto background = std::make_shared<ImageView>(VNHTableImage("TutorialHintBackgroundSingle.png"));
    Rect frame = background->frame();
    frame.origin.y -= 22;
    background->setFrame(frame);
    background->setAlpha(0.9);
    bubble->addSubview(background);
    bubble->bubbleBackgroundImage_ = background;

    // The dots stand below the label's second line, not on it.
    auto ellipsis = std::make_shared<ImageView>(VNHTableImage("TutorialMore.png"));
    Rect dots = ellipsis->frame();
    dots.origin = {dots.origin.x + 268, dots.origin.y + 74};
    ellipsis->setFrame(dots);
    bubble->addSubview(ellipsis);
    bubble->ellipsisImageView_ = ellipsis;

    auto label = VNHTutorialBubbleLabel(Rect{{30, 16}, {256, 58}}, 21);
    label->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleBottomMargin);
    bubble->addSubview(label);
    bubble->textLabel_ = label;

    // The bubble holds its recognizer and with it this closure: a strong pointer here would keep
    // the bubble alive for good.
    std::weak_ptr<VNHTutorialTextChatBubbleView> weak = bubble;
    bubble->addGestureRecognizer(TapGestureRecognizer::create(bubble.get(), [weak](GestureRecognizer&) {
        if (auto self = weak.lock()) self->handleTap();
    }));
    return bubble;
}

// Without a delegate a tap does nothing. The chat control clears the delegate of a leaving bubble,
// so a tap on its way out cannot advance the hint again.
void VNHTutorialTextChatBubbleView::handleTap() {
    if (auto d = delegate()) d->handleTapOnBubbleView(*this);
}

void VNHTutorialTextChatBubbleView::setBubbleAnchorPoint(Point point) {
    // Placed by its centre: a reused bubble still carries the transform it
    // slid out with, which its frame would include.
    setCenter(Point{center().x, point.y + 22 + bounds().height() / 2});
    if (auto background = bubbleBackgroundImage()) {
        background->setTransform(point.x > 160 ? AffineTransform::makeScale(-1, 1) : AffineTransform::identity());
    }
    // The bubble spans the board from its left edge: the anchor's x is the
    // tail's, away from the body's rounded corners.
    if (auto tail = tailImageView()) {
        const Size size = tail->bounds().size;
        // An anchor x of 10 puts the tail's middle at 30, one of 300 puts it at 290. With the
        // centre set above, an anchor y of 100 gives a bubble top at 122 and a tail top at 100.
        const double x = std::clamp(point.x, 30.0, bounds().width() - 30.0);
        tail->setFrame(Rect(x - size.width / 2, -22, size.width, size.height));
    }
}

void VNHTutorialTextChatBubbleView::setPointsVisible(bool visible) {
    if (auto dots = ellipsisImageView()) dots->setHidden(!visible);
}

// Sets an end state only: whether the change is animated is up to the caller. Any position but 0
// and 2 counts as in place.
void VNHTutorialTextChatBubbleView::configureForViewPosition(int position) {
    const double width = bounds().size.width;
    switch (position) {
    case 0:
        setAlpha(0);
        setTransform(AffineTransform::makeTranslation(width, 0));
        break;
    case 2:
        setAlpha(0);
        setTransform(AffineTransform::makeTranslation(-width, 0));
        break;
    default:
        setAlpha(1);
        setTransform(AffineTransform::identity());
        break;
    }
}
