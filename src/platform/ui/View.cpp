// Views keep their geometry and appearance in their layer; the view is the
// layer's delegate and answers its actions: an animation inside a view
// animation block, nothing outside one (a view never animates implicitly).
#include "platform/ui/View.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <sstream>

#include "platform/base/MainThread.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/AnimationTracking.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Window.h"

namespace platform::ui {

namespace {

// Settings of one running animateWithDuration() call, already merged with those of the block
// around it. actionForLayer() reads them to build the animation for a changed layer property.
struct BlockContext {
    double duration = 0;
    double delay = 0;
    ViewAnimationOptions options = 0;
    TimingFunction curve;
};

// Stack of the blocks now running, innermost last; it is empty outside any block. The vector is
// allocated once and never freed, so it stays usable while other statics are destroyed at exit.
std::vector<BlockContext>& blockContexts() {
    static auto* contexts = new std::vector<BlockContext>();
    return *contexts;
}

bool gAnimationsEnabled = true;
// A counter and not a flag, because quiet scopes nest: a view may be constructed inside
// performWithoutAnimation(), and leaving the inner scope must not switch animations back on for
// the outer one.
int gWithoutAnimation = 0;
std::atomic<long> gLiveViews{0};

// The curve is a number in bits 16 to 19 of the options, not a set of flags. For example 0x20000
// shifted right by 16 gives 2, which is ease-out; 0 and numbers above 3 fall back to
// ease-in-ease-out.
TimingFunction curveFor(ViewAnimationOptions options) {
    switch ((options >> 16) & 0xF) {
        case 1: return TimingFunction::easeIn();
        case 2: return TimingFunction::easeOut();
        case 3: return TimingFunction::linear();
        default: return TimingFunction::easeInEaseOut();
    }
}

struct WithoutAnimation {
    WithoutAnimation() { ++gWithoutAnimation; }
    ~WithoutAnimation() { --gWithoutAnimation; }
};

// Redraw has no gravity of its own and lands in the default; setContentMode() handles it by asking
// for a new drawing when the bounds change.
ContentsGravity gravityFor(ContentMode mode) {
    switch (mode) {
        case ContentMode::ScaleAspectFit: return ContentsGravity::ResizeAspect;
        case ContentMode::ScaleAspectFill: return ContentsGravity::ResizeAspectFill;
        case ContentMode::Center: return ContentsGravity::Center;
        case ContentMode::Top: return ContentsGravity::Top;
        case ContentMode::Bottom: return ContentsGravity::Bottom;
        case ContentMode::Left: return ContentsGravity::Left;
        case ContentMode::Right: return ContentsGravity::Right;
        case ContentMode::TopLeft: return ContentsGravity::TopLeft;
        case ContentMode::TopRight: return ContentsGravity::TopRight;
        case ContentMode::BottomLeft: return ContentsGravity::BottomLeft;
        case ContentMode::BottomRight: return ContentsGravity::BottomRight;
        default: return ContentsGravity::Resize;
    }
}

// Parent first, then its subtree. Runs before the tree is changed, so window() still gives the old
// window while the argument is the new one, null when leaving. The child list is copied because a
// callback may add or remove subviews during the loop.
void notifyWillMoveToWindow(View& view, Window* window) {
    view.willMoveToWindow(window);
    auto children = view.subviews();
    for (auto& c : children) notifyWillMoveToWindow(*c, window);
}

// The counterpart that runs once the links are updated, so window() already gives the new answer
// inside the callback.
void notifyDidMoveToWindow(View& view) {
    view.didMoveToWindow();
    auto children = view.subviews();
    for (auto& c : children) notifyDidMoveToWindow(*c);
}

}  // namespace

// --- Life ---

View::View(const Rect& frame) : View(frame, std::make_shared<Layer>()) {}

View::View(const Rect& frame, LayerRef layer) : layer_(std::move(layer)) {
    ++gLiveViews;
    // A null layer is replaced, so the other methods can use layer_ without checking it.
    if (!layer_) layer_ = std::make_shared<Layer>();
    // The delegate is set before the frame, so that the frame change is already answered by this
    // view.
    layer_->setDelegate(this);
    // Without this, a view created inside an animation block would animate from an empty frame to
    // its first one.
    WithoutAnimation quiet;
    layer_->setFrame(frame);
}

View::~View() {
    // The layer can outlive the view and may have been given another delegate since; only a link
    // to this view is cleared.
    if (layer_ && layer_->delegate() == this) layer_->setDelegate(nullptr);
    for (auto& r : recognizers_) r->view_.reset();
    --gLiveViews;
}

long View::liveCount() { return gLiveViews; }

std::string View::description() const {
    std::ostringstream out;
    out << "<" << className() << " " << static_cast<const void*>(this) << " frame = " << toString(frame());
    if (tag_) out << " tag = " << tag_;
    if (isHidden()) out << " hidden";
    out << ">";
    return out.str();
}

// --- Geometry ---

Rect View::frame() const { return layer_->frame(); }

// Compares the bounds size before and after, not frame.size, since the layer decides what bounds
// result from a frame. A pure move leaves the size equal and so triggers neither layout nor
// autoresizing.
void View::setFrame(const Rect& frame) {
    Size old = layer_->bounds().size;
    layer_->setFrame(frame);
    if (!(layer_->bounds().size == old)) boundsSizeChanged(old);
}

Rect View::bounds() const { return layer_->bounds(); }

void View::setBounds(const Rect& bounds) {
    Size old = layer_->bounds().size;
    layer_->setBounds(bounds);
    // The old size has to be read before the layer changes, because resizeSubviews() works out the
    // children's old right and bottom margins from it.
    if (!(bounds.size == old)) boundsSizeChanged(old);
}

Point View::center() const { return layer_->position(); }
void View::setCenter(Point center) { layer_->setPosition(center); }
AffineTransform View::transform() const { return layer_->affineTransform(); }
void View::setTransform(const AffineTransform& transform) { layer_->setAffineTransform(transform); }

// --- Appearance ---

double View::alpha() const { return layer_->opacity(); }
void View::setAlpha(double alpha) { layer_->setOpacity(alpha); }
bool View::isHidden() const { return layer_->isHidden(); }
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }
bool View::isOpaque() const { return layer_->isOpaque(); }
void View::setOpaque(bool opaque) { layer_->setOpaque(opaque); }

