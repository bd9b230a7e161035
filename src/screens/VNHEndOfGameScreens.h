// Plugs the end-of-game sheet into the game table: the table's "show the end
// score" seam makes a sheet for the game on screen and lays it over the
// table, and the sheet's decisions (rematch, OK, quit, surrender, back to the
// board) are carried out on that table. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "screens/VNHGameEndAndInformationView.h"

class VNHGameViewController;

struct VNHEndOfGameScreensOptions {
    // Leaves the table (the player is done with this game); null: the table stays.
    std::function<void(VNHGameViewController&)> leaveTable;
};

// Installs the sheet into the table's collaborators (keeping the others).
void VNHInstallEndOfGameScreens(VNHEndOfGameScreensOptions options = {});

// The sheet currently over a table, if any.
std::shared_ptr<VNHGameEndAndInformationView> VNHCurrentEndOfGameSheet();
// The app's quit: lets go of the sheet and the level goals over a table at
// once (the tables go with them).
void VNHReleaseEndOfGameScreens();
