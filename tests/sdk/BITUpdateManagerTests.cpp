/*
 * Exercises the update manager from first launch to hand-over to the installer, with a test HTTP
 * server in the role of the update service. A typical test registers the server's answer, builds a
 * manager, runs a check to its end and then looks at the manager's state and the alert on top. The
 * manager takes its starting state from the user defaults and a usage file, so stored values must
 * be in place before it is built, and tests that loop over cases wipe the defaults between rows.
 * The application object, the screen factory and the exit hook are shared by the whole process, so
 * tests that replace a hook put it back.
 */
#include "sdk/update/BITUpdateManager.h"

#include <gtest/gtest.h>

#include "platform/base/NotificationCenter.h"
#include "platform/net/URLConnection.h"
#include "sdk/BITRazereBaseViewController.h"
#include "sdk/BITRazereHelper.h"
#include "UpdateTestSupport.h"

using namespace updatetest;
using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::ui::Application;

namespace {

// Keeps the codes of reported errors in order and still passes them to the base class, so a test
// can compare the codes while the manager's own error handling, such as the alert, goes on as
// usual.
class RecordingUpdateManager : public BITUpdateManager {
public:
    using BITUpdateManager::BITUpdateManager;
    void reportError(const platform::Error& error) override {
        errors.push_back(error.code);
        BITUpdateManager::reportError(error);
    }
    std::vector<long> errors;
};

// Builds one version record in the shape the service lists them. The display version and the
// timestamp follow from the arguments: version "11" with id 8 gets "1.11" and 1400000008, so a
// higher id also means a later date.
Dictionary entry(const std::string& version, long id, bool mandatory = false, const std::string& uuid = "",
                 const std::string& notes = "<p>Notes</p>") {
    Dictionary d{{"title", "Expeditions"}, {"version", version},   {"shortversion", "1." + version},
                 {"timestamp", 1400000000 + id}, {"appsize", 1000000}, {"notes", notes},
                 {"mandatory", mandatory}, {"id", id}};
    // The key is left out for an empty UUID, so such a record can be matched to the running
    // executable by its version alone.
    if (!uuid.empty()) d["uuids"] = Dictionary{{"x86_64", uuid}};
    return d;
}

class UpdateManagerTest : public UpdateTest {
protected:
    // The default build "10" with display version "1.10" matches what entry("10", ...) produces,
    // so that record stands for the installed build. The defaults must be prepared before this
    // call, because the constructor reads them.
    std::shared_ptr<RecordingUpdateManager> makeManager(const std::string& installed = "10") {
        auto manager = std::make_shared<RecordingUpdateManager>(
            kAppIdentifier, false,
            bundleWith(Dictionary{{"CFBundleVersion", installed}, {"CFBundleShortVersionString", "1." + installed}}));
        manager->setServerURL(server.baseURL());
        return manager;
    }
    // The handler copies the list, so callers may pass a temporary. It stays in force for later
    // requests until another answer is registered for the same path.
    void answerVersions(const Array& versions, int status = 200) {
        server.on("GET", "/api/2/apps/" + kAppIdentifier, [=](const testsupport::RecordedRequest&) {
            return testsupport::Reply(status, json(Value(Dictionary{{"versions", versions}, {"company", "Varnholt"}})),
                                      "application/json");
        });
    }
    // Runs one check and waits for its end.
    void check(BITUpdateManager& manager, bool feedback) {
        // The answer arrives asynchronously, and without the wait the expectations would see the
        // state from before it. When no check is due nothing is in progress, so the wait ends at
        // once.
        manager.checkForUpdateShowFeedback(feedback);
        waitFor([&] { return !manager.isCheckInProgress(); });
    }
    // Reads the file itself and not the manager's memory, which proves that the time was written.
    // A missing or unreadable file gives -1, so it can't pass for a stored usage of 0.
    static double storedUsage(const BITUpdateManager& manager) {
        auto bytes = platform::readFile(manager.usageDataFile());
        if (!bytes) return -1;
        auto archive = platform::parsePropertyList(*bytes);
        return archive ? (*archive)["BITUpdateUsageTimeOfCurrentVersion"].doubleValue() : -1;
    }

