// The new-game screen of a player not signed in, in the app's real window,
// in English and in German. The app starts while its `game-service` process is
// away: the online header says that it signs in once the service answers, the
// row says whole that nobody is signed in, and the line across the top says
// that online games cannot start. The service comes, and a click on the
// header signs in at once, not at the app's next retry: the run loop's clock
// stands still from the retry before the click until the player is signed in.
// Signed in, he is still on the new-game screen, which shows him. A sign-in
// the service refuses (the name taken by another home; a home that signed in
// before, on a service whose data was replaced; a name no player may have
// there) is said there, with how to play under another name. So are the
// files beside the secret in every state a home may find them in: which file,
// what is wrong, and in which folder to mend it; mended, a click signs in.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <tuple>

#include "WindowOnlineSteps.h"

#include "platform/base/Bundle.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/GameServiceTestSupport.h"
#include "platform/ui/Text.h"
#include "players/DWKGKCachedPlayer.h"
#include "players/VNHGameCenterServices.h"
#include "screens/VNHNewGameTableViewController.h"
#include "screens/VNHNewGameTableViewHeaderSectionView.h"
#include "table/VNHGameServiceStatusLine.h"

using namespace platform::ui;

namespace {

// The window in the language of the test's parameter.
class WindowOnlineSignInBase : public screentest::OnlineWindowTest {
protected:
    virtual std::string language() const = 0;
    void SetUp() override {
        OnlineWindowTest::SetUp();
        resetSharedServices();
        // The players this test's app remembers are cached in its own home.
        DWKGKCachedPlayer::resetPathsForTesting();
        // A player new to the app: none signed in on it before.
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        platform::Bundle::main().setPreferredLocalizations({language()});
    }
    void TearDown() override {
        if (app.window) closeApp();
        shutDownSession();
        resetSharedServices();
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerID);
        platform::UserDefaults::standard().removeObjectForKey(VNHUserDefaultsMostRecentLocalPlayerService);
        platform::Bundle::main().setPreferredLocalizations({});
        OnlineWindowTest::TearDown();
    }
    // The online section's header as the list shows it.
    static std::shared_ptr<VNHNewGameTableViewHeaderSectionView> onlineHeader(VNHNewGameTableViewController& newGame) {
        auto header = std::dynamic_pointer_cast<VNHNewGameTableViewHeaderSectionView>(
            newGame.tableView()->headerViewForSection(1));
        return header && header->window() ? header : nullptr;
    }
    static std::string headingOf(VNHNewGameTableViewController& newGame) {
        auto header = onlineHeader(newGame);
        auto label = header ? header->o_sectionHeaderLabel.lock() : nullptr;
        return label ? label->text() : std::string();
    }
    static long signInErrors(const platform::LogCapture& log) {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.find("Game Center login error") != std::string::npos; });
    }
    // Another home signs in under the name first, and so has it.
    bool anotherHomeTakes(const std::string& url, const std::string& name) {
        return platform::gamekit::makeHttpConnection(url, name, serviceDir.path() + "/other-home.secret")->signIn().ok();
    }
    // The app started as configured, refused: its new-game screen's heading
    // says why (`key`, with the name), the rest as expectRefusalSaid; settled.
    void launchAndSeeRefusal(const platform::gamekit::GameKitSession::Configuration& c, const char* key) {
        ASSERT_NO_FATAL_FAILURE(launchWith(c));
        auto menu = app.mainViewController;
        ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
        auto newGame = openNewGame(*menu);
        ASSERT_TRUE(newGame);
        const std::string why = platform::format(platform::localized(key), c.playerName);
        ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == why; })) << "the header says: " << headingOf(*newGame);
        ASSERT_NO_FATAL_FAILURE(expectRefusalSaid(*newGame));
        settle();
    }
    // The refused player is not signed in, the online section lists nobody,
    // and the header says what to do, whole.
    void expectRefusalSaid(VNHNewGameTableViewController& newGame) {
        EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
        EXPECT_EQ(newGame.tableView()->numberOfRowsInSection(1), 0);
        auto header = onlineHeader(newGame);
        ASSERT_TRUE(header);
        auto help = header->o_signInHelpLabel.lock();
        ASSERT_TRUE(help);
        EXPECT_FALSE(help->isHidden());
        EXPECT_EQ(help->text(), platform::localized("NEWGAMETABLEVIEW_CHOOSE_ANOTHER_NAME"));
        EXPECT_TRUE(header->o_playerNameLabel.lock()->isHidden());
        for (const auto& label : {header->o_sectionHeaderLabel.lock(), help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
    }
    // The app's configuration as `name`, for a service at a loopback address
    // free now (in `*address`; empty when there is none).
    static platform::gamekit::GameKitSession::Configuration configurationAtAFreeAddress(const std::string& name,
                                                                                       std::string* address) {
        const int port = screentest::freeLoopbackPort();
        *address = port > 0 ? "127.0.0.1:" + std::to_string(port) : std::string();
        auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
        c.service = "http://" + *address;
        c.playerName = name;
        return c;
    }
    // The app signs in as `c` says to a service on `database` at `address`,
    // then quits, and the service stops: the home remembers the player.
    void signInOnceAt(const std::string& address, const std::string& database,
                      const platform::gamekit::GameKitSession::Configuration& c) {
        gamekittest::ServiceProcess first(database, {"--listen", address});
        ASSERT_EQ(first.url(), c.service);
        ASSERT_NO_FATAL_FAILURE(launchWith(c));
        ASSERT_TRUE(menuOnceSignedIn());
        closeApp();
        shutDownSession();
        resetSharedServices();
        EXPECT_TRUE(first.stop());
    }
    // Lets the window and the run loop work without moving the clock on.
    bool waitWithoutTime(const std::function<bool()>& done, double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < end) {
            host->pumpEvents();
            loop().drain();
            host->presentFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done();
    }

    testsupport::TempDir serviceDir;
};

class WindowOnlineSignIn : public WindowOnlineSignInBase, public ::testing::WithParamInterface<const char*> {
protected:
    std::string language() const override { return GetParam(); }
};

TEST_P(WindowOnlineSignIn, TheHeaderSignsInAtOnceAndSaysSoWhileTheServiceIsAway) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    const int port = screentest::freeLoopbackPort();
    ASSERT_GT(port, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    platform::LogCapture log;

    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = "http://" + address;
    c.playerName = "dora";
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_SIGNING_IN"); }))
        << "the header says: " << headingOf(*newGame);
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    for (const auto& label : {header->o_sectionHeaderLabel.lock(), header->o_playerNameLabel.lock()}) {
        ASSERT_TRUE(label);
        EXPECT_FALSE(label->isTextCutShort()) << label->text();
    }
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), platform::localized("NEWGAMETABLEVIEW_NO_GAME_CENTER_PLAYER"));
    std::shared_ptr<VNHGameServiceStatusLine> line;
    for (const auto& view : newGame->parentViewController()->view()->subviews())
        if (auto found = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(view)) line = found;
    ASSERT_TRUE(line);
    // The line comes with the first sign-in that found no service, which a
    // busy machine may answer after the header already says it is waiting.
    const std::string unreachable = platform::localized("NEWGAMETABLEVIEW_SERVICE_UNREACHABLE_STATUS");
    EXPECT_TRUE(waitFor([&] { return !line->isHidden() && line->text() == unreachable; }))
        << "the status line " << (line->isHidden() ? "is hidden" : "says: " + line->text());
    settle();
    savePicture("WindowOnlineSignIn-away-" + language + ".png");
    // The log says what failed.
    EXPECT_TRUE(log.contains("signin: no connection to the game service at http://" + address));

    // Right after a retry, the service comes; the clock stands still from
    // here on, so the next retry (10 s of it away) cannot sign in.
    const long before = signInErrors(log);
    ASSERT_TRUE(waitFor([&] { return signInErrors(log) > before; }));
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite", {"--listen", address});
    ASSERT_EQ(service.url(), "http://" + address);
    header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    click(middleOf(header));
    ASSERT_TRUE(waitWithoutTime([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";

    // Signed in, he stays where he clicked: the new-game screen shows him
    // and his online opponents.
    ASSERT_TRUE(waitFor([&] {
        return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    })) << "the header says: " << headingOf(*newGame);
    settle();
    EXPECT_EQ(shownContained(*menu), newGame) << "the new-game screen went";
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "dora");
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 2);
    savePicture("WindowOnlineSignIn-signed-in-" + language + ".png");
    EXPECT_TRUE(service.stop());
}

