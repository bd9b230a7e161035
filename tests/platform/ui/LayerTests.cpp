/*
 * Exercises layers as a bare tree: geometry, key paths, sibling order, masks, coordinate
 * conversion, hit testing and implicit animation. A frame is derived from position, anchor point,
 * bounds and transform, so the geometry tests set one of these and work out what the others must
 * become. Order matters where something animates: settle() first commits the layer, a later change
 * then starts an animation, and advance() moves the clock to a moment whose presentation values
 * are compared with the model, which already holds the final value. The key path test needs no
 * tree and works on plain LayerState values.
 */
#include "platform/ui/Layer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "platform/ui/Animation.h"
#include "UiTestSupport.h"

namespace platform::ui {
namespace {

constexpr double kPi = 3.14159265358979323846;

class LayerTest : public uitest::UiTest {};

TEST_F(LayerTest, FrameFollowsPositionAnchorAndTransform) {
    auto layer = Layer::layer();
    layer->setFrame(Rect(10, 20, 100, 140));
    // Position is where the anchor point lies in the superlayer. With the anchor in the middle
    // that is 10 + 100 / 2 = 60 and 20 + 140 / 2 = 90.
    EXPECT_EQ(layer->position(), (Point{60, 90}));
    EXPECT_EQ(layer->bounds(), Rect(0, 0, 100, 140));
    // Moving the anchor leaves position at (60, 90), so the layer itself shifts: its top left
    // corner now lies on that point.
    layer->setAnchorPoint({0, 0});
    EXPECT_EQ(layer->frame(), Rect(60, 90, 100, 140));
    layer->setAnchorPoint({0.5, 0.5});
    // The transform works about the anchor: 100 x 140 becomes 50 x 70 around (60, 90), so the
    // origin is 60 - 25 = 35 and 90 - 35 = 55.
    layer->setAffineTransform(AffineTransform::makeScale(0.5, 0.5));
    EXPECT_TRUE(nearlyEqual(layer->frame(), Rect(35, 55, 50, 70), 1e-9));
    // The frame is the bounding box of the turned layer. A quarter turn swaps the sides to 140 x
    // 100, giving 60 - 70 = -10 and 90 - 50 = 40; the tolerance absorbs the rounding of kPi.
    layer->setAffineTransform(AffineTransform::makeRotation(kPi / 2));
    EXPECT_TRUE(nearlyEqual(layer->frame(), Rect(-10, 40, 140, 100), 1e-9)) << toString(layer->frame());
}

TEST_F(LayerTest, KeyPathsReadAndWriteTheModel) {
    auto layer = Layer::layer();
    layer->setValueForKeyPath("position.x", 42.0);
    layer->setValueForKeyPath("bounds.size", Size{10, 20});
    layer->setValueForKeyPath("transform.rotation.z", 0.5);
    // Written after the rotation on purpose: both live in the same transform, and the checks below
    // need the rotation of 0.5 to survive the new scale.
    layer->setValueForKeyPath("transform.scale", 2.0);
    layer->setValueForKeyPath("opacity", 0.25);
    // An unknown key path is ignored when written and gives no value when read; neither is an
    // error.
    layer->setValueForKeyPath("no.such.key", 1.0);
    EXPECT_EQ(layer->position().x, 42);
    EXPECT_EQ(layer->bounds().size, (Size{10, 20}));
    EXPECT_NEAR(std::get<double>(layer->valueForKeyPath("transform.rotation.z")), 0.5, 1e-12);
    EXPECT_NEAR(std::get<double>(layer->valueForKeyPath("transform.scale.x")), 2, 1e-12);
    EXPECT_NEAR(layer->transform().rotationZ(), 0.5, 1e-12);
    EXPECT_EQ(layer->opacity(), 0.25);
    EXPECT_TRUE(isNone(layer->valueForKeyPath("no.such.key")));
}

// A value of the same kind as the given one, different from every default.
AnimationValue sampleLike(const std::string& name, const AnimationValue& current) {
    // hidden is a yes-or-no value carried as a double, so its sample is 1.0 and not a fraction.
    if (std::holds_alternative<double>(current)) return name == "hidden" ? 1.0 : 0.375;
    if (std::holds_alternative<Point>(current)) return Point{3, 4};
    if (std::holds_alternative<Size>(current)) return Size{5, 6};
    if (std::holds_alternative<Rect>(current)) return Rect(0.25, 0.125, 0.5, 0.625);
    if (std::holds_alternative<Transform3D>(current)) return Transform3D::makeTranslation(1, 2, 3);
    if (std::holds_alternative<Color>(current)) return Color{0.25, 0.5, 0.75, 1};
    // Reached for a kind of value not listed above; a key path with a new kind needs its own line
    // here.
    return AnimationValue();
}

bool sameValue(const AnimationValue& a, const AnimationValue& b) {
    // Component paths such as a rotation are worked out from the transform, so doubles may come
    // back with a rounding error. Other kinds must match exactly.
    if (std::holds_alternative<double>(a) && std::holds_alternative<double>(b))
        return std::abs(std::get<double>(a) - std::get<double>(b)) < 1e-12;
    return a == b;
}

// Walks the table of key paths, so a new entry is tested without further code, provided sampleLike
// knows its kind of value.
TEST(LayerKeyPaths, EveryKeyPathReadsBackWhatWasSetAndRefusesOtherTypes) {
    std::set<std::string> names;
    for (const auto& entry : LayerState::keyPaths()) {
        SCOPED_TRACE(entry.name);
        EXPECT_TRUE(names.insert(entry.name).second) << "listed once";
        // A new state for each entry keeps the values written through earlier key paths, which may
        // share a property with this one, out of the check.
        LayerState state;
        const AnimationValue before = state.valueForKeyPath(entry.name);
        ASSERT_FALSE(isNone(before));
        const AnimationValue sample = sampleLike(entry.name, before);
        EXPECT_FALSE(sameValue(sample, before));
        EXPECT_TRUE(state.setValueForKeyPath(entry.name, sample));
        EXPECT_TRUE(sameValue(state.valueForKeyPath(entry.name), sample))
            << "read back from a state that was set through the same key path";

        LayerState untouched;
        // A point for paths that hold a double, and a double for the rest, is the wrong kind in
        // each case. The refused write must also leave the default in place.
        const AnimationValue wrong = std::holds_alternative<double>(before) ? AnimationValue(Point{1, 1}) : 0.5;
        EXPECT_FALSE(untouched.setValueForKeyPath(entry.name, wrong));
        EXPECT_TRUE(sameValue(untouched.valueForKeyPath(entry.name), before));

        // Only whole properties animate; component paths animate through theirs.
        const bool whole = std::string(entry.name).find('.') == std::string::npos && std::string(entry.name) != "hidden";
        // For example, position can be animated by name, while position.x and hidden cannot.
        EXPECT_EQ(LayerState::isAnimatableKey(entry.name), whole);
    }
    // A deliberate tripwire: adding or removing a key path means changing this number too.
    EXPECT_EQ(names.size(), 35u);
    EXPECT_FALSE(LayerState().setValueForKeyPath("no.such.key", 1.0));
}

TEST_F(LayerTest, SublayerOrderOperations) {
    auto root = Layer::layer();
    auto a = Layer::layer(), b = Layer::layer(), c = Layer::layer();
    root->addSublayer(a);
    root->addSublayer(b);
    root->insertSublayerBelow(c, a.get());
    EXPECT_EQ(root->sublayers(), (std::vector<LayerRef>{c, a, b}));
    // c is already a sublayer here, so inserting it again moves it and must not list it twice.
    root->insertSublayerAbove(c, b.get());
    EXPECT_EQ(root->sublayers(), (std::vector<LayerRef>{a, b, c}));
    root->insertSublayer(c, 0);
    EXPECT_EQ(root->sublayers(), (std::vector<LayerRef>{c, a, b}));
    auto other = Layer::layer();
    other->addSublayer(a);  // moves it
    EXPECT_EQ(root->sublayers(), (std::vector<LayerRef>{c, b}));
    EXPECT_EQ(a->superlayer(), other);
    a->addSublayer(other);  // a cycle is refused
    EXPECT_TRUE(a->sublayers().empty());
    b->removeFromSuperlayer();
    EXPECT_EQ(root->sublayers(), (std::vector<LayerRef>{c}));
    EXPECT_EQ(b->superlayer(), nullptr);
    // With a lower zPosition b is drawn first although it is added last: sublayers() keeps the
    // order of adding, while the drawing order sorts by zPosition.
    b->setZPosition(-1);
    root->addSublayer(b);
    EXPECT_EQ(root->sublayersInDrawingOrder(), (std::vector<LayerRef>{b, c}));
}

TEST_F(LayerTest, MaskBelongsToOneLayerAndHasNoSuperlayer) {
    auto photo = Layer::layer(), slot = Layer::layer(), mask = Layer::layer();
    photo->addSublayer(mask);
    // Becoming a mask takes the layer out of the sublayers it was in, so it is not also drawn as
    // ordinary content.
    photo->setMask(mask);
    EXPECT_EQ(mask->superlayer(), nullptr);
    EXPECT_TRUE(photo->sublayers().empty());
    // Giving the mask to a second layer takes it away from the first.
    slot->setMask(mask);
    EXPECT_EQ(photo->mask(), nullptr);
    EXPECT_EQ(slot->mask(), mask);
}

TEST_F(LayerTest, ConvertingBetweenLayers) {
    auto root = Layer::layer();
    root->setFrame(Rect(0, 0, 320, 568));
    auto card = Layer::layer();
    card->setFrame(Rect(100, 100, 100, 140));
    root->addSublayer(card);
    auto pip = Layer::layer();
    pip->setFrame(Rect(10, 10, 20, 20));
    card->addSublayer(pip);

    // pip's origin is (10, 10) inside a card at (100, 100), hence (110, 110) in the root.
    EXPECT_TRUE(nearlyEqual(pip->convertPoint({0, 0}, root.get()), Point{110, 110}));
    EXPECT_TRUE(nearlyEqual(root->convertPoint({110, 110}, pip.get()), Point{0, 0}));
    // A null layer stands for the space outside the tree; the root's frame starts at zero, so the
    // numbers are the same.
    EXPECT_TRUE(nearlyEqual(pip->convertPoint({0, 0}, nullptr), Point{110, 110}));
    EXPECT_TRUE(nearlyEqual(card->convertPointFromLayer({110, 110}, nullptr), Point{10, 10}));

    // Half a turn about the card's centre (150, 170).
    card->setAffineTransform(AffineTransform::makeRotation(kPi));
    // (110, 110) lies (-40, -60) from the centre; half a turn makes that (40, 60), which is (190,
    // 230).
    EXPECT_TRUE(nearlyEqual(pip->convertPoint({0, 0}, root.get()), Point{190, 230}, 1e-9));
    EXPECT_TRUE(nearlyEqual(card->convertRect(Rect(0, 0, 10, 10), root.get()), Rect(190, 230, 10, 10), 1e-9));

    // Bounds origin shifts the content.
    card->setAffineTransform(AffineTransform());
    // Position is unchanged, so content at y = 110 moves up by the 50 of the bounds origin to 60.
    card->setBounds(Rect(0, 50, 100, 140));
    EXPECT_TRUE(nearlyEqual(pip->convertPoint({0, 0}, root.get()), Point{110, 60}, 1e-9));
}

TEST_F(LayerTest, HitTestingSkipsHiddenAndRespectsMasksToBounds) {
    auto root = Layer::layer();
    root->setFrame(Rect(0, 0, 320, 568));
    auto box = Layer::layer();
    box->setFrame(Rect(0, 0, 100, 100));
    root->addSublayer(box);
    auto sticking = Layer::layer();
    sticking->setFrame(Rect(80, 80, 50, 50));
    box->addSublayer(sticking);
    auto hidden = Layer::layer();
    hidden->setFrame(Rect(0, 0, 50, 50));
    hidden->setHidden(true);
    box->addSublayer(hidden);

    EXPECT_EQ(root->hitTest({10, 10}), box);  // the hidden layer is passed over
    // The point is outside box, which ends at 100, but inside sticking, which reaches 130: without
    // clipping a sublayer can be hit beyond its parent.
    EXPECT_EQ(root->hitTest({120, 120}), sticking);
    box->setMasksToBounds(true);
    EXPECT_EQ(root->hitTest({120, 120}), root);
    EXPECT_EQ(root->hitTest({500, 10}), nullptr);
}

TEST_F(LayerTest, PresentationGeometryFindsTheLayerWhereItIsSeen) {
    auto root = Layer::layer();
    root->setFrame(Rect(0, 0, 320, 568));
    auto card = Layer::layer();
    card->setFrame(Rect(0, 0, 50, 50));
    root->addSublayer(card);
    // Without this commit the layer would count as never shown, and the move below would start no
    // animation.
    settle();
    card->setPosition({225, 25});  // animates implicitly over 0.25 s
    ASSERT_TRUE(card->animationForKey("position"));
    advance(0.125);
    double seenX = card->presentationState().position.x;
    EXPECT_GT(seenX, 25);
    EXPECT_LT(seenX, 225);
    EXPECT_EQ(root->hitTest({225, 25}, LayerTree::Model), card);
    EXPECT_EQ(root->hitTest({seenX, 25}, LayerTree::Presentation), card);
    // The card is 50 wide, so a point 40 left of its drawn centre is past its edge at 25 and falls
    // through to the root.
    EXPECT_EQ(root->hitTest({seenX - 40, 25}, LayerTree::Presentation), root);
    Point p = card->convertPoint({0, 0}, root.get(), LayerTree::Presentation);
    EXPECT_NEAR(p.x, seenX - 25, 1e-9);
    // The snapshot holds the values seen at this moment and carries no animations of its own, so
    // it stays still.
    auto snapshot = card->presentationLayer();
    EXPECT_NEAR(snapshot->position().x, seenX, 1e-9);
    EXPECT_FALSE(snapshot->hasAnimations());
}

TEST_F(LayerTest, ImplicitAnimationsOfFreeStandingLayers) {
    auto layer = Layer::layer();
    layer->setOpacity(0.5);  // not yet committed: nothing on screen to animate from
    EXPECT_FALSE(layer->hasAnimations());
    settle();

    layer->setOpacity(0);
    auto implicit = std::dynamic_pointer_cast<const BasicAnimation>(layer->animationForKey("opacity"));
    ASSERT_TRUE(implicit);
    EXPECT_DOUBLE_EQ(implicit->effectiveDuration(), 0.25);
    EXPECT_EQ(std::get<double>(implicit->fromValue()), 0.5);
    advance(0.25);
    EXPECT_FALSE(layer->hasAnimations());

    {
        ScopedTransaction transaction;
        Transaction::setDisableActions(true);
        layer->setOpacity(1);
    }
    EXPECT_FALSE(layer->hasAnimations());

    // Changing the same property again starts from what is on screen.
    {
        ScopedTransaction transaction;
        Transaction::setAnimationDuration(1);
        Transaction::setAnimationTimingFunction(TimingFunction::linear());
        layer->setOpacity(0);
    }
    advance(0.5);
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-9);
    {
        ScopedTransaction transaction;
        Transaction::setAnimationDuration(1);
        Transaction::setAnimationTimingFunction(TimingFunction::linear());
        layer->setOpacity(1);
    }
    // The second fade starts at the 0.5 on screen and not at the model's 0, so there is no jump.
    // Half its second later it shows 0.5 + 0.5 * 0.5 = 0.75.
    EXPECT_NEAR(layer->presentationState().opacity, 0.5, 1e-9);
    advance(0.5);
    EXPECT_NEAR(layer->presentationState().opacity, 0.75, 1e-9);

    // Properties that do not animate, and values that do not change, start nothing.
    layer->removeAllAnimations();
    // The fade above was removed first, since it would still be running and hide the result.
    // hidden does not animate, and the opacity is already 1.
    layer->setHidden(true);
    layer->setOpacity(1);
    EXPECT_FALSE(layer->hasAnimations());
    settle();
}

TEST_F(LayerTest, ChangeCountMovesWithEveryModelChange) {
    auto layer = Layer::layer();
    // The count is shared by all layers, so the test asks only that it grows and not by how much.
    uint64_t before = Layer::changeCount();
    layer->setCornerRadius(10);
    EXPECT_GT(Layer::changeCount(), before);
    before = Layer::changeCount();
    uint64_t contents = layer->contentsRevision();
    layer->setNeedsDisplay();
    EXPECT_GT(Layer::changeCount(), before);
    EXPECT_GT(layer->contentsRevision(), contents);
    EXPECT_TRUE(layer->needsDisplay());
}

}  // namespace
}  // namespace platform::ui
