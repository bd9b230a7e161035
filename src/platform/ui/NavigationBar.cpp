/*
 * Turns a stack of navigation items into the views on show. Items hold their data and a weak link
 * to the bar; most setters follow that link, and the bar rebuilds itself in refresh(), which takes
 * the old views down and makes new ones from the top item. Positions are not set there: refresh()
 * asks for a layout pass, and layoutSubviews() places what it finds in the slots. The bar must be
 * owned by a shared_ptr before it is given items or refreshed, since its links and its title label
 * depend on weak_from_this().
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

namespace platform::ui {

namespace {

// Used twice for a button: between the bar's edge and the button, and between the button and the
// title.
constexpr double kSideMargin = 8;

// The English title is also the key that the constructor looks up in the string tables. The two
// space items have no title, and a value outside the enum ends at the last return.
std::string systemTitle(BarButtonSystemItem item) {
    switch (item) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::Compose: return "Compose";
    case BarButtonSystemItem::Reply: return "Reply";
    case BarButtonSystemItem::Action: return "Share";
    case BarButtonSystemItem::Organize: return "Organize";
    case BarButtonSystemItem::Bookmarks: return "Bookmarks";
    case BarButtonSystemItem::Search: return "Search";
    case BarButtonSystemItem::Refresh: return "Refresh";
    case BarButtonSystemItem::Stop: return "Stop";
    case BarButtonSystemItem::Camera: return "Camera";
    case BarButtonSystemItem::Trash: return "Delete";
    case BarButtonSystemItem::Play: return "Play";
    case BarButtonSystemItem::Pause: return "Pause";
    case BarButtonSystemItem::Rewind: return "Rewind";
    case BarButtonSystemItem::FastForward: return "Fast Forward";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace: return "";
    }
    return "";
}

}  // namespace

// --- BarButtonItem ---

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(ImageRef image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

// Done is the only system item that gets the Done style, which viewFor() turns into a bold font;
// the others are Bordered, which viewFor() draws like Plain.
BarButtonItem::BarButtonItem(BarButtonSystemItem systemItem, Action action)
    : title_(Bundle::main().localizedString(systemTitle(systemItem))),
      style_(systemItem == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered),
      systemItem_(systemItem),
      action_(std::move(action)) {}

// viewFor() shows a custom view as it is and hooks up no tap handler, so there is no action to
// pass.
BarButtonItem::BarButtonItem(ViewRef customView) : customView_(std::move(customView)) {}

// The cast needs no check because bar_ is only set by a NavigationBar, in viewFor(). An item that
// was never shown has an empty link, and its change waits in the fields until a button is made.
void BarButtonItem::changed() {
    if (auto bar = std::static_pointer_cast<NavigationBar>(bar_.lock())) bar->refresh();
}

void BarButtonItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setStyle(BarButtonItemStyle style) {
    style_ = style;
    changed();
}

// Goes straight to the button on show instead of through changed(), so the button is not replaced.
// With no button yet, viewFor() applies enabled_ when it makes one.
void BarButtonItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (auto button = std::dynamic_pointer_cast<Button>(view_.lock())) button->setEnabled(enabled);
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    changed();
}

void BarButtonItem::performAction() {
    if (!enabled_ || !action_) return;
    Action action = action_;  // the action may replace the item's action
    action(*this);
}

// --- NavigationItem ---

void NavigationItem::changed() {
    // setItems() links the whole stack, not just the top item, so a new title on the item below
    // renews the back button as well.
    if (auto bar = std::static_pointer_cast<NavigationBar>(bar_.lock())) bar->refresh();
}

void NavigationItem::setTitle(std::string title) {
    title_ = std::move(title);
    changed();
}

void NavigationItem::setTitleView(ViewRef view) {
    titleView_ = std::move(view);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    right_ = std::move(item);
    changed();
}

void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
    back_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides) {
    hidesBackButton_ = hides;
    changed();
}

// --- NavigationBar ---

NavigationBar::NavigationBar(const Rect& frame) : View(frame) { setBackgroundColor(Color::white(0.97)); }

// A colour given to setBarTintColor() wins over the style's background. The refresh is for the
// title and the buttons, whose default colours follow the style too.
void NavigationBar::setBarStyle(BarStyle style) {
    barStyle_ = style;
    if (!barTintColor_) setBackgroundColor(style == BarStyle::Black ? Color::white(0.1) : Color::white(0.97));
    refresh();
}

void NavigationBar::setTintColor(std::optional<Color> color) {
    tintColor_ = color;
    refresh();
}

// No rebuild is needed, because the title and button colours do not depend on the bar's own
// colour.
void NavigationBar::setBarTintColor(std::optional<Color> color) {
    barTintColor_ = color;
    setBackgroundColor(color ? *color : (barStyle_ == BarStyle::Black ? Color::white(0.1) : Color::white(0.97)));
}

// An item's own tint comes before this one, in viewFor(); then the bar's counts, then the style's
// default.
Color NavigationBar::effectiveTint() const {
    if (tintColor_) return *tintColor_;
    return barStyle_ == BarStyle::Black ? Color::white() : Color::tint();
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items) {
    // The old links are cleared before the new ones are set; the other way round, an item in both
    // lists would end up without its bar.
    for (auto& item : items_) item->bar_.reset();
    items_ = std::move(items);
    for (auto& item : items_) item->bar_ = weak_from_this();
    refresh();
}

const std::shared_ptr<Label>& NavigationBar::titleLabel() {
    // Made on first use and not in the constructor, where weak_from_this() is still empty. The
    // hairline is made in the same step, so layoutSubviews() can rely on both. Without a shared
    // owner the result is null.
    if (!titleLabel_ && !weak_from_this().expired()) {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setFont(Font::boldSystemFont(17));
        titleLabel_->setTextAlignment(TextAlignment::Center);
        setAccessibilityTraits(*titleLabel_, AccessibilityTrait::Header | AccessibilityTrait::StaticText);
        addSubview(titleLabel_);
        hairline_ = std::make_shared<View>();
        hairline_->setBackgroundColor(Color::white(0, 0.3));
        addSubview(hairline_);
    }
    return titleLabel_;
}

// Links the item with its view but leaves adding the view to refresh(). The item holds the view
// weakly, so a button made here lives only as long as the bar or the view tree keeps it.
ViewRef NavigationBar::viewFor(const std::shared_ptr<BarButtonItem>& item) {
    if (!item) return nullptr;
    item->bar_ = weak_from_this();
    if (item->customView_) {
        item->view_ = item->customView_;
        return item->customView_;
    }
    auto button = std::make_shared<Button>();
    if (item->image_) button->setImage(item->image_, ControlStates::Normal);
    button->setTitle(item->title_, ControlStates::Normal);
    const Color tint = item->tintColor_.value_or(effectiveTint());
    button->setTitleColor(tint, ControlStates::Normal);
    button->setTitleColor(tint.withAlpha(0.3), ControlStates::Highlighted);
    button->setTitleColor(tint.withAlpha(0.35), ControlStates::Disabled);
    button->titleLabel()->setFont(item->style_ == BarButtonItemStyle::Done ? Font::boldSystemFont(17)
                                                                           : Font::systemFont(17));
    button->setEnabled(item->enabled_);
    // The handler holds the item weakly, so a button that outlives its item does nothing when
    // tapped.
    std::weak_ptr<BarButtonItem> weak = item;
    button->addTarget(
        item.get(),
        [weak](Control&, const Event*) {
            if (auto strong = weak.lock()) strong->performAction();
        },
        ControlEvent::TouchUpInside);
    Size size = button->sizeThatFits({});
    // Four points wider than the content, but at least 30: content 20 wide gives 30, content 50
    // wide gives 54.
    button->setFrame(Rect(0, 0, std::max(size.width + 4, 30.0), kHeight));
    item->view_ = button;
    return button;
}

void NavigationBar::refresh() {
    titleLabel();
    for (ViewRef* slot : {&left_, &right_, &titleView_}) {
        // A custom view or title view may have been added elsewhere since; the check leaves it
        // with its new parent.
        if (*slot && (*slot)->superview().get() == this) (*slot)->removeFromSuperview();
        slot->reset();
    }
    backButtonItem_.reset();
    auto top = topItem();
    if (!top) {
        titleLabel_->setText("");
        setNeedsLayout();
        return;
    }
    titleLabel_->setText(top->title_);
    titleLabel_->setTextColor(barStyle_ == BarStyle::Black ? Color::white() : Color::black());
    titleLabel_->setHidden(top->titleView_ != nullptr);
    if (top->titleView_) {
        titleView_ = top->titleView_;
        addSubview(titleView_);
    }
    // A left item takes the place of the back button, whatever hidesBackButton_ says.
    if (top->left_) {
        left_ = viewFor(top->left_);
    } else if (auto below = backItem(); below && !top->hidesBackButton_) {
        // Only the title of below->back_ is used here. If that item exists with an empty title,
        // the button reads "Back" and does not fall through to the title of the item below.
        const std::string title = below->back_ ? below->back_->title_ : below->title_;
        std::weak_ptr<View> weak = weak_from_this();
        auto back = std::make_shared<BarButtonItem>(
            "\u2039 " + (title.empty() ? Bundle::main().localizedString("Back") : title), BarButtonItemStyle::Plain,
            [weak](BarButtonItem&) {
                auto bar = std::static_pointer_cast<NavigationBar>(weak.lock());
                if (bar && bar->backAction_) bar->backAction_();
            });
        // The button refers to its item only weakly and no NavigationItem holds this one. Without
        // this reference it would be gone after this block, and a tap would do nothing.
        backButtonItem_ = back;
        left_ = viewFor(back);
    }
    if (top->right_) right_ = viewFor(top->right_);
    if (left_) addSubview(left_);
    if (right_) addSubview(right_);
    setNeedsLayout();
}

Size NavigationBar::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : 320, kHeight}; }

void NavigationBar::layoutSubviews() {
    titleLabel();
    const Rect b = bounds();
    double leftEdge = b.minX() + kSideMargin, rightEdge = b.maxX() - kSideMargin;
    if (left_) {
        // The size is taken from the view's frame and only the position changes, so a custom view
        // has to come with its size set.
        const Size s = left_->frame().size;
        left_->setFrame(Rect(leftEdge, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height));
        leftEdge += s.width + kSideMargin;
    }
    if (right_) {
        const Size s = right_->frame().size;
        right_->setFrame(Rect(rightEdge - s.width, b.minY() + std::round((b.height() - s.height) / 2), s.width, s.height));
        rightEdge -= s.width + kSideMargin;
    }
    // The title centred on the bar, as far as the buttons leave room.
    const double inset = std::max(leftEdge - b.minX(), b.maxX() - rightEdge);
    // The larger side counts for both. In a bar 320 wide with a left button of 60 and no right
    // one, leftEdge is 8 + 60 + 8 = 76 and the right side takes 8, so the title runs from 76 to
    // 244, centred on 160. Wide buttons could make the width negative, hence the floor at 0.
    const Rect titleRect(b.minX() + inset, b.minY(), std::max(0.0, b.width() - 2 * inset), b.height());
    titleLabel_->setFrame(titleRect);
    // A title view keeps its own size and is only centred, so a wide one can reach under the
    // buttons.
    if (titleView_) titleView_->setCenter(titleRect.center());
    hairline_->setFrame(Rect(b.minX(), b.maxY(), b.width(), 0.5));
}

}  // namespace platform::ui
