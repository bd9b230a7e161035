/*
 * Checks the requests the client builds, down to their bytes, and then how its queue carries them
 * out. The request tests need no server and look only at URLs, headers and bodies. The others send
 * to a local ServiceServer, note each completion in a shared list, and run the main loop until the
 * list or the queue reaches the wanted state, because starts and completions happen on the main
 * thread. Three endings are kept apart: an answer of whatever status brings data, a failed
 * connection brings an error without data, and a cancelled operation calls nothing.
 */
#include "sdk/BITRazereAppClient.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/base/RunLoop.h"
#include "support/ServiceServer.h"

using namespace platform;
using testsupport::Reply;
using testsupport::ServiceServer;

namespace {

// Built from the iterator pair, so a zero byte in the body does not end the text.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(BITRazereAppClientRequests, GetQueriesAreJoinedUnescaped) {
    BITRazereAppClient client("https://u.test/base/");
    // The parameters follow a "?", or a "&" when the path already has a query: "a/b?y=2" with x=1
    // gives "a/b?y=2&x=1". Keys and values are copied in as they stand, so escaping is left to the
    // caller.
    struct Case {
        const char* name;
        std::optional<std::string> path;
        std::optional<BITRazereAppClient::Parameters> parameters;
        std::string url;
    } cases[] = {
        {"one parameter", "a/b", BITRazereAppClient::Parameters{{"x", "1"}}, "https://u.test/base/a/b?x=1"},
        {"a path with a query", "a/b?y=2", BITRazereAppClient::Parameters{{"x", "1"}},
         "https://u.test/base/a/b?y=2&x=1"},
        {"no parameters", "a/b", std::nullopt, "https://u.test/base/a/b"},
        {"nil path", std::nullopt, std::nullopt, "https://u.test/base/"},
        {"unescaped & and =", "p", BITRazereAppClient::Parameters{{"k&", "v=w"}, {"z", "1"}},
         "https://u.test/base/p?k&=v=w&z=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto request = client.requestWithMethod("GET", c.path, c.parameters);
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.httpMethod, "GET");
        EXPECT_FALSE(request.httpBody);
        EXPECT_EQ(request.timeoutInterval, 60.0);
        EXPECT_FALSE(request.valueForHTTPHeaderField("User-Agent"));
    }
}

TEST(BITRazereAppClientRequests, APostCarriesAMultipartBodyUnderFOO) {
    BITRazereAppClient client("https://u.test/");
    auto request = client.requestWithMethod("POST", std::string("api/x"), BITRazereAppClient::Parameters{{"k", "v"}});
    EXPECT_EQ(request.url, "https://u.test/api/x");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-type"), "multipart/form-data; boundary=----FOO");
    ASSERT_TRUE(request.httpBody);
    // The header names the boundary "----FOO". In the body a multipart delimiter puts two hyphens
    // before it, which makes "------FOO", and the last delimiter adds two more at its end.
    EXPECT_EQ(text(*request.httpBody),
              "------FOO\r\n"
              "Content-Disposition: form-data; name=\"k\"\r\n"
              "Content-Type: text\r\n"
              "\r\n"
              "v\r\n"
              "------FOO--\r\n");

    // A POST without parameters has no body, and so no content type either.
    auto bare = client.requestWithMethod("POST", std::string("api/x"), std::nullopt);
    EXPECT_FALSE(bare.httpBody);
    EXPECT_FALSE(bare.valueForHTTPHeaderField("Content-Type"));
}

