// Layers keep their animatable state in one LayerState so that the model, the
// presentation and key-path access (animations, valueForKeyPath) share one
// description of every property.
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <unordered_map>

#include "platform/base/MainThread.h"
#include "platform/base/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/AnimationEngine.h"
#include "platform/ui/AnimationTracking.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Transaction.h"

namespace platform::ui {

namespace {

// Shared by all layers and only ever raised, so a reader can compare two values of it to learn
// whether any layer changed in between.
uint64_t gChangeCount = 0;

// The property a key path belongs to: "bounds.size.width" gives "bounds", and a path without a dot
// gives itself.
std::string topKey(const std::string& keyPath) {
    auto dot = keyPath.find('.');
    return dot == std::string::npos ? keyPath : keyPath.substr(0, dot);
}

template <class T>
const T* as(const AnimationValue& v) {
    // Null when the value holds another type; the pointer is into v and lives no longer than it.
    return std::get_if<T>(&v);
}

// Numbers may come as any number-like value; only doubles are used here.
std::optional<double> number(const AnimationValue& v) {
    if (auto d = as<double>(v)) return *d;
    return std::nullopt;
}

// Stores a value in a slot of its own type; a double slot takes any number.
template <class T>
bool assign(T& slot, const AnimationValue& v) {
    // On a type mismatch the result is false and the slot keeps its old value. The comma
    // expressions store first and then yield true.
    if constexpr (std::is_same_v<T, double>) {
        auto n = number(v);
        return n && (slot = *n, true);
    } else {
        auto typed = as<T>(v);
        return typed && (slot = *typed, true);
    }
}

// A value stored in the layer state, a whole property or a part of one. `Slot`
// is a capture-less lambda that finds the value's place in a state.
template <class Slot>
LayerKeyPath stored(const char* name, bool animatable, Slot) {
    // The Slot argument is passed only for its type; both lambdas make a fresh Slot, which works
    // because it captures nothing. The same Slot reads from a const state and writes to a mutable
    // one, so it has to be generic and return a reference.
    return {name, animatable, [](const LayerState& s) -> AnimationValue { return Slot{}(s); },
            [](LayerState& s, const AnimationValue& v) { return assign(Slot{}(s), v); }};
}

template <auto Member>
LayerKeyPath whole(const char* name) {
    // Whole properties are the ones registered as animatable; part() registers the same kind of
    // entry with false.
    return stored(name, true, [](auto& s) -> auto& { return s.*Member; });
}

template <class Slot>
LayerKeyPath part(const char* name, Slot slot) {
    return stored(name, false, slot);
}

// A number the transform is made of: `Get` reads it, `With` gives the transform
// with it changed (both capture-less lambdas).
template <class Get, class With>
LayerKeyPath transformPart(const char* name, Get, With) {
    return {name, false, [](const LayerState& s) -> AnimationValue { return Get{}(s.transform); },
            [](LayerState& s, const AnimationValue& v) {
                // The transform is rebuilt from its current value with one number replaced, so
                // what `With` does not touch is kept. A value that is not a number changes nothing
                // and gives false.
                auto n = number(v);
                return n && (s.transform = With{}(s.transform, *n), true);
            }};
}

// The one list of key paths: what each reads, what each writes, and whether a
// change of it animates (only whole properties do; a component path animates
// through its property).
const std::vector<LayerKeyPath>& keyPathTable() {
    using T = Transform3D;
    // Shared by "transform.rotation" and "transform.rotation.z", which are two names for the same
    // angle.
    auto rotation = [](const T& t) { return t.rotationZ(); };
    auto withRotation = [](const T& t, double n) { return t.withRotationZ(n); };
    // Built on first use and constant afterwards; findKeyPath keeps pointers to its entries.
    // "transform.scale" is not symmetric: it reads the mean of the x and y scales, so 2 and 4 read
    // as 3, while writing 3 sets x, y and z to 3.
    static const std::vector<LayerKeyPath> table = {
        whole<&LayerState::bounds>("bounds"),
        part("bounds.origin", [](auto& s) -> auto& { return s.bounds.origin; }),
        part("bounds.origin.x", [](auto& s) -> auto& { return s.bounds.origin.x; }),
        part("bounds.origin.y", [](auto& s) -> auto& { return s.bounds.origin.y; }),
        part("bounds.size", [](auto& s) -> auto& { return s.bounds.size; }),
        part("bounds.size.width", [](auto& s) -> auto& { return s.bounds.size.width; }),
        part("bounds.size.height", [](auto& s) -> auto& { return s.bounds.size.height; }),
        whole<&LayerState::position>("position"),
        part("position.x", [](auto& s) -> auto& { return s.position.x; }),
        part("position.y", [](auto& s) -> auto& { return s.position.y; }),
        whole<&LayerState::zPosition>("zPosition"),
        whole<&LayerState::anchorPoint>("anchorPoint"),
        whole<&LayerState::transform>("transform"),
        transformPart("transform.rotation", rotation, withRotation),
        transformPart("transform.rotation.z", rotation, withRotation),
        transformPart("transform.scale", [](const T& t) { return (t.scaleX() + t.scaleY()) / 2; },
                      [](const T& t, double n) { return t.withScale(n, n, n); }),
        transformPart("transform.scale.x", [](const T& t) { return t.scaleX(); },
                      [](const T& t, double n) { return t.withScale(n, t.scaleY(), t.scaleZ()); }),
        transformPart("transform.scale.y", [](const T& t) { return t.scaleY(); },
                      [](const T& t, double n) { return t.withScale(t.scaleX(), n, t.scaleZ()); }),
        transformPart("transform.scale.z", [](const T& t) { return t.scaleZ(); },
                      [](const T& t, double n) { return t.withScale(t.scaleX(), t.scaleY(), n); }),
        {"transform.translation", false,
         [](const LayerState& s) -> AnimationValue { return Size{s.transform.m41, s.transform.m42}; },
         [](LayerState& s, const AnimationValue& v) {
             // Takes a Size for x and y together and keeps the z translation as it is.
             auto z = as<Size>(v);
             return z && (s.transform = s.transform.withTranslation(z->width, z->height, s.transform.m43), true);
         }},
        transformPart("transform.translation.x", [](const T& t) { return t.m41; },
                      [](const T& t, double n) { return t.withTranslation(n, t.m42, t.m43); }),
        transformPart("transform.translation.y", [](const T& t) { return t.m42; },
                      [](const T& t, double n) { return t.withTranslation(t.m41, n, t.m43); }),
        transformPart("transform.translation.z", [](const T& t) { return t.m43; },
                      [](const T& t, double n) { return t.withTranslation(t.m41, t.m42, n); }),
        whole<&LayerState::sublayerTransform>("sublayerTransform"),
        whole<&LayerState::opacity>("opacity"),
        {"hidden", false, [](const LayerState& s) -> AnimationValue { return s.hidden ? 1.0 : 0.0; },
         [](LayerState& s, const AnimationValue& v) {
             // Hidden is a bool in the state but a number to key paths: it reads as 1 or 0, and
             // any number other than 0 hides the layer.
             auto n = number(v);
             return n && (s.hidden = *n != 0, true);
         }},
        whole<&LayerState::backgroundColor>("backgroundColor"),
        whole<&LayerState::cornerRadius>("cornerRadius"),
        whole<&LayerState::borderWidth>("borderWidth"),
        whole<&LayerState::borderColor>("borderColor"),
        whole<&LayerState::shadowColor>("shadowColor"),
        whole<&LayerState::shadowOpacity>("shadowOpacity"),
        whole<&LayerState::shadowOffset>("shadowOffset"),
        whole<&LayerState::shadowRadius>("shadowRadius"),
        whole<&LayerState::contentsRect>("contentsRect"),
    };
    return table;
}

// Looks the name up in an index built once from the table. The result points into that table and
// stays valid; an unknown name gives null, which the callers turn into an empty answer or false.
const LayerKeyPath* findKeyPath(const std::string& name) {
    static const std::unordered_map<std::string, const LayerKeyPath*> byName = [] {
        std::unordered_map<std::string, const LayerKeyPath*> map;
        for (const auto& entry : keyPathTable()) map.emplace(entry.name, &entry);
        return map;
    }();
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

}  // namespace

const std::vector<LayerKeyPath>& LayerState::keyPaths() { return keyPathTable(); }

// False for unknown names, for parts such as "position.x" and for "hidden"; a change of these gets
// no default animation.
bool LayerState::isAnimatableKey(const std::string& key) {
    auto entry = findKeyPath(key);
    return entry && entry->animatable;
}

// --- LayerState ---

AnimationValue LayerState::valueForKeyPath(const std::string& k) const {
    // An unknown path gives a default AnimationValue, not an error; applyAnimation checks for that
    // with isNone.
    auto entry = findKeyPath(k);
    return entry ? entry->get(*this) : AnimationValue();
}

// False when the path is unknown or the value has the wrong type; the state is then unchanged.
bool LayerState::setValueForKeyPath(const std::string& k, const AnimationValue& v) {
    auto entry = findKeyPath(k);
    return entry && entry->set(*this, v);
}

// Maps the layer's own coordinates to its superlayer's: the anchor is moved to the origin, the
// transform applied around it, and the result moved to the position. With bounds (0, 0, 100, 50),
// anchor point (0.5, 0.5) and position (200, 100), the anchor is (50, 25), and the corner (0, 0)
// lands at (150, 75) without a transform.
Transform3D LayerState::transformToSuperlayer() const {
    Point anchor{bounds.origin.x + anchorPoint.x * bounds.size.width,
                 bounds.origin.y + anchorPoint.y * bounds.size.height};
    Transform3D m = Transform3D::makeTranslation(-anchor.x, -anchor.y, 0);
    if (!transform.isIdentity()) m = m.concat(transform);
    return m.concat(Transform3D::makeTranslation(position.x, position.y, zPosition));
}

// Derived from bounds, anchor point, position and transform on each call; no frame is stored that
// could get out of step with them.
Rect LayerState::frame() const { return transformToSuperlayer().apply(bounds); }

// --- Layer: life ---

std::shared_ptr<Layer> Layer::layer() { return std::make_shared<Layer>(); }

Layer::Layer() : contentsScale_(Screen::mainScreen().scale()) {
    // The transaction has to be open before its generation is read: actionForKey compares this
    // number to tell a layer that was made in the transaction still running.
    detail::ensureImplicitTransaction();
    creationGeneration_ = detail::transactionGeneration();
}

// The mask holds a plain pointer back to this layer, so it must be cleared here. Animations still
// running are reported as not finished, and the engine is told to forget the layer while its
// address is still valid.
Layer::~Layer() {
    if (mask_) mask_->maskOwner_ = nullptr;
    if (!records_.empty()) {
        for (auto& r : records_)
            if (!r.ended) stopRecord(r, false);
        records_.clear();
        AnimationEngine::shared().layerLostAnimations(this);
    }
    // A layer that goes away counts as a change as well.
    ++gChangeCount;
}

uint64_t Layer::changeCount() { return gChangeCount; }
void Layer::markTreeChanged() { ++gChangeCount; }

void Layer::noteChanged() { ++gChangeCount; }

// --- Property changes and actions ---

template <class Apply>
void Layer::changeProperty(const std::string& key, Apply&& apply) {
    // Both old values have to be read before apply() overwrites the model. Without animations the
    // presentation equals the model, and the cost of building it is saved. The key must be a whole
    // property name, since it also becomes the key of the animation.
    AnimationValue oldModel = model_.valueForKeyPath(key);
    AnimationValue oldPresentation = records_.empty() ? oldModel : presentationValueForKeyPath(key);
    apply();
    noteChanged();
    // Setting an equal value starts no action and leaves a running animation of the property
    // alone, though the change count has already gone up.
    if (model_.valueForKeyPath(key) == oldModel) return;
    runAction(key, oldModel, oldPresentation);
}

void Layer::runAction(const std::string& key, const AnimationValue& oldModel,
                      const AnimationValue& oldPresentation) {
    // Adding under the property's name replaces the animation that an earlier change of the same
    // property started.
    auto action = actionForKey(key, oldModel, oldPresentation);
    if (action) addAnimation(action, key);
}

std::shared_ptr<Animation> Layer::actionForKey(const std::string& key, const AnimationValue& oldModel,
                                               const AnimationValue& oldPresentation) {
    // The delegate is asked first, for keys that do not animate by default too. An answer that is
    // present but holds a null animation is final and means no animation; only the lack of an
    // answer leads on to the default below.
    if (delegate_) {
        auto answer = delegate_->actionForLayer(*this, key, oldModel, oldPresentation);
        if (answer) return *answer;
    }
    if (!LayerState::isAnimatableKey(key)) return nullptr;
    // Opened before the settings are read, so that the duration, the timing function and the
    // generation below belong to a current transaction.
    detail::ensureImplicitTransaction();
    if (Transaction::disableActions()) return nullptr;
    // A layer that has never been committed has nothing on screen to animate from.
    if (creationGeneration_ == detail::transactionGeneration()) return nullptr;
    auto animation = BasicAnimation::animationWithKeyPath(key);
    // Starts from what is on screen, not from the old model value, so an interrupted animation
    // does not jump: if opacity is on its way from 0 to 1 and shows 0.4 when it is set back to 0,
    // the new animation starts at 0.4.
    animation->setFromValue(oldPresentation);
    animation->setDuration(Transaction::animationDuration());
    animation->setTimingFunction(Transaction::animationTimingFunction().value_or(TimingFunction::defaultTiming()));
    return animation;
}

void Layer::setValueForKeyPath(const std::string& keyPath, const AnimationValue& value) {
    // A part is written, but its whole property is what changes and animates: setting "position.x"
    // runs the action for "position". When the path is unknown or the value does not fit, the
    // model stays equal and no action runs.
    changeProperty(topKey(keyPath), [&] { model_.setValueForKeyPath(keyPath, value); });
}

// --- Geometry ---

void Layer::setBounds(const Rect& r) {
    // Read before the change, for the comparison below. Moving only the bounds' origin, as
    // scrolling does, asks for no redraw.
    Size old = model_.bounds.size;
    changeProperty("bounds", [&] { model_.bounds = r; });
    if (needsDisplayOnBoundsChange_ && !(old == r.size)) setNeedsDisplay();
}
void Layer::setPosition(Point p) {
    changeProperty("position", [&] { model_.position = p; });
}
void Layer::setZPosition(double z) {
    changeProperty("zPosition", [&] { model_.zPosition = z; });
}
void Layer::setAnchorPoint(Point p) {
    changeProperty("anchorPoint", [&] { model_.anchorPoint = p; });
}
void Layer::setTransform(const Transform3D& t) {
    changeProperty("transform", [&] { model_.transform = t; });
}
void Layer::setAffineTransform(const AffineTransform& t) { setTransform(Transform3D::makeAffine(t)); }
void Layer::setSublayerTransform(const Transform3D& t) {
    changeProperty("sublayerTransform", [&] { model_.sublayerTransform = t; });
}

// Splits the frame into position and bounds size; the bounds' origin is kept, so scrolled content
// stays where it is. A frame (10, 20, 100, 50) with anchor point (0.5, 0.5) gives position (60,
// 45). The layer's transform does not enter the calculation, so frame() gives the rectangle back
// when the transform is the identity.
void Layer::setFrame(const Rect& frame) {
    // A negative width or height is normalised first, so that the size stored in the bounds is not
    // negative.
    Rect f = frame.standardized();
    Rect b = model_.bounds;
    b.size = f.size;
    setPosition(Point{f.origin.x + model_.anchorPoint.x * f.size.width,
                      f.origin.y + model_.anchorPoint.y * f.size.height});
    setBounds(b);
}

// --- Appearance ---

void Layer::setOpacity(double o) {
    changeProperty("opacity", [&] { model_.opacity = o; });
}
// Has no default animation, since "hidden" is not an animatable key; only the delegate can supply
// one.
void Layer::setHidden(bool h) {
    changeProperty("hidden", [&] { model_.hidden = h; });
}
// Kept outside LayerState, like the opaque flag, the shadow path and the rasterization settings:
// there is no key path to it, so a change takes effect at once and only raises the change count.
void Layer::setMasksToBounds(bool m) {
    masksToBounds_ = m;
    noteChanged();
}
void Layer::setOpaque(bool o) {
    opaque_ = o;
    noteChanged();
}
void Layer::setBackgroundColor(const Color& c) {
    changeProperty("backgroundColor", [&] { model_.backgroundColor = c; });
}
void Layer::setCornerRadius(double r) {
    changeProperty("cornerRadius", [&] { model_.cornerRadius = r; });
}
void Layer::setBorderWidth(double w) {
    changeProperty("borderWidth", [&] { model_.borderWidth = w; });
}
void Layer::setBorderColor(const Color& c) {
    changeProperty("borderColor", [&] { model_.borderColor = c; });
}
void Layer::setShadowColor(const Color& c) {
    changeProperty("shadowColor", [&] { model_.shadowColor = c; });
}
void Layer::setShadowOpacity(double o) {
    changeProperty("shadowOpacity", [&] { model_.shadowOpacity = o; });
}
void Layer::setShadowOffset(Size s) {
    changeProperty("shadowOffset", [&] { model_.shadowOffset = s; });
}
void Layer::setShadowRadius(double r) {
    changeProperty("shadowRadius", [&] { model_.shadowRadius = r; });
}
// Moved in whole; an empty optional takes the path away.
void Layer::setShadowPath(std::optional<std::pair<Rect, double>> path) {
    shadowPath_ = std::move(path);
    noteChanged();
}
void Layer::setShouldRasterize(bool r) {
    shouldRasterize_ = r;
    noteChanged();
}
void Layer::setRasterizationScale(double s) {
    rasterizationScale_ = s;
    noteChanged();
}

// --- Contents ---

void Layer::setContents(ImageRef image) {
    // The revision goes up with each call, even for the same image, so whoever compares revisions
    // sees the contents as new.
    contents_ = std::move(image);
    ++contentsRevision_;
    noteChanged();
}
void Layer::setContentsGravity(ContentsGravity g) {
    contentsGravity_ = g;
    noteChanged();
}
// Content drawn at the old scale no longer fits the pixels, hence the redraw.
void Layer::setContentsScale(double s) {
    contentsScale_ = s;
    setNeedsDisplay();
}
void Layer::setContentsRect(const Rect& r) {
    changeProperty("contentsRect", [&] { model_.contentsRect = r; });
}
void Layer::drawInContext(GraphicsContext& context) {
    // Drawing is left to the delegate; without one nothing is drawn.
    if (delegate_) delegate_->drawLayer(*this, context);
}
bool Layer::drawsContent() const { return drawsContent_; }
void Layer::setDrawsContent(bool d) {
    // An unchanged flag must not throw away content that is already drawn.
    if (drawsContent_ == d) return;
    drawsContent_ = d;
    setNeedsDisplay();
}
// Only marks the layer; nothing is drawn during this call, so several changes in a row cost no
// more than a flag and two counters.
void Layer::setNeedsDisplay() {
    needsDisplay_ = true;
    ++contentsRevision_;
    noteChanged();
}

// --- Mask ---

void Layer::setMask(LayerRef mask) {
    if (mask_ == mask) return;
    if (mask_) mask_->maskOwner_ = nullptr;
    if (mask) {
        mask->removeFromSuperlayer();
        // The former owner gives up its reference here; the mask survives because the parameter
        // still holds one.
        if (mask->maskOwner_) mask->maskOwner_->mask_.reset();
        mask->maskOwner_ = this;
    }
    mask_ = std::move(mask);
    noteChanged();
}

// --- Tree ---

namespace {

// Never destroyed, like every process-wide object of the kit: a layer may still
// leave its tree while the process exits.
std::vector<std::weak_ptr<Layer>>& gDetached = *new std::vector<std::weak_ptr<Layer>>();
// One timer serves all layers detached in the same pass.
TimerRef& gDetachCheck = *new TimerRef();

// Layers leave the window at the end of the pass: a layer that is moved to
// another place of the same window tree keeps its animations.
void checkDetached(Timer&) {
    // The list is taken over before the walk, so layers detached meanwhile go into a fresh list. A
    // layer that is gone by now is skipped, and one that was listed twice has nothing left to
    // remove the second time.
    auto layers = std::move(gDetached);
    gDetached.clear();
    for (auto& weak : layers)
        if (auto layer = weak.lock())
            if (!layer->isInWindow()) layer->removeAllAnimationsInTree();
}

// The weak reference does not prolong the layer's life. Moving a layer to another parent goes
// through here too; by the time the timer fires it is back in the window and keeps its animations.
void scheduleDetachCheck(std::weak_ptr<Layer> layer) {
    gDetached.push_back(std::move(layer));
    if (!gDetachCheck || !gDetachCheck->isValid())
        gDetachCheck = RunLoop::main().scheduleTimer(0, false, checkDetached);
}

}  // namespace

void Layer::addSublayer(LayerRef layer) {
    VNH_ASSERT_MAIN_THREAD();
    insertSublayerAt(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(LayerRef layer, size_t index) { insertSublayerAt(std::move(layer), index); }

// The index is that of the place after the sibling, counted with the layer still in the list if it
// is a sublayer already; insertSublayerAt corrects for that. When the sibling is not a sublayer
// here, the layer goes on top.
void Layer::insertSublayerAbove(LayerRef layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    if (it == sublayers_.end() || layer.get() == sibling) {
        addSublayer(std::move(layer));
        return;
    }
    size_t index = static_cast<size_t>(it - sublayers_.begin()) + 1;
    insertSublayerAt(std::move(layer), index);
}

// When the sibling is not a sublayer here, the layer goes to the bottom.
void Layer::insertSublayerBelow(LayerRef layer, const Layer* sibling) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == sibling; });
    if (layer.get() == sibling) return;
    size_t index = it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin());
    insertSublayerAt(std::move(layer), index);
}

