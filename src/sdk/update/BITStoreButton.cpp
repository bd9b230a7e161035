/*
 * Draws a small bordered button whose width follows its label and which places itself near its
 * superview's right edge. New data goes through setButtonData to updateButtonAnimated, which
 * switches colours and borders at once and then runs one resize step, either directly or inside a
 * view animation. Fill and borders are separate layers held in ownLayers_, so a size change has to
 * reach them as well as the view's own frame. A tap travels the other way, from the control event
 * through buttonPressed to the weakly held delegate.
 */
#include "sdk/update/BITStoreButton.h"

#include <algorithm>

#include "platform/ui/Animation.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"
#include "platform/ui/Transaction.h"
#include "sdk/BITRazereHelper+Images.h"

using namespace platform::ui;

namespace {

const Color kBlue = Color::rgba(35 / 255.0, 111 / 255.0, 251 / 255.0);
const Color kDisabled = Color::rgba(148 / 255.0, 150 / 255.0, 151 / 255.0);
constexpr double kAnimationDuration = 0.25;

// The fill of the gradient look: grey 243 at the top to 222 at the bottom.
class GradientFillLayer : public Layer {
public:
    GradientFillLayer() { setDrawsContent(true); }
    void drawInContext(GraphicsContext& context) override {
        const Rect b = bounds();
        context.clipToRoundedRect(b, cornerRadius());
        const double step = 0.5;
        for (double y = 0; y < b.size.height; y += step) {
            // Dividing by the height less one step lets the last strip reach the end colour
            // exactly: at height 25 the last y is 24.5, so t is 24.5 / 24.5 = 1. At a height of
            // one step or less the divisor would be zero or negative, so t stays 0.
            const double t = b.size.height > step ? y / (b.size.height - step) : 0;
            context.fillRect(Rect(b.origin.x, b.origin.y + y, b.size.width, step),
                             Color::interpolate(bit_grey(243), bit_grey(222), std::min(1.0, t)));
        }
    }
};

}  // namespace

BITStoreButton::BITStoreButton(Point padding, uint64_t style)
    : Button(Rect(0, 0, 40, 25), ButtonType::Custom), style_(style), customPadding_(padding) {
    layer()->setNeedsDisplayOnBoundsChange(true);
    titleLabel()->setFont(Font::boldSystemFont(13.0));
    addTarget(this, [this](Control&, const Event*) { buttonPressed(); }, ControlEvent::TouchUpInside);
    ScopedTransaction setUp;
    // Without this, the first frames, colours and borders set below could animate in.
    Transaction::setDisableActions(true);
    // The fill goes in before the borders so that they are drawn on top of it.
    if (style_ == 0) addOwnLayer(std::make_shared<GradientFillLayer>());
    defaultBorderLayer_ = addOwnLayer(Layer::layer());
    defaultBorderLayer_->setBorderColor(style_ == 0 ? bit_grey(191) : kBlue);
    defaultBorderLayer_->setBorderWidth(1.0);
    if (style_ == 1) {
        inActiveBorderLayer_ = addOwnLayer(Layer::layer());
        inActiveBorderLayer_->setBorderColor(kDisabled);
        inActiveBorderLayer_->setBorderWidth(1.0);
        inActiveBorderLayer_->setHidden(true);
    }
    bringSubviewToFront(titleLabel().get());
}

// The starting size matches the frame the constructor gives the button. Being listed in ownLayers_
// is what makes a layer follow later size changes.
LayerRef BITStoreButton::addOwnLayer(LayerRef layer) {
    layer->setFrame(Rect(0, 0, 40, 25));
    layer->setCornerRadius(2.5);
    layer->setNeedsDisplayOnBoundsChange(true);
    this->layer()->addSublayer(layer);
    ownLayers_.push_back(layer);
    return layer;
}

void BITStoreButton::buttonPressed() {
    if (auto delegate = delegate_.lock()) delegate->storeButtonFired(*this);
}

void BITStoreButton::setButtonData(const BITStoreButtonData& data, bool animated) {
    buttonData_ = data;
    updateButtonAnimated(animated);
}