TEST(BITRazereAppClientRequests, PartsByteForByte) {
    // A zero byte, a byte that never occurs in UTF-8 and a line end inside the value must all pass
    // through unchanged.
    Bytes value{0x00, 0xff, 'a', '\r', '\n'};
    Bytes withFile = BITRazereAppClient::dataWithPostValue(value, "attachment0", "application/octet-stream",
                                                           "----FOO", std::string("log \"1\".txt"));
    std::string expected =
        "------FOO\r\n"
        "Content-Disposition: form-data; name=\"attachment0\"; filename=\"log \"1\".txt\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "Content-Transfer-Encoding: binary\r\n"
        "\r\n";
    expected += std::string(value.begin(), value.end()) + "\r\n";
    EXPECT_EQ(text(withFile), expected) << "names are written unchanged";

    // Without a file name the part loses both its filename and its Content-Transfer-Encoding line.
    // The closing delimiter is not written here either: a part is only opened, and the end is
    // added when the whole body is put together.
    Bytes withoutFile = BITRazereAppClient::dataWithPostValue(Bytes{'x', 'm', 'l'}, "xml", "text/xml", "B", std::nullopt);
    EXPECT_EQ(text(withoutFile),
              "--B\r\n"
              "Content-Disposition: form-data; name=\"xml\"\r\n"
              "Content-Type: text/xml\r\n"
              "\r\n"
              "xml\r\n");

    // This form takes text in place of bytes and fills in the content type "text" by itself.
    EXPECT_EQ(text(BITRazereAppClient::dataWithPostValue(std::string("Grüße"), "t", "----FOO")),
              "------FOO\r\nContent-Disposition: form-data; name=\"t\"\r\nContent-Type: text\r\n\r\nGrüße\r\n");
}

// --- Against the stand-in service ---

struct Completed {
    std::string name;
    std::optional<Bytes> data;
    std::optional<Error> error;
    // Stays 0 when the operation ended without a response, which tells "no answer" from an error
    // status.
    long status = 0;
    // Taken inside the callback, since the thread cannot be found out afterwards.
    bool onMainThread = false;
};

class AppClientTest : public ::testing::Test {
protected:
    // The waits below are for replies from a real connection, so the loop has to run on the real
    // clock.
    void SetUp() override { RunLoop::main().useRealClock(); }

    // Makes a completion that appends a copy of its results to the list under the given name, so
    // the list shows the order in which completions ran. The list has no lock: it relies on
    // completions coming on the main thread, where the tests read it. The fixture is captured, so
    // a completion must not run after the test has ended.
    BITRazereAppClient::Completion noting(const std::string& name) {
        return [this, name](BITHTTPOperation& operation, const std::optional<Bytes>& data,
                            const std::optional<Error>& error) {
            completed.push_back(
                {name, data, error, operation.response() ? operation.response()->statusCode : 0, isMainThread()});
        };
    }
    // Waits for at least this many completions and returns false when the limit runs out first. A
    // surplus does not fail here, so a test that minds one checks the size itself.
    bool serveUntilCompleted(size_t count) {
        return RunLoop::main().runUntil([&] { return completed.size() >= count; }, 30);
    }
    // The operations start on the main thread: it serves while the server waits.
    bool serveUntilStalled() {
        return RunLoop::main().runUntil([&] { return server.stalledRequestCount() > 0; }, 30);
    }
    bool serveUntilIdle(BITRazereAppClient& client) {
        return RunLoop::main().runUntil([&] { return client.operationQueue()->operationCount() == 0; }, 30);
    }

    ServiceServer server;
    std::vector<Completed> completed;
};

TEST_F(AppClientTest, RequestsRunOneAtATimeInOrderWithCompletionsOnTheMainQueue) {
    server.on("GET", "/a", [](const testsupport::RecordedRequest&) { return Reply{200, "first"}; });
    // The reply repeats what the server parsed from the part, so a "v" coming back proves the body
    // right in both directions; "?" would mean that the part was lost.
    server.on("POST", "/b", [](const testsupport::RecordedRequest& r) {
        return Reply{201, r.part("k") ? r.part("k")->content : "?"};
    });
    BITRazereAppClient client(server.baseURL());
    client.getPath(std::string("a"), std::nullopt, noting("a"));
    client.postPath(std::string("b"), BITRazereAppClient::Parameters{{"k", "v"}}, noting("b"));
    client.getPath(std::string("missing"), std::nullopt, noting("c"));
    ASSERT_TRUE(serveUntilCompleted(3));

    ASSERT_EQ(completed.size(), 3u);
    EXPECT_EQ(completed[0].name, "a");
    EXPECT_EQ(text(*completed[0].data), "first");
    EXPECT_EQ(completed[1].name, "b");
    EXPECT_EQ(completed[1].status, 201);
    EXPECT_EQ(text(*completed[1].data), "v");
    EXPECT_EQ(completed[2].status, 404) << "an error status is an answer";
    EXPECT_FALSE(completed[2].error);
    for (const auto& c : completed) EXPECT_TRUE(c.onMainThread);

    // The order in which requests reached the server is checked apart from the order of the
    // completions, as one could hold without the other.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[1].path, "/b");
    EXPECT_EQ(requests[2].path, "/missing");
}

