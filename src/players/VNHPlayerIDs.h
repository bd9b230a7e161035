// The player ids with a fixed meaning (the forms of every id are listed in
// VNHPlayerManager.h). Kept apart from the manager so that the player records
// can tell them without reaching up to the manager that makes them.
#pragma once

inline constexpr const char* VNHPlayerIDMe = "ME:1";
inline constexpr const char* VNHPlayerIDRandomOnlineOpponent = "G:RANDOM";
inline constexpr const char* VNHPlayerIDTutorialOpponent = "AI:1";