// All insertions end here. The tree must stay free of cycles, so a layer cannot be put into itself
// or into one of its descendants; such calls, and those with a null layer, do nothing.
void Layer::insertSublayerAt(LayerRef layer, size_t index) {
    if (!layer || layer.get() == this || isDescendantOf(layer.get())) return;
    // Reordering within the same parent skips removeFromSuperlayer: the layer never leaves the
    // window, so no detach check is needed.
    if (layer->superlayer().get() == this) {
        auto it = std::find(sublayers_.begin(), sublayers_.end(), layer);
        size_t current = static_cast<size_t>(it - sublayers_.begin());
        sublayers_.erase(it);
        // Erasing moved the later places down by one. In A, B, C, moving A above B asks for index
        // 2; after the erase the list is B, C and the index 1, which gives B, A, C.
        if (current < index) --index;
    } else {
        layer->removeFromSuperlayer();
        // A layer that was a mask stops being one. The owner's reference goes first, while the
        // back pointer still leads to it.
        if (layer->maskOwner_) {
            layer->maskOwner_->mask_.reset();
            layer->maskOwner_ = nullptr;
        }
    }
    // An index past the end means on top.
    index = std::min(index, sublayers_.size());
    // The link up is weak, so parent and child do not keep each other alive. It needs this layer
    // to be owned by a shared_ptr, as layer() makes it.
    layer->superlayer_ = weak_from_this();
    sublayers_.insert(sublayers_.begin() + static_cast<long>(index), std::move(layer));
    noteChanged();
}

