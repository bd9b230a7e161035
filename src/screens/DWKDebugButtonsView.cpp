/*
 * Keeps a wrapping strip of buttons on a view. The free functions find or create the strip, which
 * lives as long as its superview or another owner holds it; the map holds only weak references.
 * Buttons and gaps go into elements_ in order, with the Hide/Show toggle always first, and each
 * change runs layoutButtons, which places the rows and resizes the strip. Block buttons find their
 * code through a tag that indexes blocks_.
 */
#include "screens/DWKDebugButtonsView.h"

#include <algorithm>
#include <map>

#include "platform/ui/Button.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

using namespace platform::ui;

namespace {

// The strip of each view: the superview keeps it as a subview, so a weak
// reference is enough here.
std::map<const View*, std::weak_ptr<DWKDebugButtonsView>>& strips() {
    // Allocated once and never freed, so no destructor runs on it at exit.
    static auto* map = new std::map<const View*, std::weak_ptr<DWKDebugButtonsView>>();
    return *map;
}

constexpr double kRowHeight = 30;  // the height of the base bounds

}  // namespace

DWKDebugButtonsView::DWKDebugButtonsView(DWKRectEdge edge) : edge_(edge) {}

std::shared_ptr<DWKDebugButtonsView> DWKDebugButtonsView::create(const ViewRef& superview, DWKRectEdge edge) {
    // The constructor is private, so make_shared cannot reach it. The strip must be owned by a
    // shared_ptr before setToggle calls shared_from_this.
    auto strip = std::shared_ptr<DWKDebugButtonsView>(new DWKDebugButtonsView(edge));
    const Rect super = superview->bounds();
    // One row with a margin above and below: 30 + 2 * 4 = 38. In a superview 480 high, a bottom
    // strip starts at y = 442.
    const double height = kRowHeight + 2 * kButtonDistance.height;
    strip->setFrame(Rect(0, edge == DWKRectEdge::Top ? 0 : super.size.height - height, super.size.width, height));
    strip->setBackgroundColor(Color::rgba(0, 0, 0, 0.05));
    strip->setAutoresizingMask(Autoresizing::FlexibleWidth |
                               (edge == DWKRectEdge::Top ? Autoresizing::FlexibleBottomMargin : Autoresizing::FlexibleTopMargin));
    // This must come before layoutButtons, which returns at once without a superview.
    superview->addSubview(strip);
    auto toggle = strip->buttonWithTitle("Hide");
    // The toggle has to be element 0: setToggle, hide and show all reach it through front() and
    // treat the rest as what is hidden.
    strip->elements_.push_back(toggle);
    strip->addSubview(toggle);
    strip->setToggle("Hide", true);
    strip->layoutButtons();
    return strip;
}

void DWKDebugButtonsView::setToggle(const std::string& title, bool showing) {
    auto toggle = std::static_pointer_cast<Button>(elements_.front());
    toggle->setTitle(title, ControlStates::Normal);
    // The previous handler goes first, otherwise one tap would run both hide and show.
    toggle->removeTarget(this);
    std::weak_ptr<DWKDebugButtonsView> weak = std::static_pointer_cast<DWKDebugButtonsView>(shared_from_this());
    // The flag is the state at the time of the call: true means the rest is showing, so the next
    // tap hides it. The weak reference keeps the strip's own button from holding the strip alive.
    toggle->addTarget(this, [weak, showing](Control&, const Event*) {
        if (auto self = weak.lock()) showing ? self->hide() : self->show();
    }, ControlEvent::TouchUpInside);
}