void View::setBackgroundColor(std::optional<Color> color) {
    // The optional is kept here because the layer can't tell "no colour" from clear: it gets the
    // clear colour in both cases.
    backgroundColor_ = color;
    layer_->setBackgroundColor(color.value_or(Color::clear()));
}

bool View::clipsToBounds() const { return layer_->masksToBounds(); }
void View::setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }

void View::setContentMode(ContentMode mode) {
    contentMode_ = mode;
    layer_->setContentsGravity(gravityFor(mode));
    layer_->setNeedsDisplayOnBoundsChange(mode == ContentMode::Redraw);
}

// Depth first, starting with this view itself, then the subviews from back to front; the first
// match wins when several views share a tag.
ViewRef View::viewWithTag(long tag) {
    if (tag_ == tag) return shared_from_this();
    for (auto& v : subviews_)
        if (auto found = v->viewWithTag(tag)) return found;
    return nullptr;
}

// --- Tree ---

std::shared_ptr<Window> View::window() const {
    const View* v = this;
    while (auto parent = v->superview()) v = parent.get();
    // Going through weak_from_this() gives null instead of throwing when the root isn't owned by a
    // shared_ptr yet, as during its constructor. A root that is not a Window also gives null: the
    // tree is detached.
    auto root = const_cast<View*>(v)->weak_from_this().lock();
    return std::dynamic_pointer_cast<Window>(root);
}

void View::addSubview(ViewRef view) {
    VNH_ASSERT_MAIN_THREAD();
    // The position is passed as a function because it can be known only after the view has left
    // its old place; a size taken now would be one too large when the view is already a subview
    // here.
    insertSubviewWith(std::move(view), [this] { return subviews_.size(); });
}

void View::insertSubview(ViewRef view, size_t index) {
    // The index counts positions after removal. With subviews A, B, C, inserting A at 1 first
    // leaves B, C and then gives B, A, C. An index past the end means the front.
    insertSubviewWith(std::move(view), [this, index] { return std::min(index, subviews_.size()); });
}

void View::insertSubviewAbove(ViewRef view, const View* sibling) {
    const View* moving = view.get();
    insertSubviewWith(std::move(view), [this, sibling, moving] {
        auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
        // An unknown sibling, or the view itself as sibling, puts the view in front of all others.
        if (it == subviews_.end() || sibling == moving) return subviews_.size();
        return static_cast<size_t>(it - subviews_.begin()) + 1;
    });
}

