// BITStoreButton: the small bordered button in the update screen's header;
// its label and enabled state come from a BITStoreButtonData. It hugs its
// superview's right edge (customPadding.x counted twice) at customPadding.y.
// Style 1 (flat): blue border and title when enabled, grey when not.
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

    platform::ui::Size sizeThatFits(platform::ui::Size size) const override;
    void alignToSuperview();
    void buttonPressed();

private:
    void updateButton();

    BITStoreButtonData buttonData_;
    std::weak_ptr<BITStoreButtonDelegate> delegate_;
    uint64_t style_ = 1;
    platform::ui::Point customPadding_;
};
