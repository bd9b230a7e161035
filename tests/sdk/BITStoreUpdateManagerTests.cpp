/*
 * Runs the store update manager against a local server that plays the store's lookup service. A
 * check fetches an answer, compares its version with a base version kept in the user defaults for
 * the running executable, and reports a newer one to the delegate and in an alert. The tests cover
 * when a check is sent, which answers count, and what the alert's buttons leave behind. Because
 * base and ignored version are stored, the order of the answers matters within a test.
 */
#include "sdk/BITStoreUpdateManager.h"

#include <gtest/gtest.h>

#include "platform/ui/AlertView.h"

#include "platform/base/NotificationCenter.h"
#include "sdk/BITRazereHelper.h"
#include "UpdateTestSupport.h"

using namespace updatetest;
using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Collects each announced version with its URL, so a test can check both that an announcement came
// and that it came only once.
struct RecordingStoreDelegate : BITStoreUpdateManagerDelegate {
    bool respondsToSelector(std::string_view selector) const override {
        return selector == kDetectedUpdateSelector;
    }
    void detectedUpdateFromStoreUpdateManager(BITStoreUpdateManager&, const std::string& version,
                                              const std::string& url) override {
        detected.emplace_back(version, url);
    }
    std::vector<std::pair<std::string, std::string>> detected;
};

// Builds the smallest answer the manager accepts: a results array whose first entry has a version
// and a page URL, both as strings.
std::string lookupAnswer(const std::string& version) {
    return json(Value(Dictionary{
        {"resultCount", 1},
        {"results", Array{Value(Dictionary{{"version", version}, {"trackViewUrl", "https://store.example/app"}})}}}));
}

class StoreUpdateManagerTest : public UpdateTest {
protected:
    // Everything is set before the manager is used, including the lookup endpoint, so no check
    // goes to the real store. The parameters open or close the two conditions for any activity: a
    // store build and the enable switch.
    std::shared_ptr<BITStoreUpdateManager> makeManager(bool storeBuild = true, bool enabled = true) {
        auto manager = std::make_shared<BITStoreUpdateManager>(kAppIdentifier, storeBuild);
        manager->setEnableStoreUpdateManager(enabled);
        manager->setLookupEndpoint(server.baseURL());
        manager->setCountryCode("DE");
        manager->setMainBundle(bundleWith({}));
        manager->setStoreDelegate(delegate);
        return manager;
    }
    void answer(const std::string& body) {
        // The handler runs long after this function has returned, so it captures the body by
        // value.
        server.on("GET", "/lookup", [=](const testsupport::RecordedRequest&) {
            return testsupport::Reply(200, body, "application/json");
        });
    }
    // A check is asynchronous and keeps its in-progress flag up until the answer has been handled.
    // Waiting for the flag to drop makes the results readable on the next line.
    void lookUp(BITStoreUpdateManager& manager) {
        manager.checkForUpdate();
        waitFor([&] { return !manager.isCheckInProgress(); });
    }
    std::optional<std::string> stored(const char* key) { return platform::UserDefaults::standard().stringForKey(key); }

    testsupport::ServiceServer server;
    std::shared_ptr<RecordingStoreDelegate> delegate = std::make_shared<RecordingStoreDelegate>();
};

// Each pair closes one of the two conditions, and either must be enough. All the ways to trigger a
// check are tried: the start, a direct call and the app becoming active, followed by more time
// than the one-second start delay.
TEST_F(StoreUpdateManagerTest, OutsideStoreBuildsOrSwitchedOffNothingHappens) {
    for (auto [store, enabled] : std::vector<std::pair<bool, bool>>{{false, true}, {true, false}}) {
        auto manager = makeManager(store, enabled);
        manager->startManager();
        manager->checkForUpdate();
        platform::NotificationCenter::defaultCenter().post(platform::ui::kApplicationDidBecomeActiveNotificationName);
        advance(2);
        EXPECT_FALSE(manager->isCheckInProgress());
    }
    EXPECT_TRUE(server.requests().empty());
}