// The SDK's requests go to the service or nowhere: a redirect, whatever its
// status, is the answer the completion gets, and the place it points to
// hears nothing.
TEST_F(AppClientTest, ARedirectIsTheAnswerAndIsNotFollowed) {
    ServiceServer elsewhere;
    // Clients commonly repeat a POST as a GET after 301, 302 or 303, while 307 and 308 ask for the
    // same method and body again, which would hand the parameters to the other server. Both kinds
    // are therefore tried.
    const std::vector<int> statuses = {301, 302, 303, 307, 308};
    for (int status : statuses)
        server.on("POST", "/moved/" + std::to_string(status), [&, status](const testsupport::RecordedRequest&) {
            return Reply{status, "moved", "text/plain", {{"Location", elsewhere.urlFor("taken")}}};
        });
    BITRazereAppClient client(server.baseURL());
    for (int status : statuses)
        client.postPath("moved/" + std::to_string(status), BITRazereAppClient::Parameters{{"name", "Ann"}},
                        noting(std::to_string(status)));
    ASSERT_TRUE(serveUntilCompleted(statuses.size()));
    for (size_t i = 0; i < statuses.size(); i++) {
        SCOPED_TRACE(statuses[i]);
        // The index fits because the queue runs one request at a time in the order they were
        // added.
        EXPECT_EQ(completed[i].status, statuses[i]);
        EXPECT_FALSE(completed[i].error);
        ASSERT_TRUE(completed[i].data);
        EXPECT_EQ(text(*completed[i].data), "moved");
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(AppClientTest, AStalledRequestHoldsTheQueueUntilCancelledAndLosesNothingAfterIt) {
    server.stallOn("GET", "/stall");
    server.on("GET", "/next", [](const testsupport::RecordedRequest&) { return Reply{200, "next"}; });
    BITRazereAppClient client(server.baseURL());
    client.getPath(std::string("stall"), std::nullopt, noting("stall"));
    client.getPath(std::string("next"), std::nullopt, noting("next"));
    ASSERT_TRUE(serveUntilStalled());
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return client.operationQueue()->operations().front()->isExecuting(); }));
    EXPECT_EQ(server.requests().size(), 1u) << "one at a time";

    EXPECT_EQ(client.cancelOperationsWithPath(std::string("stall"), std::string("GET")), 1u);
    // The cancelled request adds nothing to the list, so the first completion can only come from
    // the request behind it, and only if cancelling freed the queue.
    ASSERT_TRUE(serveUntilCompleted(1));
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].name, "next") << "the cancelled one calls nothing; the queue goes on";
    EXPECT_TRUE(serveUntilIdle(client));
}

TEST_F(AppClientTest, CancellingByPathAndMethod) {
    server.stallOn("GET", "/hold");
    BITRazereAppClient client(server.baseURL());
    // This request occupies the queue's only running place, so the three after it are still
    // waiting when they are cancelled.
    client.getPath(std::string("hold"), std::nullopt, noting("hold"));
    client.getPath(std::string("a"), std::nullopt, noting("a"));
    client.postPath(std::string("a"), std::nullopt, noting("post a"));
    client.getPath(std::string("a"), BITRazereAppClient::Parameters{{"q", "1"}}, noting("a with query"));
    ASSERT_TRUE(serveUntilStalled());

    // The query counts as part of the path: "a?q=1" is not matched by "a", and the POST to "a" has
    // the wrong method, which leaves one.
    EXPECT_EQ(client.cancelOperationsWithPath(std::string("a"), std::string("GET")), 1u);
    // A nil path or method matches everything. The last call therefore counts all four operations,
    // including the two already cancelled, because a cancelled operation stays in the queue until
    // its turn comes.
    EXPECT_EQ(client.cancelOperationsWithPath(std::nullopt, std::string("POST")), 1u);
    EXPECT_EQ(client.cancelOperationsWithPath(std::nullopt, std::nullopt), 4u)
        << "everything still in the queue, cancelled or not";
    server.releaseStalls();
    ASSERT_TRUE(serveUntilIdle(client));
    // The queue can be empty while a completion still waits in the main loop. Draining it first
    // gives an unwanted one the chance to show up before the list is checked.
    RunLoop::main().drain();
    EXPECT_TRUE(completed.empty());
}

