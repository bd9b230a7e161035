// The feedback manager against a stand-in service that keeps one thread:
// POST opens it, PUT adds to it, GET lists it; the test adds replies from the
// other side.
#include "sdk/feedback/BITFeedbackManager.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/NotificationCenter.h"
#include "platform/net/URLConnection.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "sdk/BITRazereManager.h"
#include "sdk/SdkTestSupport.h"
#include "support/ServiceServer.h"
#include "FeedbackTestSupport.h"

using platform::Value;
using testsupport::RecordedRequest;
using testsupport::Reply;

namespace {

// Counts the new-feedback callbacks. It claims just that one selector, so a test can tell "told
// once" from "not told" by looking at calls.
class CountingDelegate : public BITRazereManagerDelegate {
public:
    bool respondsToSelector(std::string_view selector) const override {
        return selector == kDidReceiveNewFeedbackSelector;
    }
    void feedbackManagerDidReceiveNewFeedback(BITFeedbackManager&) override { ++calls; }
    int calls = 0;
};

using BITFeedbackManagerTest = feedbacktest::FeedbackServiceTest;

// Walks a thread through its first two messages. The first goes out as a POST because no token
// exists yet; the answer brings token T1, and that turns the second into a PUT on /feedback/T1.
TEST_F(BITFeedbackManagerTest, NewThreadThenReply) {
    auto manager = makeManager();
    manager->setUserEmail("me@example.com");
    manager->submitMessageWithText("first");
    settle(*manager);

    auto requests = server.requests();
    // ASSERT rather than EXPECT: the lines below index into the list and would read past its end
    // if no request had arrived.
    ASSERT_EQ(requests.size(), 1u);
    const auto& post = requests[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.path, "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback");
    // With nothing received yet there is no last message to name, so the parameter is absent, not
    // 0. The PUT further down does carry it.
    EXPECT_EQ(post.query.count("last_message_id"), 0u);
    EXPECT_EQ(post.query.find("sdk")->second, "RazereSDK");
    EXPECT_EQ(post.header("User-Agent"), "Razere/iOS");
    ASSERT_TRUE(post.part("text"));
    EXPECT_EQ(post.part("text")->content, "first");
    EXPECT_EQ(post.part("oem")->content, "Apple");
    EXPECT_EQ(post.part("email")->content, "me@example.com");
    EXPECT_EQ(post.part("message_token")->content.size(), 32u);
    // No user name was set, and the form then leaves the part out instead of sending it empty.
    EXPECT_FALSE(post.part("name"));

    EXPECT_EQ(manager->token(), "T1");
    ASSERT_EQ(manager->numberOfMessages(), 1u);
    // The id and date are the service's, not the local ones: a new message starts with id 0 and
    // the clock's time, and the answer replaces both when it marks the message as read.
    auto first = manager->messageAtIndex(0);
    EXPECT_EQ(first->status(), BITFeedbackMessageStatusRead);
    EXPECT_EQ(first->id(), 1);
    EXPECT_EQ(first->date(), manager->parseRFC3339Date("2026-05-06T07:08:09Z"));
    EXPECT_FALSE(platform::ui::AlertView::topAlertView());

    manager->submitMessageWithText("second");
    settle(*manager);
    // Replaces the snapshot that post refers into, so post must not be used from here on.
    requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback/T1");
    // The id 1 learned from the first answer is sent back, telling the service how far this side
    // has read.
    EXPECT_EQ(requests[1].query.find("last_message_id")->second, "1");
    EXPECT_EQ(manager->messagesWithStatus(BITFeedbackMessageStatusRead).size(), 2u);
    // Moved on from 1 to 2 with the second answer; the next request would send 2.
    EXPECT_EQ(manager->lastMessageID(), 2);
}

// An answer written on the service's side is fetched with a GET, merged above the user's message
// as unread, and announced twice over: through the delegate and through an alert.
TEST_F(BITFeedbackManagerTest, AnswerMergedTellsDelegateAndShowsAlert) {
    auto delegate = std::make_shared<CountingDelegate>();
    auto manager = makeManager();
    manager->setDelegate(delegate);
    manager->submitMessageWithText("question");
    settle(*manager);
    // Added after the question has settled, so the POST's answer cannot have carried it and the
    // fetch below is what brings it in.
    thread->reply("answer", "support@example.com");

    manager->updateMessagesList();
    settle(*manager);
    ASSERT_EQ(manager->numberOfMessages(), 2u);
    // Index 0 is the newest message, so the answer stands before the question it replies to.
    auto newest = manager->messageAtIndex(0);
    EXPECT_EQ(newest->text(), "answer");
    EXPECT_EQ(newest->status(), BITFeedbackMessageStatusUnread);
    EXPECT_EQ(newest->name(), "Support");
    EXPECT_FALSE(newest->userMessage());
    EXPECT_EQ(delegate->calls, 1);
    ASSERT_TRUE(platform::ui::AlertView::topAlertView());
    EXPECT_EQ(server.requests().back().method, "GET");

    // A second fetch knows the message already: nothing new.
    manager->updateMessagesList();
    settle(*manager);
    EXPECT_EQ(manager->numberOfMessages(), 2u);
    // Still 1, not 2: the merge recognises the answer it already holds, so neither the list nor
    // the delegate's count grows.
    EXPECT_EQ(delegate->calls, 1);
}

// The newest message carries the user's own address: no news, but the merge
// is kept and further pending messages still go out.
TEST_F(BITFeedbackManagerTest, OwnNewestMessageStillSavesAndSendsTheRest) {
    auto delegate = std::make_shared<CountingDelegate>();
    auto manager = makeManager();
    manager->setDelegate(delegate);
    manager->setUserEmail("me@example.com");
    // Placed in the thread before anything is submitted, so the answer to the first POST already
    // brings a message that this manager has not seen. Its address equals the user's, which is
    // what keeps the delegate and the alert quiet.
    thread->reply("written on the web", "me@example.com");
    manager->submitMessageWithText("one");
    manager->submitMessageWithText("two");  // waits for the first request
    settle(*manager);

    EXPECT_EQ(delegate->calls, 0);
    EXPECT_FALSE(platform::ui::AlertView::topAlertView());
    // A second manager reads the archive from disk, which shows that the merge was written and not
    // just held in memory. The three messages are the one from the web plus "one" and "two".
    auto stored = makeManager();
    stored->loadMessages();
    EXPECT_EQ(stored->numberOfMessages(), 3u);

    // The follow-up 0.1 s later sends "two".
    advance(0.1);
    // Moving the clock makes the follow-up due, but the request still has to travel to the server,
    // so the loop runs until it is recorded or the limit of 30 is reached.
    ASSERT_TRUE(loop().runUntil([&] { return server.requests().size() >= 2; }, 30));
    settle(*manager);
    EXPECT_EQ(server.requests()[1].part("text")->content, "two");
    // With "two" delivered nothing is left waiting, so the follow-up has no reason to repeat.
    EXPECT_TRUE(manager->messagesWithStatus(BITFeedbackMessageStatusSendPending).empty());
}

// A message whose connection fails goes back to pending and is archived. A new manager, pointing
// at the working service, finds it there and sends it when started.
TEST_F(BITFeedbackManagerTest, FailedSendIsSentOnNextStart) {
    {
        auto manager = makeManager();
        manager->setServerURL("http://127.0.0.1:1/");  // nothing listens there
        manager->submitMessageWithText("lost?");
        settle(*manager);
        // The failure must not drop the message or leave it marked as being sent; pending is the
        // status that the next start picks up.
        ASSERT_EQ(manager->messagesWithStatus(BITFeedbackMessageStatusSendPending).size(), 1u);
    }
    EXPECT_TRUE(server.requests().empty());

    // The first manager is gone by now, so the message can reach this one only through the
    // archive.
    auto restarted = makeManager();
    restarted->startManager();
    settle(*restarted);
    ASSERT_EQ(server.requests().size(), 1u);
    // Still a POST: the failed attempt brought no token, so the thread has yet to be opened.
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].part("text")->content, "lost?");
    ASSERT_EQ(restarted->numberOfMessages(), 1u);
    EXPECT_EQ(restarted->messageAtIndex(0)->status(), BITFeedbackMessageStatusRead);
}

