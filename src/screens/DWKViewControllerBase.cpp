/*
 * Gives derived controllers their status bar and orientation defaults, and registers the closing
 * action under a name that scenes refer to.
 */
#include "screens/DWKViewControllerBase.h"

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"

using namespace platform::ui;

StatusBarStyle DWKViewControllerBase::preferredStatusBarStyle() const { return StatusBarStyle::LightContent; }

bool DWKViewControllerBase::prefersStatusBarHidden() const { return !DWK_isLongScreen(); }

InterfaceOrientationMask DWKViewControllerBase::supportedInterfaceOrientations() const {
    return InterfaceOrientationMasks::Portrait;
}

void DWKViewControllerBase::dismissViewControllerAction() { dismissViewControllerAnimated(true); }

void DWKViewControllerBase::registerConnections(SceneConnections& connections) {
    // An override must pass the call on in the same way, or the closing action is never
    // registered.
    ViewController::registerConnections(connections);
    connections.action("dismissViewControllerAction", [this](Control&) { dismissViewControllerAction(); });
}
