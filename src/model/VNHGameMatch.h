// The Game Center turn-based match of an online game, as far as the game model
// uses it. The Game Center layer wraps its match objects in this interface; a
// local game has none.
//
// Main thread. loadMatchData() calls its completion on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

// Values of matchState() (DWK_matchState).
enum VNHMatchState : int {
    MatchStateRunning = 0,
    MatchStateMatching = 1,
    MatchStateOnePlayerLeft = 2,
};

class VNHGameMatch {
public:
    virtual ~VNHGameMatch() = default;

    // The game's identifier: the last 36 characters of the match id.
    virtual std::string matchUUID() const = 0;
    virtual int matchState() const = 0;
    // The match's current participant is the signed-in local player.
    virtual bool isLocalPlayerCurrentParticipant() const = 0;
    // The player id of the match's current participant; empty when none.
    virtual std::string currentParticipantPlayerID() const = 0;
    // The opponent participant's outcome is Quit.
    virtual bool opponentParticipantQuit() const = 0;
    // The match record last loaded.
    virtual platform::Bytes matchData() const = 0;
    // Loads the match data anew; the completion runs on the main thread, with
    // an error when the load failed.
    virtual void loadMatchData(std::function<void(const std::optional<platform::Error>& error)> completion) = 0;
    // Leaves the match and removes it from Game Center (DWK_quitAndRemove).
    virtual void quitAndRemove() = 0;

    // DWK_rematchID: the rematch id at bytes 25 and 26 of the match data,
    // big-endian; 0 when the data is shorter than 27 bytes.
    uint16_t rematchID() const { return rematchIDFromMatchData(matchData()); }
    static uint16_t rematchIDFromMatchData(const platform::Bytes& data) {
        if (data.size() < 27) return 0;
        return uint16_t(data[25] << 8 | data[26]);
    }
};

// "VNHGKHandleTurnEventForMatchNotification" is posted by the Game Center layer
// when a match brought a turn event. A notification's object is only an
// identity here, so the match itself travels in the user info under this key,
// as platform::Value::object(std::shared_ptr<VNHGameMatch>).
inline constexpr const char* VNHGKHandleTurnEventForMatchNotification = "VNHGKHandleTurnEventForMatchNotification";
inline constexpr const char* VNHGameMatchUserInfoKey = "match";
