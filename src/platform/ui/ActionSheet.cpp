/*
 * Shows a sheet of buttons that rises from the bottom edge and tells a delegate what happens to
 * it. One list of titles backs everything: a position in it is the button index used by callers,
 * the delegate and the button views, and the cancel and destructive roles are just indices into
 * it. makePanel turns the list into views, and the methods that change the list ask for a rebuild.
 * A tap runs through clickButtonAtIndex into dismissWithClickedButtonIndex, and dismissing_ stays
 * set until that dismissal completes, so further clicks are ignored meanwhile.
 */
#include "platform/ui/ActionSheet.h"

#include <cmath>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {
const Color kDestructive = Color::rgba(1.0, 0.23, 0.19);
const Color kSeparator = Color::white(0.8);
constexpr double kCorner = 10;
}  // namespace

// Indices follow the order destructive, others, cancel. With a destructive title, two others and a
// cancel title they are 0, 1, 2 and 3; without the destructive one the others start at 0.
ActionSheet::ActionSheet(std::string title, std::weak_ptr<ActionSheetDelegate> delegate,
                         std::optional<std::string> cancelButtonTitle, std::optional<std::string> destructiveButtonTitle,
                         std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), delegate_(std::move(delegate)) {
    if (destructiveButtonTitle) {
        destructiveIndex_ = 0;
        buttons_.push_back(*destructiveButtonTitle);
    }
    for (auto& t : otherButtonTitles) buttons_.push_back(std::move(t));
    if (cancelButtonTitle) {
        cancelIndex_ = long(buttons_.size());
        buttons_.push_back(*cancelButtonTitle);
    }
}

void ActionSheet::setTitle(std::string title) {
    title_ = std::move(title);
    rebuildPanel();
}

// Appending leaves the existing indices valid. A button added after the cancel button gets a
// higher index, yet is still drawn above it, in the main group.
long ActionSheet::addButtonWithTitle(std::string title) {
    buttons_.push_back(std::move(title));
    rebuildPanel();
    return long(buttons_.size()) - 1;
}

std::optional<std::string> ActionSheet::buttonTitleAtIndex(long index) const {
    if (index < 0 || index >= numberOfButtons()) return std::nullopt;
    return buttons_[size_t(index)];
}

// An index out of range becomes -1, which means no cancel button; the former one then joins the
// main group.
void ActionSheet::setCancelButtonIndex(long index) {
    cancelIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildPanel();
}

void ActionSheet::setDestructiveButtonIndex(long index) {
    destructiveIndex_ = index >= 0 && index < numberOfButtons() ? index : -1;
    rebuildPanel();
}

long ActionSheet::firstOtherButtonIndex() const {
    for (long i = 0; i < numberOfButtons(); ++i)
        if (i != cancelIndex_ && i != destructiveIndex_) return i;
    return -1;
}

// Checked against the built views rather than the titles, because the slots exist only once
// makePanel has run.
std::shared_ptr<Button> ActionSheet::buttonViewAtIndex(long index) const {
    if (index < 0 || index >= long(buttonViews_.size())) return nullptr;
    return buttonViews_[size_t(index)];
}

// Stacks the title and all buttons but cancel in one rounded group, with y as the running bottom
// edge, and puts cancel in its own box kMargin below. Two ordinary buttons and a cancel without a
// title give a height of 3 * kButtonHeight + kMargin.
ViewRef ActionSheet::makePanel(const Rect& bounds) {
    auto sheet = std::make_shared<View>();
    const double width = bounds.width() - 2 * kMargin;
    auto group = std::make_shared<View>();
    group->setBackgroundColor(Color::white(0.97));
    group->layer()->setCornerRadius(kCorner);
    group->setClipsToBounds(true);
    sheet->addSubview(group);
    double y = 0;
    if (!title_.empty()) {
        auto label = std::make_shared<Label>();
        label->setText(title_);
        label->setFont(Font::systemFont(13));
        label->setTextColor(Color::white(0.56));
        label->setNumberOfLines(0);
        label->setLineBreakMode(LineBreakMode::WordWrap);
        label->setTextAlignment(TextAlignment::Center);
        // Rounded up to whole points plus 28 of padding: text 15.6 high gives 16 + 28 = 44.
        const double h = std::ceil(label->sizeThatFits({width - 32, 0}).height) + 28;
        label->setFrame(Rect(16, 0, width - 32, h));
        setAccessibilityTraits(*label, AccessibilityTrait::Header | AccessibilityTrait::StaticText);
        group->addSubview(label);
        y = h;
    }
    // Sized up front because cancel is built last whatever its index, and each button is stored at
    // its own index.
    buttonViews_.assign(buttons_.size(), nullptr);
    // The sheet holds its buttons through buttonViews_, so a strong capture in their handlers
    // would keep it alive in a cycle.
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    auto makeButton = [&](long index, View& parent, double top) {
        auto button = std::make_shared<Button>(Rect(0, top, width, kButtonHeight));
        const Color tint = index == destructiveIndex_ ? kDestructive : Color::tint();
        button->setTitle(buttons_[size_t(index)], ControlStates::Normal);
        button->setTitleColor(tint, ControlStates::Normal);
        button->setTitleColor(tint.withAlpha(0.4), ControlStates::Highlighted);
        button->titleLabel()->setFont(index == cancelIndex_ ? Font::boldSystemFont(20) : Font::systemFont(20));
        button->addTarget(
            this,
            [weak, index](Control&, const Event*) {
                if (auto self = std::static_pointer_cast<ActionSheet>(weak.lock())) self->clickButtonAtIndex(index);
            },
            ControlEvent::TouchUpInside);
        // A button at the very top of its box, such as cancel or the first one under no title,
        // gets no line.
        if (top > 0) {
            auto separator = std::make_shared<View>(Rect(0, top, width, 0.5));
            separator->setBackgroundColor(kSeparator);
            parent.addSubview(separator);
        }
        parent.addSubview(button);
        buttonViews_[size_t(index)] = button;
    };
    for (long i = 0; i < numberOfButtons(); ++i) {
        if (i == cancelIndex_) continue;
        makeButton(i, *group, y);
        y += kButtonHeight;
    }
    group->setFrame(Rect(0, 0, width, y));
    double height = y;
    if (cancelIndex_ >= 0) {
        auto cancel = std::make_shared<View>(Rect(0, y + kMargin, width, kButtonHeight));
        cancel->setBackgroundColor(Color::white());
        cancel->layer()->setCornerRadius(kCorner);
        cancel->setClipsToBounds(true);
        sheet->addSubview(cancel);
        makeButton(cancelIndex_, *cancel, 0);
        height = y + kMargin + kButtonHeight;
    }
    sheet->setFrame(Rect(bounds.minX() + kMargin, bounds.maxY() - kMargin - height, width, height));
    return sheet;
}