// The app quits while a message is on its way and a second one, written
// meanwhile, waits in memory for the retry: both are kept and sent at the
// next start.
TEST_F(BITFeedbackManagerTest, MessagesUnderWayAtTheQuitAreSentOnNextStart) {
    // The server holds the POST unanswered, which keeps the first message in progress for as long
    // as the test needs.
    server.stallOn("POST", "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback");
    {
        auto manager = makeManager();
        manager->submitMessageWithText("first");
        // Waits until the request has really reached the server; without this the manager could be
        // stopped before "first" was under way, and the case would not be tested.
        ASSERT_TRUE(loop().runUntil([&] { return server.stalledRequestCount() > 0; }, 30));
        manager->submitMessageWithText("second");
        // Stopped with "first" still unanswered and "second" not yet sent, the state an app leaves
        // behind when it quits.
        manager->stopManager();
    }
    // Released after the manager's scope has ended, so no answer can change the messages before
    // they are read back.
    server.releaseStalls();

    auto restarted = makeManager();
    // Loads without starting, so nothing is sent and the statuses seen below are the ones that
    // loading yields.
    restarted->loadMessages();
    ASSERT_EQ(restarted->numberOfMessages(), 2u);
    EXPECT_EQ(restarted->messagesWithStatus(BITFeedbackMessageStatusSendPending).size(), 2u);
    // "first" was in progress at the quit. It has to come back as pending, because no request is
    // left that could ever finish it.
    EXPECT_TRUE(restarted->messagesWithStatus(BITFeedbackMessageStatusSendInProgress).empty());
}

