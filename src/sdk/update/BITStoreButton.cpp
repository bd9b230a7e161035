#include "sdk/update/BITStoreButton.h"

#include <algorithm>

#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/Text.h"

using namespace platform::ui;

namespace {
const Color kBlue = Color::rgba(35 / 255.0, 111 / 255.0, 251 / 255.0);
const Color kDisabled = Color::rgba(148 / 255.0, 150 / 255.0, 151 / 255.0);
}  // namespace

BITStoreButton::BITStoreButton(Point padding, uint64_t style)
    : Button(Rect(0, 0, 40, 25), ButtonType::Custom), style_(style), customPadding_(padding) {
    titleLabel()->setFont(Font::boldSystemFont(13.0));
    layer()->setCornerRadius(2.5);
    layer()->setBorderWidth(1.0);
    addTarget(this, [this](Control&, const Event*) { buttonPressed(); }, ControlEvent::TouchUpInside);
}

void BITStoreButton::buttonPressed() {
    if (auto delegate = delegate_.lock()) delegate->storeButtonFired(*this);
}

void BITStoreButton::setButtonData(const BITStoreButtonData& data, bool animated) {
    (void)animated;  // the label changes at once
    buttonData_ = data;
    updateButton();
}

void BITStoreButton::updateButton() {
    setTitle(buttonData_.label, ControlStates::Normal);
    setEnabled(buttonData_.enabled);
    const Color color = buttonData_.enabled ? (style_ == 0 ? Color::white(106 / 255.0) : kBlue) : kDisabled;
    setTitleColor(color, ControlStates::Normal);
    setTitleColor(color, ControlStates::Disabled);
    layer()->setBorderColor(buttonData_.enabled ? (style_ == 0 ? Color::white(191 / 255.0) : kBlue)
                                                : (style_ == 0 ? Color::white(191 / 255.0) : kDisabled));
    setTitleEdgeInsets(EdgeInsets{2, 0, 0, 0});
    alignToSuperview();
}

Size BITStoreButton::sizeThatFits(Size) const {
    const double h = frame().size.height;
    TextStyle style;
    style.font = Font::boldSystemFont(13.0);
    style.numberOfLines = 0;
    const Size label = measureText(buttonData_.label, style, 120.0);
    return Size{label.width + 24.0, std::max(std::min(label.height, h), 25.0)};
}

void BITStoreButton::alignToSuperview() {
    sizeToFit();
    if (auto parent = superview()) {
        const Rect own = frame();
        setFrame(Rect(parent->frame().size.width - own.size.width - 2 * customPadding_.x, customPadding_.y,
                      own.size.width, own.size.height));
    }
}
