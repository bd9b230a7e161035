// The game as the game service is set up for it, read from the app bundle, as
// an operator configures a service for a game: its achievements with their
// texts in every language the bundle has ("AchievementDescriptions.json" of
// each "<lang>.lproj"), and its ten leaderboards titled from each language's
// string table ("LEADERBOARD_" followed by the board's id). The goals of
// levels 2 to 10 are hidden until their level is reached (the achievement
// manager reveals them then); every achievement is worth 10 points. The
// registration goes under the bundle's identifier, with English as the
// language used where one has no text.
//
// Any thread.
#pragma once

#include <memory>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/gamekit/service/GameServiceTypes.h"

// Null, with `why` said, when the bundle holds no achievement table.
std::shared_ptr<const platform::gamekit::ServiceGameDefinition> VNHGameServiceDefinition(const platform::Bundle& bundle,
                                                                                         std::string* why = nullptr);
