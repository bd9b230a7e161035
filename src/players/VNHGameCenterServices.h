// What the store layer (game manager, player manager, statistics, results)
// asks of Game Center and of the online-game operations that sit on top of
// it: the sign-in state, the match cache, leaderboards, achievements, the
// creation, reconciliation and removal of online games, and the app icon
// badge. The Game Center layer installs the real implementation at start-up;
// until then the stand-in answers "not signed in, no matches, no
// achievements", so the store works offline. Tests install fakes and put the
// previous one back.
//
// Threads: shared()/setShared() any thread; the operations on the main thread,
// except the sign-in questions, which the player lookups may ask from the
// computer players' queue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Value.h"

class VNHGameMatch;
class VNHGameState;

// Values of a match's `status` that the store tells apart.
enum VNHGameMatchStatus : int {
    GameMatchStatusUnknown = 0,  // not yet determined: nothing to do with it yet
    GameMatchStatusOpen = 1,
    GameMatchStatusEnded = 2,
    GameMatchStatusMatching = 3,
};

class VNHGameCenterServices {
public:
    virtual ~VNHGameCenterServices() = default;

    static std::shared_ptr<VNHGameCenterServices> shared();
    // nullptr puts the stand-in back. Returns the previous one.
    static std::shared_ptr<VNHGameCenterServices> setShared(std::shared_ptr<VNHGameCenterServices> services);

    // --- Sign-in (GKLocalPlayer, -[VNHGameCenterManager mostRecentLocalCachedPlayer]) ---
    // The platform's local player is signed in.
    virtual bool isLocalPlayerAuthenticated() const { return false; }
    // The platform's local player's id ("G:..."); empty when there is none.
    virtual std::string localPlayerID() const { return {}; }
    // The id of the last player who signed in on this device; empty when no
    // Game Center player was ever known.
    virtual std::string mostRecentLocalCachedPlayerID() const { return {}; }
    // The object the Game Center manager posts its notifications with
    // ("VNHGameCenterManagerDidUpdateCachedMatchNotification",
    // "VNHGameCenterManagerDidChangeLocalPlayerNotification").
    virtual const void* notificationSender() const { return this; }

    // --- Match cache (-[VNHGameCenterManager mostRecentMatchForID:]) ---
    virtual std::shared_ptr<VNHGameMatch> mostRecentMatchForID(const std::string& /*matchUUID*/) const {
        return nullptr;
    }
    // The match's `status`.
    virtual int matchStatus(const VNHGameMatch& /*match*/) const { return GameMatchStatusOpen; }
    // DWK_lastTurnDate: the latest of the creation date and the participants'
    // last turn dates; nothing when the match tells none.
    virtual std::optional<platform::Date> matchLastTurnDate(const VNHGameMatch& /*match*/) const {
        return std::nullopt;
    }

    // --- Online games (the game state's operations on a match) ---
    // -[VNHGameState initWithMatch:]: a state for the match, or nullptr.
    virtual std::shared_ptr<VNHGameState> gameStateWithMatch(const std::shared_ptr<VNHGameMatch>& /*match*/) {
        return nullptr;
    }
    // -[VNHGameState setupGamePlayersForMatch].
    virtual void setupGamePlayersForMatch(VNHGameState& /*gameState*/) {}
    // -[VNHGameState remove]: ends the game's match on Game Center, then deletes
    // its stored game (VNHGameState_removeStoredGame does the local half,
    // which is all the stand-in does).
    virtual void removeGameState(VNHGameState& gameState);

    // --- Leaderboards and achievements ---
    // -[VNHGameCenterManager reportScore:context:forCategory:].
    virtual void reportScore(int64_t /*value*/, uint64_t /*context*/, const std::string& /*category*/) {}
    // +[VNHLevelAchievementsCalculator checkForAchievementsForFinishedGameState:]:
    // the identifiers of the achievements this game newly completed; nothing
    // when the calculation gave no list.
    virtual std::optional<std::vector<std::string>> checkForAchievementsForFinishedGameState(VNHGameState& /*gameState*/) {
        return std::nullopt;
    }

    // --- The app icon badge (UIApplication's applicationIconBadgeNumber) ---
    virtual int64_t applicationIconBadgeNumber() const { return 0; }
    virtual void setApplicationIconBadgeNumber(int64_t /*number*/) {}
};
