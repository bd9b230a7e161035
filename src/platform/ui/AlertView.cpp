/*
 * Builds a message box from stored texts and buttons and takes it from show to dismissal, calling
 * the delegate at each stage. Setters change the fields and call rebuildPanel; makePanel lays out
 * a new box from those fields, reusing just the text fields. A tap runs clickButtonAtIndex, which
 * goes on to dismissWithClickedButtonIndex, and dismissing_ is set until the dismissal ends so
 * that further taps are ignored. Button numbers are positions in buttons_, whatever the order on
 * screen.
 */
#include "platform/ui/AlertView.h"

#include <algorithm>
#include <cmath>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextField.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

constexpr double kPadding = 16;
const Color kAlertSeparator = Color::white(0.8);

double labelHeight(Label& label, double width) { return label.sizeThatFits({width, 0}).height; }

}  // namespace

AlertView::AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle, std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
    // Without a cancel title, cancelIndex_ stays -1 and the other titles start at 0 instead of 1.
    if (cancelButtonTitle) {
        buttons_.push_back(*cancelButtonTitle);
        cancelIndex_ = 0;
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
}

void AlertView::setTitle(std::string title) {
    title_ = std::move(title);
    rebuildPanel();
}

void AlertView::setMessage(std::string message) {
    message_ = std::move(message);
    rebuildPanel();
}

long AlertView::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    rebuildPanel();
    return long(buttons_.size()) - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[size_t(index)];
}

void AlertView::setCancelButtonIndex(long index) {
    // An index that names no button means no cancel button. makePanel indexes its arrays with
    // cancelIndex_ unchecked, so it must be -1 or valid.
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildPanel();
}

long AlertView::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) return i;
    return -1;
}

void AlertView::setAlertViewStyle(AlertViewStyle style) {
    style_ = style;
    // Dropping the old fields keeps typed text and the secure setting from carrying over into the
    // new style.
    textFields_.clear();
    rebuildPanel();
}

// Brings textFields_ to the number the style needs: none, one, or two for a login. Fields that
// exist are kept, so text typed so far survives a rebuild after, say, setTitle.
void AlertView::ensureTextFields() {
    size_t wanted = 0;
    if (style_ == AlertViewStyle::PlainTextInput || style_ == AlertViewStyle::SecureTextInput) wanted = 1;
    if (style_ == AlertViewStyle::LoginAndPasswordInput) wanted = 2;
    while (textFields_.size() < wanted) {
        auto field = std::make_shared<TextField>();
        field->setBorderStyle(TextBorderStyle::Line);
        field->setFont(Font::systemFont(13));
        textFields_.push_back(field);
    }
    textFields_.resize(wanted);
    if (style_ == AlertViewStyle::SecureTextInput) textFields_[0]->setSecureTextEntry(true);
    if (style_ == AlertViewStyle::LoginAndPasswordInput) textFields_[1]->setSecureTextEntry(true);
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(long index) {
    // Creating the fields here lets a caller fill them in before the alert is shown.
    ensureTextFields();
    if (index < 0 || index >= long(textFields_.size())) return nullptr;
    return textFields_[size_t(index)];
}

std::shared_ptr<Button> AlertView::buttonViewAtIndex(long index) const {
    if (index < 0 || index >= long(buttonViews_.size())) return nullptr;
    return buttonViews_[size_t(index)];
}

// Works downwards with y as the running offset; whatever is added moves y on, and its final value
// is the height of the box. Text and fields get 270 - 2 * 16 = 238 points of width, while buttons
// use the full width.
ViewRef AlertView::makePanel(const Rect& bounds) {
    ensureTextFields();
    auto box = std::make_shared<View>();
    box->setBackgroundColor(Color::white(0.97));
    box->layer()->setCornerRadius(7);
    box->setClipsToBounds(true);
    const double inner = kWidth - 2 * kPadding;
    double y = kPadding + 4;
    auto addLabel = [&](const std::string& text, FontRef font, AccessibilityTraits traits) {
        // An empty title or message takes up no room, not even the gap.
        if (text.empty()) return;
        auto label = std::make_shared<Label>();
        label->setText(text);
        label->setFont(std::move(font));
        label->setNumberOfLines(0);
        label->setTextAlignment(TextAlignment::Center);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        const double h = std::ceil(labelHeight(*label, inner));
        label->setFrame(Rect(kPadding, y, inner, h));
        setAccessibilityTraits(*label, traits);
        box->addSubview(label);
        y += h + 4;
    };
    addLabel(title_, Font::boldSystemFont(17), AccessibilityTrait::Header | AccessibilityTrait::StaticText);
    addLabel(textWithPathsKeptWhole(message_), Font::systemFont(13), AccessibilityTrait::StaticText);
    for (auto& field : textFields_) {
        y += 4;
        field->setFrame(Rect(kPadding, y, inner, 25));
        box->addSubview(field);
        y += 25;
    }
    // The last label already left a gap of 4 below it, so this brings the space above the buttons
    // to the full 16 points when no text field follows.
    y += kPadding - 4;

    // Buttons: side by side for two (cancel left), else stacked (cancel last).
    buttonViews_.assign(buttons_.size(), nullptr);
    // Holds button numbers in display order. With the cancel button at 0 of three, it becomes 1,
    // 2, 0; with the cancel button at 1 of two, it becomes 1, 0, which puts it on the left.
    std::vector<long> order;
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_) order.push_back(i);
    if (cancelIndex_ >= 0) {
        if (buttons_.size() == 2) {
            order.insert(order.begin(), cancelIndex_);
        } else {
            order.push_back(cancelIndex_);
        }
    }
    // The alert keeps its button views and they hold the handlers, so the handlers take a weak
    // pointer to avoid a cycle.
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    auto makeButton = [&](long index, const Rect& frame) {
        auto button = std::make_shared<Button>(frame);
        button->setTitle(buttons_[size_t(index)], ControlStates::Normal);
        button->setTitleColor(Color::tint(), ControlStates::Normal);
        button->setTitleColor(Color::tint().withAlpha(0.4), ControlStates::Highlighted);
        button->titleLabel()->setFont(index == cancelIndex_ ? Font::boldSystemFont(17) : Font::systemFont(17));
        button->addTarget(
            this,
            [weak, index](Control&, const Event*) {
                if (auto self = std::static_pointer_cast<AlertView>(weak.lock())) self->clickButtonAtIndex(index);
            },
            ControlEvent::TouchUpInside);
        auto separator = std::make_shared<View>(Rect(frame.minX(), frame.minY(), frame.width(), 0.5));
        separator->setBackgroundColor(kAlertSeparator);
        box->addSubview(separator);
        box->addSubview(button);
        // Stored by button number, not by place on screen, so that buttonViewAtIndex agrees with
        // buttonTitleAtIndex.
        buttonViews_[size_t(index)] = button;
    };
    // Two buttons share one row of 135 points each even when neither is the cancel button; they
    // then stand in the order they were added. y moves on once for the row.
    if (order.size() == 2) {
        makeButton(order[0], Rect(0, y, kWidth / 2, kButtonHeight));
        makeButton(order[1], Rect(kWidth / 2, y, kWidth / 2, kButtonHeight));
        auto divider = std::make_shared<View>(Rect(kWidth / 2, y, 0.5, kButtonHeight));
        divider->setBackgroundColor(kAlertSeparator);
        box->addSubview(divider);
        y += kButtonHeight;
    } else {
        for (long index : order) {
            makeButton(index, Rect(0, y, kWidth, kButtonHeight));
            y += kButtonHeight;
        }
    }
    // Centred in the bounds and rounded to whole points: in bounds 320 wide from 0, the left edge
    // is 160 - 135 = 25.
    box->setFrame(Rect(std::round(bounds.midX() - kWidth / 2), std::round(bounds.midY() - y / 2), kWidth, y));
    return box;
}