void Layer::replaceSublayer(const Layer* old, LayerRef replacement) {
    auto it = std::find_if(sublayers_.begin(), sublayers_.end(), [&](auto& l) { return l.get() == old; });
    if (it == sublayers_.end()) return;
    size_t index = static_cast<size_t>(it - sublayers_.begin());
    // Holds the old layer through its own removal, which drops the parent's reference and makes
    // the iterator invalid. A null replacement leaves it at the removal, because insertSublayerAt
    // ignores null.
    LayerRef keep = *it;
    keep->removeFromSuperlayer();
    insertSublayerAt(std::move(replacement), index);
}

void Layer::removeFromSuperlayer() {
    VNH_ASSERT_MAIN_THREAD();
    auto parent = superlayer();
    if (!parent) return;
    // Has to be asked before the link to the parent is cut; afterwards the way up to the window is
    // gone.
    bool wasInWindow = isInWindow();
    auto& siblings = parent->sublayers_;
    auto self = weak_from_this();
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& l) { return l.get() == this; });
    // The parent's list may hold the last reference. This one keeps the layer alive until the end
    // of the call, since members are still used after the erase.
    LayerRef keepAlive;
    if (it != siblings.end()) {
        keepAlive = *it;
        siblings.erase(it);
    }
    superlayer_.reset();
    noteChanged();
    // Animations are not stopped here, because the layer may be on its way to another place in the
    // window.
    if (wasInWindow) scheduleDetachCheck(self);
}