// Two homes under one name on one `game-service` process: the name is
// whoever's signed in under it first. A new player whose name is taken is
// told so on the new-game screen, with the setting for another name, and the
// screen offers no online opponent.
TEST_P(WindowOnlineSignIn, ANameTakenIsSaidWithHowToPlayUnderAnother) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    platform::LogCapture log;
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    ASSERT_TRUE(anotherHomeTakes(service.url(), "erik"));

    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = service.url();
    c.playerName = "erik";
    ASSERT_NO_FATAL_FAILURE(launchAndSeeRefusal(c, "NEWGAMETABLEVIEW_NAME_TAKEN"));
    EXPECT_TRUE(log.contains("name taken"));
    savePicture("WindowOnlineSignIn-name-taken-" + language + ".png");
    EXPECT_TRUE(service.stop());
}

// A name no player may have on the service: too long, with a character
// nobody sees after a taken name, or looking like a taken name (a Cyrillic
// letter in it, a capital I for its l). The new-game screen says why (the name giving way where it
// is long), and how to play under another; nobody is signed in.
TEST_P(WindowOnlineSignIn, ANameNoPlayerMayHaveIsSaidWithWhy) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    ASSERT_TRUE(anotherHomeTakes(service.url(), "tester"));
    ASSERT_TRUE(anotherHomeTakes(service.url(), "alice"));
    const struct {
        const char* what;
        std::string name;
        const char* key;
    } cases[] = {
        {"too-long", std::string(65, 'x'), "NEWGAMETABLEVIEW_NAME_TOO_LONG"},
        {"invisible", "tester\u200b", "NEWGAMETABLEVIEW_NAME_INVISIBLE"},
        {"look-alike", "t\u0435ster", "NEWGAMETABLEVIEW_NAME_LOOK_ALIKE"},
        {"look-alike-capital-i", "AIice", "NEWGAMETABLEVIEW_NAME_LOOK_ALIKE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto configuration = platform::gamekit::GameKitSession::configurationFromEnvironment();
        configuration.service = service.url();
        configuration.playerName = c.name;
        configuration.secretFile = serviceDir.path() + "/" + c.what + ".secret";
        ASSERT_NO_FATAL_FAILURE(launchWith(configuration));
        auto menu = app.mainViewController;
        ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
        auto newGame = openNewGame(*menu);
        ASSERT_TRUE(newGame);
        // The format's words before the name, and the name or its start.
        const std::string format = platform::localized(c.key);
        const std::string before = format.substr(0, format.find("%@"));
        ASSERT_TRUE(waitFor([&] {
            const std::string heading = headingOf(*newGame);
            return heading.rfind(before + c.name.substr(0, 4), 0) == 0;
        })) << "the header says: " << headingOf(*newGame);
        ASSERT_NO_FATAL_FAILURE(expectRefusalSaid(*newGame));
        settle();
        savePicture(std::string("WindowOnlineSignIn-name-") + c.what + "-" + language + ".png");
        closeApp();
        shutDownSession();
        resetSharedServices();
    }
    EXPECT_TRUE(service.stop());
}