// Each part of the state is set by one manager and read back by another: token, last id, the asked
// flag, the user's name, the time of the last check and the messages.
TEST_F(BITFeedbackManagerTest, StateSurvivesRestart) {
    {
        auto manager = makeManager();
        manager->setUserName("Ann");
        manager->submitMessageWithText("kept");
        settle(*manager);
        manager->updateDidAskUserData();
    }
    auto again = makeManager();
    again->loadMessages();
    EXPECT_EQ(again->token(), "T1");
    EXPECT_EQ(again->lastMessageID(), 1);
    EXPECT_TRUE(again->didAskUserData());
    EXPECT_EQ(again->userName(), "Ann");
    ASSERT_TRUE(again->lastCheck());
    // Exact equality holds because the loop's clock moves when a test advances it, and nothing
    // does so between the send and this line.
    EXPECT_EQ(again->lastCheck()->secondsSince1970, loop().date().secondsSince1970);
    ASSERT_EQ(again->numberOfMessages(), 1u);
    EXPECT_EQ(again->messageAtIndex(0)->text(), "kept");

    // Another app's archive: messages, no token.
    auto other = makeManager("another");
    // Reads the same archive under a different identifier. The token belongs to the app that
    // opened the thread, so it is not handed over, while the message is.
    other->loadMessages();
    EXPECT_EQ(other->numberOfMessages(), 1u);
    EXPECT_FALSE(other->token());

    // Deleting keeps the thread token.
    EXPECT_FALSE(again->deleteMessageAtIndex(1));
    again->deleteAllMessages();
    auto emptied = makeManager();
    emptied->loadMessages();
    EXPECT_EQ(emptied->numberOfMessages(), 0u);
    EXPECT_EQ(emptied->token(), "T1");
}

