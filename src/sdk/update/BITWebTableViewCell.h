// BITWebTableViewCell: a table cell that shows one build's version line and
// release notes, an HTML fragment, rendered by the UI kit's HTML view in the
// look of the release notes page (13 pt, grey 98, 8 pt padding). The cell
// measures the content at its width and publishes the size through
// webViewSize, with a callback for its observer (the update screen), which
// uses the height as the row height. Links in the notes open with the
// desktop's handler.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/HTMLView.h"
#include "platform/ui/TableViewCell.h"

class BITWebTableViewCell : public platform::ui::TableViewCell {
public:
    BITWebTableViewCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~BITWebTableViewCell() override;
    const char* className() const override { return "BITWebTableViewCell"; }

    const std::optional<std::string>& webViewContent() const { return webViewContent_; }
    void setWebViewContent(std::optional<std::string> content);
    const platform::ui::Color& cellBackgroundColor() const { return cellBackgroundColor_; }
    void setCellBackgroundColor(const platform::ui::Color& color) { cellBackgroundColor_ = color; }
    platform::ui::Size webViewSize() const { return webViewSize_; }
    void setWebViewSize(platform::ui::Size size);
    // Told whenever webViewSize is published.
    void setWebViewSizeObserver(std::function<void(BITWebTableViewCell&)> observer) { observer_ = std::move(observer); }

    const std::shared_ptr<platform::ui::HTMLView>& webView() const { return webView_; }
    // Makes or re-lays the content view and measures the content.
    void addWebView();
    void removeWebView();
    // A new frame lays the content out again at the new width.
    void layoutSubviews() override;
    void prepareForReuse() override;

private:
    std::optional<std::string> webViewContent_;
    platform::ui::Color cellBackgroundColor_ = platform::ui::Color::clear();
    platform::ui::Size webViewSize_{0, 0};
    std::shared_ptr<platform::ui::HTMLView> webView_;
    std::function<void(BITWebTableViewCell&)> observer_;
    std::optional<platform::ui::Rect> laidOutFrame_;
};
