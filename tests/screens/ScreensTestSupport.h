// Fixtures of the screens' tests: a temporary app home, the virtual clock, a
// long-screen profile, the scenes registered, the sounds heard, and headless
// pictures compared with kept ones.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gamekit/GameKitSession.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"
#include "support/TestSupport.h"

namespace screenstest {

class ScreensTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // Dismisses what the windows present and hides them.
    void closeWindows();
    // Screen size in points (scale 2).
    void useScreen(double width, double height);

    std::vector<std::string> sounds;

private:
    testsupport::TempHome home_;
};

// The view drawn headless at scale 2 (model values).
platform::ui::ImageRef pictureOf(platform::ui::View& view);
// Compares with tests/screens/golden/<file>; VNH_SCREENS_GOLDEN_WRITE=1
// writes the picture there instead (look at it before committing).
void expectMatchesGolden(const platform::ui::ImageRef& image, const std::string& file);

// The app's game-service session for one test: an embedded service of its
// own, the shared session while it lives, signed in as the given player by
// signIn() on the virtual clock.
class SharedServiceSession {
public:
    explicit SharedServiceSession(const std::string& playerName);
    ~SharedServiceSession();
    bool signIn();
    const std::shared_ptr<platform::gamekit::GameKitSession>& session() const { return session_; }

private:
    testsupport::TempDir service_;
    std::shared_ptr<platform::gamekit::GameKitSession> session_;
};

}  // namespace screenstest

// Games for the screens' tests: a seeded game played some moves by a simple
// rule, its seats resolved through a directory that knows a computer persona.

#include <memory>

#include "model/ModelTestSupport.h"
#include "model/VNHGameState.h"

namespace screenstest {

// "ME:1" is the tester, "AI:1" the computer persona Korvel.
class Directory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        if (id == "ME:1") return me;
        if (id == "AI:1") return korvel;
        return nullptr;
    }
    std::shared_ptr<modeltest::TestPlayerRecord> me = std::make_shared<modeltest::TestPlayerRecord>("ME:1", "Tester", true);
    std::shared_ptr<modeltest::TestPlayerRecord> korvel =
        std::make_shared<modeltest::TestPlayerRecord>("AI:1", "Korvel", false, std::make_shared<modeltest::NoMoves>());
};

// Seat 0 is the tester, seat 1 Korvel; each move is the first legal one.
inline std::shared_ptr<VNHGameState> playedGame(Directory& directory, uint32_t seed, size_t moves) {
    auto game = modeltest::dealtGame(seed);
    game->setMyPlayerIndex(0);
    game->gamePlayers()[0]->setPlayer(directory.me);
    game->gamePlayers()[1]->setPlayer(directory.korvel);
    for (size_t i = 0; i < moves; ++i) {
        auto legal = modeltest::legalMoves(*game);
        if (legal.empty() || !game->applyGameMove(legal[i % legal.size()], true)) break;
    }
    return game;
}

}  // namespace screenstest
