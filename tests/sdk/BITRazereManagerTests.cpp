/*
 * Drives the SDK manager through configuration, start and later property changes, and checks what
 * each step does to the component managers, the log and the keychain. Component starts land in a
 * shared journal as name and time pairs, and the tests move the clock themselves, so delays are
 * checked without waiting for them. Configuration comes first because it creates the components;
 * startManager then starts the crash manager at once and the others after their delays. The ping
 * tests add a local HTTP service and read back the requests it recorded.
 */
#include "sdk/BITRazereManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/DateFormatter.h"
#include "platform/base/Log.h"
#include "sdk/BITRazereDebugLog.h"
#include "sdk/SdkTestSupport.h"
#include "support/ServiceServer.h"

using namespace sdktest;
using platform::LogCapture;

namespace {

// Answers the live-identifier question with a fixed value and claims to respond to that one
// selector alone. The plain BITRazereManagerDelegate stands for a delegate that does not respond,
// which is a different case from answering false.
class LiveChoice : public BITRazereManagerDelegate {
public:
    explicit LiveChoice(bool answer) : answer_(answer) {}
    bool respondsToSelector(std::string_view selector) const override {
        return selector == kShouldUseLiveIdentifierSelector;
    }
    bool shouldUseLiveIdentifierForRazereManager(BITRazereManager&) override { return answer_; }

private:
    bool answer_;
};

using SdkManagerTest = SdkTest;

// An identifier counts as valid when it is exactly 32 characters long and each is a digit or a
// lower-case letter from a to f. The length cases are cut from or added to a valid identifier, so
// the length is the one thing wrong with them.
TEST_F(SdkManagerTest, IdentifierValidation) {
    struct Case {
        const char* name;
        std::optional<std::string> identifier;
        bool valid;
    } cases[] = {
        {"32 lower-case hex digits", kBetaIdentifier, true},
        {"an upper-case hex digit", "0123456789abcdeF0123456789abcdef", false},
        {"31 characters", kBetaIdentifier.substr(1), false},
        {"33 characters", kBetaIdentifier + "0", false},
        {"a letter past f", "0123456789abcdeg0123456789abcdef", false},
        {"nil", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BITRazereManager::checkValidityOfAppIdentifier(c.identifier), c.valid);
    }
}

// A store build takes the live identifier without being asked to. Any other build takes the beta
// identifier unless the delegate responds and answers true, so a missing answer and a refusal end
// the same way.
TEST_F(SdkManagerTest, IdentifierChoice) {
    struct Case {
        const char* name;
        bool storeBuild;
        std::optional<bool> delegateAnswer;  // none: the delegate does not respond
        std::string expected;
    } cases[] = {
        {"beta build, no answer", false, std::nullopt, kBetaIdentifier},
        {"beta build, live asked for", false, true, kLiveIdentifier},
        {"beta build, live refused", false, false, kBetaIdentifier},
        {"store build, no answer", true, std::nullopt, kLiveIdentifier},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh manager, because a manager that is already configured ignores a
        // second configuration and would keep the identifier of the row before.
        auto manager = useBundle({}, c.storeBuild);
        // Both branches become a pointer to the base class. The local variable also keeps the
        // delegate alive for the whole row, whatever kind of reference the manager holds.
        std::shared_ptr<BITRazereManagerDelegate> delegate =
            c.delegateAnswer ? std::make_shared<LiveChoice>(*c.delegateAnswer)
                             : std::make_shared<BITRazereManagerDelegate>();
        manager->configureWithBetaIdentifier(kBetaIdentifier, kLiveIdentifier, delegate);
        EXPECT_EQ(manager->appIdentifier(), c.expected);
        // The next two lines dereference the crash manager, so a missing one has to end the test
        // here. The crash manager is checked as well because it gets its own copy of the
        // identifier and of the store flag.
        ASSERT_TRUE(manager->crashManager());
        EXPECT_EQ(manager->crashManager()->appIdentifier(), c.expected);
        EXPECT_EQ(manager->crashManager()->isAppStoreEnvironment(), c.storeBuild);
    }
}

// Outside the store the live identifier is not used, so a bad one costs a warning and nothing
// else: the beta identifier is taken and the crash manager still starts first.
TEST_F(SdkManagerTest, AnInvalidLiveIdentifierWarnsButTheBetaIdentifierWorks) {
    LogCapture log;
    sdk()->configureWithBetaIdentifier(kBetaIdentifier, "not-valid", {});
    EXPECT_TRUE(log.contains("[RazereSDK] WARNING: The liveIdentifier is invalid! The SDK will be disabled when "
                             "deployed to the App Store without setting a valid app identifier!"));
    EXPECT_EQ(sdk()->appIdentifier(), kBetaIdentifier);
    sdk()->startManager();
    ASSERT_FALSE(journal.starts.empty());
    EXPECT_EQ(journal.starts[0].first, "crash");
}

// After a bad identifier no component exists, so startManager has nothing to start. The failed
// attempt must not count as the one permitted configuration, or the valid identifier at the end
// would be ignored.
TEST_F(SdkManagerTest, AnInvalidIdentifierLeavesTheSdkInertAndConfigurableAgain) {
    LogCapture log;
    sdk()->configureWithIdentifier(std::string("ABC"));
    EXPECT_TRUE(log.contains("[RazereSDK] ERROR: The app identifier is invalid! Please use the RazereApp app "
                             "identifier you find on the apps website on RazereApp! The SDK is disabled!"));
    EXPECT_FALSE(sdk()->crashManager());
    // Drops the configuration error, so that the check for an empty log below covers startManager
    // alone.
    log.clear();
    sdk()->startManager();
    // Five seconds is well past the longest start delay, one second for feedback, so a start that
    // was merely postponed would show up in the journal.
    advance(5);
    EXPECT_TRUE(journal.starts.empty());
    EXPECT_TRUE(log.lines().empty()) << "an inert SDK starts silently";

    sdk()->configureWithIdentifier(kBetaIdentifier);
    EXPECT_TRUE(sdk()->crashManager());
}

TEST_F(SdkManagerTest, StartBeforeConfigurationDoesNothingAndSaysNothing) {
    LogCapture log;
    sdk()->startManager();
    advance(5);
    EXPECT_TRUE(journal.starts.empty());
    EXPECT_TRUE(log.lines().empty());
}

// Follows one typical start on the clock: crash at 0, nothing at 0.999 s, feedback at 1.0 s. The
// update manager is switched off after the configuration here, while the table test below sets its
// switches before it; both orders have to work.
TEST_F(SdkManagerTest, TheAppsStartUpStartsCrashAtOnceAndFeedbackASecondLater) {
    auto manager = sdk();
    manager->configureWithBetaIdentifier(kBetaIdentifier, kLiveIdentifier, {});
    manager->setDisableUpdateManager(true);
    EXPECT_TRUE(manager->updateManager()->isUpdateManagerDisabled()) << "the switch reaches the update manager";
    manager->startManager();
    ASSERT_EQ(journal.starts.size(), 1u) << "the crash manager starts before startManager returns";
    EXPECT_EQ(journal.starts[0], std::make_pair(std::string("crash"), 0.0));

    // The two steps close in on the delay from both sides: a feedback start that came early would
    // already be in the journal after the first one.
    advance(0.999);
    EXPECT_EQ(journal.starts.size(), 1u);
    advance(0.001);
    ASSERT_EQ(journal.starts.size(), 2u);
    EXPECT_EQ(journal.starts[1].first, "feedback");
    // The time is the sum of two steps, 0.999 and 0.001, so the comparison allows for the rounding
    // of doubles.
    EXPECT_DOUBLE_EQ(journal.starts[1].second, 1.0);

    // The update managers would start after half a second. A full minute shows that the
    // switched-off one and the store one, which is off unless enabled, are not just late.
    advance(60);
    EXPECT_EQ(journal.starts.size(), 2u) << "neither update manager ever starts";
}

// The plain update manager runs outside store builds unless it is disabled, and the store update
// manager runs in a store build once it is enabled. Either takes the slot at 0.5 s, between crash
// at 0 and feedback at 1 s. With everything off the journal stays empty.
TEST_F(SdkManagerTest, StartOrderAndDelaysOfEveryComponent) {
    struct Case {
        const char* name;
        bool storeBuild;
        bool disableCrash, disableUpdate, enableStoreUpdate, disableFeedback;
        std::vector<std::pair<std::string, double>> expected;
    } cases[] = {
        {"defaults outside the store", false, false, false, false, false,
         {{"crash", 0.0}, {"update", 0.5}, {"feedback", 1.0}}},
        {"defaults in a store build", true, false, false, false, false, {{"crash", 0.0}, {"feedback", 1.0}}},
        {"store update on", true, false, false, true, false,
         {{"crash", 0.0}, {"storeUpdate", 0.5}, {"feedback", 1.0}}},
        {"everything off", false, true, true, false, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The journal outlives a row, so without this the starts of the previous row would be
        // compared again.
        journal.starts.clear();
        auto manager = useBundle({}, c.storeBuild);
        // Switches set before the configuration are read by startManager.
        manager->setDisableCrashManager(c.disableCrash);
        manager->setDisableUpdateManager(c.disableUpdate);
        manager->setEnableStoreUpdateManager(c.enableStoreUpdate);
        manager->setDisableFeedbackManager(c.disableFeedback);
        manager->configureWithBetaIdentifier(kBetaIdentifier, kLiveIdentifier, {});
        // Times are measured from this point, because earlier rows have already moved the clock by
        // ten seconds each. If a row begins at 10, a feedback start at 11 counts as 1.0.
        double start = loop().now();
        manager->startManager();
        advance(10);
        std::vector<std::pair<std::string, double>> relative;
        for (auto [name, at] : journal.starts) relative.emplace_back(name, at - start);
        EXPECT_EQ(relative, c.expected);
    }
}

// Both calls work once per manager. The crash manager's pointer is compared to show that the
// refused configuration did not build the components anew.
TEST_F(SdkManagerTest, SecondConfigurationAndSecondStartAreRefused) {
    sdk()->configureWithIdentifier(kBetaIdentifier);
    auto crash = sdk()->crashManager();
    LogCapture log;
    sdk()->configureWithIdentifier(kLiveIdentifier);
    EXPECT_TRUE(log.contains("[RazereSDK] Warning: The SDK should only be initialized once! This call is ignored."));
    EXPECT_EQ(sdk()->crashManager(), crash);
    sdk()->startManager();
    sdk()->startManager();
    EXPECT_TRUE(log.contains("[RazereSDK] Warning: startManager should only be invoked once! This call is ignored."));
    // No time passes in this test, so the delayed components are still waiting and the journal
    // holds the crash start alone. A second start that got through would add another entry.
    EXPECT_EQ(journal.starts.size(), 1u);
}

// The refusal has to come before anything is created or remembered, since the same call must
// succeed afterwards on the main thread.
TEST_F(SdkManagerTest, ConfigurationOffTheMainThreadIsRefused) {
    LogCapture log;
    auto manager = sdk();
    // Joining at once means the thread has finished before the manager is looked at, so the two
    // threads do not touch it at the same time.
    std::thread([&] { manager->configureWithIdentifier(kBetaIdentifier); }).join();
    EXPECT_FALSE(manager->crashManager());
    EXPECT_TRUE(log.contains("ERROR: RazereSDK has to be setup on the main thread!"));
    manager->configureWithIdentifier(kBetaIdentifier);
    EXPECT_TRUE(manager->crashManager()) << "a refused configuration may be repeated";
}

// Configuration leaves a check for the next pass of the loop, which gives the app the rest of the
// current pass to call startManager. The two blocks differ in that call alone, and each has its
// own log capture so that the complaint of the first cannot be found in the second.
TEST_F(SdkManagerTest, TheLateStartCheckComplainsOnTheNextPassWhenStartWasForgotten) {
    const std::string complaint =
        "[RazereSDK] ERROR: You did not call [[BITRazereManager sharedRazereManager] startManager] to startup the "
        "RazereSDK! Please do so after setting up all properties. The SDK is NOT running.";
    {
        LogCapture log;
        useBundle({}, false)->configureWithIdentifier(kBetaIdentifier);
        EXPECT_FALSE(log.contains(complaint));
        // Advancing by zero runs what is already due without moving the clock, so the complaint
        // needs one more pass but no waiting time.
        advance(0);
        EXPECT_TRUE(log.contains(complaint));
    }
    {
        LogCapture log;
        auto manager = useBundle({}, false);
        manager->configureWithIdentifier(kBetaIdentifier);
        manager->startManager();
        advance(0);
        EXPECT_FALSE(log.contains(complaint));
    }
}

// Debug lines are written when the switch is on and the build is not a store build; a store build
// stays quiet even with the switch on. The switch is set before the configuration because the line
// looked for is written while the modules are being set up.
TEST_F(SdkManagerTest, TheDebugLogGate) {
    struct Case {
        bool enabled;
        bool storeBuild;
        bool written;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enabled " << c.enabled << ", store build " << c.storeBuild);
        auto manager = useBundle({}, c.storeBuild);
        manager->setDebugLogEnabled(c.enabled);
        LogCapture log;
        manager->configureWithIdentifier(kBetaIdentifier);
        bool written = false;
        // Finding the text at position 0 with rfind makes this a test for the start of the line.
        // What stands between the slash and INFO is left open, so the match does not depend on it.
        for (const auto& line : log.lines())
            if (line.rfind("[RazereSDK] -[BITRazereManager initializeModules]/", 0) == 0 &&
                line.find(" INFO: Setup CrashManager") != std::string::npos)
                written = true;
        EXPECT_EQ(written, c.written);
    }
}

// A missing slash is added, an existing one is not doubled, and no URL stays no URL. The client
// always needs an address, so it falls back to the default one when none is set.
TEST_F(SdkManagerTest, ServerURLEndsInASlashAndNoURLStaysNone) {
    struct Case {
        std::optional<std::string> given;
        std::optional<std::string> stored;
    } cases[] = {
        {"https://example.test/sdk", "https://example.test/sdk/"},
        {"https://example.test/sdk/", "https://example.test/sdk/"},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        sdk()->setServerURL(c.given);
        EXPECT_EQ(sdk()->serverURL(), c.stored);
    }
    // The last row above left the URL unset, so this already checks the fallback. The lines after
    // it set a URL and clear it again, to show that the client follows changes in both directions.
    EXPECT_EQ(sdk()->razereAppClient().baseURL(), bit_defaultServerURL());
    sdk()->setServerURL("http://127.0.0.1:1");
    EXPECT_EQ(sdk()->razereAppClient().baseURL(), "http://127.0.0.1:1/");
    sdk()->setServerURL(std::nullopt);
    EXPECT_EQ(sdk()->razereAppClient().baseURL(), bit_defaultServerURL()) << "never \"(null)/\"";
}

// Changing the URL after the configuration is allowed up to the start. The feedback manager has
// the new URL as soon as startManager returns, although its own start is a second away, so the URL
// is handed over at once and not with the delayed start.
TEST_F(SdkManagerTest, TheServerURLReachesTheComponentsWhenTheyStart) {
    sdk()->configureWithIdentifier(kBetaIdentifier);
    EXPECT_EQ(sdk()->feedbackManager()->serverURL(), bit_defaultServerURL());
    sdk()->setServerURL("https://example.test");
    sdk()->startManager();
    EXPECT_EQ(sdk()->crashManager()->serverURL(), "https://example.test/");
    EXPECT_EQ(sdk()->feedbackManager()->serverURL(), "https://example.test/");
}

// Values set on the manager are read back through a component's keychain methods, which shows that
// they were stored and not just held in a field. The steps cover adding an item, replacing it,
// removing it and removing one that is already gone.
TEST_F(SdkManagerTest, UserDataLivesInTheKeychain) {
    auto manager = sdk();
    manager->setDebugLogEnabled(true);
    manager->configureWithIdentifier(kBetaIdentifier);
    auto component = manager->feedbackManager();
    // Capturing begins after the configuration, because debug logging is on and the setup lines
    // would spoil the check for an empty log.
    LogCapture log;

    manager->setUserID("id-1");
    manager->setUserName("Ms. Quennel");
    manager->setUserEmail("q@example.test");
    EXPECT_EQ(component->stringValueFromKeychainForKey("BITRazereMetaUserID"), "id-1");
    EXPECT_EQ(component->stringValueFromKeychainForKey("BITRazereMetaUserName"), "Ms. Quennel");
    EXPECT_EQ(component->stringValueFromKeychainForKey("BITRazereMetaUserEmail"), "q@example.test");
    manager->setUserName("Dr. Halvik");
    EXPECT_EQ(component->stringValueFromKeychainForKey("BITRazereMetaUserName"), "Dr. Halvik");

    manager->setUserEmail(std::nullopt);
    EXPECT_FALSE(component->stringValueFromKeychainForKey("BITRazereMetaUserEmail"));
    manager->setUserEmail(std::nullopt);
    EXPECT_FALSE(manager->userEmail());
    EXPECT_TRUE(log.lines().empty()) << "a missing item is no error";

    // An item of another accessibility cannot be updated: the error is logged
    // and the field keeps the new value.
    component->removeKeyFromKeychain("BITRazereMetaUserID");
    // The item written through the setter was removed just before, so the one added here is the
    // only one under this key when the setter tries to update it.
    ASSERT_TRUE(component->addStringValueToKeychain("old", "BITRazereMetaUserID"));
    manager->setUserID("id-2");
    EXPECT_EQ(manager->userID(), "id-2");
    EXPECT_TRUE(log.contains("ERROR: Couldn't update key BITRazereMetaUserID in the keychain. Error "
                             "Domain=BITKeychainUtilsErrorDomain Code=-25300"));
}

// The components get the delegate when they are configured and again when it is replaced later.
// The store update manager has a delegate of its own kind, so the general one must not be passed
// to it.
TEST_F(SdkManagerTest, TheDelegateReachesEveryComponentButTheStoreUpdateManager) {
    // Overrides setDelegate to note whether a living delegate was handed over, without passing it
    // on. The flag stays false when the call does not come at all.
    struct Recording : RecordingManager<BITStoreUpdateManager> {
        using RecordingManager::RecordingManager;
        void setDelegate(std::weak_ptr<BITRazereManagerDelegate> d) override { given = d.lock() != nullptr; }
        bool given = false;
    };
    // Starts from the default factories and swaps one of them, so the other components are built
    // as usual. This has to happen before the configuration, which is when the components are
    // created.
    auto factories = BITRazereManager::defaultComponentFactories();
    factories.storeUpdate = [&](const std::string& id, bool store) -> std::shared_ptr<BITRazereBaseManager> {
        return std::make_shared<Recording>("storeUpdate", &journal, id, store);
    };
    BITRazereManager::setComponentFactories(factories);
    auto manager = useBundle({}, false);
    auto first = std::make_shared<BITRazereManagerDelegate>();
    manager->configureWithBetaIdentifier(kBetaIdentifier, kLiveIdentifier, first);
    EXPECT_EQ(manager->updateManager()->delegate(), first);
    EXPECT_EQ(manager->feedbackManager()->delegate(), first);

    auto second = std::make_shared<BITRazereManagerDelegate>();
    manager->setDelegate(second);
    EXPECT_EQ(manager->delegate(), second);
    EXPECT_EQ(manager->updateManager()->delegate(), second);
    EXPECT_EQ(manager->feedbackManager()->delegate(), second);
    // The cast is unchecked and holds because the factory above creates this very type.
    EXPECT_FALSE(std::static_pointer_cast<Recording>(manager->storeUpdateManager())->given);
}

// The two sides are fetched by separate calls, so the ID also has to stay the same from one call
// to the next.
TEST_F(SdkManagerTest, TheInstallStringIsTheAnonymousInstallationID) {
    EXPECT_EQ(sdk()->installString(), bit_anonymousInstallationID());
    EXPECT_EQ(sdk()->installString().size(), 36u);
}

// The version is also sent as sdk_version in the integration ping, and the ping test below spells
// it out again, so a new version number changes both tests.
TEST_F(SdkManagerTest, TheVersionRecord) {
    EXPECT_EQ(sdk()->version(), "3.5.7");
    EXPECT_EQ(sdk()->build(), "32");
}

// --- The integration ping against the stand-in service ---

std::string timestampSecondsAgo(double seconds) {
    // The fixed locale and time zone make the text independent of the machine's settings. The
    // pattern has whole seconds only, so the stamp can make its moment look up to one second older
    // than asked for.
    platform::DateFormatter formatter;
    formatter.setLocale("en_US_POSIX");
    formatter.setDateFormat("yyyy-MM-dd'T'HH:mm:ssZ");
    formatter.setTimeZone(platform::TimeZone::gmt());
    return formatter.stringFromDate(platform::Date{platform::currentDate().secondsSince1970 - seconds});
}

// Adds a local service that records requests. It lives as long as the test, so requests from
// several configurations pile up in it.
class IntegrationPingTest : public SdkTest {
protected:
    testsupport::ServiceServer server;

    // Configures a fresh SDK for a bundle with the start time stamp given; true
    // when the service got a ping.
    bool configureWithTimestamp(const std::optional<std::string>& timestamp, bool storeBuild = false) {
        platform::Dictionary info{{"CFBundleVersion", "1.0"}};
        if (timestamp) info["BITIntegrationFlowStartTimestamp"] = *timestamp;
        // The server URL and the debug switch have to be set before the configuration, because
        // that call sends the ping and the answers are logged as debug lines.
        auto manager = useBundle(info, storeBuild);
        manager->setDebugLogEnabled(true);
        manager->setServerURL(server.baseURL());
        // Requests of earlier calls in the same test are still in the list, so a new ping shows as
        // growth and not as a list that is not empty.
        size_t before = server.requests().size();
        manager->configureWithIdentifier(kBetaIdentifier);
        // The decision to ping is made during the configuration. An empty queue here means that
        // nothing was sent, and the helper can return without waiting for a timeout.
        if (manager->razereAppClient().operationQueue()->operationCount() == 0) return false;
        // Waits for both sides: the client has finished its operation and the service has recorded
        // the request. This is an EXPECT because the fatal ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(loop().runUntil([&] { return manager->razereAppClient().operationQueue()->operationCount() == 0 &&
                                                 server.requests().size() > before; },
                                    30));
        return server.requests().size() > before;
    }
};

