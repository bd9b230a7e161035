// Helpers of the game store tests: a Game Center stand-in with settable
// answers, a fixture that gives each test its own app home (so its own store
// file), the store's hand-offs and a virtual clock, and stored games made to
// order.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/FakeGameMatch.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameServices.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHGameState+Store.h"
#include "players/VNHPersistentGame.h"
#include "support/TestSupport.h"

namespace storetest {

// Answers come from the public fields, which a test fills in beforehand, and calls are noted in
// others for it to check afterwards. Left alone, it knows no player and no matches, and makes no
// game states.
class FakeGameCenter : public VNHGameCenterServices {
public:
    std::string cachedPlayerID;
    std::map<std::string, std::shared_ptr<VNHGameMatch>> cachedMatches;
    // Keyed by the address of the match, so the answer belongs to that one object: another match
    // object with the same contents gets the default.
    std::map<const VNHGameMatch*, int> statuses;
    std::map<const VNHGameMatch*, platform::Date> lastTurnDates;
    std::function<std::shared_ptr<VNHGameState>(const std::shared_ptr<VNHGameMatch>&)> makeState;
    std::optional<std::vector<std::string>> achievements;
    int achievementRuns = 0;
    int64_t badge = 0;
    std::vector<std::string> removed;  // UUIDs of the games removed
    int setups = 0;
    std::vector<std::string> reportedBoards;

    std::string mostRecentLocalCachedPlayerID() const override { return cachedPlayerID; }
    std::shared_ptr<VNHGameMatch> mostRecentMatchForID(const std::string& uuid) const override {
        auto it = cachedMatches.find(uuid);
        return it == cachedMatches.end() ? nullptr : it->second;
    }
    int matchStatus(const VNHGameMatch& match) const override {
        auto it = statuses.find(&match);
        // A match without an entry counts as open, so a test sets a status only where it matters.
        return it == statuses.end() ? GameMatchStatusOpen : it->second;
    }
    std::optional<platform::Date> matchLastTurnDate(const VNHGameMatch& match) const override {
        auto it = lastTurnDates.find(&match);
        if (it == lastTurnDates.end()) return std::nullopt;
        return it->second;
    }
    std::shared_ptr<VNHGameState> gameStateWithMatch(const std::shared_ptr<VNHGameMatch>& match) override {
        return makeState ? makeState(match) : nullptr;
    }
    void setupGamePlayersForMatch(VNHGameState&) override { ++setups; }
    void removeGameState(VNHGameState& gameState) override {
        // The UUID is noted first, then the base class does its own removal, so a test sees the
        // call as well as its effect.
        removed.push_back(gameState.UUID());
        VNHGameCenterServices::removeGameState(gameState);
    }
    // Only the board's name is kept; the numbers passed with it are dropped.
    void reportScore(int64_t, uint64_t, const std::string& category) override { reportedBoards.push_back(category); }
    std::optional<std::vector<std::string>> checkForAchievementsForFinishedGameState(VNHGameState&) override {
        // Counts the runs even when there is nothing to award, so a test can tell a check that
        // found nothing from one that was never made.
        ++achievementRuns;
        return achievements;
    }
    int64_t applicationIconBadgeNumber() const override { return badge; }
    void setApplicationIconBadgeNumber(int64_t number) override { badge = number; }
};

// Each test: its own app home and store file, the store's hand-offs, a fake
// Game Center and the virtual clock. The game manager is made anew.
class StoreTest : public testsupport::VirtualClockTest {
protected:
    // The new home comes before anything that could open the store, so the file is made there. The
    // shared manager is dropped as well, since one left from earlier would still belong to another
    // home. What the fakes replace is kept for TearDown.
    void SetUp() override {
        VirtualClockTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        VNHGameManager::resetSharedInstance();
        gameCenter = std::make_shared<FakeGameCenter>();
        previousGameCenter = VNHGameCenterServices::setShared(gameCenter);
        previousHandOffs = VNHGameStoreHandOffs::install();
    }
    void TearDown() override {
        // The manager goes first, while its home and the fake Game Center still exist. After that
        // the earlier services are put back and the home is removed.
        VNHGameManager::resetSharedInstance();
        VNHGameServices::shared().setHandOffs(previousHandOffs);
        VNHGameCenterServices::setShared(previousGameCenter);
        home.reset();
        VirtualClockTest::TearDown();
    }

