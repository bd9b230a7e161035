// View: a rectangle of the screen with a layer under it, arranged in a tree.
// Geometry (frame, bounds, center, transform), alpha, hidden, background colour
// and clipping are kept in the view's layer, so the renderer sees them there; the
// view adds the tree of subviews, touches and gesture recognisers, user
// interaction flags, tags, autoresizing and layout.
//
// Animations: inside View::animateWithDuration(...) blocks, changes of the
// animatable properties (frame, bounds, center, transform, alpha, background
// colour, and any animatable property of the view's own layer) take their new
// model value at once and animate their presentation from the old value. A block
// takes:
//   - duration and delay (during the delay the old value stays on screen);
//   - options (ViewAnimationOption): BeginFromCurrentState starts from what is on
//     screen instead of the old model value; AllowUserInteraction keeps the view
//     touchable meanwhile; a curve; Repeat and Autoreverse;
//   - a completion with a finished flag.
// Nested blocks inherit the outer block's duration, delay and curve unless
// OverrideInheritedDuration / OverrideInheritedCurve is given; the outer
// completion waits for the animations of the inner blocks too, and when both
// end together the inner completion runs first.
// The completion runs on the main run loop (never inside the call) once every
// animation of the block has stopped; finished is true when all of them ran to
// their end. An animation is interrupted, making finished false, exactly when:
//   1. it is removed from its layer (Layer::removeAnimationForKey /
//      removeAllAnimations, on the view's layer or any layer it animated);
//   2. its view leaves the window (removeFromSuperview of it or of an
//      ancestor, while in a window, without being put back into a window in
//      the same pass of the run loop): all animations of the subtree are removed;
//   3. a later animation of the same property of the same layer replaces it.
// A block that changes nothing still calls its completion, with finished true,
// after delay + duration; with duration 0 on the next pass of the run loop.
//
// Main thread only. Views live in shared_ptr (std::make_shared<View>(frame)); a
// view owns its subviews and knows its superview weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Responder.h"

namespace platform::ui {

using ViewAnimationOptions = uint32_t;
namespace ViewAnimationOption {
inline constexpr ViewAnimationOptions None = 0;
inline constexpr ViewAnimationOptions LayoutSubviews = 1u << 0;
inline constexpr ViewAnimationOptions AllowUserInteraction = 1u << 1;
inline constexpr ViewAnimationOptions BeginFromCurrentState = 1u << 2;
inline constexpr ViewAnimationOptions Repeat = 1u << 3;
inline constexpr ViewAnimationOptions Autoreverse = 1u << 4;
inline constexpr ViewAnimationOptions OverrideInheritedDuration = 1u << 5;
inline constexpr ViewAnimationOptions OverrideInheritedCurve = 1u << 6;
inline constexpr ViewAnimationOptions CurveEaseInOut = 0u << 16;  // the default
inline constexpr ViewAnimationOptions CurveEaseIn = 1u << 16;
inline constexpr ViewAnimationOptions CurveEaseOut = 2u << 16;
inline constexpr ViewAnimationOptions CurveLinear = 3u << 16;
}  // namespace ViewAnimationOption

using AutoresizingMask = uint32_t;
namespace Autoresizing {
inline constexpr AutoresizingMask None = 0;
inline constexpr AutoresizingMask FlexibleLeftMargin = 1u << 0;
inline constexpr AutoresizingMask FlexibleWidth = 1u << 1;
inline constexpr AutoresizingMask FlexibleRightMargin = 1u << 2;
inline constexpr AutoresizingMask FlexibleTopMargin = 1u << 3;
inline constexpr AutoresizingMask FlexibleHeight = 1u << 4;
inline constexpr AutoresizingMask FlexibleBottomMargin = 1u << 5;
}  // namespace Autoresizing

// How a view's content (its layer's contents) fills its bounds; the phone
// platform's numbering.
enum class ContentMode {
    ScaleToFill = 0,
    ScaleAspectFit = 1,
    ScaleAspectFill = 2,
    Redraw = 3,
    Center = 4,
    Top = 5,
    Bottom = 6,
    Left = 7,
    Right = 8,
    TopLeft = 9,
    TopRight = 10,
    BottomLeft = 11,
    BottomRight = 12
};

class View : public Responder, public LayerDelegate, public std::enable_shared_from_this<View> {
public:
    explicit View(const Rect& frame = Rect());
    ~View() override;

    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // A short class name for logs and debugging dumps; subclasses override.
    virtual const char* className() const { return "View"; }
    std::string description() const;
    // Views that exist now (windows included): what the app's quit checks it
    // let go of.
    static long liveCount();

