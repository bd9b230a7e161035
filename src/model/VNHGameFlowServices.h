// What the turn loop (VNHGameFlowController) needs beyond the rules: the push
// evidence of the Game Center manager (it polls its match only while push
// events are not known to work), the reconciliation of a game with newer
// match data, and the rematch operations. Installed through VNHGameServices
// by the Game Center and rematch layers; the defaults answer "nothing new".
//
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/VNHGameMove.h"
#include "platform/base/Value.h"

class VNHGameMatch;
class VNHGameState;

// Values of pushNotificationsState().
enum VNHPushNotificationsState : int {
    PushStateNone = 0,
    PushStateUnreliable = 1,
    PushStateWorking = 2,
};

// How a match record compares with a game: difference = moves in the record
// minus moves in the game; the new moves, bound to the game's seats; and the
// game read from the record (nullptr when the record cannot be read: it then
// counts as a game without moves, rematch id 0 and rematch state 0).
struct VNHMatchDifference {
    int64_t difference = 0;
    std::vector<VNHGameMove> moves;
    std::shared_ptr<VNHGameState> recordedGameState;
};

class VNHGameFlowServices {
public:
    virtual ~VNHGameFlowServices() = default;

    // -[VNHGameCenterManager pushNotificationsState].
    virtual int pushNotificationsState() const { return PushStateNone; }
    // -[VNHGameState moveDifferenceInMatchData:moves:tmpGameState:].
    virtual VNHMatchDifference moveDifferenceInMatchData(VNHGameState& /*gameState*/,
                                                         const platform::Bytes& /*matchData*/) {
        return {};
    }
    // -[VNHGameState updateGamePlayersFromMatchIfNecessary], with the players
    // `match` names (the game's own match when null): the seat an
    // auto-match placeholder holds takes the player who joined.
    virtual void updateGamePlayersFromMatchIfNecessary(VNHGameState& /*gameState*/,
                                                       const std::shared_ptr<VNHGameMatch>& /*match*/) {}
    // -[VNHGameState updateWithMatch:].
    virtual void updateWithMatch(VNHGameState& /*gameState*/, const std::shared_ptr<VNHGameMatch>& /*match*/) {}
    // -[VNHGameState didIndicateRematchWantedResultInNextRound].
    virtual bool didIndicateRematchWantedResultInNextRound(VNHGameState& /*gameState*/) { return false; }
    // -[VNHGameState transitionToLocalRematch].
    virtual void transitionToLocalRematch(VNHGameState& /*gameState*/) {}
    // Whether the game service refused this game's turn from its present
    // position as often as it is sent: it is not sent again, and the table
    // says so ("VNHGameStateTurnRefusedNotification" tells of a change).
    virtual bool isTurnRefused(const VNHGameState& /*gameState*/) const { return false; }
};

// Posted on the main thread, object nil, user info "uuid" (the match UUID)
// and "refused" (whether its turn stays refused).
inline constexpr const char* VNHGameStateTurnRefusedNotification = "VNHGameStateTurnRefusedNotification";
