/*
 * Paints a header band with an icon on the left and two lines of text beside it. draw() paints the
 * bottom edge and the icon, while layoutSubviews() creates and fills the labels; the text and icon
 * setters store their value and ask for a new pass. setStyle() asks for none, and the icon's
 * corners are fixed when it is given, so the style belongs before the icon and the first layout.
 */
#include "sdk/update/BITAppStoreHeader.h"

#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "sdk/BITRazereHelper+Images.h"

using namespace platform::ui;

BITAppStoreHeader::BITAppStoreHeader(const Rect& frame) : View(frame) {
    setAutoresizingMask(Autoresizing::FlexibleWidth);
    setBackgroundColor(bit_grey(245));
    setDrawsContent(true);
}

void BITAppStoreHeader::setHeaderText(const std::string& text) {
    if (text == headerText_) return;
    headerText_ = text;
    setNeedsLayout();
    setNeedsDisplay();
}

void BITAppStoreHeader::setSubHeaderText(const std::string& text) {
    if (text == subHeaderText_) return;
    subHeaderText_ = text;
    setNeedsLayout();
    setNeedsDisplay();
}

void BITAppStoreHeader::setIconImage(std::shared_ptr<Image> image) {
    // Compares with the picture as given, since iconImage_ holds the prepared copy and would not
    // match it.
    if (image == sourceIcon_) return;
    sourceIcon_ = image;
    // Prepared once, with the corners of the style set at this time.
    iconImage_ = bit_imageWithRoundedCorners(bit_imageScaledToFit(image, Size{72, 72}, true), style_ == 1 ? 16 : 12, 0);
    setNeedsDisplay();
}

void BITAppStoreHeader::draw(GraphicsContext& context, const Rect& rect) {
    const Rect b = bounds();
    // Any style but 0 gets the line, whereas the white background and the 16 point corners need
    // exactly 1. The gradient's three rows use the fractions 0, 0.5 and 1.
    if (style_ != 0) {
        context.strokeLine(Point{0, b.size.height}, Point{b.size.width, b.size.height}, 1.0, bit_grey(186));
    } else {
        // A short gradient from 186 to 235 over the last 3 points.
        for (int i = 0; i < 3; ++i)
            context.fillRect(Rect(0, b.size.height - 3 + i, b.size.width, 1),
                             Color::interpolate(bit_grey(186), bit_grey(235), i / 2.0));
    }
    // An icon 72 wide covers 14 to 86, which leaves 10 points before the labels at 96.
    if (iconImage_) context.drawImage(*iconImage_, Rect(Point{14, 12}, iconImage_->size()));
    View::draw(context, rect);
}

void BITAppStoreHeader::layoutSubviews() {
    if (style_ == 1) setBackgroundColor(Color::white());
    View::layoutSubviews();
    const double w = frame().size.width;
    // The labels reach past the right edge, as the store's own header does.
    const double labelWidth = w - 24 + 72;
    // Each label is made on the first pass and kept; later passes renew its text. A width of 320
    // gives a label width of 320 - 24 + 72 = 368.
    if (!headerLabelView_) {
        headerLabelView_ = std::make_shared<Label>(Rect(96, 12, labelWidth, 20));
        headerLabelView_->setFont(Font::boldSystemFont(15.0));
        headerLabelView_->setTextColor(bit_grey(61));
        headerLabelView_->setBackgroundColor(Color::clear());
    }
    headerLabelView_->setText(headerText_);
    addSubview(headerLabelView_);
    if (!middleLabelView_) {
        middleLabelView_ = std::make_shared<Label>(Rect(96, 29, labelWidth, 20));
        middleLabelView_->setFont(Font::systemFont(10.0));
        middleLabelView_->setTextColor(bit_grey(100));
        middleLabelView_->setBackgroundColor(Color::clear());
    }
    middleLabelView_->setText(subHeaderText_);
    addSubview(middleLabelView_);
}