// Starting with no messages and no token leaves nothing to send or to fetch. The manager still
// posts the finished notification, so a listener waiting for the load is not left hanging.
TEST_F(BITFeedbackManagerTest, EmptyListWithoutTokenSendsNothing) {
    int finished = 0;
    // The block writes to a local variable, so the observer has to be removed before the test
    // returns.
    platform::NotificationCenter::defaultCenter().addObserver(
        this, BITRazereFeedbackMessagesLoadingFinished, nullptr, [&](const platform::Notification&) { ++finished; });
    auto manager = makeManager();
    manager->startManager();
    EXPECT_FALSE(manager->networkRequestInProgress());
    // The loop has not run since startManager, so the notification was posted during that call and
    // not later.
    EXPECT_EQ(finished, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(server.requests().empty());
}

// The SDK starts the feedback manager one second after the crash manager; with
// no message and no thread it only reports that loading has finished.
TEST_F(BITFeedbackManagerTest, SdkStartsTheFeedbackManagerOneSecondAfterTheCrashManager) {
    auto factories = BITRazereManager::defaultComponentFactories();
    // The crash manager is replaced by one that records its start in the journal, while the
    // feedback manager stays the real one. The test can then time one against the other.
    factories.crash = sdktest::recording<BITRazereBaseManager>("crash", &journal);
    BITRazereManager::setComponentFactories(factories);
    useBundle({}, false);
    int finished = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, BITRazereFeedbackMessagesLoadingFinished, nullptr, [&](const platform::Notification&) { ++finished; });
    sdk()->configureWithBetaIdentifier(sdktest::kBetaIdentifier, sdktest::kLiveIdentifier, {});
    sdk()->setDisableUpdateManager(true);
    sdk()->startManager();
    ASSERT_EQ(journal.starts.size(), 1u);
    EXPECT_EQ(journal.starts[0].first, "crash");
    // Checks both sides of the one-second delay: nothing at 0.99 s, and exactly one notification
    // once the further 0.01 s makes it 1.00 s.
    advance(0.99);
    EXPECT_EQ(finished, 0);
    advance(0.01);
    EXPECT_EQ(finished, 1);
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_TRUE(server.requests().empty());
}

// A 409 on the opening POST marks the message as in conflict, and the manager takes that message's
// own token as the thread's. The follow-up then fetches the thread under that token instead of
// posting again.
TEST_F(BITFeedbackManagerTest, ConflictOnFirstPostAdoptsTheMessageToken) {
    std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    server.on("POST", base, [](const RecordedRequest&) { return Reply(409, ""); });
    auto manager = makeManager();
    manager->submitMessageWithText("refused");
    settle(*manager);
    auto message = manager->messageAtIndex(0);
    EXPECT_EQ(message->status(), BITFeedbackMessageStatusInConflict);
    EXPECT_EQ(manager->token(), message->token());
    // The follow-up is timed on the loop, so the clock is moved first; the request itself then
    // needs the loop to run until the server has it.
    advance(0.2);
    ASSERT_TRUE(loop().runUntil([&] { return server.requests().size() >= 2; }, 30));
    settle(*manager);
    EXPECT_EQ(server.requests()[1].method, "GET");
    EXPECT_EQ(server.requests()[1].path, base + "/" + *message->token());
}

// A 404 on the fetch means that the thread no longer exists: the token is dropped, so a later
// message would open a new thread, and the old message is kept as archived.
TEST_F(BITFeedbackManagerTest, NotFoundArchivesTheThread) {
    auto manager = makeManager();
    manager->submitMessageWithText("old");
    settle(*manager);
    std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    // Installed after the message has been delivered, so the thread exists under T1 first and is
    // then gone.
    server.on("GET", base + "/T1", [](const RecordedRequest&) { return Reply(404, ""); });
    manager->updateMessagesList();
    settle(*manager);
    EXPECT_FALSE(manager->token());
    EXPECT_EQ(manager->messageAtIndex(0)->status(), BITFeedbackMessageStatusArchived);
}