std::shared_ptr<Button> DWKDebugButtonsView::buttonWithTitle(const std::string& title) const {
    auto button = Button::buttonWithType(ButtonType::Custom);
    button->setBounds(kButtonBaseBounds);
    button->setTitle(title, ControlStates::Normal);
    button->titleLabel()->setFont(Font::withName("GloucesterMT-ExtraCondensed", 15));
    button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
    // The title vanishes while the button is held.
    button->setTitleColor(Color::rgba(0.8, 0.8, 0.8, 0), ControlStates::Highlighted);
    button->setBackgroundColor(Color::rgba(0, 0, 0, 0.2));
    button->sizeToFit();
    Rect frame = button->frame();
    // Room around the title: a fitted width of 40 becomes 58. The height is then fixed at the row
    // height, whatever the font gives.
    frame.size.width += 18;
    frame.size.height = kRowHeight;
    button->setFrame(frame);
    return button;
}

std::shared_ptr<Button> DWKDebugButtonsView::addDebugButtonWithTitle(const std::string& title, std::function<void()> action) {
    auto button = buttonWithTitle(title);
    // The handler owns the action, so it does not use blocks_ or the tag. An empty action makes a
    // button that does nothing.
    button->addTarget(this, [action = std::move(action)](Control&, const Event*) {
        if (action) action();
    }, ControlEvent::TouchUpInside);
    elements_.push_back(button);
    addSubview(button);
    layoutButtons();
    return button;
}

std::shared_ptr<Button> DWKDebugButtonsView::addDebugButtonWithTitleBlock(const std::string& title, std::function<void()> block) {
    auto button = buttonWithTitle(title);
    // The tag is taken before the push, so it equals the index the block is about to get: 0 for
    // the first, 1 for the second. Blocks are only ever appended, which keeps earlier tags valid.
    button->setTag(long(blocks_.size()));
    blocks_.push_back(std::move(block));
    std::weak_ptr<DWKDebugButtonsView> weak = std::static_pointer_cast<DWKDebugButtonsView>(shared_from_this());
    button->addTarget(this, [weak](Control& sender, const Event*) {
        if (auto self = weak.lock()) self->blockButtonAction(static_cast<Button&>(sender));
    }, ControlEvent::TouchUpInside);
    elements_.push_back(button);
    addSubview(button);
    layoutButtons();
    return button;
}

void DWKDebugButtonsView::blockButtonAction(Button& sender) {
    const long index = sender.tag();
    // The tag can be changed from outside, so the range is checked, as is an empty block.
    if (index >= 0 && size_t(index) < blocks_.size() && blocks_[size_t(index)]) blocks_[size_t(index)]();
}

void DWKDebugButtonsView::addDebugButtonGap() {
    // A gap is an ordinary element of the row. With its width of 2 and the usual distance of 4, it
    // moves the next button 6 points on.
    auto gap = std::make_shared<View>(Rect(0, 0, kGapSize.width, kGapSize.height));
    elements_.push_back(gap);
    addSubview(gap);
    layoutButtons();
}

void DWKDebugButtonsView::hide() {
    // Starts at 1 so that the toggle stays to bring the others back. Layout skips hidden elements,
    // so the strip shrinks to the toggle alone.
    for (size_t i = 1; i < elements_.size(); ++i) elements_[i]->setHidden(true);
    setToggle("Show", false);
    layoutButtons();
    setAlpha(0.1);
    elements_.front()->setAlpha(0.1);
}

void DWKDebugButtonsView::show() {
    for (size_t i = 1; i < elements_.size(); ++i) elements_[i]->setHidden(false);
    setToggle("Hide", true);
    layoutButtons();
    setAlpha(1.0);
    elements_.front()->setAlpha(1.0);
}

void DWKDebugButtonsView::setAdditionalInsetFromEdge(double inset) {
    inset_ = inset;
    // The inset moves the strip away from its edge by a transform, so layoutButtons can compute
    // the frame without it. An inset of 20 shifts a top strip down by 20 and a bottom strip up by
    // 20.
    setTransform(AffineTransform::makeTranslation(0, edge_ == DWKRectEdge::Top ? inset : -inset));
}