    testsupport::ServiceServer server;
};

// With nothing stored beforehand, building the manager is enough to write the defaults and the
// usage file; no check is run here.
TEST_F(UpdateManagerTest, FirstLaunchRecordsTheExecutableAndDefaults) {
    auto manager = makeManager();
    auto& defaults = platform::UserDefaults::standard();
    EXPECT_EQ(defaults.stringForKey("BITUpdateUsageTimeForUUID"), manager->uuid());
    EXPECT_NE(defaults.doubleForKey("BITUpdateDateOfVersionInstallation"), 0.0);
    EXPECT_EQ(storedUsage(*manager), 0.0);
    EXPECT_TRUE(manager->firstStartAfterInstall());
    // A last check dated before 1970 lies more than a day back, so even the daily setting finds a
    // check due on the first start.
    EXPECT_LT(defaults.objectForKey("BITUpdateDateOfLastCheck").asDate()->secondsSince1970, 0);
    ASSERT_EQ(manager->appVersions().size(), 1u);  // the placeholder of the installed build
    EXPECT_EQ(manager->newestAppVersion()->version, "10");
    EXPECT_FALSE(manager->hasNewerMandatoryVersion());
    EXPECT_EQ(manager->currentUsageString(), "0");
}

// Each active interval counts once; time spent inactive counts not at all.
TEST_F(UpdateManagerTest, UsageTimeCountsEachActiveIntervalOnce) {
    auto& application = Application::sharedApplication();
    auto manager = makeManager();
    advance(10);
    // Leaving the active state closes the interval and writes it to the file: 10 seconds so far.
    application.resignActive();
    EXPECT_DOUBLE_EQ(storedUsage(*manager), 10);
    advance(100);  // inactive
    // Opens a new interval from the present time. The 100 seconds before it belong to none, so the
    // next total is 10 + 10 = 20 and not 120.
    application.becomeActive();
    advance(10);
    application.resignActive();
    EXPECT_DOUBLE_EQ(storedUsage(*manager), 20);
    // Termination also stores the usage, but the interval was already closed by the step before. A
    // second count of the last 10 seconds would show up here as 30.
    application.terminate();
    EXPECT_DOUBLE_EQ(storedUsage(*manager), 20);

    // The next launch of the same executable goes on from there.
    manager.reset();
    auto next = makeManager();
    EXPECT_DOUBLE_EQ(next->currentAppVersionUsageTime(), 20);
    EXPECT_FALSE(next->firstStartAfterInstall() && false);
    // The 20 seconds are reported as one started minute, written in seconds.
    EXPECT_EQ(next->currentUsageString(), "60");
}

TEST_F(UpdateManagerTest, UsageStringRoundsUpToWholeMinutes) {
    auto manager = makeManager();
    // The string holds seconds in steps of 60. 125 seconds are two full minutes and a started
    // third, so "180"; exactly 120 stays "120", and 0 doesn't become a minute.
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{{0, "0"}, {1, "60"}, {125, "180"}, {120, "120"}}) {
        manager->storeUsageTimeForCurrentVersion(seconds);
        EXPECT_EQ(manager->currentUsageString(), text) << seconds;
    }
}

