/*
 * Puts the accept-or-decline question over the table of an invited game and acts on the answer.
 * VNHInstallInvitationDialog() hooks the check into the game screen's collaborators; the screen
 * calls it, and a true result means that the dialog is up. The two buttons lead to accept() and
 * decline(), which hold the screen and the dialog weakly, so an answer given after the screen has
 * gone does nothing to the game.
 */
#include "screens/VNHInvitationDialog.h"

#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHGameFlowController.h"
#include "online/VNHGameState+Online.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/Accessibility.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "screens/VNHShortDialogView.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

std::string localized(const char* key) { return platform::Bundle::main().localizedString(key); }

// The fade and the game do not wait for each other: the flow goes on while the dialog is still
// fading. If the screen has gone, only the dialog is taken away.
void accept(const std::weak_ptr<VNHGameViewController>& weakScreen, const std::weak_ptr<VNHShortDialogView>& weakDialog) {
    if (auto dialog = weakDialog.lock())
        View::animateWithDuration(
            0.2, 0.0, ViewAnimationOption::None,
            [weakDialog] {
                if (auto d = weakDialog.lock()) d->setAlpha(0);
            },
            [weakDialog](bool) {
                if (auto d = weakDialog.lock()) d->removeFromSuperview();
                // Posted after the removal, so that assistive technology looks at the table again
                // without the dialog's elements.
                postAccessibilityNotification(AccessibilityNotification::LayoutChanged);
            });
    auto screen = weakScreen.lock();
    if (!screen) return;
    // Recorded before the flow continues, so whatever startGameFlowPart2() runs already finds the
    // invitation accepted.
    if (auto state = screen->gameState()) VNHGameState_setDidAcceptInvitation(*state, true);
    screen->startGameFlowPart2();
}

void decline(const std::weak_ptr<VNHGameViewController>& weakScreen) {
    auto screen = weakScreen.lock();
    if (!screen) return;
    // Held here for the whole function, because it is still needed for the removal after
    // leaveGame().
    auto state = screen->gameState();
    if (auto flow = screen->gameFlowController()) {
        // Leaving declines the invitation (or quits the match) and removes it
        // from the service: only the stored game is left to go. Removing the
        // whole game would leave the match a second time, before the first
        // answer is in, and the service refuses that.
        flow->leaveGame();
        if (state) VNHGameState_removeStoredGame(*state);
    } else if (state) {
        // With no flow to leave the match, the whole game is removed here instead; exactly one of
        // the two removals runs.
        VNHGameState_remove(*state);
    }
    // The lists, Continue and the your-turn count follow the saved store: the
    // declined game is gone from them before the menu shows them again.
    VNHGameManager::gameManager()->saveChanges();
    // The dialog stays until the screen changes.
    screen->nextOrDismiss();
}

}  // namespace

// Builds the dialog, fills its outlets and fades it in. Null means that nothing was shown: no
// game, no view, no dialog, or a game that is not an unconfirmed invitation.
std::shared_ptr<VNHShortDialogView> VNHShowInvitationDialogIfNeeded(VNHGameViewController& screen) {
    auto state = screen.gameState();
    auto root = screen.view();
    if (!state || !root || !VNHGameState_isUnconfirmedInvitation(*state)) return nullptr;
    auto dialog = VNHShortDialogView::shortDialogView();
    if (!dialog) return nullptr;
    // Needs a screen already owned by a shared_ptr. The weak dialog pointer below matters too: its
    // buttons keep their handlers, so a strong one would make the dialog own itself.
    std::weak_ptr<VNHGameViewController> weakScreen = std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
    std::weak_ptr<VNHShortDialogView> weakDialog = dialog;
    if (auto left = dialog->o_leftButton.lock()) {
        left->setTitle(localized("INVITATION_DIALOG_DECLINE"), ControlStates::Normal);
        left->addTarget(dialog.get(), [weakScreen](Control&, const Event*) { decline(weakScreen); },
                        ControlEvent::TouchUpInside);
    }
    if (auto right = dialog->o_rightButton.lock()) {
        right->setTitle(localized("INVITATION_DIALOG_ACCEPT"), ControlStates::Normal);
        right->addTarget(dialog.get(), [weakScreen, weakDialog](Control&, const Event*) { accept(weakScreen, weakDialog); },
                         ControlEvent::TouchUpInside);
    }
    if (auto message = dialog->o_messageLabel.lock()) {
        message->setText(localized("INVITATION_DIALOG_MESSAGE"));
        // The spoken label is built apart from the visible text and names the opponent; without an
        // opponent the name is empty.
        const auto opponent = state->opponentGamePlayer();
        setAccessibilityLabel(*message, DWK_capitalizedSentence(platform::format(
                                            localized("ACCCESS_INVITATION_DIALOG_MESSAGE").c_str(),
                                            opponent ? opponent->playerName() : std::string())));
    }
    // The centre is in the root's own coordinates, (160, 240) for a 320 by 480 view. The dialog is
    // made transparent before it is added, so it does not flash up ahead of the fade.
    const Rect b = root->bounds();
    dialog->setCenter({b.midX(), b.midY()});
    dialog->setAlpha(0);
    root->addSubview(dialog);
    View::animateWithDuration(
        0.2, 0.0, ViewAnimationOption::None,
        [weakDialog] {
            if (auto d = weakDialog.lock()) d->setAlpha(1);
        },
        [weakDialog](bool) {
            // Waits for the end of the fade and passes the dialog, so that spoken focus can move
            // to it.
            if (auto d = weakDialog.lock()) postAccessibilityNotification(AccessibilityNotification::ScreenChanged, d);
        });
    return dialog;
}

void VNHInstallInvitationDialog() {
    // Works on a copy and replaces a single hook, so the other collaborators already set stay as
    // they are.
    auto collaborators = VNHGameViewController::collaborators();
    collaborators.showInvitationDialogIfNeeded = [](VNHGameViewController& screen) {
        return VNHShowInvitationDialogIfNeeded(screen) != nullptr;
    };
    VNHGameViewController::setCollaborators(std::move(collaborators));
}
