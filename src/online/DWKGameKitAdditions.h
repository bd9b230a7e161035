// The questions every part of the game asks of a turn-based match, asked the
// same way everywhere: which game it is, whose turn, which participant is the
// local player and which the opponent, when the last turn was taken, in which
// state the match is, and how to leave and remove it.
//
// The local player is named by id (the session's signed-in player), so two
// sessions in one process each see their own side. Reading: any thread;
// DWK_quitAndRemove on the main thread (it sets outcomes); its completions
// only log.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/VNHGameMatch.h"
#include "platform/gamekit/TurnBasedMatch.h"

namespace platform::gamekit {
class GameKitSession;
}

using DWKMatchRef = std::shared_ptr<platform::gamekit::TurnBasedMatch>;
using DWKParticipantRef = std::shared_ptr<platform::gamekit::TurnBasedParticipant>;

// The signed-in player's id on the session; empty while nobody is signed in
// (or without a session).
std::string DWK_localPlayerID(const std::shared_ptr<platform::gamekit::GameKitSession>& session);

bool DWK_isLocalPlayer(const platform::gamekit::TurnBasedParticipant* participant, const std::string& localPlayerID);
// The match id; of a longer one only its last 36 characters.
std::string DWK_matchUUID(const platform::gamekit::TurnBasedMatch& match);
bool DWK_isMyTurn(const platform::gamekit::TurnBasedMatch& match, const std::string& localPlayerID);
DWKParticipantRef DWK_myParticipant(const platform::gamekit::TurnBasedMatch& match, const std::string& localPlayerID);
// An unfilled seat counts as the opponent.
DWKParticipantRef DWK_opponentParticipant(const platform::gamekit::TurnBasedMatch& match,
                                          const std::string& localPlayerID);
platform::Date DWK_lastTurnDate(const platform::gamekit::TurnBasedMatch& match);
VNHMatchState DWK_matchState(const platform::gamekit::TurnBasedMatch& match);
// Leaves the match as its state allows, then removes it from the player's list.
void DWK_quitAndRemove(const DWKMatchRef& match, const std::string& localPlayerID);
// Ends the match in turn; when the service refuses with an exception, logs it
// and every participant, gives undecided participants Lost and tries once
// more. A second refusal is logged and the match stays as it is.
void DWK_endMatchInTurnRetryingOnce(const DWKMatchRef& match, const platform::Bytes& data, const char* operation,
                                    platform::gamekit::TurnBasedMatch::ErrorCompletion completion);