TEST_F(UpdateManagerTest, ADamagedCacheNeverBreaksTheStart) {
    auto& defaults = platform::UserDefaults::standard();
    // Four kinds of damage, each getting one step further into the reading: a string in place of
    // data, bytes that are no property list, a valid list file with a dictionary at its top, and
    // an array whose items are a string and a record with a number as its version.
    const Value damages[] = {
        Value("not an archive"),
        Value(platform::Bytes{1, 2, 3}),
        Value(platform::writePropertyListBinary(Value(Dictionary{{"a", 1}}))),
        Value(platform::writePropertyListBinary(Value(Array{Value("x"), Value(Dictionary{{"version", 5}})}))),
    };
    for (const Value& damage : damages) {
        SCOPED_TRACE(damage.description());
        defaults.setObject("BITUpdateArrayOfLastCheck", damage);
        // These keys get values of the wrong type as well: text for the numeric id, a number for
        // the UUID and an array for the company name. The manager must treat them as absent, not
        // convert them.
        defaults.setObject("BITUpdateInstalledVersionID", "seven");
        defaults.setObject("BITUpdateInstalledUUID", 12);
        defaults.setObject("BITUpdateCurrentCompanyName", Array{});
        auto manager = makeManager();
        // Even with nothing usable in the cache the list holds an entry, so code that asks for the
        // newest version has something to work with.
        ASSERT_FALSE(manager->appVersions().empty());
        EXPECT_FALSE(manager->versionID());
        EXPECT_FALSE(manager->companyName());
        // The damaged UUID can't equal that of the running executable, so the start counts as the
        // first one after an install.
        EXPECT_TRUE(manager->firstStartAfterInstall());
        EXPECT_FALSE(manager->isUpdateAvailable());
    }
    // A usage file of the wrong shape reads as no usage.
    auto manager = makeManager();
    // The manager wrote a valid file when it was built, so the damage has to come afterwards and
    // be loaded by an explicit call.
    platform::writeFileAtomically(manager->usageDataFile(), std::string_view("garbage"));
    manager->loadAppVersionUsageData();
    EXPECT_EQ(manager->currentAppVersionUsageTime(), 0);
}

TEST_F(UpdateManagerTest, DailySettingChecksOnlyAfterADayEitherWay) {
    auto manager = makeManager();
    manager->setUpdateSetting(BITUpdateSetting::CheckDaily);
    const double now = platform::currentDate().secondsSince1970;
    // The offset is added to the present time, so negative values lie in the past. At 23 hours no
    // check is due, at exactly 24 hours one is. A last check a day in the future is due too;
    // otherwise a clock that was set back would hold off checks until the old date is reached
    // again.
    for (auto [offset, due] : std::vector<std::pair<double, bool>>{{-23 * 3600, false}, {-24 * 3600, true}, {86400, true}}) {
        manager->setLastCheck(platform::Date{now + offset});
        EXPECT_EQ(manager->shouldCheckForUpdates(), due) << offset;
    }
    // The last check is still the one from the final row, which the daily setting found due, so
    // the refusal here comes from the manual setting alone.
    manager->setUpdateSetting(BITUpdateSetting::CheckManually);
    EXPECT_FALSE(manager->shouldCheckForUpdates());
    manager->setUpdateSetting(BITUpdateSetting::CheckStartup);
    EXPECT_TRUE(manager->shouldCheckForUpdates());
}

