// BITFeedbackListViewCell: one feedback message in the message list: a title
// line with the message's time (today) or date (earlier), or "Pending" while
// it is not sent, over the message text in an attributed label that makes
// links of what it detects. The user's own messages sit on the right, the
// service's on the left. The row height follows the text.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/base/DateFormatter.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"
#include "sdk/feedback/BITAttributedLabel.h"
#include "sdk/feedback/BITFeedbackMessage.h"

class BITFeedbackListViewCell : public platform::ui::TableViewCell {
public:
    BITFeedbackListViewCell(platform::ui::TableViewCellStyle style, std::string reuseIdentifier);
    const char* className() const override { return "BITFeedbackListViewCell"; }

    const BITFeedbackMessageRef& message() const { return message_; }
    void setMessage(BITFeedbackMessageRef message);
    // 0: shaded rows with an accent view; any other value: plain white rows.
    uint64_t style() const { return style_; }
    void setStyle(uint64_t style);
    // 0 or 1: the two shades of style 0.
    uint64_t backgroundStyle() const { return backgroundStyle_; }
    void setBackgroundStyle(uint64_t style);
    const std::shared_ptr<BITAttributedLabel>& labelText() const { return labelText_; }
    const std::shared_ptr<platform::ui::Label>& labelTitle() const { return labelTitle_; }
    const platform::DateFormatter& dateFormatter() const { return dateFormatter_; }
    const platform::DateFormatter& timeFormatter() const { return timeFormatter_; }
    // The accent view of the last layout in style 0 (none in other styles).
    const platform::ui::ViewRef& accentView() const { return accentView_; }

    // The colour the row is drawn on, from style and backgroundStyle.
    platform::ui::Color cellBackgroundColor() const;
    static bool isSameDayWithDate1(platform::Date date1, platform::Date date2);
    static double heightForRowWithMessage(const BITFeedbackMessage* message, double tableViewWidth);

    void layoutSubviews() override;

private:
    BITFeedbackMessageRef message_;
    uint64_t style_ = 0;
    uint64_t backgroundStyle_ = 0;
    std::shared_ptr<BITAttributedLabel> labelText_;
    platform::DateFormatter dateFormatter_;
    platform::DateFormatter timeFormatter_;
    std::shared_ptr<platform::ui::Label> labelTitle_;
    platform::ui::ViewRef accentView_;
    platform::ui::Color shownColor_;
    platform::ui::TextAlignment shownAlignment_ = platform::ui::TextAlignment::Natural;
};
