// Games kept apart: when another file took the place of the store's file
// while the app ran (a sync tool bringing another machine's copy), that run's
// games went on in a file of their own beside it, "VarnholtDataKept%03d.sqlite"
// (VNHGameManager::saveChanges). The next start brings them back into the
// store it opens, so that nothing the player made drops out of the app.
//
// What both files hold is one thing, known by its key: a game by identifier
// and rematch id, a result by the same, a player by id, statistics by their
// owner and player (or pair). What the opened store lacks is added; where it
// has the thing too, its own stands, except for a game the kept file has
// moved on further (the later last move) and statistics that cover more
// games (as statistics from elsewhere are adopted), whose level is the
// higher of the two. Bringing a file back twice changes nothing more.
//
// Main thread only (the context's).
#pragma once

#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/store/ManagedObjectContext.h"

inline constexpr const char* VNHKeptGamesFileNamePattern = "VarnholtDataKept%03d.sqlite";

// The kept files in the folder (each a store file of that name pattern),
// in the order of their numbers.
std::vector<std::string> VNHKeptGamesFiles(const std::string& folder);

// Copies what the kept store at `path` has into the context (whose model
// is `model`) as above; not saved. False, with the error and nothing
// changed, when the file cannot be read as a store of the model. `games`,
// when given, receives how many games came in or moved on.
bool VNHBringBackKeptGames(const std::string& path, const std::shared_ptr<const platform::ManagedObjectModel>& model,
                           platform::ManagedObjectContext& context, size_t* games, platform::Error* error);
