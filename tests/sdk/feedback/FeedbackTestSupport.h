// The feedback tests' stand-in service: one thread that POST opens, PUT adds
// to and GET lists, with replies the test adds from the other side; and a
// fixture that serves it on the loopback and makes managers that use it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "sdk/SdkTestSupport.h"
#include "sdk/feedback/BITFeedbackManager.h"
#include "support/ServiceServer.h"

namespace feedbacktest {

using platform::Value;
using testsupport::RecordedRequest;
using testsupport::Reply;

// The service's side of one thread.
class FakeThread {
public:
    explicit FakeThread(std::string token) : token_(std::move(token)) {}

    // One handler serves POST, PUT and GET: a request with a "text" part is stored first, while
    // one without it, as a listing GET is, changes nothing. Either way the answer is the whole
    // thread so far.
    Reply accept(const RecordedRequest& request) {
        // Held over both the append and the answer, so a reply() from the test cannot slip in
        // between and the list sent back matches this request.
        std::lock_guard lock(mutex_);
        if (const auto* text = request.part("text")) {
            // Ids come from the counter that reply() also uses: a post, a reply and a second post
            // get 1, 2 and 3. A missing name or email is stored as an empty string.
            Value entry(platform::Dictionary{{"id", nextID_++},
                                             {"token", request.part("message_token")->content},
                                             {"clean_text", text->content},
                                             {"name", request.part("name") ? request.part("name")->content : ""},
                                             {"email", request.part("email") ? request.part("email")->content : ""},
                                             {"created_at", "2026-05-06T07:08:09Z"}});
            messages_.push_back(entry);
        }
        return answerLocked();
    }
    // Sends nothing by itself; the manager sees the reply in the answer to its next request. The
    // fixed time is a day after that of the user's messages, so replies carry the later date.
    void reply(const std::string& text, const std::string& email) {
        std::lock_guard lock(mutex_);
        messages_.push_back(Value(platform::Dictionary{{"id", nextID_++},
                                                       {"text", text},
                                                       {"name", "Support"},
                                                       {"email", email},
                                                       {"created_at", "2026-05-07T07:08:09Z"}}));
    }

private:
    // The caller must already hold mutex_: std::mutex is not recursive, so locking it again here
    // from accept() would not work.
    Reply answerLocked() const {
        Value answer(platform::Dictionary{
            {"status", "success"},
            {"token", token_},
            {"feedback", Value(platform::Dictionary{{"messages", Value(messages_)}})}});
        return Reply(200, *platform::writeJson(answer), "application/json");
    }

    std::mutex mutex_;
    std::string token_;
    platform::Array messages_;
    int64_t nextID_ = 1;
};

class FeedbackServiceTest : public sdktest::SdkTest {
protected:
    void SetUp() override {
        SdkTest::SetUp();
        platform::removeItem(settingsFile());
        platform::ui::Application::sharedApplication().becomeActive();
        // The token must agree with the "/T1" in the PUT and GET paths below, since the answers
        // hand it out as the thread's name.
        thread = std::make_shared<FakeThread>("T1");
        std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
        // Each handler captures its own shared_ptr, so the thread lives as long as the server can
        // still call it.
        server.on("POST", base, [t = thread](const RecordedRequest& r) { return t->accept(r); });
        server.on("PUT", base + "/T1", [t = thread](const RecordedRequest& r) { return t->accept(r); });
        server.on("GET", base + "/T1", [t = thread](const RecordedRequest& r) { return t->accept(r); });
    }
    void TearDown() override {
        // Answers alerts left open by a test, one per round, with a second for each to go; the
        // limit of five keeps an alert that returns from looping forever.
        for (int i = 0; i < 5 && platform::ui::AlertView::topAlertView(); ++i) {
            platform::ui::AlertView::answerTopAlertWithButtonIndex(0);
            advance(1.0);
        }
        platform::removeItem(settingsFile());
        SdkTest::TearDown();
    }
    static std::string settingsFile() {
        return platform::appendPathComponent(bit_sdkSettingsFolder(), "BITFeedbackManager.plist");
    }
    // Each call makes a new manager already pointed at the local server. The routes exist for
    // kBetaIdentifier alone, so another identifier finds no thread here.
    std::shared_ptr<BITFeedbackManager> makeManager(const std::string& appIdentifier = sdktest::kBetaIdentifier) {
        auto manager = std::make_shared<BITFeedbackManager>(appIdentifier, false);
        manager->setServerURL(server.baseURL());
        return manager;
    }
    // A failed ASSERT leaves only this helper, not the test that called it; the test goes on with
    // the failure recorded.
    void settle(BITFeedbackManager& manager) {
        ASSERT_TRUE(loop().runUntil([&] { return !manager.networkRequestInProgress(); }, 30));
    }

    testsupport::ServiceServer server;
    std::shared_ptr<FakeThread> thread;
};

}  // namespace feedbacktest
