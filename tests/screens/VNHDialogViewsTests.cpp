// The two dialog views: the optional third button, the blocks and sounds of
// the buttons, showing and dismissing with and without animation.
#include "foundation_ui/DWKUIFontAdditions.h"
#include "platform/ui/Accessibility.h"
#include "platform/ui/Layer.h"
#include "screens/ScreensTestSupport.h"
#include "screens/VNHAvatarDialogView.h"
#include "screens/VNHShortDialogView.h"

using namespace platform::ui;
using screenstest::ScreensTest;

namespace {

// Gives each test its own dialog and a 320 by 568 host that are not yet joined; a test joins them
// with showInView. Taps are sent as control events and fades are played by moving time on with
// advance. Results are read from the view tree, the sounds list and the screen reader's posts.
class DialogTest : public ScreensTest {
protected:
    void SetUp() override {
        ScreensTest::SetUp();
        host = std::make_shared<View>(Rect(0, 0, 320, 568));
        dialog = VNHAvatarDialogView::avatarDialogView();
        // A fatal failure in SetUp makes gtest skip the test body, so the tests use dialog without
        // checking it again.
        ASSERT_TRUE(dialog);
    }
    std::shared_ptr<View> host;
    std::shared_ptr<VNHAvatarDialogView> dialog;
};

TEST_F(DialogTest, ComesWithItsOutletsMaskAndModality) {
    EXPECT_TRUE(dialog->o_playerAvatarImageView.lock());
    EXPECT_TRUE(dialog->o_playerNameLabel.lock());
    EXPECT_TRUE(dialog->o_button4View.lock());
    EXPECT_TRUE(dialog->o_playerAvatarImageView.lock()->layer()->mask());
    EXPECT_TRUE(accessibilityViewIsModal(*dialog));
    EXPECT_TRUE(dialog->executionBlocks().empty());
    // Only the font name is compared, so the size 10 asked for here does not matter.
    EXPECT_EQ(dialog->o_playerNameLabel.lock()->font()->fontName(), gameFontOfSize(10)->fontName());
}

TEST_F(DialogTest, ButtonThreeGoesWithoutABlockAndTheOthersCloseTheGap) {
    struct Case {
        const char* name;
        bool blockForThree;
    };
    for (const Case c : {Case{"three buttons", false}, Case{"four buttons", true}}) {
        SCOPED_TRACE(c.name);
        auto d = VNHAvatarDialogView::avatarDialogView();
        // These strong references keep the third button valid for the superview check after the
        // dialog has dropped it.
        auto b1 = d->o_button1View.lock(), b2 = d->o_button2View.lock(), b3 = d->o_button3View.lock(),
             b4 = d->o_button4View.lock();
        // Taken before showInView, because showing is what moves the buttons.
        const Rect f1 = b1->frame(), f2 = b2->frame(), f4 = b4->frame();
        d->setTitle("Listen", [] {}, b1);
        d->setTitle("Read", [] {}, b2);
        d->setTitle("Manual", c.blockForThree ? std::function<void()>([] {}) : nullptr, b3);
        d->setTitle("No thanks", [] {}, b4);
        d->showInView(host, nullptr);
        // Without the third button, the first two move down by one button height and the fourth
        // stays put. With a first button at y 100 and 40 high, the expected top is 140.
        const double shift = c.blockForThree ? 0 : f1.size.height;
        EXPECT_EQ(b3->superview() != nullptr, c.blockForThree);
        EXPECT_EQ(b1->frame().minY(), f1.minY() + shift);
        EXPECT_EQ(b2->frame().minY(), f2.minY() + shift);
        EXPECT_EQ(b4->frame(), f4);
        // Both cases share one host, so each dialog is taken off before the next is shown.
        d->dismissAnimated(false, nullptr);
    }
}

TEST_F(DialogTest, ATapSoundsThenRunsTheBlockOfItsTag) {
    std::vector<std::string> ran;
    dialog->setTitle("Listen", [&] { ran.push_back("first"); }, dialog->o_button1View.lock());
    // Setting the same button again replaces its block: one tap later yields "second" alone.
    dialog->setTitle("Listen", [&] { ran.push_back("second"); }, dialog->o_button1View.lock());
    dialog->setTitle("No thanks", nullptr, dialog->o_button4View.lock());
    // A null button must be tolerated, and its block must not end up on another button.
    dialog->setTitle("ignored", [&] { ran.push_back("none"); }, nullptr);
    EXPECT_EQ(dialog->o_button4View.lock()->titleForState(ControlStates::Normal), "No thanks");

    dialog->o_button4View.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    // A button with a null block still sounds when tapped.
    EXPECT_EQ(sounds, std::vector<std::string>{"Generic Button"});
    EXPECT_TRUE(ran.empty());
    dialog->o_button1View.lock()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_EQ(sounds.size(), 2u);
    EXPECT_EQ(ran, std::vector<std::string>{"second"});
}

TEST_F(DialogTest, ShowingCoversTheHostAndFadesIn) {
    int shown = 0;
    dialog->showInView(host, [&] { ++shown; });
    EXPECT_EQ(dialog->superview(), host);
    EXPECT_EQ(dialog->frame(), host->bounds());
    advance(VNHAvatarDialogView::kFadeDuration / 2);
    EXPECT_EQ(shown, 0);
    // One and a half fade durations have now passed, so the fade is over and its completion has
    // run exactly once.
    advance(VNHAvatarDialogView::kFadeDuration);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(dialog->alpha(), 1);
}

TEST_F(DialogTest, AnimatedDismissalRemovesAfterTheFadeThenAnnounces) {
    dialog->showInView(host, nullptr);
    advance(1);
    // Drops whatever showing posted, so the counts below cover the dismissal alone.
    ScreenReader::clearPosts();
    std::vector<bool> finished;
    dialog->dismissAnimated(true, [&](bool f) {
        finished.push_back(f);
        // Still in place while the completion runs.
        EXPECT_EQ(dialog->superview(), host);
    });
    advance(VNHAvatarDialogView::kFadeDuration / 2);
    EXPECT_EQ(dialog->superview(), host);
    EXPECT_TRUE(ScreenReader::posts().empty());
    advance(VNHAvatarDialogView::kFadeDuration);
    EXPECT_EQ(finished, std::vector<bool>{true});
    EXPECT_EQ(dialog->superview(), nullptr);
    // Fatal, because the next lines index the first post.
    ASSERT_EQ(ScreenReader::posts().size(), 1u);
    EXPECT_EQ(ScreenReader::posts()[0].notification, AccessibilityNotification::ScreenChanged);
    EXPECT_FALSE(ScreenReader::posts()[0].hasElement);
}

TEST_F(DialogTest, DismissalWithoutAnimationRemovesAtOnceAndStaysQuiet) {
    dialog->showInView(host, nullptr);
    advance(1);
    ScreenReader::clearPosts();
    bool removedBeforeCompletion = false;
    // The flag starts false and is checked before time moves on, so a completion that is late or
    // never runs fails too.
    dialog->dismissAnimated(false, [&](bool) { removedBeforeCompletion = dialog->superview() == nullptr; });
    EXPECT_TRUE(removedBeforeCompletion);
    // Leaves time for a delayed announcement to turn up before checking that there is none.
    advance(1);
    EXPECT_TRUE(ScreenReader::posts().empty());
}

TEST_F(DialogTest, TheShortDialogComesWithItsOutlets) {
    auto shortDialog = VNHShortDialogView::shortDialogView();
    ASSERT_TRUE(shortDialog);
    EXPECT_TRUE(shortDialog->o_messageLabel.lock());
    EXPECT_TRUE(shortDialog->o_leftButton.lock());
    EXPECT_TRUE(shortDialog->o_rightButton.lock());
    EXPECT_EQ(shortDialog->o_messageLabel.lock()->font()->fontName(), gameFontOfSize(10)->fontName());
}

}  // namespace