    // --- The layer ---
    const LayerRef& layer() const { return layer_; }

    // --- Geometry ---
    // frame: in the superview's coordinates (the bounding box when transformed).
    Rect frame() const;
    void setFrame(const Rect& frame);
    Rect bounds() const;
    void setBounds(const Rect& bounds);
    Point center() const;
    void setCenter(Point center);
    // About the center.
    AffineTransform transform() const;
    void setTransform(const AffineTransform& transform);

    // --- Appearance ---
    double alpha() const;
    void setAlpha(double alpha);
    bool isHidden() const;
    void setHidden(bool hidden);
    bool isOpaque() const;
    void setOpaque(bool opaque);
    // None: no background (transparent).
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> color);
    bool clipsToBounds() const;
    void setClipsToBounds(bool clips);
    ContentMode contentMode() const { return contentMode_; }
    void setContentMode(ContentMode mode);

    // --- Interaction ---
    // A view that does not take touches passes them (and those of its subviews)
    // to the views behind it.
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    virtual void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
    // While a touch is in an exclusive-touch view, no other view receives one
    // (always so with the single touch of the desktop; kept for the design).
    bool isExclusiveTouch() const { return exclusiveTouch_; }
    void setExclusiveTouch(bool exclusive) { exclusiveTouch_ = exclusive; }
    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    // This view or the first descendant (depth first, back to front) with the tag.
    ViewRef viewWithTag(long tag);

    // --- Tree ---
    ViewRef superview() const;
    // Back to front.
    const std::vector<ViewRef>& subviews() const { return subviews_; }
    std::shared_ptr<Window> window() const;
    // Adding a view that has another superview moves it; adding it to its own
    // superview again brings it to the front.
    void addSubview(ViewRef view);
    void insertSubview(ViewRef view, size_t index);
    // A sibling that is not a subview of this view: the view goes on top.
    void insertSubviewAbove(ViewRef view, const View* sibling);
    // A sibling that is not a subview of this view: the view goes to the back.
    void insertSubviewBelow(ViewRef view, const View* sibling);
    void bringSubviewToFront(const View* view);
    void sendSubviewToBack(const View* view);
    void exchangeSubviewAtIndex(size_t index1, size_t index2);
    void removeFromSuperview();
    // True for the view itself too.
    bool isDescendantOfView(const View* view) const;

    // Hooks (do nothing by default).
    virtual void willMoveToSuperview(View* newSuperview) { (void)newSuperview; }
    virtual void didMoveToSuperview() {}
    virtual void willMoveToWindow(Window* newWindow) { (void)newWindow; }
    virtual void didMoveToWindow() {}
    virtual void didAddSubview(View* subview) { (void)subview; }
    virtual void willRemoveSubview(View* subview) { (void)subview; }

    // --- Layout ---
    AutoresizingMask autoresizingMask() const { return autoresizingMask_; }
    void setAutoresizingMask(AutoresizingMask mask) { autoresizingMask_ = mask; }
    // When the bounds size changes, subviews are resized by their masks.
    bool autoresizesSubviews() const { return autoresizesSubviews_; }
    void setAutoresizesSubviews(bool a) { autoresizesSubviews_ = a; }
    // Called by layoutIfNeeded() when a layout is pending; does nothing by default.
    virtual void layoutSubviews() {}
    // A layout becomes pending when the bounds size changes, subviews are added
    // or removed, or on request; the window lays pending views out before it
    // draws a frame.
    void setNeedsLayout();
    bool needsLayout() const { return needsLayout_; }
    // Lays out this view and its subtree now, top down.
    void layoutIfNeeded();
    // The size the view would like within the given size; its current size by default.
    virtual Size sizeThatFits(Size size) const;
    // Resizes the view to sizeThatFits(its size), keeping its origin.
    void sizeToFit();