// First answer sets the base version; a newer one is announced once; the
// same one again is not; a replaced executable starts a new base.
TEST_F(StoreUpdateManagerTest, VersionsAreComparedWithTheBaseOfThisExecutable) {
    struct Step {
        const char* name;
        std::string version;
        // A changed value means that the app was replaced, and the base version then has to be set
        // anew.
        const char* uuid;  // the running executable
        bool expectUpdate;
        const char* expectBase;
    };
    const Step steps[] = {
        {"first answer", "1.2", "exe-a", false, "1.2"},
        {"same again", "1.2", "exe-a", false, "1.2"},
        {"newer", "1.3", "exe-a", true, "1.2"},
        {"newer but ignored now", "1.3", "exe-a", false, "1.2"},
        {"another executable", "1.4", "exe-b", false, "1.4"},
        {"older than the base", "1.1", "exe-b", false, "1.4"},
    };
    auto manager = makeManager();
    // One manager and its stored values go through all the steps. Version 1.3 beats base 1.2 and
    // is announced, but the base stays at 1.2; that 1.3 is ignored afterwards is what silences it.
    // With exe-b, 1.4 becomes the base without an announcement, and 1.1 is below it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        manager->setCurrentUUID(s.uuid);
        answer(lookupAnswer(s.version));
        lookUp(*manager);
        EXPECT_EQ(manager->isUpdateAvailable(), s.expectUpdate);
        EXPECT_EQ(stored("BITStoreUpdateLastStoreVersion"), s.expectBase);
        EXPECT_EQ(stored("BITStoreUpdateLastUUID"), s.uuid);
        EXPECT_FALSE(manager->lastCheckFailed());
        // The announcement's alert: Ignore.
        if (s.expectUpdate) {
            // Answering with button 0 stores the version as ignored, which the next step depends
            // on. The second after it gives the alert time to go away.
            ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
            advance(1);
        }
    }
    // The one announcement went to the delegate; its alert's Ignore marked the
    // version as ignored.
    ASSERT_EQ(delegate->detected.size(), 1u);
    EXPECT_EQ(delegate->detected[0], std::make_pair(std::string("1.3"), std::string("https://store.example/app")));
    EXPECT_EQ(stored("BITStoreUpdateIgnoredVersion"), "1.3");
    auto request = server.requests().front();
    EXPECT_EQ(request.query.find("bundleId")->second, "de.varnholt.expeditions");
    EXPECT_EQ(request.query.find("country")->second, "DE");
}

// An answer that parses as JSON counts as a completed check and moves the last-check date, even
// when nothing in it can be used. Text that is not JSON leaves the date alone, so the check stays
// due.
TEST_F(StoreUpdateManagerTest, AnswersWithoutUsableResults) {
    auto manager = makeManager();
    const double before = platform::currentDate().secondsSince1970;
    struct Case {
        const char* name;
        std::string body;
        bool movesLastCheck;
    };
    const Case cases[] = {
        {"no results", R"({"results":[]})", true},
        {"results not an array", R"({"results":{"version":"2"}})", true},
        {"a top-level array", R"([{"results":[{"version":"2"}]}])", true},
        {"version of the wrong type", R"({"results":[{"version":2,"trackViewUrl":"u"}]})", true},
        {"not JSON", "<html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets the date 100 seconds back for each row. Any later date afterwards means that the
        // answer moved it.
        manager->setLastCheck(platform::Date{before - 100});
        advance(1);
        (void)manager->processStoreResponseWithString(c.body);
        EXPECT_FALSE(manager->isUpdateAvailable());
        EXPECT_EQ(manager->lastCheck()->secondsSince1970 > before - 100, c.movesLastCheck);
    }
    // No text at all is treated like an answer without an update and must not fail.
    EXPECT_FALSE(manager->processStoreResponseWithString(std::nullopt));
    EXPECT_TRUE(delegate->detected.empty());
}

// A redirect is no answer of the store's, even with a version in its body:
// it is not followed, and nothing is announced or stored.
TEST_F(StoreUpdateManagerTest, ARedirectIsNoAnswer) {
    // Serves 1.4 while the redirect's own body says 1.3, so a wrong result would show whether the
    // redirect was followed or its body was read.
    testsupport::ServiceServer elsewhere;
    elsewhere.on("GET", "/lookup", [](const testsupport::RecordedRequest&) {
        return testsupport::Reply(200, lookupAnswer("1.4"), "application/json");
    });
    auto manager = makeManager();
    // A base version has to exist first. Without one, the next answer would merely set the base,
    // and the missing announcement would prove nothing.
    answer(lookupAnswer("1.2"));
    lookUp(*manager);
    ASSERT_EQ(stored("BITStoreUpdateLastStoreVersion"), "1.2");
    for (int status : {301, 302, 307, 308}) {
        SCOPED_TRACE(status);
        // Capturing by reference works because lookUp waits for the check to end within the same
        // turn of the loop, while the status is still in scope.
        server.on("GET", "/lookup", [&](const testsupport::RecordedRequest&) {
            return testsupport::Reply(status, lookupAnswer("1.3"), "application/json",
                                      {{"Location", elsewhere.urlFor("lookup")}});
        });
        lookUp(*manager);
        EXPECT_FALSE(manager->isUpdateAvailable());
        EXPECT_EQ(stored("BITStoreUpdateLastStoreVersion"), "1.2");
        EXPECT_FALSE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0)) << "no alert";
    }
    EXPECT_TRUE(delegate->detected.empty());
    EXPECT_TRUE(elsewhere.requests().empty());
}