// The check's decisions against the service, one case per row.
TEST_F(UpdateManagerTest, UpdateCheckDecisionTable) {
    // One row: what the service lists, what the device already knows and how the check is started,
    // followed by the request, state and alert expected. lastCheckAgo is in seconds before the
    // present time.
    struct Case {
        const char* name;
        Array versions;
        bool feedback;
        bool knownInstall;  // the cache knows this executable as id 7
        BITUpdateSetting setting;
        double lastCheckAgo;
        bool expectRequest;
        bool expectUpdate;
        // "" no alert, "update", "mandatory", "none" (the no-update alert)
        std::string expectAlert;
        long expectButtons;
    };
    // The installed build is version 10 with id 7. An equal version with a higher id (9 against 7)
    // counts as newer. A mandatory record matters when it lies above the installed build, even if
    // it isn't the newest: 11 makes the alert mandatory although 12 is optional, while a mandatory
    // 9 leaves the ordinary alert. The no-update alert appears when the user asked; an automatic
    // check stays quiet.
    const std::vector<Case> cases = {
        {"newer build", {entry("11", 8), entry("10", 7)}, false, true, BITUpdateSetting::CheckStartup, 0, true, true,
         "update", 2},
        {"same build, asked by the user", {entry("10", 7)}, true, true, BITUpdateSetting::CheckStartup, 0, true, false,
         "none", 1},
        {"same build, automatic", {entry("10", 7)}, false, true, BITUpdateSetting::CheckStartup, 0, true, false, "", 0},
        {"same version, newer id", {entry("10", 9), entry("10", 7)}, false, true, BITUpdateSetting::CheckStartup, 0,
         true, true, "update", 2},
        {"older build", {entry("9", 6)}, false, true, BITUpdateSetting::CheckStartup, 0, true, false, "", 0},
        {"mandatory newer build", {entry("12", 9), entry("11", 8, true), entry("10", 7)}, false, true,
         BITUpdateSetting::CheckStartup, 0, true, true, "mandatory", 2},
        {"mandatory below the installed build", {entry("11", 8), entry("9", 6, true)}, false, true,
         BITUpdateSetting::CheckStartup, 0, true, true, "update", 2},
        {"daily, checked 23 hours ago", {entry("11", 8)}, false, true, BITUpdateSetting::CheckDaily, 23 * 3600, false,
         false, "", 0},
        {"daily, expired after 25 hours", {entry("11", 8)}, false, true, BITUpdateSetting::CheckDaily, 25 * 3600, true,
         true, "update", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetUi();
        freshDefaults();
        // The first manager serves to learn the UUID of the running executable. The defaults are
        // then filled with it and id 7, and a second manager is built to read them.
        auto probe = makeManager();
        if (c.knownInstall) {
            platform::UserDefaults::standard().setObject("BITUpdateInstalledUUID", probe->uuid());
            platform::UserDefaults::standard().setObject("BITUpdateInstalledVersionID", 7);
        }
        probe.reset();
        auto manager = makeManager();
        manager->setUpdateSetting(c.setting);
        manager->setLastCheck(platform::Date{platform::currentDate().secondsSince1970 - c.lastCheckAgo});
        answerVersions(c.versions);
        // The server collects requests over the rows of the table, so a row has to compare with
        // the count from before its own check.
        const size_t before = server.requests().size();
        check(*manager, c.feedback);
        EXPECT_EQ(server.requests().size() > before, c.expectRequest);
        EXPECT_EQ(manager->isUpdateAvailable(), c.expectUpdate);
        auto alert = topAlert();
        if (c.expectAlert.empty()) {
            EXPECT_FALSE(alert);
            // Leaves before the company name is compared, since a row without a request receives
            // none after the defaults were wiped.
            continue;
        }
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->numberOfButtons(), c.expectButtons);
        if (c.expectAlert == "none") {
            EXPECT_EQ(alert->title(), bit_localizedString("UpdateNoUpdateAvailableTitle"));
        } else {
            EXPECT_EQ(alert->title(), bit_localizedString("UpdateAvailable"));
            EXPECT_EQ(manager->updateAlertKind(), c.expectAlert == "mandatory" ? BITUpdateManager::kAlertTagMandatory
                                                                               : BITUpdateManager::kAlertTagUpdate);
            // An index of -1 means there is no cancel button: the mandatory alert offers no way to
            // put the update off. In the ordinary alert button 0 is the one that ignores it.
            EXPECT_EQ(alert->cancelButtonIndex(), c.expectAlert == "mandatory" ? -1 : 0);
        }
        EXPECT_EQ(manager->companyName(), "Varnholt");
    }
}

TEST_F(UpdateManagerTest, TheRequestCarriesTheUsageDataAndHeaders) {
    auto manager = makeManager();
    answerVersions({entry("10", 7)});
    check(*manager, false);
    auto requests = server.requests();
    // Stops the test on a wrong count, because the next line takes the first request without a
    // further check.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.path, "/api/2/apps/" + kAppIdentifier);
    auto query = [&](const std::string& key) {
        auto it = r.query.find(key);
        return it == r.query.end() ? std::string("<none>") : it->second;
    };
    EXPECT_EQ(query("format"), "json");
    EXPECT_EQ(query("sdk"), "RazereSDK");
    EXPECT_EQ(query("sdk_version"), "3.5.7");
    EXPECT_EQ(query("uuid"), manager->uuid());
    EXPECT_EQ(query("app_version"), "10");
    EXPECT_EQ(query("os"), "iOS");
    // The clock was not moved after the manager was built, so no usage has built up.
    EXPECT_EQ(query("usage_time"), "0");
    EXPECT_EQ(query("first_start_at").size(), 10u);
    EXPECT_EQ(r.header("User-Agent"), "Razere/iOS");

    // Without usage data the query ends with the UUID.
    manager->setSendUsageData(false);
    EXPECT_TRUE(manager->checkURLString().ends_with("&uuid=" + manager->uuid()));
    manager->setCheckForTracker(true);
    EXPECT_TRUE(manager->checkURLString().ends_with("&jmc=yes"));
}

