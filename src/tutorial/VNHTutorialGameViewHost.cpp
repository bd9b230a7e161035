/*
 * Carries the tutorial's requests over to a game screen: where bubbles live and start, which help
 * pictures pulse and which emoticon is shown. The screen is held weakly and locked anew in each
 * call, so once it is gone the calls do nothing or return an empty value.
 */
#include "tutorial/VNHTutorialGameViewHost.h"

#include "tutorial/VNHTutorialItem.h"

using namespace platform::ui;

ViewRef VNHTutorialGameViewHost::tutorialHostView() {
    auto screen = screen_.lock();
    return screen ? screen->view() : nullptr;
}

Point VNHTutorialGameViewHost::positionToStartTutorialBubbleFrom() {
    // Just above the opponent's badge, where the opponent "speaks" from.
    auto screen = screen_.lock();
    if (!screen) return {};
    if (auto badge = screen->opponentEmoticonBadgeView()) {
        // Converted to the root view's coordinates, since the bubbles are placed there. A badge at
        // (176, 4) of 56 by 56 gives (204, 60), the middle of its lower edge.
        Rect f = badge->convertRect(badge->bounds(), screen->view().get());
        return {f.origin.x + f.size.width / 2, f.origin.y + f.size.height};
    }
    return {60, 60};
}

void VNHTutorialGameViewHost::activateHelpOverlaysForHelpBitMask(int64_t helpBitMask) {
    auto screen = screen_.lock();
    if (!screen) return;
    auto pulse = [](const std::shared_ptr<ImageView>& view, bool on) {
        if (!view) return;
        // The pulse repeats without end, so an earlier one must be removed before the picture is
        // hidden or starts anew.
        view->layer()->removeAllAnimations();
        if (!on) {
            view->setHidden(true);
            return;
        }
        view->setHidden(false);
        view->setAlpha(0.3);
        View::animateWithDuration(0.6, 0,
                                  ViewAnimationOption::Repeat | ViewAnimationOption::Autoreverse |
                                      ViewAnimationOption::AllowUserInteraction,
                                  [view] { view->setAlpha(1.0); });
    };
    // Each call settles all three pictures: a mask of 10 (2 + 8) pulses draw and play and hides
    // undo, and 0 hides them all.
    pulse(screen->helpDrawCardMoveImageView(), helpBitMask & VNHTutorialItemHelpDrawFromPile);
    pulse(screen->helpUndoPlayCardMoveImageView(), helpBitMask & VNHTutorialItemHelpUndoMove);
    pulse(screen->helpPlayCardMoveImageView(), helpBitMask & VNHTutorialItemHelpPlayCard);
}

void VNHTutorialGameViewHost::setOpponentEmoticon(int64_t emoticon, bool animatesOnlyOnEmoticonKindChanges) {
    if (auto screen = screen_.lock()) screen->setOpponentEmoticon(uint8_t(emoticon), animatesOnlyOnEmoticonKindChanges);
}
