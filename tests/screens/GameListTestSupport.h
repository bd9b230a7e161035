// The store behind the menus' lists: each test gets its own store file, the
// store's hand-offs, a stand-in game service and fresh game and player
// managers; games are played by the table tests' rule and stored, then their
// list fields set as a case needs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "model/VNHGameServices.h"
#include "platform/base/Bundle.h"
#include "model/VNHGameState.h"
#include "players/GameStoreTestSupport.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"
#include "screens/ScreensTestSupport.h"

namespace screenstest {

// A text of the app's string tables, as the screens show it.
inline std::string localized(const std::string& key) { return platform::Bundle::main().localizedString(key); }

class StoreScreensTest : public ScreensTest {
public:
    void SetUp() override {
        ScreensTest::SetUp();
        VNHGameManager::resetSharedInstance();
        VNHPlayerManager::resetSharedInstance();
        gameCenter = std::make_shared<storetest::FakeGameCenter>();
        previousGameCenter = VNHGameCenterServices::setShared(gameCenter);
        previousHandOffs = VNHGameStoreHandOffs::install();
    }
    void TearDown() override {
        VNHPlayerManager::resetSharedInstance();
        VNHGameManager::resetSharedInstance();
        VNHGameServices::shared().setHandOffs(previousHandOffs);
        VNHGameCenterServices::setShared(previousGameCenter);
        ScreensTest::TearDown();
    }

    // A game of the local player against the opponent, played for `moves`
    // moves, stored; `adjust` changes the state before it is stored, `fields`
    // the stored game after. Saved.
    std::shared_ptr<VNHPersistentGame> storeGame(const std::string& opponentID, int moves, uint32_t seed,
                                                 const std::function<void(VNHGameState&)>& adjust = nullptr,
                                                 const std::function<void(VNHPersistentGame&)>& fields = nullptr);
    std::shared_ptr<VNHGameManager> manager() { return VNHGameManager::gameManager(); }
    std::string nameOf(const std::string& playerID) {
        auto player = VNHPlayerManager::playerManager()->playerForPlayerID(playerID);
        return player ? player->name() : "";
    }

    std::shared_ptr<storetest::FakeGameCenter> gameCenter;
    std::shared_ptr<VNHGameCenterServices> previousGameCenter;
    std::shared_ptr<VNHGameStateHandOffs> previousHandOffs;
};

}  // namespace screenstest