// The thread's token is one segment of the path, whatever it holds: with a
// space and a slash in it the next message still reaches the thread.
TEST_F(BITFeedbackManagerTest, ATokenWithASpaceAndASlashStaysOnePathSegment) {
    auto odd = std::make_shared<feedbacktest::FakeThread>("a b/c");
    std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    // The handlers hold the thread by shared pointer, so it lives as long as the server can call
    // them.
    server.on("POST", base, [odd](const RecordedRequest& r) { return odd->accept(r); });
    server.on("PUT", base + "/a b/c", [odd](const RecordedRequest& r) { return odd->accept(r); });
    auto manager = makeManager();
    manager->submitMessageWithText("first");
    settle(*manager);
    ASSERT_EQ(manager->token(), "a b/c");
    manager->submitMessageWithText("second");
    settle(*manager);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "PUT");
    EXPECT_EQ(requests[1].path, base + "/a b/c") << "the escaped segment, as the service reads it";
    // rfind with position 0 tests for a prefix. The raw target must hold %20 for the space and %2F
    // for the slash: a bare slash would split "a b/c" into two segments and miss the thread.
    EXPECT_EQ(requests[1].target.rfind(base + "/a%20b%2Fc?", 0), 0u) << requests[1].target;
    EXPECT_TRUE(manager->messagesWithStatus(BITFeedbackMessageStatusSendPending).empty());
    EXPECT_EQ(manager->messagesWithStatus(BITFeedbackMessageStatusRead).size(), 2u);
}

// A message carries the user's name and e-mail: a redirect is never followed,
// to the same service, another host or from https to plain http. It is
// reported as an invalid status, the message waits to be sent again, and
// nothing is learned from the answer.
TEST_F(BITFeedbackManagerTest, ARedirectIsNotFollowedAndTheMessageWaits) {
    // A second server that should stay unvisited; its empty request list at the end shows that no
    // redirect was followed.
    testsupport::ServiceServer elsewhere;
    testsupport::ServiceServer tls(testsupport::ServiceServer::Transport::SelfSignedTLS);
    // Process-wide setting that lets the client accept the self-signed certificate. It is put back
    // to the empty string after the loop so that other tests do not inherit it.
    platform::net::URLConnection::setTrustedCertificateFile(tls.certificateFile());
    struct Case {
        const char* name;
        testsupport::ServiceServer* service;
        std::string target;
    };
    const std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    const Case cases[] = {
        {"same host", &server, server.urlFor(base + "/moved")},
        {"another host", &server, elsewhere.urlFor(base)},
        {"https to http", &tls, elsewhere.urlFor(base)},
    };
    for (const Case& c : cases) {
        for (int status : {301, 302, 307, 308}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(status));
            // Replaces the previous round's handler. It reads status and c.target through
            // references, so its request has to be answered within this round.
            c.service->on("POST", base, [&](const RecordedRequest&) {
                // The body is a well-formed success with a token, on purpose: if the manager read
                // a redirect's body it would end up with token X, which the check below would
                // catch.
                return Reply(status, "{\"status\":\"success\",\"token\":\"X\",\"feedback\":{}}", "application/json",
                             {{"Location", c.target}});
            });
            auto manager = makeManager();
            manager->setServerURL(c.service->baseURL());
            manager->setUserName("Ann");
            manager->setUserEmail("ann@example.com");
            platform::LogCapture log;
            BITRazereManager::sharedRazereManager()->setDebugLogEnabled(true);
            manager->submitMessageWithText("my e-mail is in here");
            settle(*manager);
            BITRazereManager::sharedRazereManager()->setDebugLogEnabled(false);
            EXPECT_TRUE(log.contains("Server returned invalid status."));
            EXPECT_FALSE(manager->token()) << "nothing taken from a redirect";
            ASSERT_EQ(manager->numberOfMessages(), 1u);
            EXPECT_EQ(manager->messageAtIndex(0)->status(), BITFeedbackMessageStatusSendPending);
            // Removes the archive with this round's pending message in it, so the next round
            // starts from nothing and its count of one message holds.
            platform::removeItem(settingsFile());
        }
    }
    platform::net::URLConnection::setTrustedCertificateFile("");
    EXPECT_TRUE(elsewhere.requests().empty()) << "nothing reached the place a redirect pointed to";
    size_t posts = 0;
    // Two of the three cases post to this server, with four statuses each: 2 x 4 = 8. The https
    // case is recorded by its own server and not counted here.
    for (const auto& r : server.requests()) posts += r.method == "POST";
    EXPECT_EQ(posts, 8u) << "one request per message, never repeated";
}