// A layer counts as its own descendant, and the way up goes from a mask to the layer it masks.
// Null as the ancestor gives false.
bool Layer::isDescendantOf(const Layer* ancestor) const {
    for (const Layer* l = this; l;) {
        if (l == ancestor) return true;
        auto parent = l->superlayer();
        l = parent ? parent.get() : l->maskOwner_;
    }
    return false;
}

// Goes up through superlayers and mask owners; a layer with neither is its own root.
std::shared_ptr<Layer> Layer::rootLayer() {
    Layer* l = this;
    while (true) {
        auto parent = l->superlayer();
        Layer* next = parent ? parent.get() : l->maskOwner_;
        if (!next) break;
        l = next;
    }
    return l->shared_from_this();
}

bool Layer::isInWindow() const {
    const Layer* l = this;
    while (true) {
        auto parent = l->superlayer();
        const Layer* next = parent ? parent.get() : l->maskOwner_;
        // Only the topmost layer of the chain decides; the flag on a layer further down has no
        // effect.
        if (!next) return l->windowRoot_;
        l = next;
    }
}

// Returns a copy, so callers can walk it while the tree changes. Sorting is skipped when no layer
// has a z position. The stable sort keeps the list order among equals: A, B, C at z 0, 5, 0 are
// drawn as A, C, B. The model's z positions count, not animated ones.
std::vector<LayerRef> Layer::sublayersInDrawingOrder() const {
    std::vector<LayerRef> result = sublayers_;
    bool anyZ = std::any_of(result.begin(), result.end(), [](auto& l) { return l->model_.zPosition != 0; });
    if (anyZ)
        std::stable_sort(result.begin(), result.end(),
                         [](auto& a, auto& b) { return a->model_.zPosition < b->model_.zPosition; });
    return result;
}