// A home that signed in before meets a service whose data was replaced, where
// another home has taken its name meanwhile: its remembered player, who
// stands in for it while a service cannot be reached, is not shown as signed
// in with Auto-Match and Invite; the screen says the sign-in was refused and
// how to play under another name.
TEST_P(WindowOnlineSignIn, ARefusedSignInOfAPlayerFromBeforeIsSaidNotShownAsSignedIn) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    std::string address;
    const auto c = configurationAtAFreeAddress("erik", &address);
    ASSERT_FALSE(address.empty());
    ASSERT_NO_FATAL_FAILURE(signInOnceAt(address, serviceDir.path() + "/first.sqlite", c));
    // The service again, on a database of its own; another home takes the name.
    gamekittest::ServiceProcess replaced(serviceDir.path() + "/replaced.sqlite", {"--listen", address});
    ASSERT_EQ(replaced.url(), c.service);
    ASSERT_TRUE(anotherHomeTakes(c.service, "erik"));

    platform::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launchAndSeeRefusal(c, "NEWGAMETABLEVIEW_SIGN_IN_REFUSED"));
    EXPECT_TRUE(log.contains("Game Center login error"));
    savePicture("WindowOnlineSignIn-refused-" + language + ".png");
    EXPECT_TRUE(replaced.stop());
}