// An interval counts as over when it has been reached exactly: 7 days are due, 6 are not. Manual
// checking is not due even after 30 days. Without a last-check date nothing is due either, until
// startManager is called.
TEST_F(StoreUpdateManagerTest, ChecksFallDueByTheirInterval) {
    auto manager = makeManager();
    const double now = platform::currentDate().secondsSince1970;
    struct Case {
        BITStoreUpdateSetting setting;
        double daysAgo;
        bool due;
    };
    const Case cases[] = {
        {BITStoreUpdateSetting::CheckWeekly, 6, false}, {BITStoreUpdateSetting::CheckWeekly, 7, true},
        {BITStoreUpdateSetting::CheckDaily, 0.9, false}, {BITStoreUpdateSetting::CheckDaily, 1, true},
        {BITStoreUpdateSetting::CheckManually, 30, false},
    };
    for (const Case& c : cases) {
        manager->setUpdateSetting(c.setting);
        // The date is worked out in seconds, 86400 to a day, so 0.9 days is 77760 seconds ago and
        // still short of a daily check.
        manager->setLastCheck(platform::Date{now - c.daysAgo * 86400});
        EXPECT_EQ(manager->shouldAutoCheckForUpdates(), c.due) << c.daysAgo;
    }
    manager->setLastCheck(std::nullopt);
    EXPECT_FALSE(manager->shouldAutoCheckForUpdates());

    // A delayed (automatic) check that is not due sends nothing; a manual one
    // always goes out. On start the first check is due at once, 1 s after.
    answer(lookupAnswer("1.0"));
    manager->setUpdateSetting(BITStoreUpdateSetting::CheckWeekly);
    manager->setLastCheck(platform::Date{now - 86400});
    manager->checkForUpdateDelayed();
    EXPECT_FALSE(manager->isCheckInProgress());
    EXPECT_TRUE(server.requests().empty());
    // The same manager that just declined the automatic check now sends a request, since a direct
    // check does not look at the interval.
    lookUp(*manager);
    EXPECT_EQ(server.requests().size(), 1u);

    // The lookup is held on the server until the test has seen it under way:
    // a quick answer would otherwise end the check before the test looks.
    freshDefaults();
    server.stallOn("GET", "/lookup");
    auto started = makeManager();
    started->startManager();
    // The defaults were cleared and no date was set by the test, so it is startManager that makes
    // the first check due.
    EXPECT_TRUE(started->shouldAutoCheckForUpdates());
    advance(0.9);
    EXPECT_FALSE(started->isCheckInProgress()) << "not before its second";
    advance(0.1);
    EXPECT_TRUE(started->isCheckInProgress());
    EXPECT_TRUE(server.waitForStalledRequest()) << "the check sent no lookup; requests: " << server.requests().size();
    server.releaseStalls();
    waitFor([&] { return !started->isCheckInProgress(); });
    // One request came from the manual check and one from the start, so the delayed check that was
    // not due added none.
    EXPECT_EQ(server.requests().size(), 2u);
}

// Button 0 ignores the version, 1 reminds later and leaves nothing behind, and 2 opens the store
// page. Showing the page also marks the version as ignored, so the user is not told about it
// again.
TEST_F(StoreUpdateManagerTest, AlertButtonsIgnoreRemindOrShow) {
    struct Case {
        long button;
        bool ignored;
        bool opened;
    };
    const Case cases[] = {{0, true, false}, {1, false, false}, {2, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        resetUi();
        // The defaults keep the ignored version and the base. Without a reset, 1.3 would still be
        // ignored from the first row and would not count as new in the second.
        freshDefaults();
        auto manager = makeManager();
        // The first answer sets the base to 1.2 and is not an update; the second is newer and
        // gives the alert its version and URL.
        ASSERT_FALSE(manager->hasNewVersion(platform::parseJson(lookupAnswer("1.2")).value()));
        ASSERT_TRUE(manager->hasNewVersion(platform::parseJson(lookupAnswer("1.3")).value()));
        manager->showUpdateAlert();
        // The second call must not stack another alert on top of the one already showing.
        manager->showUpdateAlert();
        ASSERT_EQ(platform::ui::AlertView::visibleAlertViews().size(), 1u);
        EXPECT_EQ(topAlert()->numberOfButtons(), 3);
        ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(c.button));
        advance(1);
        EXPECT_FALSE(manager->isUpdateAlertShowing());
        EXPECT_EQ(stored("BITStoreUpdateIgnoredVersion").has_value(), c.ignored);
        const auto& opened = platform::ui::Application::sharedApplication().openedURLs();
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
        if (c.opened) {
            EXPECT_EQ(opened[0], "https://store.example/app");
        }
    }
}

// A dropped connection sets the failure flag but leaves the last-check date as it was. If the date
// moved, the next automatic check would wait a whole interval although no answer was received.
TEST_F(StoreUpdateManagerTest, AFailedRequestLeavesTheCheckDue) {
    auto manager = makeManager();
    server.dropOn("GET", "/lookup", 100, 10);
    const auto lastCheck = manager->lastCheck();
    lookUp(*manager);
    EXPECT_TRUE(manager->lastCheckFailed());
    EXPECT_EQ(manager->lastCheck(), lastCheck);
}

}  // namespace