// The limit lies between 599 and 601 seconds. A stamp that cannot be parsed counts like a missing
// one, and a store build stays silent even with a stamp ten seconds old.
TEST_F(IntegrationPingTest, SentOnlyForARecentStartTimestamp) {
    server.addApp(kBetaIdentifier);
    EXPECT_TRUE(configureWithTimestamp(timestampSecondsAgo(599)));
    EXPECT_FALSE(configureWithTimestamp(timestampSecondsAgo(601)));
    EXPECT_FALSE(configureWithTimestamp(std::string("yesterday")));
    EXPECT_FALSE(configureWithTimestamp(std::nullopt));
    EXPECT_FALSE(configureWithTimestamp(timestampSecondsAgo(10), true)) << "store builds send nothing";
}

TEST_F(IntegrationPingTest, APostOfFourTextPartsWhoseAnswerIsLogged) {
    server.addApp(kBetaIdentifier);
    LogCapture log;
    const std::string timestamp = timestampSecondsAgo(1);
    ASSERT_TRUE(configureWithTimestamp(timestamp));
    // The helper returns when the request is done, which says nothing about the log yet, so the
    // logged answer is waited for separately.
    ASSERT_TRUE(loop().runUntil([&] { return log.contains("INFO: Ping accepted."); }, 30));

    auto request = server.requests().back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/3/apps/" + kBetaIdentifier + "/integration");
    EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=----FOO");
    EXPECT_FALSE(request.header("User-Agent"));
    ASSERT_EQ(request.parts.size(), 4u);
    struct Part {
        const char* name;
        std::string value;
    } parts[] = {{"timestamp", timestamp}, {"sdk", "RazereSDK"}, {"sdk_version", "3.5.7"}, {"bundle_version", "1.0"}};
    for (const auto& p : parts) {
        SCOPED_TRACE(p.name);
        // The next lines dereference the part, so a missing one ends the test here.
        ASSERT_TRUE(request.part(p.name));
        EXPECT_EQ(request.part(p.name)->content, p.value);
        EXPECT_EQ(request.part(p.name)->contentType, "text");
    }

    // The service knows the app now; an unknown app is refused.
    log.clear();
    sdk()->testIdentifier();
    ASSERT_TRUE(loop().runUntil([&] { return log.contains("INFO: Ping accepted. Server already knows."); }, 30));
}

// The app is deliberately not added to the service, which therefore refuses the ping. The helper
// still returns true, because it reports that a request arrived and not how it was answered.
TEST_F(IntegrationPingTest, RefusalsAndFailuresAreOnlyLogged) {
    LogCapture log;
    ASSERT_TRUE(configureWithTimestamp(timestampSecondsAgo(1)));
    ASSERT_TRUE(loop().runUntil([&] { return log.contains("ERROR: App ID not found"); }, 30));

    // No server at all: the request fails, and the SDK goes on.
    log.clear();
    // The top-level domain invalid is reserved and does not resolve, so the request fails without
    // reaching any server.
    sdk()->setServerURL("https://sdk.razere.invalid/");
    sdk()->testIdentifier();
    ASSERT_TRUE(loop().runUntil([&] { return log.contains("ERROR: Unknown error"); }, 30));
}

}  // namespace