// A home that signed in before starts while its service does not answer:
// its remembered player is told what a new player is told, that the app
// signs in once the service answers, and is offered no online opponent yet;
// the header names him (his records are his). The service back, a click
// signs him in and his opponents come.
TEST_P(WindowOnlineSignIn, ARememberedPlayerIsToldWhatANewOneIsWhileTheSignInWaits) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = GetParam();
    std::string address;
    const auto c = configurationAtAFreeAddress("gerda", &address);
    ASSERT_FALSE(address.empty());
    ASSERT_NO_FATAL_FAILURE(signInOnceAt(address, serviceDir.path() + "/service.sqlite", c));
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_SIGNING_IN"); }))
        << "the header says: " << headingOf(*newGame);
    settle();
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 0) << "online opponents offered before the sign-in";
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->o_playerNameLabel.lock()->text(), "gerda");
    EXPECT_FALSE(header->o_sectionHeaderLabel.lock()->isTextCutShort());
    savePicture("WindowOnlineSignIn-remembered-waiting-" + language + ".png");

    gamekittest::ServiceProcess back(serviceDir.path() + "/service.sqlite", {"--listen", address});
    ASSERT_EQ(back.url(), c.service);
    click(middleOf(onlineHeader(*newGame)));
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";
    ASSERT_TRUE(waitFor([&] {
        return headingOf(*newGame) == platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    })) << "the header says: " << headingOf(*newGame);
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 2);
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "gerda");
    EXPECT_TRUE(back.stop());
}

INSTANTIATE_TEST_SUITE_P(WindowOnlineSignIn, WindowOnlineSignIn, ::testing::Values("en", "de"),
                         [](const auto& info) { return std::string(info.param); });

// The states of the files beside the secret that a home that signed in
// before may find at its next start, each in English and German.
enum class SecretFileState {
    NewlineFirst,
    NotUtf8,
    NotUtf8WithNul,
    TooLong,
    Nul,
    Empty,
    Short,
    Unreadable,
    Folder,
    Refused,
    CrLf,
    TokenNotUtf8,
    TokenNuls,
};

struct SecretFileCase {
    const char* name;
    SecretFileState state;
    const char* logged;  // once, after the path of the file it is about
};

