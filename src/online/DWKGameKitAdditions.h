// The questions every part of the game asks of a turn-based match, asked the
// same way everywhere: which game it is, whose turn, which participant is the
// local player and which the opponent, when the last turn was taken, in which
// state the match is, and how to leave and remove it.
//
// The local player is named by id (the session's signed-in player), so two
// sessions in one process each see their own side. Reading: any thread;
// DWK_quitAndRemove and DWK_leaving on the main thread (they set outcomes,
// and count refusals there).
#pragma once

#include <functional>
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
// Leaves the match as its state allows now, then removes it from the
// player's list; nothing but the removal when he is out of it already. Says
// in the log what it did.
void DWK_quitAndRemove(const DWKMatchRef& match, const std::string& localPlayerID);

// Posted on the main thread (no object) when the game service has refused
// to let the player out of a match as often as the app asks
// (DWK_maxRefusedLeaves): the user info holds "uuid" (DWK_matchUUID). The
// app asks no more about that match until it starts again.
inline constexpr const char* VNHGameMatchLeaveRefusedNotification = "VNHGameMatchLeaveRefusedNotification";
inline constexpr int DWK_maxRefusedLeaves = 3;
// The completion of a call that takes the player out of `match` (a quit, a
// decline, the end of the match; `what` names it in the log). Once the
// service took the call it runs `left` at once, on the completion's thread
// (any thread: a removal from the list, a log line). A failure is brought to
// the main thread. A call the service did not judge (isRefusalOfTheCall:
// not reached, a limit, a sign-in it no longer knows) waits for the next
// look at the matches; a refusal because the match changed meanwhile is
// answered by doing what is left to do on the match as it is now
// (DWK_quitAndRemove; a few times in a row at most); any other refusal
// counts towards DWK_maxRefusedLeaves.
platform::gamekit::TurnBasedMatch::ErrorCompletion DWK_leaving(const DWKMatchRef& match,
                                                               const std::string& localPlayerID,
                                                               const char* operation, const char* what,
                                                               std::function<void()> left);
// Whether the app still asks the service to let the player out of the match
// this run (main thread).
bool DWK_mayAskToLeave(const platform::gamekit::TurnBasedMatch& match);
// Ends the match in turn; when the service refuses with an exception, logs it
// and every participant, gives undecided participants Lost and tries once
// more. A second refusal is logged and the match stays as it is.
void DWK_endMatchInTurnRetryingOnce(const DWKMatchRef& match, const platform::Bytes& data, const char* operation,
                                    platform::gamekit::TurnBasedMatch::ErrorCompletion completion);