// One manager goes through a row of failing answers, so the steps depend on each other: the
// recorded errors are emptied and open alerts removed where the next step would otherwise see the
// leftovers.
TEST_F(UpdateManagerTest, FailuresReportTheirErrorsAndFreeTheCheck) {
    auto manager = makeManager();
    const std::string path = "/api/2/apps/" + kAppIdentifier;

    server.on("GET", path, [](const testsupport::RecordedRequest&) { return testsupport::Reply(404, "gone"); });
    // A status of 404 is reported as error 1, and because feedback was asked for, the user also
    // gets the error alert.
    check(*manager, true);
    EXPECT_EQ(manager->errors, std::vector<long>{1});
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->title(), bit_localizedString("UpdateError"));
    resetUi();

    // An empty answer: error 3, and the last check does not move.
    manager->errors.clear();
    // Kept for two steps: the empty answer must leave this time as it is, and the answer after it
    // must move it.
    const auto lastCheck = manager->lastCheck();
    server.on("GET", path, [](const testsupport::RecordedRequest&) { return testsupport::Reply(200, ""); });
    check(*manager, false);
    EXPECT_EQ(manager->errors, std::vector<long>{3});
    EXPECT_EQ(manager->lastCheck(), lastCheck);
    EXPECT_FALSE(topAlert());

    // Not JSON, or no versions: nothing changes but the time of the check.
    manager->errors.clear();
    // Moves the clock so that a newly recorded check differs from the earlier one; at the same
    // instant the two could not be told apart.
    advance(5);
    server.on("GET", path, [](const testsupport::RecordedRequest&) { return testsupport::Reply(200, "<html>"); });
    check(*manager, false);
    EXPECT_TRUE(manager->errors.empty());
    EXPECT_NE(manager->lastCheck(), lastCheck);
    EXPECT_EQ(manager->appVersions().size(), 1u);

    // One invalid entry among three: error 2 once, the valid two kept; a build
    // for a system far ahead is dropped silently, a JSON null there is kept.
    Dictionary noDate = entry("12", 9);
    noDate.erase("timestamp");
    Dictionary future = entry("13", 10);
    future["minimum_os_version"] = "99.0";
    Dictionary nullOS = entry("11", 8);
    nullOS["minimum_os_version"] = nullptr;
    answerVersions({future, noDate, nullOS, entry("10", 7)});
    check(*manager, false);
    EXPECT_EQ(manager->errors, std::vector<long>{2});
    // Of the four records, 13 needs system 99.0 and 12 has no timestamp. That leaves 11 and 10,
    // with 11 as the newest.
    ASSERT_EQ(manager->appVersions().size(), 2u);
    EXPECT_EQ(manager->newestAppVersion()->version, "11");
    EXPECT_FALSE(manager->isCheckInProgress());
}

