/*
 * Adds two hooks to the game screens' collaborators: one makes the tutorial controller, the other
 * pops up a hint bubble in the screen's root view. It edits a copy and writes it back, so hooks
 * set elsewhere are kept.
 */
#include "tutorial/VNHTutorialGameScreenHooks.h"

#include "table/VNHGameViewController.h"
#include "tutorial/VNHTextHintBubbleView.h"
#include "tutorial/VNHTutorialViewController.h"

void VNHInstallTutorialOnGameScreens() {
    auto collaborators = VNHGameViewController::collaborators();
    collaborators.makeTutorialController = [] { return VNHTutorialViewController::create(); };
    collaborators.showHintBubble = [](VNHGameViewController& screen, const std::string& text, platform::ui::Point at) {
        auto root = screen.view();
        if (!root) return;
        auto bubble = VNHTextHintBubbleView::create();
        if (auto label = bubble->textLabel()) label->setText(text);
        bubble->ploppInView(root, at);
    };
    VNHGameViewController::setCollaborators(std::move(collaborators));
}