void BITStoreButton::updateButtonAnimated(bool animated) {
    // sizeThatFits measures buttonData_.label and not the title on show, so the button can move to
    // its new width while the title is empty.
    if (animated)
        setTitle(std::string(), ControlStates::Normal);
    else
        setTitle(buttonData_.label, ControlStates::Normal);
    // Flag, colours and borders switch at once; each property is set once so
    // that nothing replaces a running animation and cuts the label change short.
    setEnabled(buttonData_.enabled);
    const Color color = buttonData_.enabled ? (style_ == 0 ? bit_grey(106) : kBlue) : kDisabled;
    setTitleColor(color, ControlStates::Normal);
    setTitleColor(color, ControlStates::Disabled);
    if (style_ != 0) {
        defaultBorderLayer_->setHidden(!buttonData_.enabled);
        if (inActiveBorderLayer_) inActiveBorderLayer_->setHidden(buttonData_.enabled);
    }
    EdgeInsets insets = titleEdgeInsets();
    insets.top = 2.0;
    insets.bottom = 0;
    insets.right = 0;
    setTitleEdgeInsets(insets);

    // Size and place move together; the new label shows once they have arrived.
    auto resize = [this, animated] {
        const Size size = sizeThatFits(Size{});
        // Only the width changes here. With the height unchanged, alignToSuperview then finds the
        // layers at their final size and leaves the running animations alone.
        for (const auto& layer : ownLayers_) {
            Transaction::begin();
            if (animated) {
                Transaction::setAnimationDuration(kAnimationDuration);
                Transaction::setAnimationTimingFunction(TimingFunction::easeInEaseOut());
            } else {
                Transaction::setDisableActions(true);
            }
            Rect frame = layer->frame();
            frame.size.width = size.width;
            layer->setFrame(frame);
            Transaction::commit();
        }
        alignToSuperview();
    };
    if (!animated) {
        resize();
        return;
    }
    // The completion holds the button weakly, so it does nothing if the button is gone by then.
    std::weak_ptr<View> weak = shared_from_this();
    View::animateWithDuration(kAnimationDuration, 0, ViewAnimationOption::BeginFromCurrentState, resize,
                              [weak](bool finished) {
                                  if (auto self = std::static_pointer_cast<BITStoreButton>(weak.lock()))
                                      self->animationDidStop(finished);
                              });
}

// An interrupted animation leaves the title as it is. The label is read only now, so data set in
// the meantime is what appears.
void BITStoreButton::animationDidStop(bool finished) {
    if (finished) setTitle(buttonData_.label, ControlStates::Normal);
}

// The proposed size is ignored. A label measured at 50 by 16 in a button 25 high gives 74 by 25:
// the width gains 24, and the height is capped by the current frame but is at least 25.
Size BITStoreButton::sizeThatFits(Size) const {
    const double h = frame().size.height;
    TextStyle style;
    style.font = Font::boldSystemFont(13.0);
    style.numberOfLines = 0;
    const Size label = measureText(buttonData_.label, style, 120.0);
    return Size{label.width + 24.0, std::max(std::min(label.height, h), 25.0)};
}

void BITStoreButton::alignToSuperview() {
    // The fitted size and the place at the right edge in one frame change (two
    // would replace each other's animation).
    const Size size = sizeThatFits(bounds().size);
    if (auto parent = superview())
        setFrame(Rect(parent->frame().size.width - size.width - 2 * customPadding_.x, customPadding_.y, size.width,
                      size.height));
    else
        setFrame(Rect(frame().origin, size));
    resizeOwnLayers(frame().size);
}

void BITStoreButton::layoutSubviews() {
    Button::layoutSubviews();
    resizeOwnLayers(bounds().size);
}

void BITStoreButton::resizeOwnLayers(Size size) {
    // Animated changes have resized the layers already; this only follows
    // other frame changes, at once.
    Transaction::begin();
    Transaction::setDisableActions(true);
    for (const auto& layer : ownLayers_) {
        Rect frame = layer->frame();
        // Setting an equal size with actions disabled could still cut off an animation in
        // progress, so such layers are skipped.
        if (frame.size == size) continue;
        frame.size = size;
        layer->setFrame(frame);
    }
    Transaction::commit();
}
