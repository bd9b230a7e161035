// Layer: the unit the renderer composites. A tree of layers with geometry
// (bounds, position, anchor point, transform), opacity, colours, border, corner
// radius, shadow, a mask layer and contents (an image, or what drawInContext
// paints). Every view has one; layers also stand alone (masks, decorations).
//
// Model and presentation: the setters change the model value at once. Running
// animations change only what presentationState() answers, which is what the
// renderer draws and what presentation hit testing uses. A change of an
// animatable property may start an animation (an "action"): a view's layer asks
// its view (animations inside View::animateWithDuration blocks, nothing
// otherwise); a free-standing layer animates implicitly from its current
// presentation value over the current Transaction's duration (0.25 s by
// default) unless the transaction disables actions, or the layer was made in
// the transaction that is still open (it has never been on screen, so setting
// it up does not animate). Setting a value equal to the model starts nothing.
//
// Key paths (valueForKeyPath, animations): LayerState::keyPaths() lists them
// all. Each whole property ("bounds", "position", "transform", "opacity", ...)
// animates; its parts ("bounds.origin.x", "transform.rotation.z",
// "transform.translation" as a Size, ...) are read and written in place but
// animate only through their property; "hidden" reads 0 or 1 and never
// animates.
//
// Main thread only. Layers live in shared_ptr (create them with Layer::layer()
// or std::make_shared); a layer owns its sublayers and mask, and knows its
// superlayer weakly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/AnimationValue.h"
#include "platform/ui/Color.h"
#include "platform/ui/Forward.h"
#include "platform/ui/Geometry.h"

namespace platform::ui {

namespace detail {
class CompletionGroup;
}

// Which values geometry questions are answered from.
enum class LayerTree { Model, Presentation };

struct LayerState;

// One entry of the list of key paths: how it is read and written, and whether
// changing it runs an implicit animation.
struct LayerKeyPath {
    const char* name;
    bool animatable;
    AnimationValue (*get)(const LayerState&);
    bool (*set)(LayerState&, const AnimationValue&);  // false when the value has the wrong type
};

// How contents fill the bounds.
enum class ContentsGravity {
    Resize,
    ResizeAspect,
    ResizeAspectFill,
    Center,
    Top,
    Bottom,
    Left,
    Right,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight
};

// The animatable state of a layer. The model keeps one; the presentation is a
// copy with the running animations applied.
struct LayerState {
    Rect bounds;
    Point position;
    double zPosition = 0;
    Point anchorPoint{0.5, 0.5};
    Transform3D transform;
    Transform3D sublayerTransform;
    double opacity = 1;
    bool hidden = false;
    Color backgroundColor = Color::clear();
    double cornerRadius = 0;
    double borderWidth = 0;
    Color borderColor = Color::black();
    Color shadowColor = Color::black();
    double shadowOpacity = 0;
    Size shadowOffset{0, -3};
    double shadowRadius = 3;
    Rect contentsRect{0, 0, 1, 1};

    // Key-path access (see the list above). Unknown key paths answer none and
    // are not set.
    AnimationValue valueForKeyPath(const std::string& keyPath) const;
    bool setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);
    // Every key path, once; and whether a (whole-property) key animates.
    static const std::vector<LayerKeyPath>& keyPaths();
    static bool isAnimatableKey(const std::string& key);

    // The frame in the superlayer: the bounds around the anchor point placed at
    // position, through the transform.
    Rect frame() const;
    // bounds -> superlayer coordinates: the anchor moves to position, then the
    // transform applies about the anchor point.
    Transform3D transformToSuperlayer() const;
};

// The object that may give a layer its actions and content: a view for its own
// layer.
class LayerDelegate {
public:
    virtual ~LayerDelegate() = default;
    // The animation to run for a change of key from oldModel (the model value
    // before the change; oldPresentation is what was on screen). nullopt: no
    // opinion (the layer falls back to its implicit action); a null animation:
    // no action at all.
    virtual std::optional<std::shared_ptr<Animation>> actionForLayer(Layer& layer, const std::string& key,
                                                                     const AnimationValue& oldModel,
                                                                     const AnimationValue& oldPresentation) {
        (void)layer, (void)key, (void)oldModel, (void)oldPresentation;
        return std::nullopt;
    }
    // Draws the layer's own content; true when it did (a view's draw()).
    virtual bool drawLayer(Layer& layer, GraphicsContext& context) {
        (void)layer, (void)context;
        return false;
    }
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> layer();
    Layer();
    virtual ~Layer();

    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // --- Geometry (model) ---
    Rect bounds() const { return model_.bounds; }
    void setBounds(const Rect& r);
    Point position() const { return model_.position; }
    void setPosition(Point p);
    double zPosition() const { return model_.zPosition; }
    void setZPosition(double z);
    Point anchorPoint() const { return model_.anchorPoint; }
    void setAnchorPoint(Point p);
    const Transform3D& transform() const { return model_.transform; }
    void setTransform(const Transform3D& t);
    AffineTransform affineTransform() const { return model_.transform.affine(); }
    void setAffineTransform(const AffineTransform& t);
    const Transform3D& sublayerTransform() const { return model_.sublayerTransform; }
    void setSublayerTransform(const Transform3D& t);
    // Derived from bounds, position, anchor point and transform; setting it with
    // a non-identity transform places the untransformed frame.
    Rect frame() const { return model_.frame(); }
    void setFrame(const Rect& r);

