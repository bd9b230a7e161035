// Helpers of the player tests: Game Center stand-ins with settable answers
// (sign-in state, reported scores, cached players, achievements) and a
// fixture that gives each test its own app home, so its own store file, with
// a fresh game manager and player manager on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/store/ManagedObjectContext.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameManager.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"
#include "support/TestSupport.h"

namespace playertest {

struct ReportedScore {
    int64_t value;
    uint64_t context;
    std::string category;
};

// Sign-in state and leaderboards. Set the answers before other threads ask.
class FakeSignIn : public VNHGameCenterServices {
public:
    bool authenticated = false;
    std::string localID;     // the platform's local player
    std::string mostRecent;  // the last player who signed in on the device
    std::vector<ReportedScore> reports;

    bool isLocalPlayerAuthenticated() const override { return authenticated; }
    std::string localPlayerID() const override { return localID; }
    std::string mostRecentLocalCachedPlayerID() const override { return mostRecent; }
    void reportScore(int64_t value, uint64_t context, const std::string& category) override {
        reports.push_back({value, context, category});
    }

    // Signed in as the player with the id, who is also remembered.
    void signIn(const std::string& id) {
        authenticated = true;
        localID = id;
        mostRecent = id;
    }
};

class FakeCachedPlayer : public VNHCachedGameCenterPlayer {
public:
    FakeCachedPlayer(std::string id, std::string alias, std::string avatar)
        : id_(std::move(id)), alias_(std::move(alias)), avatar_(std::move(avatar)) {}
    std::string playerID() const override { return id_; }
    std::string alias() const override { return alias_; }
    std::string avatarImage() const override { return avatar_; }

private:
    std::string id_, alias_, avatar_;
};

// Cached players and achievements.
class FakePlayerGameCenter : public VNHPlayerGameCenterServices {
public:
    std::map<std::string, std::shared_ptr<VNHCachedGameCenterPlayer>> cached;
    std::map<uint64_t, std::vector<std::string>> levelRows;
    std::map<std::string, double> progress;
    std::vector<std::string> revealed;

    std::shared_ptr<VNHCachedGameCenterPlayer> cachedPlayerForPlayerID(const std::string& id) const override {
        auto it = cached.find(id);
        return it == cached.end() ? nullptr : it->second;
    }
    std::vector<std::string> achievementIdentifiersForLevelIndex(uint64_t index) const override {
        auto it = levelRows.find(index);
        return it == levelRows.end() ? std::vector<std::string>{} : it->second;
    }
    double progressOfAchievementIdentifier(const std::string& id) const override {
        auto it = progress.find(id);
        return it == progress.end() ? 0.0 : it->second;
    }
    void revealHiddenAchievementByAchievementIdentifier(const std::string& id) override { revealed.push_back(id); }
};

class PlayerTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        home = std::make_unique<testsupport::TempHome>();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        signIn = std::make_shared<FakeSignIn>();
        previousSignIn = VNHGameCenterServices::setShared(signIn);
        gameCenter = std::make_shared<FakePlayerGameCenter>();
        previousGameCenter = VNHPlayerGameCenterServices::setShared(gameCenter);
    }
    void TearDown() override {
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
        VNHPlayerGameCenterServices::setShared(previousGameCenter);
        VNHGameCenterServices::setShared(previousSignIn);
        home.reset();
        VirtualClockTest::TearDown();
    }

    std::shared_ptr<VNHPlayerManager> players() { return VNHPlayerManager::playerManager(); }
    std::shared_ptr<platform::ManagedObjectContext> context() {
        return VNHGameManager::gameManager()->managedObjectContext();
    }
    void save() { VNHGameManager::gameManager()->saveChanges(); }
    // Closes the store and opens it again, as a restart of the app does; the
    // player manager starts again on the reopened store.
    void reopen() {
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
        players();
    }

    template <class T>
    std::vector<std::shared_ptr<T>> all(const char* entity, const std::string& predicate = "",
                                        const std::vector<platform::Value>& arguments = {}) {
        platform::FetchRequest request(entity);
        if (!predicate.empty()) request.predicate = platform::Predicate::format(predicate, arguments);
        return context()->fetch<T>(request);
    }
    std::vector<std::shared_ptr<VNHPlayerStats>> statsRecords(const std::string& owner, const std::string& playerID) {
        return all<VNHPlayerStats>(VNHPlayerStats::kEntityName, "localPlayerID = %@ AND playerID = %@", {owner, playerID});
    }
    std::vector<std::shared_ptr<VNHPairingStats>> pairingRecords(const std::string& mine, const std::string& opponent) {
        return all<VNHPairingStats>(VNHPairingStats::kEntityName, "myPlayerID = %@ AND opponentPlayerID = %@",
                                    {mine, opponent});
    }
    // A new player record with the id (not saved).
    std::shared_ptr<VNHPlayer> insertPlayer(const std::string& id, const std::string& name = "") {
        auto player = VNHPlayerManager::freshlyInsertedPlayer();
        player->setPlayerID(id);
        player->setName(name.empty() ? id : name);
        return player;
    }

    std::unique_ptr<testsupport::TempHome> home;
    std::shared_ptr<FakeSignIn> signIn;
    std::shared_ptr<VNHGameCenterServices> previousSignIn;
    std::shared_ptr<FakePlayerGameCenter> gameCenter;
    std::shared_ptr<VNHPlayerGameCenterServices> previousGameCenter;
};

}  // namespace playertest