const SecretFileCase kSecretFileCases[] = {
    {"NewlineFirst", SecretFileState::NewlineFirst, " holds no secret (its first line is empty"},
    {"NotUtf8", SecretFileState::NotUtf8, " holds no secret (its first line is not UTF-8 text)"},
    {"NotUtf8WithNul", SecretFileState::NotUtf8WithNul, " holds no secret (its first line holds a NUL character)"},
    {"TooLong", SecretFileState::TooLong, " holds no secret (its first line is longer than 256 bytes)"},
    {"Nul", SecretFileState::Nul, " holds no secret (its first line holds a NUL character)"},
    {"Empty", SecretFileState::Empty, " holds no secret (its first line is empty"},
    {"Short", SecretFileState::Short, " holds no secret (its first line is empty"},
    {"Unreadable", SecretFileState::Unreadable, " cannot be read: "},
    {"Folder", SecretFileState::Folder, " holds no secret (it is a folder)"},
    {"Refused", SecretFileState::Refused, nullptr},
    {"CrLf", SecretFileState::CrLf, nullptr},
    {"TokenNotUtf8", SecretFileState::TokenNotUtf8, ".token is passed over: it holds no token"},
    {"TokenNuls", SecretFileState::TokenNuls, ".token is passed over: it holds no token"},
};

// What the header says of the state (the file's name filled in) and the
// help under it (the folder filled in); none where the player signs in.
std::pair<const char*, const char*> headingAndHelpOf(SecretFileState state) {
    switch (state) {
    case SecretFileState::CrLf:
    case SecretFileState::TokenNotUtf8:
    case SecretFileState::TokenNuls: return {nullptr, nullptr};
    case SecretFileState::Unreadable:
        return {"NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE", "NEWGAMETABLEVIEW_SECRET_FILE_UNREADABLE_HELP"};
    case SecretFileState::Refused: return {"NEWGAMETABLEVIEW_SECRET_REFUSED", "NEWGAMETABLEVIEW_SECRET_FILE_HELP"};
    default: return {"NEWGAMETABLEVIEW_SECRET_FILE_UNUSABLE", "NEWGAMETABLEVIEW_SECRET_FILE_HELP"};
    }
}

class WindowOnlineSecretFile : public WindowOnlineSignInBase,
                               public ::testing::WithParamInterface<std::tuple<const char*, size_t>> {
protected:
    std::string language() const override { return std::get<0>(GetParam()); }
    // The user's home for this test. The one before is put back only once the
    // app and its threads are gone: the network's threads read HOME.
    void setUserHome(const std::string& home) {
        if (!homeChanged_) {
            const char* before = std::getenv("HOME");
            if (before) homeBefore_ = before;
            homeChanged_ = true;
        }
        ::setenv("HOME", home.c_str(), 1);
    }
    void TearDown() override {
        if (app.window) closeApp();
        shutDownSession();
        if (homeChanged_) homeBefore_ ? ::setenv("HOME", homeBefore_->c_str(), 1) : ::unsetenv("HOME");
        WindowOnlineSignInBase::TearDown();
    }

private:
    bool homeChanged_ = false;
    std::optional<std::string> homeBefore_;
};