// Puts the panel's top on the bottom edge of bounds, just out of sight, keeping its size and x.
void ActionSheet::prepareAppearance(View& panel, const Rect& bounds) {
    const Rect f = panel.frame();
    panel.setFrame(Rect(f.minX(), bounds.maxY(), f.width(), f.height()));
}

void ActionSheet::animateDisappearance(View& panel, const Rect& bounds) {
    const Rect f = panel.frame();
    panel.setFrame(Rect(f.minX(), bounds.maxY(), f.width(), f.height()));
}

void ActionSheet::show(bool animated) {
    if (isVisible()) return;
    // A flag left set from an earlier dismissal would make this showing ignore its clicks.
    dismissing_ = false;
    if (auto d = delegate()) d->willPresentActionSheet(*this);
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    presentPanel(animated, [weak] {
        auto self = std::static_pointer_cast<ActionSheet>(weak.lock());
        if (!self) return;
        if (auto d = self->delegate()) d->didPresentActionSheet(*self);
    });
}

// The anchor arguments are ignored: each variant shows the same sheet at the bottom.
void ActionSheet::showInView(const ViewRef&) { show(true); }
void ActionSheet::showFromBarButtonItem(const std::shared_ptr<BarButtonItem>&, bool animated) { show(animated); }
void ActionSheet::showFromRect(const Rect&, const ViewRef&, bool animated) { show(animated); }

void ActionSheet::clickButtonAtIndex(long buttonIndex) {
    if (!isVisible() || dismissing_) return;
    // The delegate may drop the last outside reference during the callback, and the dismissal
    // below still needs this object.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->actionSheetClickedButtonAtIndex(*this, buttonIndex);
    dismissWithClickedButtonIndex(buttonIndex, true);
}

void ActionSheet::dismissWithClickedButtonIndex(long buttonIndex, bool animated) {
    if (!isVisible() || dismissing_) return;
    // Set before the delegate is called, so a dismissal requested from inside that callback
    // returns at once.
    dismissing_ = true;
    if (auto d = delegate()) d->actionSheetWillDismissWithButtonIndex(*this, buttonIndex);
    std::weak_ptr<ModalPanel> weak = weak_from_this();
    dismissPanel(animated, [weak, buttonIndex] {
        auto self = std::static_pointer_cast<ActionSheet>(weak.lock());
        if (!self) return;
        self->dismissing_ = false;
        if (auto d = self->delegate()) d->actionSheetDidDismissWithButtonIndex(*self, buttonIndex);
    });
}

std::vector<std::shared_ptr<ActionSheet>> ActionSheet::visibleActionSheets() {
    std::vector<std::shared_ptr<ActionSheet>> result;
    for (auto& panel : shownPanels())
        if (auto sheet = std::dynamic_pointer_cast<ActionSheet>(panel)) result.push_back(sheet);
    return result;
}

// Takes the last sheet in the order of shownPanels as the top one.
std::shared_ptr<ActionSheet> ActionSheet::topActionSheet() {
    auto sheets = visibleActionSheets();
    return sheets.empty() ? nullptr : sheets.back();
}

// Takes the same path as a tap. True means that a sheet was up and the index was in range (0 to 2
// for three buttons); a sheet already being dismissed still ignores the click.
bool ActionSheet::answerTopActionSheetWithButtonIndex(long buttonIndex) {
    auto sheet = topActionSheet();
    if (!sheet || buttonIndex < 0 || buttonIndex >= sheet->numberOfButtons()) return false;
    sheet->clickButtonAtIndex(buttonIndex);
    return true;
}

}  // namespace platform::ui
