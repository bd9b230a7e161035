// The tutorial's part on the game screen: the hint engine of a tutorial game
// and the hint bubbles the screen shows by itself. Installed once at start-up.
#pragma once

void VNHInstallTutorialOnGameScreens();