// Sets the state the panel appears from: invisible and a fifth too large. Leaving is a plain fade
// with no change of scale.
void AlertView::prepareAppearance(View& panel, const Rect&) {
    panel.setAlpha(0);
    panel.setTransform(AffineTransform::makeScale(1.2, 1.2));
}

void AlertView::animateDisappearance(View& panel, const Rect&) { panel.setAlpha(0); }

void AlertView::show() {
    if (isVisible()) return;
    dismissing_ = false;
    if (auto d = delegate()) d->willPresentAlertView(*this);
    // The completion holds the alert weakly and does nothing if it is gone by then.
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    presentPanel(true, [weak] {
        auto self = std::static_pointer_cast<AlertView>(weak.lock());
        if (!self) return;
        // For the input styles the first field takes the focus once the panel is presented, before
        // the delegate hears of it.
        if (!self->textFields_.empty()) self->textFields_.front()->becomeFirstResponder();
        if (auto d = self->delegate()) d->didPresentAlertView(*self);
    });
}

void AlertView::clickButtonAtIndex(long buttonIndex) {
    if (!isVisible() || dismissing_) return;
    // The delegate may let go of the alert while handling the click, and the dismissal below still
    // needs it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->alertViewClickedButtonAtIndex(*this, buttonIndex);
    // If the delegate has already started a dismissal from the clicked call, dismissing_ makes
    // this one return at once, and the delegate's choice of index stands.
    dismissWithClickedButtonIndex(buttonIndex, true);
}

void AlertView::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
    if (!isVisible() || dismissing_) return;
    // Set before the delegate is called, so a click or dismissal made from that callback is
    // ignored.
    dismissing_ = true;
    // A field being edited gives up the focus before the panel starts to leave.
    for (auto& field : textFields_)
        if (field->isFirstResponder()) field->resignFirstResponder();
    if (auto d = delegate()) d->alertViewWillDismissWithButtonIndex(*this, buttonIndex);
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    dismissPanel(animated, [weak, buttonIndex] {
        auto self = std::static_pointer_cast<AlertView>(weak.lock());
        if (!self) return;
        // Cleared before the last delegate call, so the alert no longer counts as closing when
        // that callback runs.
        self->dismissing_ = false;
        if (auto d = self->delegate()) d->alertViewDidDismissWithButtonIndex(*self, buttonIndex);
    });
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlertViews() {
    std::vector<std::shared_ptr<AlertView>> result;
    // The shown panels can include other kinds, such as action sheets; the cast leaves those out
    // and keeps the order.
    for (auto& panel : shownPanels())
        if (auto alert = std::dynamic_pointer_cast<AlertView>(panel)) result.push_back(alert);
    return result;
}

std::shared_ptr<AlertView> AlertView::topAlertView() {
    auto alerts = visibleAlertViews();
    // Relies on shownPanels listing the newest last. An action sheet shown above the alert does
    // not count here.
    return alerts.empty() ? nullptr : alerts.back();
}

bool AlertView::answerTopAlertWithButtonIndex(long buttonIndex) {
    auto alert = topAlertView();
    // The index is checked here because clickButtonAtIndex hands it to the delegate as it comes.
    if (!alert || buttonIndex < 0 || buttonIndex >= alert->numberOfButtons()) return false;
    alert->clickButtonAtIndex(buttonIndex);
    return true;
}

}  // namespace platform::ui