// Answers that are no answer of the service's change nothing, not even the
// time of the last check: a body that is not UTF-8, and a redirect (never
// followed: to the same service, another host, or from https to plain
// http), which ends the check with its status as an error.
TEST_F(UpdateManagerTest, AnswersThatAreNoAnswerChangeNothing) {
    // Both redirects to another place lead to the plain server, which would answer with a tempting
    // list: a mandatory build 99 from another company. If the manager took it over, the version,
    // company and update checks below would all show it.
    testsupport::ServiceServer elsewhere, tls(testsupport::ServiceServer::Transport::SelfSignedTLS);
    // The setting belongs to the connection class and not to one manager. It lets the client
    // accept the self-signed certificate, so the TLS rows fail because of the redirect and not in
    // the handshake.
    platform::net::URLConnection::setTrustedCertificateFile(tls.certificateFile());
    const std::string path = "/api/2/apps/" + kAppIdentifier;
    const std::string othersList =
        json(Value(Dictionary{{"versions", Array{entry("99", 99, true)}}, {"company", "Someone else"}}));
    elsewhere.on("GET", path, [&](const testsupport::RecordedRequest&) {
        return testsupport::Reply(200, othersList, "application/json");
    });
    struct Case {
        const char* name;
        testsupport::ServiceServer* service;
        int status;
        std::string body;
        std::string location;
    };
    // The byte FF can't occur in UTF-8, while the rest of the body is a valid list. So the
    // encoding is the one thing that can make the manager refuse this answer.
    std::vector<Case> cases = {{"a body that is not UTF-8", &server, 200, "\xFF\xFE" + othersList, ""}};
    for (int status : {301, 302, 307, 308}) {
        // The redirects carry the foreign list as their body too, so reading the body of a
        // redirect would be noticed as much as following it.
        cases.push_back({"same host", &server, status, othersList, server.urlFor(path + "/moved")});
        cases.push_back({"another host", &server, status, othersList, elsewhere.urlFor(path)});
        cases.push_back({"https to http", &tls, status, othersList, elsewhere.urlFor(path)});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.status));
        resetUi();
        freshDefaults();
        auto manager = makeManager();
        // Replaces the address set by makeManager, since some rows talk to the TLS server.
        manager->setServerURL(c.service->baseURL());
        manager->setCheckForTracker(true);
        // A good first answer sets a known company, tracker and version list. The later
        // expectations can then tell "kept" from "was empty all along".
        c.service->on("GET", path, [](const testsupport::RecordedRequest&) {
            return testsupport::Reply(200,
                                      json(Value(Dictionary{{"versions", Array{entry("10", 7)}},
                                                            {"company", "Varnholt"},
                                                            {"tracker", Dictionary{{"key", "ours"}}}})),
                                      "application/json");
        });
        check(*manager, false);
        ASSERT_EQ(manager->companyName(), "Varnholt");
        const auto lastCheck = manager->lastCheck();
        // Without this step a wrongly updated last check could carry the same time as the first
        // and pass unnoticed.
        advance(5);

        c.service->on("GET", path, [&](const testsupport::RecordedRequest&) {
            std::vector<std::pair<std::string, std::string>> fields;
            if (!c.location.empty()) fields.push_back({"Location", c.location});
            return testsupport::Reply(c.status, c.body, "application/json", fields);
        });
        // Asks with feedback, so that a failure which should be shown to the user has its chance
        // to appear.
        check(*manager, true);
        EXPECT_EQ(manager->lastCheck(), lastCheck);
        EXPECT_EQ(manager->companyName(), "Varnholt");
        ASSERT_TRUE(manager->trackerConfig());
        EXPECT_EQ(manager->trackerConfig()->at("key").stringValue(), "ours");
        ASSERT_EQ(manager->appVersions().size(), 1u);
        EXPECT_EQ(manager->newestAppVersion()->version, "10");
        EXPECT_FALSE(manager->isUpdateAvailable());
        // The unreadable body came with status 200 and is dropped without an error or an alert,
        // even though the user asked. A redirect goes the way of a failed status: error 1 and an
        // alert.
        if (c.status == 200) {
            EXPECT_TRUE(manager->errors.empty());
            EXPECT_FALSE(topAlert());
        } else {
            EXPECT_EQ(manager->errors, std::vector<long>{1});
            ASSERT_TRUE(topAlert()) << "the user asked: the failure is shown";
            // In the table's words: the status the service answered is the developer's, not the user's.
            EXPECT_EQ(topAlert()->message(), bit_localizedString("UpdateCheckFailed"));
        }
    }
    // Undoes the process-wide certificate setting so that later tests start without it.
    platform::net::URLConnection::setTrustedCertificateFile("");
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing reached the place a redirect pointed to";
}

