// Bytes from outside that once ended the app at every start or every open,
// tried on the real app in its real window, as the player meets them: a
// settings file nested 200,000 deep, a bug-report document nested as deep
// (someone else's, handed to the app), a player's name that is no UTF-8, and
// a game service whose achievements say "hidden" in words. Each time the app
// comes up, says what it met in its log (and the document in an alert, in
// English and German), keeps the player's data as it was, and quits with
// status 0 when asked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "AppProcessTest.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Utf8.h"
#include "platform/base/UserDefaults.h"

namespace {

std::string repeated(const std::string& text, size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (size_t i = 0; i < times; ++i) out += text;
    return out;
}

// A property list nested 200,000 arrays deep inside a dictionary: the
// property-list library would recurse through every level.
std::string deeplyNested(const std::string& key) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" + key + "</key>" +
           repeated("<array>", 200000) + repeated("</array>", 200000) + "</dict></plist>\n";
}

class WindowOutsideBytes : public screentest::AppProcessTest {
protected:
    // A game service at the loopback stand-in that signs anyone in as
    // "alice", knows nobody else and nothing of her yet, and answers its long
    // poll never; `routes` answer as given instead.
    std::string serveAGameService(const std::vector<std::pair<std::string, std::string>>& routes) {
        std::vector<std::pair<std::string, std::string>> answers = {
            {"/v1/signin", R"({"playerID": "p1", "alias": "alice", "token": "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})"},
            {"/v1/players", R"({"players": [{"playerID": "p1", "alias": "alice"}]})"},
            {"/v1/friends", R"({"playerIDs": []})"},
            {"/v1/friend-requests", R"({"players": []})"},
            {"/v1/friend-requests-sent", R"({"playerIDs": []})"},
            {"/v1/matches", R"({"matches": []})"},
            {"/v1/last-event", R"({"seq": 0})"},
            {"/v1/achievements", R"({"achievements": []})"},
            {"/v1/achievement-descriptions", R"({"descriptions": []})"},
            {"/v1/leaderboards", R"({"leaderboards": []})"},
            {"/v1/scores", R"({"scores": []})"},
            {"/v1/report-scores", R"({"ok": true})"},
            {"/v1/report-achievements", R"({"ok": true})"},
        };
        answers.insert(answers.end(), routes.begin(), routes.end());  // the later route wins
        for (const auto& [path, answer] : answers)
            service.on("POST", path, [answer = answer](const testsupport::RecordedRequest&) {
                return testsupport::Reply(200, answer, "application/json");
            });
        service.stallOn("POST", "/v1/events");
        return "VNH_GAME_SERVICE=http://127.0.0.1:" + std::to_string(service.port());
    }
    // Whether the app ended by itself (its status is kept for quit()).
    bool endedMeanwhile() {
        if (app <= 0 || waitpid(app, &endStatus_, WNOHANG) != app) return false;
        app = -1;
        return true;
    }
    // Whether the app has said the text in its log (at or after the offset
    // `from`: the output of earlier runs comes before), waiting up to the guard.
    bool said(const std::string& text, size_t from = 0) {
        waitFor([&] { return appOutput().find(text, from) != std::string::npos || endedMeanwhile(); }, 120, 0.1);
        return appOutput().find(text, from) != std::string::npos;
    }
    // Quits the app as the desktop asks it to: its exit status (128 and the
    // signal for one that ended it, also before the quit).
    int quit() {
        if (app > 0) {
            if (kill(app, SIGTERM) != 0 || !waitForTheEnd(&endStatus_)) return -1;
        }
        return WIFEXITED(endStatus_) ? WEXITSTATUS(endStatus_) : 128 + WTERMSIG(endStatus_);
    }

private:
    int endStatus_ = 0;
};

// The settings file nested 200,000 deep: before the crash reporter was set
// up, the property-list library's free overflowed the stack at every start.
// The app starts with the default settings, says which file it passed over
// and why, and keeps that file's bytes beside the settings it writes.
TEST_F(WindowOutsideBytes, WindowSettingsNestedTooDeeplyAreSetAsideAndKept) {
    const std::string file = platform::UserDefaults::preferencesFilePath();
    const std::string deep = deeplyNested("VNHUserDefaultsMusicVolume");
    platform::createDirectory(platform::preferencesDirectory());
    ASSERT_TRUE(platform::writeFileAtomically(file, std::string_view(deep)));
    startApp();
    ASSERT_TRUE(waitForTheWindow("outside-bytes-deep-settings.png"));
    EXPECT_TRUE(said(file + " is not a property-list dictionary (property list nested more than 512 levels deep)"))
        << appOutput();
    EXPECT_EQ(quit(), 0) << appOutput();
    const std::string kept = platform::appendPathComponent(platform::preferencesDirectory(), "expeditions.unreadable-001.plist");
    EXPECT_EQ(platform::readTextFile(kept).value_or(""), deep) << "the file passed over is kept whole";
    EXPECT_TRUE(platform::readTextFile(file).value_or("").find("VNHUserDefaultsMusicVolume") != std::string::npos)
        << "the settings written in its place";
}