// A home that signed in before finds the file of its secret (or of its
// token) in one of the states of the table. The app stays up. Where the file
// holds no secret the service could take, cannot be read, or holds one the
// service refuses, the new-game screen says which file and what is wrong,
// and in which folder to mend it, whole; it does not show the remembered
// player as signed in; nothing more is asked of the service, so the line
// that it cannot be reached stays away and the log says it once; the file is
// left as it is. Mended, a click on the header signs in. A secret line ending
// in CR LF is the secret; a token file that holds no token is passed over
// (said once in the log) and the player signs in.
TEST_P(WindowOnlineSecretFile, IsSaidWithTheFileAndItsFolderAndSignsInOnceMended) {
    std::string why;
    if (!server.start(&why)) GTEST_SKIP() << "no X server for the window test: " << why;
    const std::string language = this->language();
    const SecretFileCase& row = kSecretFileCases[std::get<1>(GetParam())];
    const auto [headingKey, helpKey] = headingAndHelpOf(row.state);
    gamekittest::ServiceProcess service(serviceDir.path() + "/service.sqlite");
    ASSERT_FALSE(service.url().empty());
    auto c = platform::gamekit::GameKitSession::configurationFromEnvironment();
    c.service = service.url();
    c.playerName = "fenna";
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    ASSERT_TRUE(menuOnceSignedIn());
    closeApp();
    shutDownSession();
    resetSharedServices();
    const auto secret = platform::readFile(c.secretFile);
    ASSERT_TRUE(secret);
    const std::string tokenFile = c.secretFile + ".token";
    const std::string secretText(secret->begin(), secret->end());
    const auto write = [](const std::string& path, const std::string& text) {
        std::filesystem::remove_all(path);
        ASSERT_TRUE(platform::writeFileAtomically(path, platform::Bytes(text.begin(), text.end()), nullptr, 0600));
    };
    // Damaged as the row says; `damaged` holds the file's bytes then.
    std::string damaged;
    switch (row.state) {
    case SecretFileState::NewlineFirst: damaged = "\n" + secretText; break;
    case SecretFileState::NotUtf8: damaged = "\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n"; break;
    case SecretFileState::NotUtf8WithNul: damaged = std::string("\xff\xfe\x00\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n", 12); break;
    case SecretFileState::TooLong: damaged = std::string(5000, 's') + "\n"; break;
    case SecretFileState::Nul: damaged = secretText.substr(0, 10) + std::string(1, '\0') + secretText.substr(10); break;
    case SecretFileState::Empty: break;
    case SecretFileState::Short: damaged = "short\n"; break;
    case SecretFileState::Refused: damaged = "a secret the service never saw\n"; break;
    case SecretFileState::CrLf: damaged = secretText.substr(0, secretText.size() - 1) + "\r\n"; break;
    case SecretFileState::TokenNotUtf8: write(tokenFile, std::string(64, '\xff') + "\n"); break;
    case SecretFileState::TokenNuls: write(tokenFile, std::string(64, '\0')); break;
    case SecretFileState::Unreadable:
    case SecretFileState::Folder: break;
    }
    const bool aboutTheToken = row.state == SecretFileState::TokenNotUtf8 || row.state == SecretFileState::TokenNuls;
    if (row.state == SecretFileState::Folder) {
        std::filesystem::remove(c.secretFile);
        std::filesystem::create_directory(c.secretFile);
    } else if (row.state == SecretFileState::Unreadable) {
        // Mode 000, or (for root, who reads that) a link to itself.
        if (::geteuid() == 0) {
            std::filesystem::remove(c.secretFile);
            std::filesystem::create_symlink(c.secretFile, c.secretFile);
        } else {
            ::chmod(c.secretFile.c_str(), 0);
        }
    } else if (!aboutTheToken) {
        ASSERT_NO_FATAL_FAILURE(write(c.secretFile, damaged));
    }

    // The app's home lies in the user's home, as it does but in tests: the
    // header writes the user's home "~", as the shell does.
    const std::string appHome = c.secretFile.substr(0, c.secretFile.find_last_of('/'));
    const std::string userHome = appHome.substr(0, appHome.find_last_of('/'));
    setUserHome(userHome);
    const std::string folder = "~" + appHome.substr(userHome.size());

    platform::LogCapture log;
    ASSERT_NO_FATAL_FAILURE(launchWith(c));
    auto menu = app.mainViewController;
    ASSERT_TRUE(waitFor([&] { return menu->buttonGroupView()->alpha() == 1.0; }));
    auto newGame = openNewGame(*menu);
    ASSERT_TRUE(newGame);
    const std::string signedIn = platform::localized("NEWGAMETABLEVIEW_VERSUS_ONLINE_OPPONENT");
    const auto logged = [&] {
        const auto lines = log.lines();
        const std::string path = aboutTheToken ? c.secretFile : c.secretFile + row.logged;
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(path) != std::string::npos && (!aboutTheToken || l.find(row.logged) != std::string::npos);
        });
    };
    if (!headingKey) {
        ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
            << "not signed in";
        ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == signedIn; })) << "the header says: " << headingOf(*newGame);
        settle();
        EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "fenna");
        if (row.logged) {
            EXPECT_EQ(logged(), 1);
        }
        if (aboutTheToken) {
            const auto token = platform::readFile(tokenFile);
            ASSERT_TRUE(token);
            EXPECT_EQ(token->size(), 65u) << "the sign-in's token did not take the damaged one's place";
        }
        savePicture(std::string("WindowOnlineSecretFile-") + row.name + "-" + language + ".png");
        EXPECT_TRUE(service.stop());
        return;
    }
    const std::string heading = platform::format(platform::localized(headingKey), std::string("game-service-secret"));
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == heading; })) << "the header says: " << headingOf(*newGame);
    // The clock runs on past the retries an unreachable service would have.
    for (int second = 0; second < 40; ++second) step(1.0);
    settle();
    EXPECT_FALSE(VNHGameCenterServices::shared()->isLocalPlayerAuthenticated());
    EXPECT_EQ(newGame->tableView()->numberOfRowsInSection(1), 0);
    auto header = onlineHeader(*newGame);
    ASSERT_TRUE(header);
    auto help = header->o_signInHelpLabel.lock();
    EXPECT_FALSE(help->isHidden());
    // The folder kept whole: a line breaks in it only after a slash.
    EXPECT_EQ(help->text(), textWithPathsKeptWhole(platform::format(platform::localized(helpKey), folder)));
    EXPECT_TRUE(header->o_playerNameLabel.lock()->isHidden());
    for (const auto& label : {header->o_sectionHeaderLabel.lock(), help}) EXPECT_FALSE(label->isTextCutShort()) << label->text();
    for (const auto& view : newGame->parentViewController()->view()->subviews())
        if (auto line = std::dynamic_pointer_cast<VNHGameServiceStatusLine>(view)) {
            EXPECT_TRUE(line->isHidden()) << "the status line says: " << line->text();
        }
    if (row.logged) {
        EXPECT_EQ(logged(), 1);
    } else {
        EXPECT_EQ(signInErrors(log), 1) << "the refusal was asked again";
    }
    if (row.state == SecretFileState::Folder) EXPECT_TRUE(std::filesystem::is_directory(c.secretFile));
    else if (row.state != SecretFileState::Unreadable) {
        EXPECT_EQ(platform::readFile(c.secretFile), platform::Bytes(damaged.begin(), damaged.end())) << "the file was changed";
    }
    savePicture(std::string("WindowOnlineSecretFile-") + row.name + "-" + language + ".png");

    // Mended, a click signs in.
    if (row.state == SecretFileState::Unreadable && ::geteuid() != 0) ::chmod(c.secretFile.c_str(), 0600);
    ASSERT_NO_FATAL_FAILURE(write(c.secretFile, secretText));
    click(middleOf(header));
    ASSERT_TRUE(waitFor([] { return VNHGameCenterServices::shared()->isLocalPlayerAuthenticated(); }))
        << "the click did not sign in";
    ASSERT_TRUE(waitFor([&] { return headingOf(*newGame) == signedIn; })) << "the header says: " << headingOf(*newGame);
    EXPECT_EQ(onlineHeader(*newGame)->o_playerNameLabel.lock()->text(), "fenna");
    EXPECT_TRUE(service.stop());
}

INSTANTIATE_TEST_SUITE_P(WindowOnlineSignIn, WindowOnlineSecretFile,
                         ::testing::Combine(::testing::Values("en", "de"),
                                            ::testing::Range(size_t(0), std::size(kSecretFileCases))),
                         [](const auto& info) {
                             return std::string(kSecretFileCases[std::get<1>(info.param)].name) + "_" +
                                    std::get<0>(info.param);
                         });

}  // namespace