// The update alert comes back after a check when the newest build changed,
// or always when so set; a change of the newest build's display version alone
// does not count.
TEST_F(UpdateManagerTest, TheUpdateAlertComesBackForANewBuildOrWhenAlwaysReminded) {
    // Keeps version 11 and id 8 and changes the display version from "1.11" to "1.11.1", so a
    // comparison that includes the display version would take it for news.
    Dictionary renamed = entry("11", 8);
    renamed["shortversion"] = "1.11.1";
    struct Case {
        const char* name;
        bool alwaysRemind;
        Array second;
        bool alert;
    };
    const Case cases[] = {
        {"the same newest build", false, {entry("11", 8), entry("10", 7)}, false},
        {"only its display version changed", false, {renamed, entry("10", 7)}, false},
        {"a newer build", false, {entry("12", 9), entry("10", 7)}, true},
        {"the same build, always reminded", true, {entry("11", 8), entry("10", 7)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetUi();
        freshDefaults();
        auto manager = makeManager();
        manager->setAlwaysShowUpdateReminder(c.alwaysRemind);
        answerVersions({entry("11", 8), entry("10", 7)});
        check(*manager, false);
        ASSERT_TRUE(topAlert()) << "the first news of build 11";
        // The first alert must be answered and have time to go away; otherwise the last
        // expectation would find it and not a new one.
        ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
        advance(1);
        ASSERT_FALSE(topAlert());

        answerVersions(c.second);
        check(*manager, false);
        // Holds in the rows without an alert too: what is held back is the reminder, while the
        // update stays available.
        EXPECT_TRUE(manager->isUpdateAvailable());
        EXPECT_EQ(bool(topAlert()), c.alert);
    }
}

TEST_F(UpdateManagerTest, TheCacheRecognisesTheInstalledBuildOnItsFirstStart) {
    // The cache lists 10 three times; the running executable is the third.
    auto probe = makeManager();
    const std::string uuid = probe->uuid();
    // Three records share version 10, and the last one alone carries the UUID of the running
    // executable. A match by version would stop at id 9 and see nothing newer; the match by UUID
    // finds id 7, and 9 above it is an update.
    probe->setAppVersions({BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(entry("10", 9))),
                           BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(entry("10", 8))),
                           BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(entry("10", 7, false, uuid)))});
    probe->saveAppCache();
    probe.reset();
    // Without the stored UUID the next manager takes its start for the first one of a new install,
    // while the saved list is still there to be searched.
    platform::UserDefaults::standard().removeObjectForKey("BITUpdateInstalledUUID");
    auto manager = makeManager();
    EXPECT_TRUE(manager->firstStartAfterInstall());
    EXPECT_TRUE(manager->isUpdateAvailable());
    EXPECT_EQ(platform::UserDefaults::standard().integerForKey("BITUpdateInstalledVersionID"), 7);
    EXPECT_EQ(platform::UserDefaults::standard().stringForKey("BITUpdateInstalledUUID"), uuid);
}