// A bug report nested 200,000 deep (3 MB, within the 8 MB a report may be)
// handed to the app: its reading overflowed the stack. It is refused in one
// alert that names it, in the player's language, and left where it was.
TEST_F(WindowOutsideBytes, WindowABugReportNestedTooDeeplyIsRefusedAndLeftAsItWas) {
    const struct {
        const char* language;
        const char* locale;
        const char* refusal;
    } rows[] = {{"English", "LC_ALL=en_US.UTF-8", "is not an Expeditions bug report"},
                {"German", "LC_ALL=de_DE.UTF-8", "ist kein Fehlerbericht von Expeditions"}};
    testsupport::TempDir elsewhere;
    const std::string document = elsewhere.path() + "/from-a-friend.vnhbugreport";
    const std::string deep = deeplyNested("$top");
    ASSERT_TRUE(platform::writeFileAtomically(document, std::string_view(deep)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language);
        const size_t before = appOutput().size();
        startApp({row.locale}, {document});
        ASSERT_TRUE(waitForTheWindow(std::string("outside-bytes-deep-report-") + row.language + ".png"));
        ASSERT_TRUE(said(std::string("from-a-friend.vnhbugreport not imported: ") + row.refusal, before))
            << appOutput().substr(before);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the alert comes in
        grabScreen(std::string("outside-bytes-deep-report-alert-") + row.language + ".png");
        EXPECT_EQ(quit(), 0) << appOutput().substr(before);
        EXPECT_EQ(platform::readTextFile(document).value_or(""), deep);
        std::vector<std::string> reports;
        for (const auto& entry : std::filesystem::directory_iterator(platform::documentsDirectory()))
            if (entry.path().extension() == ".vnhbugreport") reports.push_back(entry.path().filename().string());
        EXPECT_EQ(reports, std::vector<std::string>{});
    }
}

// The player's name from the environment in bytes that are no UTF-8: its
// sign-in aborted 3 to 5 s after every start. It is said once, signs in with
// replacement characters where the bytes were, and the app plays on.
TEST_F(WindowOutsideBytes, WindowAPlayerNameThatIsNoUtf8SignsInReadable) {
    startApp({serveAGameService({}), "VNH_PLAYER_NAME=bad\xff\xfename"});
    ASSERT_TRUE(waitForTheWindow("outside-bytes-name.png"));
    ASSERT_TRUE(waitFor(
        [&] {
            const auto requests = service.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const auto& r) { return r.path == "/v1/signin"; }) ||
                   endedMeanwhile();
        },
        120))
        << appOutput();
    std::string body;
    for (const auto& r : service.requests())
        if (r.path == "/v1/signin") body = r.body;
    EXPECT_TRUE(platform::isValidUtf8(body)) << body;
    EXPECT_NE(body.find("bad\xEF\xBF\xBD\xEF\xBF\xBDname"), std::string::npos) << body;
    const std::string line = "the player's name in VNH_PLAYER_NAME is not UTF-8";
    EXPECT_TRUE(said(line)) << appOutput();
    EXPECT_EQ(quit(), 0) << appOutput();
    const std::string output = appOutput();
    size_t count = 0;
    for (size_t at = output.find(line); at != std::string::npos; at = output.find(line, at + 1)) ++count;
    EXPECT_EQ(count, 1u) << output;
}

// A game service whose achievements say "hidden" in words: the app aborted a
// second after every sign-in. The answer is said as malformed, and the app
// plays on.
TEST_F(WindowOutsideBytes, WindowAnAchievementOfTheWrongShapeIsAMalformedAnswer) {
    const std::string description = R"({"identifier": "Level1Goal1", "title": "T", "achieved": "A",)"
                                    R"( "unachieved": "U", "points": 10, "hidden": "yes"})";
    startApp({serveAGameService({{"/v1/achievement-descriptions", "{\"descriptions\": [" + description + "]}"}})});
    ASSERT_TRUE(waitForTheWindow("outside-bytes-achievement.png"));
    // Said as a failure to reach the service (GKErrorCommunicationsFailure), which is tried again later.
    EXPECT_TRUE(said("could not load descriptions of Achievements because of error:Error Domain=GKErrorDomain Code=3"))
        << appOutput();
    EXPECT_EQ(quit(), 0) << appOutput();
}

}  // namespace
