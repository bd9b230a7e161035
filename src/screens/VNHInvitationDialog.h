// The dialog over the table of an online game that somebody else started by
// invitation: accepting it starts the game, declining it leaves the match,
// removes the stored game and leaves the table.
//
// Main thread only.
#pragma once

#include <memory>

class VNHGameViewController;
class VNHShortDialogView;

// Fills the table's invitation seam.
void VNHInstallInvitationDialog();

// Shows the dialog over the screen when its game is an unconfirmed
// invitation; returns it (null for any other game).
std::shared_ptr<VNHShortDialogView> VNHShowInvitationDialogIfNeeded(VNHGameViewController& screen);
