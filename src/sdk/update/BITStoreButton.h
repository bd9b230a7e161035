// BITStoreButton: the small bordered button in the update screen's header;
// its label and enabled state come from a BITStoreButtonData. It hugs its
// superview's right edge (customPadding.x counted twice) at customPadding.y.
// Style 0 (gradient): a grey gradient fill and one grey border. Style 1
// (flat): a blue border and title when enabled, a grey border when not.
// New data may arrive animated: the button then resizes and moves with an
// empty title for 0.25 s and shows the new label when that has finished.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"

class BITStoreButton;

struct BITStoreButtonData {
    std::string label;
    bool enabled = false;
};

class BITStoreButtonDelegate {
public:
    virtual ~BITStoreButtonDelegate() = default;
    virtual void storeButtonFired(BITStoreButton& button) = 0;
};

class BITStoreButton : public platform::ui::Button {
public:
    BITStoreButton(platform::ui::Point padding, uint64_t style);
    const char* className() const override { return "BITStoreButton"; }

    const BITStoreButtonData& buttonData() const { return buttonData_; }
    void setButtonData(const BITStoreButtonData& data, bool animated = false);
    void setButtonDelegate(std::weak_ptr<BITStoreButtonDelegate> delegate) { delegate_ = std::move(delegate); }
    uint64_t style() const { return style_; }
    platform::ui::Point customPadding() const { return customPadding_; }
    void setCustomPadding(platform::ui::Point padding) { customPadding_ = padding; }

    platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
    void alignToSuperview();
    void buttonPressed();
    void layoutSubviews() override;

    // The border shown while enabled (both styles) and while disabled (style 1).
    const platform::ui::LayerRef& defaultBorderLayer() const { return defaultBorderLayer_; }
    const platform::ui::LayerRef& inActiveBorderLayer() const { return inActiveBorderLayer_; }

private:
    void updateButtonAnimated(bool animated);
    void animationDidStop(bool finished);
    // The button's own layers (fill and borders), sized to `size`.
    void resizeOwnLayers(platform::ui::Size size);
    platform::ui::LayerRef addOwnLayer(platform::ui::LayerRef layer);

    BITStoreButtonData buttonData_;
    std::weak_ptr<BITStoreButtonDelegate> delegate_;
    uint64_t style_ = 1;
    platform::ui::Point customPadding_;
    platform::ui::LayerRef defaultBorderLayer_;
    platform::ui::LayerRef inActiveBorderLayer_;
    std::vector<platform::ui::LayerRef> ownLayers_;
};
