/*
 * Builds a table row from stacked views: backgrounds at the back, then the delete button, the
 * content view, and on top the accessory, the editing control and the separator. install() makes
 * the content view and the separator on first use, and the other parts are added when a getter or
 * a state change needs them. Setters store their state and then go through applyHighlight() for
 * the look or layoutSubviews() for the positions, where contentShift() turns the editing and
 * delete states into one horizontal offset. Animated changes run these same two functions inside
 * an animation block. A std::shared_ptr must own the cell before its parts are used, because
 * install() does nothing until then.
 */
#include "platform/ui/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"

namespace platform::ui {

namespace {

// Used at the left of the content, between image and text, at the right of the text and beside the
// accessory, so changing it moves all of these together.
constexpr double kMargin = 15;
constexpr double kAccessorySize = 20;

const Color kSeparatorColor = Color::rgba(0.78, 0.78, 0.8);
const Color kSelectedBackground = Color::white(0.85);
const Color kDeleteRed = Color::rgba(1.0, 0.23, 0.19);

// The built-in accessories: a chevron and a check mark, drawn as strokes.
class AccessoryGlyphView : public View {
public:
    // The size is fixed at 20 by 20, and the points in draw() are written for that box. The glyph
    // takes no touches itself.
    explicit AccessoryGlyphView(TableViewCellAccessoryType type)
        : View(Rect(0, 0, kAccessorySize, kAccessorySize)), type_(type) {
        setDrawsContent(true);
        setUserInteractionEnabled(false);
    }
    const char* className() const override { return "TableViewCellAccessory"; }
    void draw(GraphicsContext& context, const Rect&) override {
        BezierPath path;
        if (type_ == TableViewCellAccessoryType::Checkmark) {
            path.moveTo({4, 10});
            path.lineTo({8, 14});
            path.lineTo({16, 5});
            context.strokePath(path, 2, Color::tint());
        } else {
            // Any type other than Checkmark ends up here. The tip at (13, 10) lies halfway down
            // the 20 point box, so the chevron is centred once layoutSubviews() centres the view.
            path.moveTo({8, 5});
            path.lineTo({13, 10});
            path.lineTo({8, 15});
            context.strokePath(path, 2, Color::white(0.78));
        }
    }

private:
    TableViewCellAccessoryType type_;
};

// Depth first, a view before its own subviews; the starting view itself is not visited. Callers
// depend on this order when they collect text. A visitor should not add or remove subviews, since
// the loop is still walking the list.
void forEachDescendant(const ViewRef& view, const std::function<void(const ViewRef&)>& visit) {
    for (auto& sub : view->subviews()) {
        visit(sub);
        forEachDescendant(sub, visit);
    }
}

}  // namespace

// The 320 by 44 frame is a starting size; layoutSubviews() works from the current bounds. No parts
// are added here, because weak_from_this() is still expired during construction and install()
// would return at once.
TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
    setBackgroundColor(Color::white());
}

TableViewCell::~TableViewCell() = default;

// Runs its body once. Until a shared_ptr owns the cell it returns without setting the flag, so a
// later call can still do the work. After such an early return contentView_ is null, and the label
// and image getters, which add to it, must not be called yet.
void TableViewCell::install() {
    if (installed_ || weak_from_this().expired()) return;
    installed_ = true;
    contentView_ = std::make_shared<View>(bounds());
    // No background of its own, so the background and selected-background views behind it show
    // through.
    contentView_->setBackgroundColor(std::nullopt);
    addSubview(contentView_);
    separator_ = std::make_shared<View>();
    separator_->setBackgroundColor(kSeparatorColor);
    separator_->setUserInteractionEnabled(false);
    separator_->setHidden(true);
    addSubview(separator_);
    setNeedsLayout();
}

const ViewRef& TableViewCell::contentView() {
    install();
    return contentView_;
}

