// The game service's achievements screen over the table, as the end-of-game
// sheet and its level-goals side open it: only for a player signed in to the
// service, presented by the sheet's delegate (the table), closed by its own
// Done button.
//
// Main thread only.
#pragma once

#include <memory>

class VNHGameEndAndInformationViewDelegate;

// Returns whether the screen was handed to the delegate.
bool VNHShowGameServiceAchievements(const std::shared_ptr<VNHGameEndAndInformationViewDelegate>& delegate);
