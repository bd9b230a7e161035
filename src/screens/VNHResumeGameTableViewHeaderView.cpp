/*
 * Loads the section heading from its scene, ties its label and badges to weak outlets, and shows
 * or hides the two badges together.
 */
#include "screens/VNHResumeGameTableViewHeaderView.h"

#include "foundation_ui/DWKUIFontAdditions.h"

using namespace platform::ui;

std::shared_ptr<VNHResumeGameTableViewHeaderView> VNHResumeGameTableViewHeaderView::headerView() {
    auto nib = Nib::nibWithName("VNHResumeGameTableViewHeaderView");
    // The cast gives null when the scene's last top-level view has another type, so callers must
    // expect null here too.
    return nib ? std::dynamic_pointer_cast<VNHResumeGameTableViewHeaderView>(nib->instantiateLastTopLevelView(nullptr))
               : nullptr;
}

void VNHResumeGameTableViewHeaderView::registerConnections(SceneConnections& connections) {
    connections.outlet("o_headingTextLabel", o_headingTextLabel);
    connections.outlet("o_gameCenterImageViewLeft", o_gameCenterImageViewLeft);
    connections.outlet("o_gameCenterImageViewRight", o_gameCenterImageViewRight);
}

void VNHResumeGameTableViewHeaderView::awakeFromNib() { replaceFontOfViewsWithGameFont({o_headingTextLabel.lock()}); }

void VNHResumeGameTableViewHeaderView::setIsGameCenter(bool isGameCenter) {
    // A badge that was never connected or is already gone is skipped.
    for (const auto& weak : {o_gameCenterImageViewLeft, o_gameCenterImageViewRight})
        if (auto view = weak.lock()) view->setHidden(!isGameCenter);
}