// --- Animations ---

void Layer::addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key) {
    auto& engine = AnimationEngine::shared();
    // Once the app quits nothing animates: the layer shows its new values at once.
    if (!animation || engine.isStopped()) return;
    // The layer keeps its own copy: later changes to the caller's object do not reach the running
    // animation, and one object can be added to several layers.
    auto copy = animation->copy();
    // A begin time of 0 means now. It is fixed once, so that progress is counted from this moment.
    if (copy->beginTime() == 0) copy->setBeginTime(engine.now());
    if (!key.empty()) {
        // A non-empty key is unique within the layer: the animation that had it is stopped as not
        // finished. Animations with an empty key are not looked up and pile up side by side.
        auto it = std::find_if(records_.begin(), records_.end(), [&](auto& r) { return r.key == key; });
        if (it != records_.end()) {
            AnimationRecord old = std::move(*it);
            records_.erase(it);
            if (!old.ended) stopRecord(old, false);
        }
    }
    AnimationRecord record;
    record.key = key;
    record.animation = std::move(copy);
    // The record joins the completion groups open at this moment. Each animationAdded here is
    // matched by an animationStopped in stopRecord; without that balance a group could not tell
    // when its last animation is over.
    record.groups = detail::openCompletionGroups();
    for (auto& g : record.groups) g->animationAdded();
    records_.push_back(std::move(record));
    noteChanged();
    // Told after the record is in place, so that the engine finds it.
    engine.layerGainedAnimations(this);
    engine.scheduleUpdate();
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
    // Animations added without a key cannot be looked up.
    if (key.empty()) return nullptr;
    for (auto& r : records_)
        if (r.key == key) return r.animation;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (auto& r : records_)
        if (!r.key.empty()) keys.push_back(r.key);
    return keys;
}

