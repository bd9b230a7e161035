// The emoticons that travel with the moves: the local chooser's pick flies to
// the local badge when the move is applied; the opponent's shows on its badge
// with a sound (none in a spoken tutorial, whose own voice is playing).
#include "table/VNHGameViewController.h"
#include "table/VNHTableSounds.h"

using namespace platform::ui;

// Sets the emoticon on either player's badge, with 0 standing for none. A local pick other than 0
// goes from setMyPlayerEmoticon to the flight, which gives it to the badge only when the animation
// completes; a cleared pick and the opponent's emoticons go to the badge at once. The sound for
// hiding depends on what the badge still holds, so the badge's type is read before it is set.
void VNHGameViewController::setMyPlayerEmoticon(uint8_t emoticon, bool animatesOnlyOnEmoticonKindChanges) {
    auto badge = myEmoticonBadgeView();
    auto chooser = emoticonSelectionButtonView();
    if (!badge) return;
    if (animatesOnlyOnEmoticonKindChanges && badge->currentEmoticonType() == emoticon) return;
    if (chooser) {
        // The chooser first goes back to matching the badge's old emoticon, and takes its X for
        // the new one at the end. From 0 to 3 this passes false here and true below.
        chooser->setShowsX(badge->currentEmoticonType() != 0);
        chooser->setSelectedEmoticonType(0);
    }
    if (emoticon == 0) {
        if (badge->currentEmoticonType() != 0) VNHTablePlayEffect("Hide Emoticon");
        badge->setGameStateMoveEmoticon(0, true);
    } else {
        animatePlayersEmoticonToEmoticonBadgeAndShowNewEmoticon(emoticon);
    }
    if (chooser) chooser->setShowsX(emoticon != 0);
}

void VNHGameViewController::animatePlayersEmoticonToEmoticonBadgeAndShowNewEmoticon(uint8_t emoticon) {
    auto badge = myEmoticonBadgeView();
    auto chooser = emoticonSelectionButtonView();
    const ViewRef& root = view();
    if (!badge || !root) return;
    auto flying = VNHEmoticonBadgeView::emoticonImageViewForEmoticon(emoticon);
    flying->setContentMode(ContentMode::ScaleAspectFit);
    // Both frames are asked for in the root's coordinates, because the flying view becomes a
    // direct subview of the root.
    flying->setFrame(chooser ? chooser->emoticonImageFrameInView(root.get()) : badge->emoticonImageFrameInView(root.get()));
    root->addSubview(flying);
    std::weak_ptr<VNHEmoticonBadgeView> weakBadge = badge;
    View::animateWithDuration(
        0.4,
        [flying, badge, root] {
            badge->showBadgeContainerAnimated(false);
            flying->setFrame(badge->emoticonImageFrameInView(root.get()));
        },
        [flying, weakBadge, emoticon](bool) {
            flying->removeFromSuperview();
            VNHTablePlayEffect("Send Emoticon");
            if (auto b = weakBadge.lock()) b->setGameStateMoveEmoticon(emoticon, true, true);
        });
}

void VNHGameViewController::setOpponentEmoticon(uint8_t emoticon, bool animatesOnlyOnEmoticonKindChanges) {
    auto badge = opponentEmoticonBadgeView();
    if (!badge) return;
    if (animatesOnlyOnEmoticonKindChanges && badge->currentEmoticonType() == emoticon) return;
    const auto state = gameState();
    // Only the sounds depend on the tutorial; the badge below is set in either case.
    if (!(state && state->tutorialType() == 2)) {
        if (emoticon != 0)
            VNHTablePlayEffect("Receive Emoticon");
        else if (badge->currentEmoticonType() != 0)
            VNHTablePlayEffect("Hide Emoticon");
    }
    badge->setGameStateMoveEmoticon(emoticon, true);
}
