/*
 * Loads the dialog from its scene, binds the three outlets by name and gives them the game font
 * when the scene wakes the view.
 */
#include "screens/VNHShortDialogView.h"

#include "foundation_ui/DWKUIFontAdditions.h"

using namespace platform::ui;

// Null when the scene is not found or its last top-level view is of another class.
std::shared_ptr<VNHShortDialogView> VNHShortDialogView::shortDialogView() {
    auto nib = Nib::nibWithName("VNHShortDialogView");
    return nib ? std::dynamic_pointer_cast<VNHShortDialogView>(nib->instantiateLastTopLevelView(nullptr)) : nullptr;
}

void VNHShortDialogView::registerConnections(SceneConnections& connections) {
    connections.outlet("o_messageLabel", o_messageLabel);
    connections.outlet("o_leftButton", o_leftButton);
    connections.outlet("o_rightButton", o_rightButton);
}

void VNHShortDialogView::awakeFromNib() {
    replaceFontOfViewsWithGameFont({o_rightButton.lock(), o_leftButton.lock(), o_messageLabel.lock()});
}
