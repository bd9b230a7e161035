// BITAppStoreHeader: the update screen's header in the look of a store page:
// the app's name (bold 15, grey 61) and company (10, grey 100) beside the
// icon, a grey 186 line along the bottom (style 1) or a short gradient
// (style 0).
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

class BITAppStoreHeader : public platform::ui::View {
public:
    explicit BITAppStoreHeader(const platform::ui::Rect& frame);
    const char* className() const override { return "BITAppStoreHeader"; }

    const std::string& headerText() const { return headerText_; }
    void setHeaderText(const std::string& text);
    const std::string& subHeaderText() const { return subHeaderText_; }
    void setSubHeaderText(const std::string& text);
    // The icon as drawn: scaled to fit 72 × 72 points, corners rounded (16
    // points in style 1, else 12; the style when the icon was given counts).
    const std::shared_ptr<platform::ui::Image>& iconImage() const { return iconImage_; }
    void setIconImage(std::shared_ptr<platform::ui::Image> image);
    uint64_t style() const { return style_; }
    void setStyle(uint64_t style) { style_ = style; }

    void draw(platform::ui::GraphicsContext& context, const platform::ui::Rect& rect) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<platform::ui::Label> headerLabelView_;
    std::shared_ptr<platform::ui::Label> middleLabelView_;
    std::string headerText_;
    std::string subHeaderText_;
    std::shared_ptr<platform::ui::Image> sourceIcon_;  // as given, to prepare each picture once
    std::shared_ptr<platform::ui::Image> iconImage_;
    uint64_t style_ = 0;
};