void View::insertSubviewBelow(ViewRef view, const View* sibling) {
    const View* moving = view.get();
    insertSubviewWith(std::move(view), [this, sibling, moving] {
        auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == sibling; });
        // Here the same fallback puts the view at the back.
        if (it == subviews_.end() || sibling == moving) return size_t{0};
        return static_cast<size_t>(it - subviews_.begin());
    });
}

// Common path of the insert methods. A null view, this view itself and an ancestor of this view
// are ignored, since the last two would make a cycle in the tree and endless walks up it. The
// "will" callbacks run before the links change and the "did" callbacks after.
void View::insertSubviewWith(ViewRef view, const std::function<size_t()>& indexAfterRemoval) {
    if (!view || view.get() == this || isDescendantOfView(view.get())) return;
    auto oldSuper = view->superview();
    if (oldSuper.get() == this) {
        // Only the order changes.
        subviews_.erase(std::find(subviews_.begin(), subviews_.end(), view));
        // Must follow the erase, as the index refers to the list without the view.
        size_t index = indexAfterRemoval();
        subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
        placeLayerOf(view.get());
        return;
    }
    // Both windows are looked up now, because window() walks the superview links and could no
    // longer find the old one after the move. Moves within one window skip the window callbacks.
    auto oldWindow = view->window();
    auto newWindow = window();
    bool windowChanges = oldWindow != newWindow;
    view->willMoveToSuperview(this);
    if (windowChanges) notifyWillMoveToWindow(*view, newWindow.get());
    if (oldSuper) {
        oldSuper->willRemoveSubview(view.get());
        auto& siblings = oldSuper->subviews_;
        siblings.erase(std::find(siblings.begin(), siblings.end(), view));
        oldSuper->setNeedsLayout();
    }
    size_t index = indexAfterRemoval();
    subviews_.insert(subviews_.begin() + static_cast<long>(index), view);
    // The weak reference stays empty if this view is still being constructed; the raw pointer
    // beside it lets superview() find the parent later.
    view->superview_ = weak_from_this();
    view->superviewPointer_ = this;
    placeLayerOf(view.get());
    view->didMoveToSuperview();
    if (windowChanges) notifyDidMoveToWindow(*view);
    didAddSubview(view.get());
    setNeedsLayout();
    view->setNeedsLayout();
}

// The subview's layer goes directly below the layer of the subview above it,
// so that layers added straight to this view's layer keep their places.
void View::placeLayerOf(View* subview) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == subview; });
    if (it == subviews_.end()) return;
    if (it + 1 == subviews_.end())
        layer_->addSublayer(subview->layer_);
    else
        layer_->insertSublayerBelow(subview->layer_, (*(it + 1))->layer_.get());
}

void View::bringSubviewToFront(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    // Holds the view while it is out of the list, where the list may have had the only reference.
    ViewRef v = *it;
    subviews_.erase(it);
    subviews_.push_back(v);
    placeLayerOf(v.get());
}

void View::sendSubviewToBack(const View* view) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [&](auto& v) { return v.get() == view; });
    if (it == subviews_.end()) return;
    ViewRef v = *it;
    subviews_.erase(it);
    subviews_.insert(subviews_.begin(), v);
    placeLayerOf(v.get());
}

void View::exchangeSubviewAtIndex(size_t index1, size_t index2) {
    if (index1 >= subviews_.size() || index2 >= subviews_.size() || index1 == index2) return;
    std::swap(subviews_[index1], subviews_[index2]);
    // The higher position is placed first, so that when the two are neighbours the lower layer is
    // put beneath one already in its final place. Exchanging 0 and 2 in A, B, C gives C, B, A:
    // layer A goes to the top, then C goes below B.
    placeLayerOf(subviews_[std::max(index1, index2)].get());
    placeLayerOf(subviews_[std::min(index1, index2)].get());
}

ViewRef View::superview() const {
    // Usually the weak reference answers. It is empty when the subview was added in the parent's
    // constructor; the raw pointer then reaches the parent, and the result is cached once a
    // shared_ptr owns it.
    if (auto parent = superview_.lock()) return parent;
    if (!superviewPointer_) return nullptr;
    auto parent = superviewPointer_->weak_from_this().lock();
    if (parent) superview_ = parent;
    return parent;
}