bool Layer::hasAnimations() const { return !records_.empty(); }

std::vector<std::pair<std::string, std::shared_ptr<const Animation>>> Layer::animations() const {
    std::vector<std::pair<std::string, std::shared_ptr<const Animation>>> result;
    for (auto& r : records_) result.emplace_back(r.key, r.animation);
    return result;
}

// Counts only records that are running and whose animation is itself a BasicAnimation; the
// children of a group are not looked into.
bool Layer::hasInteractionBlockingAnimation() const {
    for (auto& r : records_) {
        if (r.ended) continue;
        auto basic = std::dynamic_pointer_cast<const BasicAnimation>(r.animation);
        if (basic && basic->blocksUserInteraction()) return true;
    }
    return false;
}

void Layer::removeAnimationForKey(const std::string& key) {
    if (key.empty()) return;
    auto it = std::find_if(records_.begin(), records_.end(), [&](auto& r) { return r.key == key; });
    if (it == records_.end()) return;
    // Moved out before the erase, since the record is still needed for reporting the stop.
    AnimationRecord old = std::move(*it);
    records_.erase(it);
    if (!old.ended) stopRecord(old, false);
    noteChanged();
    // The engine is told only when the last record is gone; until then it still has to serve this
    // layer.
    if (records_.empty()) AnimationEngine::shared().layerLostAnimations(this);
}

void Layer::removeAllAnimations() {
    if (records_.empty()) return;
    // The records leave the layer first, so it already counts as having no animations when their
    // ends are reported.
    auto old = std::move(records_);
    records_.clear();
    for (auto& r : old)
        if (!r.ended) stopRecord(r, false);
    noteChanged();
    AnimationEngine::shared().layerLostAnimations(this);
}

void Layer::removeAllAnimationsInTree() {
    removeAllAnimations();
    if (mask_) mask_->removeAllAnimationsInTree();
    // A copy of the list keeps the children alive and the walk valid.
    auto children = sublayers_;
    for (auto& l : children) l->removeAllAnimationsInTree();
}

