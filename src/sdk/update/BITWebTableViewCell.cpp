/*
 * Turns an HTML string into a laid-out view inside a table cell and reports the height it needs.
 * Setting the content only stores it; addWebView renders and measures it, called directly or from
 * layoutSubviews once the cell's frame has changed. The measured size then goes to the observer.
 * prepareForReuse drops view, content and remembered frame, so a recycled cell starts empty.
 */
#include "sdk/update/BITWebTableViewCell.h"

#include "platform/ui/Accessibility.h"
#include "platform/ui/Label.h"

using namespace platform::ui;

BITWebTableViewCell::BITWebTableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {}

BITWebTableViewCell::~BITWebTableViewCell() { removeWebView(); }

void BITWebTableViewCell::setWebViewContent(std::optional<std::string> content) {
    if (content == webViewContent_) return;
    webViewContent_ = std::move(content);
    platform::ui::setAccessibilityLabel(*this, webViewContent_);
}

void BITWebTableViewCell::setWebViewSize(Size size) {
    webViewSize_ = size;
    if (observer_) observer_(*this);
}

void BITWebTableViewCell::addWebView() {
    if (!webViewContent_) return;
    const double w = frame().size.width, h = frame().size.height;
    if (!webView_) {
        webView_ = std::make_shared<HTMLView>(Rect(0, 0, w, h));
        webView_->setBackgroundColor(cellBackgroundColor_);
        webView_->setOpaque(false);
        webView_->setAutoresizingMask(Autoresizing::FlexibleWidth);
        addSubview(webView_);
    } else {
        webView_->setFrame(Rect(0, 0, w, h));
    }
    webView_->setHTML(*webViewContent_);
    textLabel()->setText("");
    // The content's own height, whatever the row's height is now.
    const double height = webView_->contentHeight(bounds().size.width);
    webView_->setFrame(Rect(0, 0, w, height));
    // Recorded before the size is published, because the observer may lay the table out again in
    // response; layoutSubviews compares with this frame and does not render a second time if the
    // cell has not changed.
    laidOutFrame_ = frame();
    setNeedsDisplay();
    setWebViewSize(Size{w, height});
}

void BITWebTableViewCell::removeWebView() {
    if (!webView_) return;
    webView_->removeFromSuperview();
    webView_.reset();
    setNeedsDisplay();
}

void BITWebTableViewCell::layoutSubviews() {
    TableViewCell::layoutSubviews();
    if (laidOutFrame_ && *laidOutFrame_ == frame()) return;
    if (webViewContent_) addWebView();
}

void BITWebTableViewCell::prepareForReuse() {
    removeWebView();
    webViewContent_.reset();
    laidOutFrame_.reset();
    TableViewCell::prepareForReuse();
}