// An answer that is not JSON fails the fetch and leaves the stored thread as it was.
TEST_F(BITFeedbackManagerTest, AnswerThatIsNotJsonChangesNothingStored) {
    auto manager = makeManager();
    manager->submitMessageWithText("stays");
    settle(*manager);
    auto before = platform::readFile(settingsFile());
    // Without this, a missing file before and after would compare equal below and the test would
    // pass without checking anything.
    ASSERT_TRUE(before);

    std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    // The status is 200, so it is the body alone that has to make the fetch fail.
    server.on("GET", base + "/T1", [](const RecordedRequest&) { return Reply(200, "<html>oops</html>"); });
    std::optional<platform::Error> outcome;
    bool done = false;
    // Calls the request method directly to get at its error. The block writes to locals, so the
    // test waits for done before going on.
    manager->sendNetworkRequestWithHTTPMethod("GET", nullptr, [&](const std::optional<platform::Error>& error) {
        outcome = error;
        done = true;
    });
    ASSERT_TRUE(loop().runUntil([&] { return done; }, 30));
    EXPECT_TRUE(outcome);
    // Compares the whole file byte for byte, so any rewrite with different content would show up.
    EXPECT_EQ(platform::readFile(settingsFile()), before);
    EXPECT_EQ(manager->numberOfMessages(), 1u);
    EXPECT_EQ(manager->messageAtIndex(0)->status(), BITFeedbackMessageStatusRead);
}