void View::removeFromSuperview() {
    VNH_ASSERT_MAIN_THREAD();
    auto parent = superview();
    if (!parent) return;
    // Keeps this view alive to the end of the method, since erasing it from the parent's list may
    // drop the last other reference.
    auto self = shared_from_this();
    auto oldWindow = window();
    willMoveToSuperview(nullptr);
    if (oldWindow) notifyWillMoveToWindow(*this, nullptr);
    parent->willRemoveSubview(this);
    auto& siblings = parent->subviews_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), self));
    superview_.reset();
    // Both links must go: with the raw pointer left set, superview() would find the old parent
    // again.
    superviewPointer_ = nullptr;
    layer_->removeFromSuperlayer();
    // A first responder inside the removed subtree gives up its role. The check still works after
    // detaching because the links within the subtree are intact. A responder that is not a View is
    // left alone.
    if (Responder* first = Responder::currentFirstResponder()) {
        auto* firstView = dynamic_cast<View*>(first);
        if (firstView && firstView->isDescendantOfView(this)) first->resignFirstResponder();
    }
    didMoveToSuperview();
    if (oldWindow) notifyDidMoveToWindow(*this);
    parent->setNeedsLayout();
}

// A view counts as its own descendant, which the first responder check relies on.
bool View::isDescendantOfView(const View* view) const {
    if (!view) return false;
    for (const View* v = this; v;) {
        if (v == view) return true;
        auto parent = v->superview();
        v = parent.get();
    }
    return false;
}

// --- Layout ---

void View::setNeedsLayout() {
    // Only this view is marked, not its ancestors, which is why layoutIfNeeded() visits the whole
    // subtree even when its top is up to date.
    needsLayout_ = true;
    Layer::markTreeChanged();
}