void DWKDebugButtonsView::layoutSubviews() {
    View::layoutSubviews();
    layoutButtons();
}

// Works in two passes: first it splits the visible elements into rows, then, with the row count
// and so the height known, it places them. The flag stops a nested call when setting frames leads
// back here through layoutSubviews.
void DWKDebugButtonsView::layoutButtons() {
    auto super = superview();
    if (!super || layingOut_) return;
    layingOut_ = true;
    const double right = super->bounds().size.width - kButtonDistance.width;
    // Rows of (element, x) from the edge outwards.
    std::vector<std::vector<std::pair<ViewRef, double>>> rows(1);
    double x = kButtonDistance.width, widest = 0;
    for (const auto& element : elements_) {
        if (element->isHidden()) continue;
        const double w = element->frame().size.width;
        // In a superview 320 wide the limit is 316. Elements 100 wide go to x = 4, 108 and 212; a
        // fourth at 316 would end at 416, so it opens a new row. An element too wide for any row
        // still goes into an empty one, so no blank row arises.
        if (x + w > right && !rows.back().empty()) {
            rows.emplace_back();
            x = kButtonDistance.width;
        }
        rows.back().emplace_back(element, x);
        x += w + kButtonDistance.width;
        // By now x includes the distance after the element, so widest already has the right
        // margin.
        widest = std::max(widest, x);
    }
    const double step = kRowHeight + kButtonDistance.height;
    // Two rows give 2 * 34 + 4 = 72. A top strip puts them at y = 4 and 38, a bottom strip at 38
    // and 4, so the first row, with the toggle, stays nearest the edge.
    const double height = double(rows.size()) * step + kButtonDistance.height;
    for (size_t r = 0; r < rows.size(); ++r) {
        const double rowTop = edge_ == DWKRectEdge::Top ? kButtonDistance.height + double(r) * step
                                                        : height - kButtonDistance.height - kRowHeight - double(r) * step;
        for (const auto& [element, ex] : rows[r]) {
            const Size size = element->frame().size;
            element->setFrame(Rect(ex, rowTop + (kRowHeight - size.height) / 2, size.width, size.height));
        }
    }
    const Rect superBounds = super->bounds();
    const AffineTransform transform = this->transform();
    // The frame is set with the inset's transform taken off and then put back, so the inset is
    // neither lost nor counted into the position.
    setTransform(AffineTransform());
    setFrame(Rect(0, edge_ == DWKRectEdge::Top ? 0 : superBounds.size.height - height, widest, height));
    setTransform(transform);
    layingOut_ = false;
}

std::shared_ptr<DWKDebugButtonsView> DWK_addDebugButtonsViewOnEdge(const ViewRef& view, DWKRectEdge edge) {
    auto& map = strips();
    // An existing strip is returned whatever its edge, so the edge matters only on creation. A
    // view with a top strip gets that one from DWK_debugButtonsView too.
    if (auto strip = map[view.get()].lock()) return strip;
    auto strip = DWKDebugButtonsView::create(view, edge);
    map[view.get()] = strip;
    return strip;
}

std::shared_ptr<DWKDebugButtonsView> DWK_debugButtonsView(const ViewRef& view) {
    return DWK_addDebugButtonsViewOnEdge(view, DWKRectEdge::Bottom);
}

std::shared_ptr<Button> DWK_addDebugButtonWithTitle(const ViewRef& view, const std::string& title, std::function<void()> action) {
    return DWK_debugButtonsView(view)->addDebugButtonWithTitle(title, std::move(action));
}

std::shared_ptr<Button> DWK_addDebugButtonWithTitleBlock(const ViewRef& view, const std::string& title,
                                                         std::function<void()> block) {
    return DWK_debugButtonsView(view)->addDebugButtonWithTitleBlock(title, std::move(block));
}

void DWK_addDebugButtonGap(const ViewRef& view) { DWK_debugButtonsView(view)->addDebugButtonGap(); }
