// A copy of an online game that reconciliation is about to drop because the
// match holds another game under the same name (dealt from another seed, or
// with another move somewhere): the match's game wins, and this keeps what
// the device had for whoever looks into it later. One property list per
// game state dropped (one game state is kept once, however often it is
// dropped) in "Dropped Games" of the app's Library: the match id, the rematch id,
// why ("seed" or "history"), when, and for each side (the device's copy and
// the match's game) its seed, its moves as text and its match record.
//
// Main thread.
#pragma once

#include <string>

class VNHGameState;

// <Library>/Dropped Games (created when asked for).
std::string VNHGameState_droppedCopiesDirectory();

// Writes the copy and logs one line naming both seeds, both move counts and
// the file. matchGame is nullptr when the match holds no game yet. The path
// written, or an empty string (logged) when writing failed.
std::string VNHGameState_keepDroppedCopy(const VNHGameState& local, const VNHGameState* matchGame,
                                         const std::string& reason);