    // --- Drawing ---
    // Paints the view's own content below its subviews. A view that overrides it
    // calls setDrawsContent(true) in its constructor; the renderer calls it when
    // the content is new or setNeedsDisplay() was called, and caches the result.
    virtual void draw(GraphicsContext& context, const Rect& rect);
    void setNeedsDisplay();
    void setDrawsContent(bool drawsContent);

    // --- Coordinates ---
    // Between this view's bounds and another view's; a null view means the
    // window's coordinates. Views in different trees convert through their roots.
    Point convertPoint(Point point, const View* toView) const;
    Point convertPointFromView(Point point, const View* fromView) const;
    Rect convertRect(const Rect& rect, const View* toView) const;
    Rect convertRectFromView(const Rect& rect, const View* fromView) const;

    // --- Hit testing ---
    // point in this view's coordinates. The deepest view (front to back) that
    // contains the point, skipping views that are hidden, have alpha below 0.01,
    // do not take user interaction or are running a view animation without
    // AllowUserInteraction. A point outside a view's bounds hits none of its
    // subviews either, even those that stick out. With
    // LayerTree::Presentation the geometry, alpha and hidden flags are those on
    // screen (a card in flight is hit where it is seen).
    virtual ViewRef hitTest(Point point, const Event* event, LayerTree tree = LayerTree::Model);
    // point in this view's coordinates; the bounds by default.
    virtual bool pointInside(Point point, const Event* event, LayerTree tree = LayerTree::Model) const;

    // --- Gesture recognisers ---
    void addGestureRecognizer(std::shared_ptr<GestureRecognizer> recognizer);
    void removeGestureRecognizer(const GestureRecognizer* recognizer);
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }
    // Asked before a recogniser attached to this view begins; yes by default.
    virtual bool gestureRecognizerShouldBegin(GestureRecognizer& recognizer);

    // --- Block animations (see the file comment) ---
    static void animateWithDuration(double duration, std::function<void()> animations,
                                    std::function<void(bool finished)> completion = nullptr);
    static void animateWithDuration(double duration, double delay, ViewAnimationOptions options,
                                    std::function<void()> animations,
                                    std::function<void(bool finished)> completion = nullptr);
    // Runs the block with view animations switched off (also inside a block).
    static void performWithoutAnimation(const std::function<void()>& actions);
    static bool areAnimationsEnabled();
    static void setAnimationsEnabled(bool enabled);
    // True inside the animations block of animateWithDuration (and animations on).
    static bool isInAnimationBlock();

    // --- Responder ---
    Responder* nextResponder() const override;
    // A view controller puts itself here; its own next responder is then the
    // superview. Not owned.
    void setNextResponderOverride(Responder* responder) { nextResponderOverride_ = responder; }

    // --- LayerDelegate ---
    std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer, const std::string& key,
                                                             const AnimationValue& oldModel,
                                                             const AnimationValue& oldPresentation) override;
    bool drawLayer(Layer& layer, GraphicsContext& context) override;

protected:
    // For subclasses that need a special kind of layer.
    View(const Rect& frame, LayerRef layer);

private:
    friend class Window;
    void insertSubviewWith(ViewRef view, const std::function<size_t()>& indexAfterRemoval);
    void placeLayerOf(View* subview);
    void boundsSizeChanged(Size oldSize);
    void resizeSubviews(Size oldSize);
    bool blocksInteractionNow() const;

    LayerRef layer_;
    // A view that adds subviews in its constructor has no shared owner yet, so
    // the link is also kept as a plain pointer (valid while the subview is in
    // subviews_) and turned into the weak one on first use.
    mutable std::weak_ptr<View> superview_;
    View* superviewPointer_ = nullptr;
    std::vector<ViewRef> subviews_;
    std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
    std::optional<Color> backgroundColor_;
    ContentMode contentMode_ = ContentMode::ScaleToFill;
    bool userInteractionEnabled_ = true;
    bool exclusiveTouch_ = false;
    bool multipleTouchEnabled_ = false;
    long tag_ = 0;
    AutoresizingMask autoresizingMask_ = Autoresizing::None;
    bool autoresizesSubviews_ = true;
    bool needsLayout_ = false;
    Responder* nextResponderOverride_ = nullptr;
};

}  // namespace platform::ui