    // --- Appearance (model) ---
    double opacity() const { return model_.opacity; }
    void setOpacity(double o);
    bool isHidden() const { return model_.hidden; }
    void setHidden(bool h);
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m);
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o);
    Color backgroundColor() const { return model_.backgroundColor; }
    void setBackgroundColor(const Color& c);
    double cornerRadius() const { return model_.cornerRadius; }
    void setCornerRadius(double r);
    double borderWidth() const { return model_.borderWidth; }
    void setBorderWidth(double w);
    Color borderColor() const { return model_.borderColor; }
    void setBorderColor(const Color& c);
    Color shadowColor() const { return model_.shadowColor; }
    void setShadowColor(const Color& c);
    double shadowOpacity() const { return model_.shadowOpacity; }
    void setShadowOpacity(double o);
    Size shadowOffset() const { return model_.shadowOffset; }
    void setShadowOffset(Size s);
    double shadowRadius() const { return model_.shadowRadius; }
    void setShadowRadius(double r);
    // A rectangle (in the layer's bounds) with a corner radius that the shadow
    // takes the shape of; none: the shape of the layer's content.
    const std::optional<std::pair<Rect, double>>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<std::pair<Rect, double>> path);
    // Rasterizing is a hint for the renderer to cache the flattened subtree.
    bool shouldRasterize() const { return shouldRasterize_; }
    void setShouldRasterize(bool r);
    double rasterizationScale() const { return rasterizationScale_; }
    void setRasterizationScale(double s);

    // --- Contents ---
    // An image (drawing side) shown in the bounds by contentsGravity.
    const ImageRef& contents() const { return contents_; }
    void setContents(ImageRef image);
    ContentsGravity contentsGravity() const { return contentsGravity_; }
    void setContentsGravity(ContentsGravity g);
    // Pixels per point of drawn content (the screen's scale by default).
    double contentsScale() const { return contentsScale_; }
    void setContentsScale(double s);
    // The part of the image shown, in unit coordinates.
    Rect contentsRect() const { return model_.contentsRect; }
    void setContentsRect(const Rect& r);
    // Content painted by code: drawInContext() asks the delegate (a view's
    // draw()) and can be overridden. The renderer calls it when needsDisplay()
    // and caches the result; contentsRevision() changes whenever content must be
    // drawn again or the contents image changed.
    virtual void drawInContext(GraphicsContext& context);
    // Whether drawInContext paints anything (a delegate that draws, or an override).
    virtual bool drawsContent() const;
    void setDrawsContent(bool d);
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void clearNeedsDisplay() { needsDisplay_ = false; }
    bool needsDisplayOnBoundsChange() const { return needsDisplayOnBoundsChange_; }
    void setNeedsDisplayOnBoundsChange(bool n) { needsDisplayOnBoundsChange_ = n; }
    uint64_t contentsRevision() const { return contentsRevision_; }

    // --- Mask ---
    // The mask's alpha (its contents, background and sublayers) cuts this layer
    // and its sublayers; the mask is positioned in this layer's bounds and never
    // has a superlayer.
    const LayerRef& mask() const { return mask_; }
    void setMask(LayerRef mask);

    // --- Tree ---
    std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
    // Back to front.
    const std::vector<LayerRef>& sublayers() const { return sublayers_; }
    void addSublayer(LayerRef layer);
    void insertSublayer(LayerRef layer, size_t index);
    void insertSublayerAbove(LayerRef layer, const Layer* sibling);
    void insertSublayerBelow(LayerRef layer, const Layer* sibling);
    void replaceSublayer(const Layer* old, LayerRef replacement);
    void removeFromSuperlayer();
    bool isDescendantOf(const Layer* ancestor) const;
    // The layer a host (window, renderer) draws from.
    std::shared_ptr<Layer> rootLayer();

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // A view for its own layer; not owned.
    LayerDelegate* delegate() const { return delegate_; }
    void setDelegate(LayerDelegate* d) { delegate_ = d; }

    // --- Key-value access ---
    AnimationValue valueForKeyPath(const std::string& keyPath) const { return model_.valueForKeyPath(keyPath); }
    // Sets a model value by key path, running its action like the setter does.
    void setValueForKeyPath(const std::string& keyPath, const AnimationValue& value);

    // --- Animations ---
    // Adds a copy of the animation under key; an animation already under the key
    // is replaced (it stops, not finished). An empty key adds an animation that
    // nothing replaces. A begin time of 0 becomes now. Animations of a layer that
    // leaves a window's tree and is not back in one by the end of the run loop
    // pass are removed (they stop, not finished).
    void addAnimation(const std::shared_ptr<Animation>& animation, const std::string& key);
    // The running copy, or null.
    std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
    std::vector<std::string> animationKeys() const;
    bool hasAnimations() const;
    void removeAnimationForKey(const std::string& key);
    void removeAllAnimations();
    // This layer's and every sublayer's (and masks') animations.
    void removeAllAnimationsInTree();

    // --- Model and presentation ---
    const LayerState& modelState() const { return model_; }
    // The model with the running animations applied at the run loop's now().
    LayerState presentationState() const;
    LayerState state(LayerTree tree) const { return tree == LayerTree::Model ? model_ : presentationState(); }
    AnimationValue presentationValueForKeyPath(const std::string& keyPath) const;
    // A detached copy of this layer (no sublayers, no animations) whose model is
    // this layer's presentation; for code that asks for "the presentation layer".
    std::shared_ptr<Layer> presentationLayer() const;

    // --- Conversion and hit testing ---
    // Between the coordinate spaces (bounds) of two layers of the same tree;
    // a null layer means the root of this layer's tree.
    Point convertPoint(Point p, const Layer* toLayer, LayerTree tree = LayerTree::Model) const;
    Point convertPointFromLayer(Point p, const Layer* fromLayer, LayerTree tree = LayerTree::Model) const;
    Rect convertRect(const Rect& r, const Layer* toLayer, LayerTree tree = LayerTree::Model) const;
    Rect convertRectFromLayer(const Rect& r, const Layer* fromLayer, LayerTree tree = LayerTree::Model) const;
    // This layer's bounds -> the root's coordinates.
    Transform3D transformToRoot(LayerTree tree = LayerTree::Model) const;
    // p in this layer's bounds coordinates.
    bool containsPoint(Point p, LayerTree tree = LayerTree::Model) const;
    // p in the superlayer's coordinates: the deepest visible layer containing it
    // (hidden layers and their trees are skipped, masksToBounds clips).
    std::shared_ptr<Layer> hitTest(Point p, LayerTree tree = LayerTree::Model);

    // --- Actions ---
    // The animation run when key changes; see the file comment. Overridable.
    virtual std::shared_ptr<Animation> actionForKey(const std::string& key, const AnimationValue& oldModel,
                                                    const AnimationValue& oldPresentation);

    // --- For the renderer and the animation engine ---
    // Counts every model change of any layer (geometry, appearance, tree,
    // contents, animations added or removed): the window redraws when it moved
    // or when AnimationEngine::hasActiveAnimations().
    static uint64_t changeCount();
    // Moves changeCount() for changes outside layers (a view's pending layout).
    static void markTreeChanged();
    // The running animations in order of addition (key, animation).
    std::vector<std::pair<std::string, std::shared_ptr<const Animation>>> animations() const;
    // Whether a view animation that blocks user interaction has not yet ended.
    bool hasInteractionBlockingAnimation() const;
    // The sublayers in the order they are drawn: by zPosition, then as added.
    std::vector<LayerRef> sublayersInDrawingOrder() const;
    // Whether the layer's tree is a window's.
    bool isInWindow() const;