const std::shared_ptr<Label>& TableViewCell::textLabel() {
    install();
    if (!textLabel_) {
        textLabel_ = std::make_shared<Label>();
        // Value2 puts a small right-aligned caption in front of a larger detail text, hence 12
        // here and 17 for its detail label; Subtitle has the sizes the other way round.
        textLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Value2 ? 12 : 17));
        if (style_ == TableViewCellStyle::Value2) textLabel_->setTextAlignment(TextAlignment::Right);
        contentView_->addSubview(textLabel_);
        setNeedsLayout();
    }
    return textLabel_;
}

// Callers must check for null with style Default. For the other styles the label is made on the
// first call, and the layout leaves it out until then.
std::shared_ptr<Label> TableViewCell::detailTextLabel() {
    if (style_ == TableViewCellStyle::Default) return nullptr;
    install();
    if (!detailTextLabel_) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFont(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
        if (style_ == TableViewCellStyle::Value1) {
            detailTextLabel_->setTextColor(Color::white(0.56));
            detailTextLabel_->setTextAlignment(TextAlignment::Right);
        }
        contentView_->addSubview(detailTextLabel_);
        setNeedsLayout();
    }
    return detailTextLabel_;
}

const std::shared_ptr<ImageView>& TableViewCell::imageView() {
    install();
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        imageView_->setContentMode(ContentMode::Center);
        // Index 0 keeps the image behind the labels, whichever was asked for first.
        contentView_->insertSubview(imageView_, 0);
        setNeedsLayout();
    }
    return imageView_;
}