// Values of the wrong JSON type count as missing.
TEST_F(BITFeedbackManagerTest, WrongTypesCountAsMissing) {
    struct Case {
        const char* name;
        const char* body;
        std::optional<std::string> token;  // the manager's token after it
        std::vector<std::string> texts;    // texts merged, newest first
    };
    // A bad token or feedback object rejects the entire answer: the first row drops its
    // well-formed message along with the token 5. Faults further in cost just the entry concerned,
    // and the token is still taken. A status that is not a string passes as absent, while the
    // string "fail" rejects the answer.
    const Case cases[] = {
        {"token not a string", R"({"token":5,"feedback":{"messages":[{"id":1,"text":"a"}]}})", std::nullopt, {}},
        {"feedback not an object", R"({"token":"T","feedback":[1]})", std::nullopt, {}},
        {"messages not a list", R"({"token":"T","feedback":{"messages":{"id":1}}})", "T", {}},
        {"id a string", R"({"token":"T","feedback":{"messages":[{"id":"7","text":"a"}]}})", "T", {}},
        {"id a boolean", R"({"token":"T","feedback":{"messages":[{"id":true,"text":"a"}]}})", "T", {}},
        {"entry not an object", R"({"token":"T","feedback":{"messages":[3,"x",null]}})", "T", {}},
        {"clean_text a number falls back to text",
         R"({"token":"T","feedback":{"messages":[{"id":1,"clean_text":3,"text":"b","name":null,"email":4}]}})", "T",
         {"b"}},
        {"status not a string is no status", R"({"status":1,"token":"T","feedback":{"messages":[{"id":2,"text":"c"}]}})",
         "T", {"c"}},
        {"status other than success", R"({"status":"fail","token":"T","feedback":{"messages":[]}})", std::nullopt, {}},
        {"top level a list", R"([1,2])", std::nullopt, {}},
        {"empty object", R"({})", std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = makeManager();
        manager->setShowAlertOnIncomingMessages(false);
        std::string body = c.body;
        // Hands the body straight to the response handling, so no server or request is involved.
        manager->handleResponse(200, platform::Bytes(body.begin(), body.end()));
        EXPECT_EQ(manager->token(), c.token);
        std::vector<std::string> texts;
        // A merged message without text would show as "?", and so differ from the expected list
        // instead of vanishing from it.
        for (const auto& m : manager->feedbackList()) texts.push_back(m->text().value_or("?"));
        EXPECT_EQ(texts, c.texts);
        for (const auto& m : manager->feedbackList()) {
            // A missing, null or numeric name or e-mail ends up as an empty string, not as an
            // unset value; the clean_text row has both a null name and the number 4 as e-mail.
            EXPECT_EQ(m->name(), "");
            EXPECT_EQ(m->email(), "");
        }
    }
}

// Calls during a request end in one retry, 2.0 s after the last call; a
// retry that finds a request still under way waits again.
TEST_F(BITFeedbackManagerTest, SubmissionsDuringARequestRetryOnce) {
    std::string base = "/api/2/apps/" + sdktest::kBetaIdentifier + "/feedback";
    server.stallOn("POST", base);
    auto manager = makeManager();
    manager->submitMessageWithText("a");
    // The retry rule applies while a request is open, so the test first makes sure that the POST
    // is held by the server.
    ASSERT_TRUE(loop().runUntil([&] { return server.stalledRequestCount() > 0; }, 30));
    manager->submitPendingMessages();  // a retry at 2.0 s...
    advance(1.0);
    manager->submitPendingMessages();  // ...moved to 3.0 s
    advance(2.0);  // the retry at 3.0 s finds the request still under way
    // One request although submitPendingMessages was called twice and a retry has fired: none of
    // them may open a second connection beside the stalled one.
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(manager->networkRequestInProgress());
    server.releaseStalls();
    settle(*manager);
    // The answer has delivered "a", so no pending message is left for another request.
    EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace

// A message that stops sending (the answer was empty, a conflict, or the
// thread is gone) moves up to the ones waiting to be sent: the list stays in
// its order whatever the answer.
TEST_F(BITFeedbackManagerTest, AMessageThatStopsSendingMovesUpAndTheListStaysInOrder) {
    // The answer is fed in directly. Its two messages are a day apart, so the later one must be
    // listed first, which leaves "older" at index 1 for the steps below.
    const std::string thread =
        R"({"status":"success","token":"T","feedback":{"messages":[)"
        R"({"id":1,"text":"older","created_at":"2026-05-06T07:08:09Z"},)"
        R"({"id":2,"text":"newer","created_at":"2026-05-07T07:08:09Z"}]}})";
    // Each row gives the response code and the status that the message being sent must end with:
    // an empty 200 or a 404 puts it back to pending, a 409 marks it as in conflict.
    const struct {
        const char* name;
        long statusCode;
        int64_t ownStatus;
    } cases[] = {
        {"an empty answer", 200, BITFeedbackMessageStatusSendPending},
        {"a conflict", 409, BITFeedbackMessageStatusInConflict},
        {"the thread is gone", 404, BITFeedbackMessageStatusSendPending},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = makeManager();
        manager->setShowAlertOnIncomingMessages(false);
        manager->handleResponse(200, platform::Bytes(thread.begin(), thread.end()));
        ASSERT_EQ(manager->numberOfMessages(), 2u);
        ASSERT_EQ(manager->messageAtIndex(1)->text(), "older");
        // The older one stands for the player's own message on its way out.
        manager->messageAtIndex(1)->setStatus(BITFeedbackMessageStatusSendInProgress);

        manager->handleResponse(c.statusCode, platform::Bytes{});
        // Both resulting statuses sort before received messages, so the message moves from index 1
        // to 0 although its date is the earlier one. A status changed without sorting again would
        // leave it at 1.
        EXPECT_EQ(manager->messageAtIndex(0)->text(), "older");
        EXPECT_EQ(manager->messageAtIndex(0)->status(), c.ownStatus);
        // Compares neighbours: no message may belong before the one above it. Asking for "not
        // before" also lets two messages of equal rank stand side by side.
        for (size_t i = 1; i < manager->numberOfMessages(); ++i)
            EXPECT_FALSE(BITFeedbackMessage::orderedBefore(*manager->messageAtIndex(i), *manager->messageAtIndex(i - 1)))
                << i;
        manager->stopManager();
    }
}