    // Asks for the shared manager each time, so that after reopen() a test gets the new one. A
    // pointer kept from before would still be the old manager.
    std::shared_ptr<VNHGameManager> manager() { return VNHGameManager::gameManager(); }
    // Closes the store and opens it again, as a restart of the app does.
    void reopen() {
        VNHGameManager::resetSharedInstance();
        // Called for its effect and not its result: asking for the context is what opens the store
        // again.
        manager()->managedObjectContext();
    }

    // A stored game written field by field (no record), saved.
    struct Fields {
        std::string uuid;
        // The defaults describe a plain game against AI:M2 with the opponent to move, so a test
        // names only the fields it is about. The uuid has no useful default and should differ
        // between games.
        std::string myPlayerID = "ME:1";
        std::string opponentPlayerID = "AI:M2";
        uint16_t gameType = 0;
        uint16_t rematchState = 0;
        uint16_t rematchID = 0;
        bool myTurn = false;
        double lastMove = 0;  // seconds since 1970
        double created = 0;
    };
    std::shared_ptr<VNHPersistentGame> storedGame(const Fields& f) {
        auto game = manager()->insertedPersistentGame();
        game->setUniqueIdentifier(f.uuid);
        game->setMyPlayerID(f.myPlayerID);
        game->setOpponentPlayerID(f.opponentPlayerID);
        game->setGameType(f.gameType);
        game->setRematchState(f.rematchState);
        game->setRematchID(f.rematchID);
        game->setMyTurn(f.myTurn);
        // Both dates are plain seconds, so a test can order its games with small numbers such as
        // 1, 2 and 3.
        game->setLastMoveDate(platform::Date{f.lastMove});
        game->setCreatedAt(platform::Date{f.created});
        return game;
    }

    static std::vector<std::string> uuids(const VNHGameManager::GameList& list) {
        std::vector<std::string> out;
        // A missing list gives the same empty result as a list without games. A test that needs to
        // tell them apart must check the list itself.
        if (!list) return out;
        // Keeps the order of the fetched objects, so comparing the result with a list also checks
        // the sorting. The cast is unchecked: the list may hold only persistent games.
        for (const auto& object : list->fetchedObjects())
            out.push_back(std::static_pointer_cast<VNHPersistentGame>(object)->uniqueIdentifier());
        return out;
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<FakeGameCenter> gameCenter;
    std::shared_ptr<VNHGameCenterServices> previousGameCenter;
    std::shared_ptr<VNHGameStateHandOffs> previousHandOffs;
};

// Counts notifications by name, noting each one's object.
class NotificationLog {
public:
    // The handler holds this object's address, so a log must not be copied or moved. The
    // destructor removes the observer before the events are gone.
    explicit NotificationLog(std::vector<std::string> names) {
        for (const auto& name : names)
            platform::NotificationCenter::defaultCenter().addObserver(
                this, name, nullptr, [this](const platform::Notification& n) { events.push_back({n.name, n.object}); });
    }
    ~NotificationLog() { platform::NotificationCenter::defaultCenter().removeObserver(this); }
    // Without an object the notifications of every sender are counted; with one, only those sent
    // with exactly that address.
    size_t count(const std::string& name, const void* object = nullptr) const {
        size_t n = 0;
        for (const auto& [eventName, eventObject] : events)
            if (eventName == name && (!object || eventObject == object)) ++n;
        return n;
    }
    // In order of arrival. The objects are bare addresses that keep nothing alive, so they serve
    // for comparing only.
    std::vector<std::pair<std::string, const void*>> events;
};

}  // namespace storetest
