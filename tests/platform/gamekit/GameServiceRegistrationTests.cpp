// `expeditions game-service` configures its database for the game at start,
// from the app bundle's tables: the first start registers the game's
// achievements and leaderboards, a second one on the same database finds
// them there and writes nothing; a player over HTTP then reads them in his
// language, as the bundle's table of that language has them.
#include <gtest/gtest.h>

#include <future>

#include "GameServiceTestSupport.h"
#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/gamekit/Achievement.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "support/TestSupport.h"

using namespace platform::gamekit;

namespace {

// Adds nothing to its base; the test below takes from it loop(), which it runs until sign-in
// completes.
class GameServiceRegistration : public testsupport::VirtualClockTest {};

TEST_F(GameServiceRegistration, TheServiceProcessRegistersTheGameOnceAndServesItInThePlayersLanguage) {
    // Declared first and so destroyed last: the database and the player's secret file both live in
    // this directory.
    testsupport::TempDir dir;
    const std::string database = dir.path() + "/service.sqlite";
    const std::string game = platform::Bundle::main().bundleIdentifier();
    {
        gamekittest::ServiceProcess first(database);
        ASSERT_FALSE(first.url().empty());
        EXPECT_EQ(first.startLines(), std::vector<std::string>{"game-service: registered " + game +
                                                               ": 98 achievements, 10 leaderboards"});
        // The first process is stopped, and its object gone with the block, before another opens
        // the same database file.
        EXPECT_TRUE(first.stop());
    }
    gamekittest::ServiceProcess again(database);
    ASSERT_FALSE(again.url().empty());
    EXPECT_EQ(again.startLines(), std::vector<std::string>{"game-service: already registered " + game +
                                                           ": 98 achievements, 10 leaderboards"});

    GameKitSession::Configuration c;
    // The player talks to the second process, so the achievements he reads are those it found
    // already registered.
    c.service = again.url();
    c.playerName = "greta";
    c.secretFile = dir.path() + "/greta.secret";
    auto session = GameKitSession::make(c);
    bool signedIn = false;
    session->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error>) { signedIn = true; });
    ASSERT_TRUE(loop().runUntil([&] { return signedIn; }, 20));
    ASSERT_TRUE(session->localPlayer()->isAuthenticated());

    platform::Bundle::main().setPreferredLocalizations({"de"});
    // Unlike the sign-in above, get() blocks this thread without running loop(), so the handler
    // has to be called from another thread or before the load returns.
    std::promise<std::vector<std::shared_ptr<AchievementDescription>>> loaded;
    AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [&](std::vector<std::shared_ptr<AchievementDescription>> d, std::optional<platform::Error> error) {
            // EXPECT rather than ASSERT: a return here would leave the promise unset and get()
            // waiting for ever.
            EXPECT_FALSE(error);
            loaded.set_value(std::move(d));
        },
        session);
    const auto descriptions = loaded.get_future().get();
    // The main bundle is shared by the whole process, so the language is put back before the first
    // ASSERT that could leave the test early.
    platform::Bundle::main().setPreferredLocalizations({});
    ASSERT_EQ(descriptions.size(), 98u);
    const auto bytes = platform::readFile(platform::Bundle::main().bundlePath() + "/de.lproj/AchievementDescriptions.json");
    const auto table = bytes ? platform::parseJson(*bytes) : std::nullopt;
    ASSERT_TRUE(table && table->asArray());
    std::map<std::string, std::string> german;
    for (const auto& entry : *table->asArray()) german[entry["id"].stringValue()] = entry["title"].stringValue();
    size_t hidden = 0;
    for (const auto& d : descriptions) {
        // An identifier missing from the table yields an empty string here, so it fails against
        // any title that is not empty.
        EXPECT_EQ(d->title, german[d->identifier]) << d->identifier;
        // A bool adds 0 or 1, so this counts the hidden ones: 27 of the 98.
        hidden += d->hidden;
    }
    EXPECT_EQ(hidden, 27u);
    // The session shuts down while its service is still running.
    session->shutdown();
    EXPECT_TRUE(again.stop());
}

}  // namespace