void TableViewCell::setBackgroundView(ViewRef view) {
    install();
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 is behind everything, including a selected background that is already there, so the
    // selection still covers the plain background.
    if (backgroundView_) insertSubview(backgroundView_, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewRef view) {
    install();
    if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
    selectedBackgroundView_ = std::move(view);
    if (selectedBackgroundView_) {
        if (backgroundView_) {
            insertSubviewAbove(selectedBackgroundView_, backgroundView_.get());
        } else {
            insertSubview(selectedBackgroundView_, 0);
        }
    }
    // Gives the new view its alpha at once: 0 on a plain row, 1 on one that is highlighted or
    // selected. Without this a view set on an unselected row would show straight away.
    applyHighlight();
    setNeedsLayout();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
    accessoryType_ = type;
    updateAccessory();
}

void TableViewCell::setAccessoryView(ViewRef view) {
    install();
    if (accessoryView_) accessoryView_->removeFromSuperview();
    accessoryView_ = std::move(view);
    if (accessoryView_) addSubview(accessoryView_);
    updateAccessory();
}

// Rebuilds the glyph from the two accessory settings. A custom view wins over the type, but
// accessoryType_ is kept, so clearing the custom view with null brings the glyph back.
void TableViewCell::updateAccessory() {
    install();
    if (builtInAccessory_) builtInAccessory_->removeFromSuperview();
    builtInAccessory_.reset();
    if (!accessoryView_ && accessoryType_ != TableViewCellAccessoryType::None) {
        builtInAccessory_ = std::make_shared<AccessoryGlyphView>(accessoryType_);
        addSubview(builtInAccessory_);
    }
    setNeedsLayout();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    applyHighlight();
}

void TableViewCell::setSelected(bool selected, bool animated) {
    // Stored before any animation, so isSelected() answers with the new value at once and
    // applyHighlight() reads it when the block runs. A row that is still highlighted keeps its
    // selected background after being deselected.
    selected_ = selected;
    if (animated && !selected) {
        // Deselection fades the selected background out.
        auto self = std::static_pointer_cast<TableViewCell>(shared_from_this());
        View::animateWithDuration(0.25, [self] { self->applyHighlight(); });
        return;
    }
    applyHighlight();
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
    highlighted_ = highlighted;
    applyHighlight();
}

// Derives the whole look from highlighted_, selected_ and selectionStyle_, so it can be called
// after a change to any of them, in any order. Being highlighted, being selected or both look the
// same.
void TableViewCell::applyHighlight() {
    install();
    const bool show = (highlighted_ || selected_) && selectionStyle_ != TableViewCellSelectionStyle::None;
    // The default grey view is made the first time it has to show, and not at all while a custom
    // one is set. It goes just above the background view, or at the very back if there is none.
    if (!selectedBackgroundView_ && !defaultSelectedBackground_ && show) {
        defaultSelectedBackground_ = std::make_shared<View>(bounds());
        defaultSelectedBackground_->setBackgroundColor(kSelectedBackground);
        defaultSelectedBackground_->setUserInteractionEnabled(false);
        if (backgroundView_) {
            insertSubviewAbove(defaultSelectedBackground_, backgroundView_.get());
        } else {
            insertSubview(defaultSelectedBackground_, 0);
        }
    }
    const ViewRef& shown = selectedBackgroundView_ ? selectedBackgroundView_ : defaultSelectedBackground_;
    // A custom view may arrive after the default one was made; the default is then kept but made
    // transparent, so that the two never show together.
    if (defaultSelectedBackground_ && selectedBackgroundView_) defaultSelectedBackground_->setAlpha(0);
    if (shown) shown->setAlpha(show ? 1 : 0);
    if (!contentView_) return;
    forEachDescendant(contentView_, [show](const ViewRef& v) {
        if (auto* label = dynamic_cast<Label*>(v.get())) label->setHighlighted(show);
        if (auto* image = dynamic_cast<ImageView*>(v.get())) image->setHighlighted(show);
    });
}

void TableViewCell::setEditing(bool editing, bool animated) {
    install();
    // Repeated calls with the same value stop here, so they start no second animation.
    if (editing == editing_) return;
    editing_ = editing;
    if (editing && !editingControl_) {
        editingControl_ = std::make_shared<Button>(Rect(8, 0, 22, 22));
        editingControl_->setBackgroundColor(kDeleteRed);
        editingControl_->layer()->setCornerRadius(11);
        editingControl_->setTitle(std::string("\u2212"), ControlStates::Normal);
        setAccessibilityLabel(*editingControl_, Bundle::main().localizedString("Delete"));
        // The cell owns the control and the control owns this handler, so a strong reference would
        // form a cycle and keep the cell alive. The action is looked up at the time of the tap,
        // which lets the table set or replace it after the control exists.
        std::weak_ptr<View> weak = weak_from_this();
        editingControl_->addTarget(
            this,
            [weak](Control&, const Event*) {
                auto self = std::static_pointer_cast<TableViewCell>(weak.lock());
                if (self && self->editingControlAction_) self->editingControlAction_();
            },
            ControlEvent::TouchUpInside);
        addSubview(editingControl_);
        // Starts transparent so that the animated case has something to fade in from. Leaving
        // editing mode sets the alpha back to 0 and keeps the control for the next time.
        editingControl_->setAlpha(0);
    }
    auto self = std::static_pointer_cast<TableViewCell>(shared_from_this());
    // Laying out directly, rather than with setNeedsLayout(), puts the frame changes inside the
    // animation block together with the fade.
    auto apply = [self] {
        if (self->editingControl_) self->editingControl_->setAlpha(self->editing_ ? 1 : 0);
        self->layoutSubviews();
    };
    if (animated) {
        View::animateWithDuration(kEditingAnimationDuration, apply);
    } else {
        apply();
    }
}

// Replaces a button that is already showing, so a second call can change the title and the action.
// An empty action is accepted, and the tap then does nothing.
void TableViewCell::showDeleteConfirmation(const std::string& title, bool animated, std::function<void()> action) {
    install();
    if (deleteButton_) deleteButton_->removeFromSuperview();
    deleteButton_ = std::make_shared<Button>();
    deleteButton_->setBackgroundColor(kDeleteRed);
    deleteButton_->setTitle(title, ControlStates::Normal);
    deleteButton_->setTitleColor(Color::white(), ControlStates::Normal);
    deleteButton_->addTarget(
        this, [action](Control&, const Event*) { if (action) action(); }, ControlEvent::TouchUpInside);
    // A title 60.4 wide gives 61 + 30 = 91; one 40 wide gives 70 and is raised to the minimum of
    // 82.
    const double width = std::max(kDeleteButtonMinimumWidth, std::ceil(deleteButton_->sizeThatFits({}).width) + 30);
    const Rect b = bounds();
    // The frame has to be set before the layout below, because contentShift() reads the button's
    // width from it. With the button already in its final place, the content slides aside to
    // uncover it.
    deleteButton_->setFrame(Rect(b.maxX() - width, b.minY(), width, b.height()));
    insertSubviewBelow(deleteButton_, contentView_.get());
    auto self = std::static_pointer_cast<TableViewCell>(shared_from_this());
    if (animated) {
        View::animateWithDuration(kEditingAnimationDuration, [self] { self->layoutSubviews(); });
    } else {
        layoutSubviews();
    }
}

void TableViewCell::hideDeleteConfirmation(bool animated) {
    if (!deleteButton_) return;
    auto button = deleteButton_;
    // Cleared before the layout, so that contentShift() no longer counts the button and the
    // content moves back. The local reference keeps the button alive until it is removed, and if a
    // new button is shown meanwhile, the completion still removes this old one.
    deleteButton_.reset();
    auto self = std::static_pointer_cast<TableViewCell>(shared_from_this());
    if (animated) {
        // The button stays behind the content until the content is back.
        View::animateWithDuration(
            kEditingAnimationDuration, [self] { self->layoutSubviews(); },
            [button](bool) { button->removeFromSuperview(); });
    } else {
        button->removeFromSuperview();
        layoutSubviews();
    }
}

// Negative moves the content left, positive right. The delete button takes precedence: an editing
// row with an 82 wide button gives -82, not 38, and returns to 38 once the button is gone.
double TableViewCell::contentShift() const {
    if (deleteButton_) return -deleteButton_->frame().width();
    return editing_ ? kEditingControlWidth : 0;
}

void TableViewCell::setSeparatorStyle(bool visible, const Color& color) {
    install();
    separatorVisible_ = visible;
    separator_->setBackgroundColor(color);
    separator_->setHidden(!visible);
    setNeedsLayout();
}

void TableViewCell::setSeparatorInset(const EdgeInsets& insets) {
    separatorInset_ = insets;
    setNeedsLayout();
}

void TableViewCell::layoutSubviews() {
    install();
    const Rect b = bounds();
    if (backgroundView_) backgroundView_->setFrame(b);
    if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
    if (defaultSelectedBackground_) defaultSelectedBackground_->setFrame(b);

    const double shift = contentShift();
    const ViewRef accessory = accessoryView_ ? accessoryView_ : builtInAccessory_;
    double reserved = 0;
    if (accessory) {
        // The accessory keeps the size it already has, so a custom view must be sized before it is
        // set. In a 320 by 44 row a 20 by 20 glyph reserves 35 and sits at x 285, y 12.
        const Size a = accessory->frame().size;
        reserved = a.width + kMargin;
        // Follows a shift to the left only, staying beside the content when the delete button
        // shows. In editing mode it fades out instead, though its width stays reserved.
        accessory->setFrame(Rect(b.maxX() - kMargin - a.width + std::min(0.0, shift),
                                 b.minY() + std::round((b.height() - a.height) / 2), a.width, a.height));
        accessory->setAlpha(editing_ ? 0 : 1);
    }
    // A right shift narrows the content, a left shift moves it at full width so that its text does
    // not reflow. With 35 reserved in a 320 wide row, editing gives x 38 and width 247; an 82 wide
    // delete button gives x -82 and width 285.
    contentView_->setFrame(Rect(b.minX() + shift, b.minY(), b.width() - reserved - std::max(0.0, shift), b.height()));
    if (editingControl_)
        editingControl_->setFrame(Rect(b.minX() + 8, b.minY() + std::round((b.height() - 22) / 2), 22, 22));
    if (deleteButton_) {
        const double width = deleteButton_->frame().width();
        deleteButton_->setFrame(Rect(b.maxX() - width, b.minY(), width, b.height()));
    }
    // One device pixel: at scale 2 that is 0.5 points, which puts the line at y 43.5 in a 44 high
    // row.
    const double hairline = 1.0 / Screen::mainScreen().scale();
    separator_->setFrame(Rect(b.minX() + separatorInset_.left, b.maxY() - hairline,
                              std::max(0.0, b.width() - separatorInset_.left - separatorInset_.right), hairline));
    // Parts added after install() land above the separator, so it is raised again on each layout.
    bringSubviewToFront(separator_.get());

    // The built-in parts.
    const Rect c = contentView_->bounds();
    double x = kMargin;
    // Space is kept for the image view only once it has an image. A 30 wide image moves the text
    // from x 15 to x 60.
    if (imageView_ && imageView_->image()) {
        const Size s = imageView_->image()->size();
        imageView_->setFrame(Rect(kMargin, std::round((c.height() - s.height) / 2), s.width, s.height));
        x = kMargin + s.width + kMargin;
    }
    const double width = std::max(0.0, c.width() - x - kMargin);
    switch (style_) {
    case TableViewCellStyle::Default:
        if (textLabel_) textLabel_->setFrame(Rect(x, 0, width, c.height()));
        break;
    case TableViewCellStyle::Subtitle:
        // In a 44 high row the text runs from y 2 to 26 and the detail from y 24 to 42; the two
        // boxes overlap slightly.
        if (textLabel_) textLabel_->setFrame(Rect(x, 2, width, std::round(c.height() * 0.55)));
        if (detailTextLabel_)
            detailTextLabel_->setFrame(Rect(x, std::round(c.height() * 0.55), width, std::round(c.height() * 0.4)));
        break;
    case TableViewCellStyle::Value1:
        if (textLabel_) textLabel_->setFrame(Rect(x, 0, width * 0.6, c.height()));
        if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x + width * 0.6, 0, width * 0.4, c.height()));
        break;
    case TableViewCellStyle::Value2:
        // The 6 points between caption and detail are taken from the detail's share. With x 15 and
        // width 290 the caption is 87 wide, and the detail starts at 108 and ends at 305, the
        // right margin of a 320 wide row.
        if (textLabel_) textLabel_->setFrame(Rect(x, 0, width * 0.3, c.height()));
        if (detailTextLabel_) detailTextLabel_->setFrame(Rect(x + width * 0.3 + 6, 0, width * 0.7 - 6, c.height()));
        break;
    }
}

// Being const, this cannot call install(), so a cell whose parts were never used gives an empty
// string. Texts are joined in subview order: a text label made before the detail label reads
// "Title, Detail", and the reverse if the detail label was asked for first. Hidden and empty
// labels add no separator.
std::string TableViewCell::fallbackAccessibilityLabel() const {
    if (!contentView_) return "";
    std::string joined;
    forEachDescendant(contentView_, [&joined](const ViewRef& v) {
        auto* label = dynamic_cast<Label*>(v.get());
        if (!label || label->isHidden() || label->text().empty()) return;
        if (!joined.empty()) joined += ", ";
        joined += label->text();
    });
    return joined;
}

AccessibilityTraits TableViewCell::fallbackAccessibilityTraits() const {
    return selected_ ? AccessibilityTrait::Selected : AccessibilityTrait::None;
}

bool TableViewCell::fallbackIsAccessibilityElement() const { return true; }

}  // namespace platform::ui