void View::layoutIfNeeded() {
    if (needsLayout_) {
        // Cleared before the call, so that a setNeedsLayout() made during layoutSubviews() is kept
        // for the next pass instead of being lost.
        needsLayout_ = false;
        layoutSubviews();
    }
    // Children come after their parent, so sizes just given to them are laid out in the same pass.
    // The copy allows a child's layout to change the list.
    auto children = subviews_;
    for (auto& c : children) c->layoutIfNeeded();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::sizeToFit() {
    Size s = sizeThatFits(bounds().size);
    Rect f = frame();
    setFrame(Rect(f.origin, s));
}

void View::boundsSizeChanged(Size oldSize) {
    // The layer must already have its new bounds here: resizeSubviews() reads the new size from it
    // and gets only the old one as an argument.
    setNeedsLayout();
    if (autoresizesSubviews_) resizeSubviews(oldSize);
}

namespace {

// Spreads delta over the flexible parts (margin before, size, margin after) in
// proportion to their current lengths, or evenly when they are all zero.
void spread(double delta, bool flexBefore, bool flexSize, bool flexAfter, double& before, double& size,
            double after) {
    // Example: before 10, size 30, after 60, with the first two flexible and delta 100. The parts
    // are 10, 30, 0, so the shares are 1/4 and 3/4, giving before 35 and size 105; after stays 60
    // and the sum is 200. A negative length, such as the margin of a child that sticks out, counts
    // as zero.
    double parts[3] = {flexBefore ? std::max(0.0, before) : 0, flexSize ? std::max(0.0, size) : 0,
                       flexAfter ? std::max(0.0, after) : 0};
    int count = (flexBefore ? 1 : 0) + (flexSize ? 1 : 0) + (flexAfter ? 1 : 0);
    // Nothing is flexible along this axis, so the child keeps its place and length; this also
    // avoids dividing by zero below.
    if (count == 0) return;
    double total = parts[0] + parts[1] + parts[2];
    double share[3];
    for (int i = 0; i < 3; ++i) {
        bool flex = i == 0 ? flexBefore : (i == 1 ? flexSize : flexAfter);
        // With two flexible parts that are both zero, each takes half of delta.
        share[i] = !flex ? 0 : (total > 0 ? parts[i] / total : 1.0 / count);
    }
    before += delta * share[0];
    size += delta * share[1];
}

}  // namespace

void View::resizeSubviews(Size oldSize) {
    Size newSize = bounds().size;
    double dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
    Point origin = bounds().origin;
    auto children = subviews_;
    for (auto& c : children) {
        AutoresizingMask m = c->autoresizingMask_;
        if (m == Autoresizing::None) continue;
        Rect f = c->frame();
        // Margins are measured from the bounds origin, which need not be zero, and it is added
        // back when the new frame is set.
        double left = f.origin.x - origin.x, width = f.size.width;
        double right = oldSize.width - left - width;
        double top = f.origin.y - origin.y, height = f.size.height;
        double bottom = oldSize.height - top - height;
        spread(dw, m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth,
               m & Autoresizing::FlexibleRightMargin, left, width, right);
        spread(dh, m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight,
               m & Autoresizing::FlexibleBottomMargin, top, height, bottom);
        // Goes through setFrame(), so a child whose size changes resizes its own subviews in turn.
        c->setFrame(Rect(origin.x + left, origin.y + top, width, height));
    }
}

// --- Drawing ---

void View::draw(GraphicsContext&, const Rect&) {}
void View::setNeedsDisplay() { layer_->setNeedsDisplay(); }
void View::setDrawsContent(bool drawsContent) { layer_->setDrawsContent(drawsContent); }

bool View::drawLayer(Layer& layer, GraphicsContext& context) {
    // Draws only for the view's own layer, and only if that layer is marked as drawing content;
    // false tells the caller that nothing was drawn here.
    if (&layer != layer_.get() || !layer.drawsContent()) return false;
    draw(context, bounds());
    return true;
}

// --- Coordinates ---

Point View::convertPoint(Point point, const View* toView) const {
    return layer_->convertPoint(point, toView ? toView->layer_.get() : nullptr);
}

Point View::convertPointFromView(Point point, const View* fromView) const {
    return layer_->convertPointFromLayer(point, fromView ? fromView->layer_.get() : nullptr);
}

Rect View::convertRect(const Rect& rect, const View* toView) const {
    return layer_->convertRect(rect, toView ? toView->layer_.get() : nullptr);
}

Rect View::convertRectFromView(const Rect& rect, const View* fromView) const {
    return layer_->convertRectFromLayer(rect, fromView ? fromView->layer_.get() : nullptr);
}

// --- Hit testing ---

bool View::blocksInteractionNow() const { return layer_->hasInteractionBlockingAnimation(); }

ViewRef View::hitTest(Point point, const Event* event, LayerTree tree) {
    LayerState state = layer_->state(tree);
    // A view refused here hides its whole subtree from touches, as the subviews are not asked. The
    // same holds for a point outside the view: a subview sticking out of its parent can't be hit
    // there.
    if (state.hidden || !userInteractionEnabled_ || state.opacity < 0.01 || blocksInteractionNow()) return nullptr;
    if (!pointInside(point, event, tree)) return nullptr;
    auto children = subviews_;
    // From front to back, so the topmost of overlapping subviews wins. If none accepts the point,
    // this view is the hit.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        LayerState cs = (*it)->layer_->state(tree);
        // The child's transform leads from its coordinates to this view's; the inverse takes the
        // point the other way. It comes from the same layer tree as the other checks, so the test
        // matches one consistent state.
        Point inner = cs.transformToSuperlayer().inverted().apply(point);
        if (auto hit = (*it)->hitTest(inner, event, tree)) return hit;
    }
    return shared_from_this();
}

bool View::pointInside(Point point, const Event*, LayerTree tree) const {
    return layer_->state(tree).bounds.contains(point);
}

// --- Gesture recognisers ---

void View::addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer) {
    if (!recognizer) return;
    // A recogniser belongs to one view at a time: adding it elsewhere takes it from the old view
    // first, and adding it again to the same view changes nothing.
    if (auto old = recognizer->view()) {
        if (old.get() == this) return;
        old->removeGestureRecognizer(recognizer.get());
    }
    recognizer->view_ = weak_from_this();
    recognizers_.push_back(std::move(recognizer));
}

void View::removeGestureRecognizer(const GestureRecognizer* recognizer) {
    auto it = std::find_if(recognizers_.begin(), recognizers_.end(),
                           [&](auto& r) { return r.get() == recognizer; });
    if (it == recognizers_.end()) return;
    // Holds the recogniser past the erase, because its back link is cleared afterwards.
    auto r = *it;
    recognizers_.erase(it);
    r->view_.reset();
}

bool View::gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }

// --- Block animations ---

