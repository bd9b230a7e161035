/*
 * Checks on the virtual clock how explicit, scoped and implicit transactions hand down their
 * settings and when their completion blocks run. Transaction state sits behind static calls, so
 * begin and commit have to balance within a test; depth counts the explicit levels, and the
 * implicit transaction beneath them reads as 0. Time moves through advance, while settle commits
 * the implicit transaction and runs posted work without moving the clock.
 */
#include "platform/ui/Transaction.h"

#include <gtest/gtest.h>

#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "UiTestSupport.h"

namespace platform::ui {
namespace {

class TransactionTest : public uitest::UiTest {
protected:
    // Settling ends the implicit transaction the layer was made in, so a later change to it
    // animates.
    LayerRef committedLayer() {
        auto layer = Layer::layer();
        settle();
        return layer;
    }
};

TEST_F(TransactionTest, NestedValuesAreInheritedAndRestored) {
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.25);
    Transaction::begin();
    Transaction::setAnimationDuration(0.4);
    Transaction::setAnimationTimingFunction(TimingFunction::easeInEaseOut());
    Transaction::begin();
    // Inherited from the outer level, which put 0.4 in place of the default 0.25.
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.4);
    Transaction::setDisableActions(true);
    EXPECT_EQ(Transaction::depth(), 2);
    Transaction::commit();
    EXPECT_FALSE(Transaction::disableActions());
    EXPECT_EQ(Transaction::animationTimingFunction(), TimingFunction::easeInEaseOut());
    Transaction::commit();
    EXPECT_EQ(Transaction::depth(), 0);
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.25);
}

TEST_F(TransactionTest, CompletionWaitsForEveryAnimationAddedAfterIt) {
    auto a = committedLayer(), b = committedLayer();
    int completions = 0;
    double completedAt = -1;
    Transaction::begin();
    Transaction::setAnimationDuration(0.4);
    Transaction::setCompletionBlock([&] {
        ++completions;
        completedAt = now();
    });
    a->setOpacity(0);
    Transaction::begin();  // a nested transaction's animations count too
    Transaction::setAnimationDuration(0.8);
    b->setOpacity(0);
    Transaction::commit();
    Transaction::commit();
    // At 0.5 the animation of a (0.4) is over and that of b (0.8) still runs, so the block must
    // wait.
    advance(0.5);
    EXPECT_EQ(completions, 0);
    advance(0.5);
    EXPECT_EQ(completions, 1);
    EXPECT_NEAR(completedAt, 0.8, 1e-9);
}

TEST_F(TransactionTest, CompletionWithoutAnimationsRunsOnTheNextPass) {
    int completions = 0;
    {
        ScopedTransaction t;
        Transaction::setCompletionBlock([&] { ++completions; });
    }
    EXPECT_EQ(completions, 0);
    settle();
    EXPECT_EQ(completions, 1);
}

TEST_F(TransactionTest, CompletionRunsAlsoWhenItsAnimationsAreRemoved) {
    auto a = committedLayer();
    int completions = 0;
    {
        ScopedTransaction t;
        Transaction::setCompletionBlock([&] { ++completions; });
        a->setPosition({10, 10});
    }
    // No time passes before the check, so the completion is due to the removal and not to the end
    // of a duration.
    a->removeAllAnimations();
    settle();
    EXPECT_EQ(completions, 1);
}

TEST_F(TransactionTest, ViewLayersDoNotAnimateOutsideViewAnimations) {
    auto view = std::make_shared<View>(Rect(0, 0, 10, 10));
    settle();
    {
        ScopedTransaction t;
        Transaction::setAnimationDuration(1);
        // The layer is already settled, so it stays still because it belongs to a view, not
        // because it is new.
        view->layer()->setOpacity(0.5);
        view->layer()->setCornerRadius(4);
    }
    EXPECT_FALSE(view->layer()->hasAnimations());
}

TEST_F(TransactionTest, ImplicitTransactionCommitsOnTheNextPass) {
    auto layer = Layer::layer();
    int completions = 0;
    Transaction::setCompletionBlock([&] { ++completions; });  // the implicit transaction's
    EXPECT_EQ(Transaction::depth(), 0);
    settle();
    EXPECT_EQ(completions, 1);
    // The layer made in that transaction animates from now on.
    layer->setOpacity(0.2);
    EXPECT_TRUE(layer->hasAnimations());
    settle();
}

}  // namespace
}  // namespace platform::ui