TEST_F(AppClientTest, AnUnreachableServerGivesTheErrorAndNoData) {
    // The .invalid domain is reserved so that it never resolves, which makes the host lookup fail
    // on whatever network the test runs.
    BITRazereAppClient client("https://sdk.razere.invalid/");
    client.postPath(std::string("api/3/apps/x/integration"), BITRazereAppClient::Parameters{{"k", "v"}},
                    noting("ping"));
    ASSERT_TRUE(serveUntilCompleted(1));
    EXPECT_FALSE(completed[0].data);
    ASSERT_TRUE(completed[0].error);
    EXPECT_EQ(completed[0].error->domain, net::kURLErrorDomain);
    EXPECT_EQ(completed[0].error->code, net::URLError::CannotFindHost);
}

TEST_F(AppClientTest, AFailedRequestLosesNothingQueuedBehindIt) {
    server.on("GET", "/after", [](const testsupport::RecordedRequest&) { return Reply{200, "after"}; });
    BITRazereAppClient client(server.baseURL());
    // Built by hand because the client's own requests start from its base URL; this way a host
    // that fails and a server that answers share one queue.
    net::URLRequest unreachable("https://sdk.razere.invalid/api");
    client.enqeueHTTPOperation(client.operationWithURLRequest(unreachable, noting("unreachable")));
    client.getPath(std::string("after"), std::nullopt, noting("after"));
    ASSERT_TRUE(serveUntilCompleted(2));
    EXPECT_EQ(completed[0].name, "unreachable");
    EXPECT_TRUE(completed[0].error);
    EXPECT_EQ(completed[1].name, "after");
    EXPECT_EQ(text(*completed[1].data), "after");
}

TEST_F(AppClientTest, AnOperationStartedOffTheMainThreadConnectsOnTheMainThread) {
    server.on("GET", "/x", [](const testsupport::RecordedRequest&) { return Reply{200, "x"}; });
    BITRazereAppClient client(server.baseURL());
    auto operation = client.operationWithURLRequest(client.requestWithMethod("GET", std::string("x"), std::nullopt),
                                                    noting("x"));
    // Started directly, without the queue. The join ends the thread before the main loop has run
    // again, so at the next check the start can only be waiting there.
    std::thread([&] { operation->start(); }).join();
    EXPECT_FALSE(operation->isExecuting()) << "the start moved to the main thread";
    ASSERT_TRUE(serveUntilCompleted(1));
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(completed[0].onMainThread);
    EXPECT_EQ(text(*completed[0].data), "x");
}

TEST_F(AppClientTest, AnOperationCancelledBeforeItsStartFinishesWithoutCompletion) {
    BITRazereAppClient client(server.baseURL());
    auto operation = client.operationWithURLRequest(client.requestWithMethod("GET", std::string("x"), std::nullopt),
                                                    noting("x"));
    // Cancelled before it is queued, the operation must still reach its finished state, or the
    // queue would wait for it for ever and hold up whatever follows.
    operation->cancel();
    client.enqeueHTTPOperation(operation);
    ASSERT_TRUE(serveUntilIdle(client));
    RunLoop::main().drain();
    EXPECT_TRUE(operation->isFinished());
    EXPECT_TRUE(completed.empty());
    // The completion list alone would not show a request that was sent and then ignored, so the
    // server is asked too.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AppClientTest, ADroppedConnectionFailsTheRequest) {
    server.dropOn("GET", "/drop", 500, 20);
    BITRazereAppClient client(server.baseURL());
    client.getPath(std::string("drop"), std::nullopt, noting("drop"));
    ASSERT_TRUE(serveUntilCompleted(1));
    // A connection lost on the way gives an error and no data, unlike the 404 above, which counts
    // as an answer. Its code also differs from that of a host that was never found.
    EXPECT_FALSE(completed[0].data);
    ASSERT_TRUE(completed[0].error);
    EXPECT_EQ(completed[0].error->code, net::URLError::NetworkConnectionLost);
}

}  // namespace