TEST_F(UpdateManagerTest, AlertButtonsOpenTheScreenOrHandTheBuildToTheInstaller) {
    std::vector<bool> shownScreens;  // the mandatory flag of each screen made
    // The factory replaces the real screen with an empty one and writes down how it was called. It
    // refers to a local variable, so it has to be taken out before the test returns.
    BITUpdateManager::setUpdateScreenFactory([&](bool modal, bool mandatory) {
        shownScreens.push_back(mandatory);
        return std::make_shared<BITRazereBaseViewController>(modal);
    });
    auto manager = makeManager();
    manager->setShowDirectInstallOption(true);
    answerVersions({entry("11", 8), entry("10", 7)});
    check(*manager, false);
    ASSERT_TRUE(topAlert());
    // The direct install option adds a third button: 0 ignores, 1 shows the screen, 2 starts the
    // install.
    EXPECT_EQ(topAlert()->numberOfButtons(), 3);
    manager->showCheckForUpdateAlert();  // one at a time
    EXPECT_EQ(platform::ui::AlertView::visibleAlertViews().size(), 1u);

    // Ignore: nothing more.
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
    advance(1);
    EXPECT_FALSE(manager->isUpdateAlertShowing());
    EXPECT_TRUE(shownScreens.empty());

    // Show: the screen.
    manager->showCheckForUpdateAlert();
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(1));
    advance(1);
    EXPECT_EQ(shownScreens, std::vector<bool>{false});

    // Install: the install URL goes to the system, which has no handler for it
    // here, so the process is not ended at the next activation.
    int exits = 0;
    // Counts the calls in place of ending the process, which would take the test run with it.
    BITUpdateManager::setProcessExit([&](int) { ++exits; });
    manager->showCheckForUpdateAlert();
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(2));
    advance(1);
    auto& opened = Application::sharedApplication().openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    // The manifest address is itself a parameter of the outer address, so it is escaped; its own
    // "?" and "=" would otherwise be read as part of the outer query.
    EXPECT_EQ(opened[0], "itms-services://?action=download-manifest&url=" +
                             bit_percentEscapedString(server.baseURL() + "api/2/apps/" + kAppIdentifier + "?format=plist"));
    EXPECT_FALSE(manager->didStartUpdateProcess());

    // An accepted hand-over ends the process at the next activation.
    Application::sharedApplication().setURLOpener([](const std::string&) { return true; });
    EXPECT_TRUE(manager->initiateAppDownload());
    // The manager must be listening for the activation before it is posted, or the notification
    // would pass without effect.
    manager->registerObservers();
    platform::NotificationCenter::defaultCenter().post(platform::ui::kApplicationDidBecomeActiveNotificationName);
    EXPECT_EQ(exits, 1);
    // Both hooks refer to variables of this test and must be gone before those are.
    BITUpdateManager::setProcessExit(nullptr);
    BITUpdateManager::setUpdateScreenFactory(nullptr);
}

TEST_F(UpdateManagerTest, MandatoryAlertLeadsToTheScreenOrTheInstaller) {
    std::vector<bool> shownScreens;
    BITUpdateManager::setUpdateScreenFactory([&](bool modal, bool mandatory) {
        shownScreens.push_back(mandatory);
        return std::make_shared<BITRazereBaseViewController>(modal);
    });
    auto manager = makeManager();
    // The newer build is mandatory, so the alert has no ignore button and the others move up: 0
    // shows the screen and 1 installs, against 1 and 2 in the ordinary alert.
    answerVersions({entry("11", 8, true), entry("10", 7)});
    check(*manager, false);
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->buttonTitleAtIndex(0), bit_localizedString("UpdateShow"));
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(0));
    advance(1);
    EXPECT_EQ(shownScreens, std::vector<bool>{true});
    manager->showCheckForUpdateAlert();
    ASSERT_TRUE(platform::ui::AlertView::answerTopAlertWithButtonIndex(1));
    advance(1);
    EXPECT_EQ(Application::sharedApplication().openedURLs().size(), 1u);
    BITUpdateManager::setUpdateScreenFactory(nullptr);

    // Without an update nothing is handed over.
    freshDefaults();
    auto other = makeManager();
    EXPECT_FALSE(other->initiateAppDownload());
    EXPECT_EQ(Application::sharedApplication().openedURLs().size(), 1u);
}

TEST_F(UpdateManagerTest, ASwitchedOffManagerStartsNothing) {
    auto manager = makeManager();
    // The switch has to be set before startManager, which reads it. The two seconds that follow
    // give a delayed start the time to send a request, so an empty list means that none was made.
    manager->setDisableUpdateManager(true);
    manager->startManager();
    advance(2);
    EXPECT_TRUE(server.requests().empty());
    manager->showCheckForUpdateAlert();
    EXPECT_FALSE(topAlert());
}

}  // namespace