// Reports the end of a record without removing it; callers see to it that a record already ended
// is not reported twice.
void Layer::stopRecord(AnimationRecord& record, bool finished) {
    auto animation = record.animation;
    auto groups = record.groups;
    // Posted rather than called, so callbacks never run in the middle of a change to the layer.
    // Only the animation and its groups are captured, not the layer, which lets the destructor use
    // this too.
    RunLoop::main().post([animation, groups, finished] {
        if (animation->didStop) animation->didStop(*animation, finished);
        // Innermost first: a nested block completes before the block around it.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it) (*it)->animationStopped(finished);
    });
}

// --- Presentation ---

namespace {

// Writes one animation's value at local time t into state. model stays as it was and supplies the
// values the animation itself leaves open.
void applyAnimation(LayerState& state, const Animation& animation, double t, const LayerState& model) {
    if (auto group = dynamic_cast<const AnimationGroup*>(&animation)) {
        // Children run on the group's time, each shifted by its own begin time: at 0.8 s into the
        // cycle, a child that begins at 0.5 is at 0.3. When the group has no time at t, none of
        // its children contributes.
        auto time = group->cycleTimeAt(t);
        if (!time) return;
        for (auto& child : group->animations())
            if (child) applyAnimation(state, *child, *time - child->beginTime(), model);
        return;
    }
    auto property = dynamic_cast<const PropertyAnimation*>(&animation);
    if (!property) return;
    auto progress = property->progressAt(t);
    // No progress means the animation has no effect at this time, so the state keeps what it has.
    if (!progress) return;
    const std::string& key = property->keyPath();
    AnimationValue modelValue = model.valueForKeyPath(key);
    // An unknown key path has no model value, and the animation is left out.
    if (isNone(modelValue)) return;
    AnimationValue value = property->valueAt(*progress, modelValue);
    if (property->isCumulative()) {
        // Each completed cycle adds the change of one cycle: with a change of 10, the fourth cycle
        // (index 3) starts 30 higher. The cap bounds the loop for short cycles that repeat for a
        // very long time.
        long cycles = std::min(property->cycleIndexAt(t), 100000L);
        if (cycles > 0) {
            AnimationValue delta = property->cycleDelta(modelValue);
            for (long i = 0; i < cycles; ++i) value = add(value, delta);
        }
    }
    // Added to the state so far, including what earlier animations in the list did to it; an
    // animation that is not additive replaces that value.
    if (property->isAdditive()) value = add(state.valueForKeyPath(key), value);
    state.setValueForKeyPath(key, value);
}

}  // namespace

// The model with the records applied in the order they were added. The order matters: of two plain
// animations of one property the later wins, and an additive one builds on those before it. All of
// them are read at the same moment.
LayerState Layer::presentationState() const {
    if (records_.empty()) return model_;
    LayerState state = model_;
    double now = AnimationEngine::shared().now();
    for (auto& r : records_) applyAnimation(state, *r.animation, now - r.animation->beginTime(), model_);
    return state;
}

AnimationValue Layer::presentationValueForKeyPath(const std::string& keyPath) const {
    // Builds the whole state for one value; a caller that needs several should take
    // presentationState() once.
    return presentationState().valueForKeyPath(keyPath);
}

// A separate snapshot that does not follow later changes. It has no superlayer, sublayers, mask,
// delegate or animations, so its model values are the ones shown at the time of the call.
std::shared_ptr<Layer> Layer::presentationLayer() const {
    auto copy = std::make_shared<Layer>();
    copy->model_ = presentationState();
    copy->masksToBounds_ = masksToBounds_;
    copy->opaque_ = opaque_;
    copy->shadowPath_ = shadowPath_;
    copy->contents_ = contents_;
    copy->contentsGravity_ = contentsGravity_;
    copy->contentsScale_ = contentsScale_;
    copy->name_ = name_;
    return copy;
}

// --- Conversion and hit testing ---

namespace {

// The parent of a layer in the geometry sense: its superlayer, or the layer it masks.
const Layer* geometricParent(const Layer* l, std::shared_ptr<Layer>& keep) {
    // The caller's shared_ptr keeps the parent alive for as long as the plain pointer is in use. A
    // mask gets null here, and transformToRoot follows its owner separately, because it treats
    // that step differently.
    keep = l->superlayer();
    if (keep) return keep.get();
    return nullptr;
}

}  // namespace

// Maps the layer's coordinates to those inside the root. The root's own position and transform are
// not included, and for the root itself nothing is applied.
Transform3D Layer::transformToRoot(LayerTree tree) const {
    Transform3D m;
    const Layer* l = this;
    while (true) {
        std::shared_ptr<Layer> keep;
        const Layer* parent = geometricParent(l, keep);
        bool isMask = false;
        if (!parent && l->maskOwner_) {
            parent = l->maskOwner_;
            isMask = true;
        }
        if (!parent) break;
        // Steps are appended from the inside out, so the layer's own step is applied to a point
        // first and the one nearest the root last.
        m = m.concat(l->state(tree).transformToSuperlayer());
        // A parent's sublayerTransform applies to its sublayers but not to its mask.
        if (!isMask) {
            LayerState ps = parent->state(tree);
            if (!ps.sublayerTransform.isIdentity()) {
                Point a{ps.bounds.origin.x + ps.anchorPoint.x * ps.bounds.size.width,
                        ps.bounds.origin.y + ps.anchorPoint.y * ps.bounds.size.height};
                // Applied around the parent's anchor, given in the parent's bounds coordinates, so
                // the anchor itself stays in place under a rotation or scale.
                m = m.concat(Transform3D::makeTranslation(-a.x, -a.y, 0))
                        .concat(ps.sublayerTransform)
                        .concat(Transform3D::makeTranslation(a.x, a.y, 0));
            }
        }
        l = parent;
    }
    return m;
}

