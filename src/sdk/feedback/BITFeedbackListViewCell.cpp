/*
 * Draws one message row, a title line with the message text below it. The setters only store their
 * value and ask for a layout; layoutSubviews then works out colours, title, alignment and frames
 * from the stored state. heightForRowWithMessage serves both that layout and the table's height
 * callback, so its font, margins and constants must agree with the frames set here.
 */
#include "sdk/feedback/BITFeedbackListViewCell.h"

#include <cmath>

#include "platform/base/RunLoop.h"
#include "platform/ui/Font.h"
#include "platform/ui/Text.h"
#include "sdk/BITRazereHelper+Images.h"
#include "sdk/BITRazereHelper.h"

using namespace platform::ui;

namespace {

const Color kTitleColor = bit_grey(75);
const Color kPendingTextColor = bit_grey(75);
const Color kTextColor = bit_grey(25);

// Covers a message waiting to be sent as well as one on its way; both get the pending title and
// colour.
bool isPending(const BITFeedbackMessage& message) {
    return message.status() == BITFeedbackMessageStatusSendPending ||
           message.status() == BITFeedbackMessageStatusSendInProgress;
}

}  // namespace

BITFeedbackListViewCell::BITFeedbackListViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
    dateFormatter_.setDateStyle(platform::DateFormatter::Style::Medium);
    dateFormatter_.setTimeStyle(platform::DateFormatter::Style::None);
    // Relative formatting lets the title name a near day by a word such as yesterday where the
    // locale has one.
    dateFormatter_.setDoesRelativeDateFormatting(true);
    timeFormatter_.setDateStyle(platform::DateFormatter::Style::None);
    timeFormatter_.setTimeStyle(platform::DateFormatter::Style::Short);
    timeFormatter_.setDoesRelativeDateFormatting(true);

    // The labels are built once here but join the cell only in layoutSubviews.
    labelTitle_ = std::make_shared<Label>();
    labelTitle_->setFont(Font::systemFont(12));

    labelText_ = std::make_shared<BITAttributedLabel>();
    // Font 15 and unlimited lines must match the style measured in heightForRowWithMessage, or the
    // text is cut off or leaves a gap.
    labelText_->setFont(Font::systemFont(15));
    labelText_->setNumberOfLines(0);
    labelText_->setTextAlignment(TextAlignment::Left);
    labelText_->setDataDetectorTypes(BITAttributedLabel::kDataDetectorAll);
}

void BITFeedbackListViewCell::setMessage(BITFeedbackMessageRef message) {
    message_ = std::move(message);
    setNeedsLayout();
}

void BITFeedbackListViewCell::setStyle(uint64_t style) {
    style_ = style;
    setNeedsLayout();
}

void BITFeedbackListViewCell::setBackgroundStyle(uint64_t style) {
    backgroundStyle_ = style;
    setNeedsLayout();
}

Color BITFeedbackListViewCell::cellBackgroundColor() const {
    if (style_ != 0) return Color::white();
    return backgroundStyle_ == 0 ? bit_grey(245) : bit_grey(235);
}

// Compares calendar days in the default time zone, not elapsed time: 23:59 and 00:01 are two
// minutes apart but give false.
bool BITFeedbackListViewCell::isSameDayWithDate1(platform::Date date1, platform::Date date2) {
    return platform::TimeZone::defaultTimeZone().isSameDay(date1, date2);
}

double BITFeedbackListViewCell::heightForRowWithMessage(const BITFeedbackMessage* message, double tableViewWidth) {
    double textHeight = 0;
    if (message && message->text() && !message->text()->empty()) {
        TextStyle style;
        style.font = Font::systemFont(15);
        style.numberOfLines = 0;
        style.lineBreakMode = LineBreakMode::WordWrap;
        // The 20 are the margins of 10 on both sides, as in the label frames.
        textHeight = measureText(*message->text(), style, tableViewWidth - 20).height;
    }
    // Text 53.7 high gives 53.7 + 38 = 91.7, rounded up to 92; a null message or empty text gives
    // 38.
    return std::ceil(textHeight + 8 + 25 + 5);
}

void BITFeedbackListViewCell::layoutSubviews() {
    const double w = frame().size.width, h = frame().size.height;
    const Color background = cellBackgroundColor();
    // One accent view per cell, placed anew on each pass.
    if (!accentView_) {
        accentView_ = std::make_shared<View>();
        accentView_->setAutoresizingMask(Autoresizing::FlexibleHeight);
        accentView_->setClipsToBounds(true);
    }
    accentView_->setFrame(Rect(0, 2, 2 * w, h - 2));
    accentView_->setBackgroundColor(background);

    contentView()->setBackgroundColor(background);
    labelTitle_->setBackgroundColor(background);
    labelText_->setBackgroundColor(background);
    labelTitle_->setTextColor(kTitleColor);
    const bool pending = message_ && isPending(*message_);
    labelText_->setTextColor(pending ? kPendingTextColor : kTextColor);
    if (style_ == 0) {
        // Index 0 puts the accent behind the other subviews; the superview test keeps later passes
        // from inserting it again.
        if (accentView_->superview().get() != this) insertSubview(accentView_, 0);
    } else {
        accentView_->removeFromSuperview();
    }

    std::string title;
    // Pending wins over a date; a message that is not pending and has no date leaves the title
    // empty.
    if (pending) {
        title = bit_localizedString("Pending");
    } else if (message_ && message_->date()) {
        const platform::Date now = platform::RunLoop::main().date();
        title = isSameDayWithDate1(now, *message_->date()) ? timeFormatter_.stringFromDate(*message_->date())
                                                             : dateFormatter_.stringFromDate(*message_->date());
    }
    labelTitle_->setText(title);
    labelTitle_->setFrame(Rect(10, 11, w - 20, 15));
    const TextAlignment alignment = message_ && message_->userMessage() ? TextAlignment::Right : TextAlignment::Left;
    labelTitle_->setTextAlignment(alignment);
    labelText_->setTextAlignment(alignment);
    if (labelTitle_->superview().get() != this) addSubview(labelTitle_);
    // The text takes the label's colour and alignment when it is set. Set it
    // again only when one of them changed, so that a link being touched keeps
    // its identity through a layout pass.
    const std::string text = message_ && message_->text() ? *message_->text() : std::string();
    if (!labelText_->attributedText() || labelText_->text() != text || shownColor_ != labelText_->textColor() ||
        shownAlignment_ != alignment) {
        labelText_->setText(text);
        shownColor_ = labelText_->textColor();
        shownAlignment_ = alignment;
    }
    // Takes the row height less 25 above and 5 below: text 36 high gives a row of 74 and a label
    // of 44, the text plus 8 spare points.
    labelText_->setFrame(Rect(10, 25, w - 20, heightForRowWithMessage(message_.get(), w) - 25 - 5));
    if (labelText_->superview().get() != this) addSubview(labelText_);
    TableViewCell::layoutSubviews();
}