void View::animateWithDuration(double duration, std::function<void()> animations,
                               std::function<void(bool)> completion) {
    animateWithDuration(duration, 0, ViewAnimationOption::None, std::move(animations), std::move(completion));
}

void View::animateWithDuration(double duration, double delay, ViewAnimationOptions options,
                               std::function<void()> animations, std::function<void(bool)> completion) {
    BlockContext context;
    context.duration = duration;
    context.delay = delay;
    context.options = options;
    context.curve = curveFor(options);
    auto& contexts = blockContexts();
    if (!contexts.empty()) {
        const BlockContext& outer = contexts.back();
        // A nested block takes the duration and delay of the outer one unless told otherwise: a 1
        // s block inside a 0.3 s block runs for 0.3 s. The curve is inherited separately. The
        // reference to the outer entry must not be used after the push below, which may move the
        // entries.
        if (!(options & ViewAnimationOption::OverrideInheritedDuration)) {
            context.duration = outer.duration;
            context.delay = outer.delay;
        }
        if (!(options & ViewAnimationOption::OverrideInheritedCurve)) context.curve = outer.curve;
    }
    auto group = std::make_shared<detail::CompletionGroup>(std::move(completion));
    contexts.push_back(context);
    // While the group is on the stack, animations added by the block count towards its completion.
    detail::pushCompletionGroup(group);
    if (animations) animations();
    detail::popCompletionGroup(group);
    blockContexts().pop_back();
    // Uses the local copy, since the block's entry is already off the stack.
    bool animating = gAnimationsEnabled && gWithoutAnimation == 0 && context.duration > 0;
    // Closed only after the block has run, so an early stop can't fire the completion while
    // animations are still being added. The time matters only if nothing was animated: with delay
    // 0.2 and duration 0.5 the completion then comes after 0.7 s, or on the next run loop pass
    // when animations are off.
    group->close(animating ? context.delay + context.duration : 0);
}

void View::performWithoutAnimation(const std::function<void()>& actions) {
    WithoutAnimation quiet;
    if (actions) actions();
}

bool View::areAnimationsEnabled() { return gAnimationsEnabled; }
void View::setAnimationsEnabled(bool enabled) { gAnimationsEnabled = enabled; }

bool View::isInAnimationBlock() {
    return !blockContexts().empty() && gAnimationsEnabled && gWithoutAnimation == 0;
}

std::optional<std::shared_ptr<Animation>> View::actionForLayer(Layer&, const std::string& key,
                                                               const AnimationValue& oldModel,
                                                               const AnimationValue& oldPresentation) {
    // Returned inside a filled optional: a definite answer of "no animation", different from an
    // empty optional.
    std::shared_ptr<Animation> none;
    if (!isInAnimationBlock() || !LayerState::isAnimatableKey(key)) return none;
    const BlockContext& context = blockContexts().back();
    if (context.duration <= 0) return none;
    auto animation = BasicAnimation::animationWithKeyPath(key);
    ViewAnimationOptions options = context.options;
    // Suppose a layer on its way from 0 to 100 is shown at 40 when it is sent to 200. With
    // BeginFromCurrentState the new animation starts at 40, otherwise at 100, the old model value.
    animation->setFromValue((options & ViewAnimationOption::BeginFromCurrentState) ? oldPresentation : oldModel);
    animation->setDuration(context.duration);
    animation->setTimingFunction(context.curve);
    if (context.delay > 0) {
        animation->setBeginTime(AnimationEngine::shared().now() + context.delay);
        // Shows the start value during the delay; otherwise the layer would show its new value at
        // once and jump back when the animation begins.
        animation->setFillMode(FillMode::Backwards);
    }
    if (options & ViewAnimationOption::Repeat) animation->setRepeatCount(kRepeatForever);
    if (options & ViewAnimationOption::Autoreverse) animation->setAutoreverses(true);
    // Blocking is the default; hitTest() turns touches away while the layer reports such an
    // animation.
    animation->setBlocksUserInteraction(!(options & ViewAnimationOption::AllowUserInteraction));
    return animation;
}

// --- Responder ---

Responder* View::nextResponder() const {
    // An explicit override comes before the superview; without one, the chain ends at a view that
    // has no superview.
    if (nextResponderOverride_) return nextResponderOverride_;
    return superview().get();
}

}  // namespace platform::ui