namespace {

// Into the space above the root (the screen, for a window): lets layers of
// different trees convert through their roots.
Transform3D toCommonSpace(const Layer& layer, LayerTree tree) {
    // Stops inside the root; the root's own step is added at the end. Without it, two windows at
    // different positions would seem to share one origin.
    Transform3D m = layer.transformToRoot(tree);
    const Layer* root = &layer;
    while (true) {
        auto parent = root->superlayer();
        if (!parent) break;
        root = parent.get();
    }
    return m.concat(root->state(tree).transformToSuperlayer());
}

}  // namespace

// Goes up from this layer into the common space and down into the target. With this layer's origin
// at (30, 40) there and the target's at (10, 10), the point (5, 5) becomes (35, 45) and then (25,
// 35). Null as the target means the root of this layer's tree.
Point Layer::convertPoint(Point p, const Layer* toLayer, LayerTree tree) const {
    Transform3D from = toCommonSpace(*this, tree);
    const Layer* target = toLayer;
    std::shared_ptr<Layer> root;
    if (!target) {
        root = const_cast<Layer*>(this)->rootLayer();
        target = root.get();
    }
    Transform3D to = toCommonSpace(*target, tree);
    return to.inverted().apply(from.apply(p));
}

Point Layer::convertPointFromLayer(Point p, const Layer* fromLayer, LayerTree tree) const {
    // Null means the root here as well, so the conversion starts from there.
    if (!fromLayer) {
        auto root = const_cast<Layer*>(this)->rootLayer();
        return root->convertPoint(p, this, tree);
    }
    return fromLayer->convertPoint(p, this, tree);
}

Rect Layer::convertRect(const Rect& r, const Layer* toLayer, LayerTree tree) const {
    Transform3D from = toCommonSpace(*this, tree);
    const Layer* target = toLayer;
    std::shared_ptr<Layer> root;
    if (!target) {
        root = const_cast<Layer*>(this)->rootLayer();
        target = root.get();
    }
    // Both ways are joined into one matrix before the rectangle is mapped. A Rect cannot hold a
    // turned shape, so mapping it in two steps could lose its true outline in between, even where
    // the two rotations cancel out.
    Transform3D m = from.concat(toCommonSpace(*target, tree).inverted());
    return m.apply(r);
}

Rect Layer::convertRectFromLayer(const Rect& r, const Layer* fromLayer, LayerTree tree) const {
    if (!fromLayer) {
        auto root = const_cast<Layer*>(this)->rootLayer();
        return root->convertRect(r, this, tree);
    }
    return fromLayer->convertRect(r, this, tree);
}

// The point is in this layer's own coordinates, unlike the one hitTest takes.
bool Layer::containsPoint(Point p, LayerTree tree) const { return state(tree).bounds.contains(p); }

// Takes the point in the superlayer's coordinates and returns the deepest layer under it, or null.
// Children are asked before the layer itself.
std::shared_ptr<Layer> Layer::hitTest(Point p, LayerTree tree) {
    LayerState s = state(tree);
    // A hidden layer takes its whole subtree out of the search; opacity plays no part.
    if (s.hidden) return nullptr;
    Point q = s.transformToSuperlayer().inverted().apply(p);
    bool inside = s.bounds.contains(q);
    // Clipped sublayers cannot be seen outside the bounds, so they are not searched there. Without
    // clipping the search goes on, and a child that sticks out can still be hit.
    if (masksToBounds_ && !inside) return nullptr;
    Point inner = q;
    if (!s.sublayerTransform.isIdentity()) {
        Point a{s.bounds.origin.x + s.anchorPoint.x * s.bounds.size.width,
                s.bounds.origin.y + s.anchorPoint.y * s.bounds.size.height};
        // The same matrix transformToRoot builds for a parent; here it is inverted, because the
        // point travels down to the sublayers.
        Transform3D m = Transform3D::makeTranslation(-a.x, -a.y, 0)
                            .concat(s.sublayerTransform)
                            .concat(Transform3D::makeTranslation(a.x, a.y, 0));
        inner = m.inverted().apply(q);
    }
    auto children = sublayersInDrawingOrder();
    // From the last drawn to the first, so that the topmost of overlapping layers is found.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (auto hit = (*it)->hitTest(inner, tree)) return hit;
    // The layer answers for its own bounds only, tested with the point before sublayerTransform
    // was undone, since that transform does not move the layer itself.
    return inside ? shared_from_this() : nullptr;
}

}  // namespace platform::ui