private:
    friend class AnimationEngine;
    friend class Window;
    struct AnimationRecord {
        std::string key;
        std::shared_ptr<Animation> animation;
        std::vector<std::shared_ptr<detail::CompletionGroup>> groups;
        bool started = false;
        bool ended = false;
    };
    template <class Apply>
    void changeProperty(const std::string& key, Apply&& apply);
    void runAction(const std::string& key, const AnimationValue& oldModel, const AnimationValue& oldPresentation);
    void noteChanged();
    void insertSublayerAt(LayerRef layer, size_t index);
    void stopRecord(AnimationRecord& record, bool finished);

    LayerState model_;
    bool masksToBounds_ = false;
    bool opaque_ = false;
    bool shouldRasterize_ = false;
    double rasterizationScale_ = 1;
    std::optional<std::pair<Rect, double>> shadowPath_;
    ImageRef contents_;
    ContentsGravity contentsGravity_ = ContentsGravity::Resize;
    double contentsScale_;
    bool drawsContent_ = false;
    bool needsDisplay_ = false;
    bool needsDisplayOnBoundsChange_ = false;
    uint64_t contentsRevision_ = 0;
    LayerRef mask_;
    std::weak_ptr<Layer> superlayer_;
    Layer* maskOwner_ = nullptr;
    std::vector<LayerRef> sublayers_;
    std::string name_;
    LayerDelegate* delegate_ = nullptr;
    std::vector<AnimationRecord> records_;
    uint64_t creationGeneration_ = 0;
    bool windowRoot_ = false;
};

}  // namespace platform::ui
