/*
 * Runs URL connections against small servers on the same machine and checks what the handlers are
 * told: answers, redirects, time limits, failures, certificate checks and cancelling. An Events
 * object supplies the handlers and records their calls, while serveUntil runs the main loop until
 * a final handler has set its flag. The handlers are delivered through that loop, so a test that
 * does not run it sees nothing arrive.
 */
#include "platform/net/URLConnection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/base/RunLoop.h"
#include "support/ServiceServer.h"

using namespace platform;
using namespace platform::net;
using testsupport::Reply;
using testsupport::ServiceServer;

namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Everything a connection reported, in order, and on which thread.
struct Events {
    std::vector<std::string> order;
    std::vector<HTTPURLResponse> responses;
    Bytes data;
    std::optional<Error> error;
    bool ended = false;
    bool allOnMainThread = true;

    // The handlers hold a pointer to this object, so it must stay in place until the connection
    // has ended or been cancelled.
    URLConnection::Handlers handlers() {
        URLConnection::Handlers h;
        h.didReceiveResponse = [this](URLConnection&, const HTTPURLResponse& r) {
            note("response");
            responses.push_back(r);
            // A response starts a new body, so bytes collected before it do not count.
            data.clear();
        };
        h.didReceiveData = [this](URLConnection&, const Bytes& d) {
            // A body may arrive in any number of pieces, so a run of them is noted once: three
            // pieces in a row still give "response", "data", "finish". The bytes are appended each
            // time.
            if (order.empty() || order.back() != "data") note("data");
            data.insert(data.end(), d.begin(), d.end());
        };
        h.didFailWithError = [this](URLConnection&, const Error& e) {
            note("failure");
            error = e;
            ended = true;
        };
        h.didFinishLoading = [this](URLConnection&) {
            note("finish");
            ended = true;
        };
        return h;
    }
    void note(const std::string& event) {
        order.push_back(event);
        // Once false it stays false, so a single noted event on another thread is enough to fail
        // the check at the end.
        allOnMainThread = allOnMainThread && isMainThread();
    }
};

// The flag is taken by reference and read again on each check, as a handler changes it while the
// loop runs. The result is false if the time runs out first.
bool serveUntil(const bool& flag, double timeout = 30.0) {
    return RunLoop::main().runUntil([&] { return flag; }, timeout);
}

// A loopback port that nothing listens on (bound, never listening).
struct ClosedPort {
    // The socket stays open for the life of the object, which keeps the port from being given to
    // another program while a test counts on it being closed.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    ClosedPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the zeroed address is 0, so the system picks a free one, and getsockname
        // then tells which. As listen is never called, connections to it are refused.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~ClosedPort() { close(fd); }
};

class URLConnectionTest : public ::testing::Test {
protected:
    // The servers answer in real time, so a loop on a virtual clock could reach its time limits
    // before an answer had the chance to arrive.
    void SetUp() override { RunLoop::main().useRealClock(); }
    ServiceServer server;
    Events events;
};

TEST_F(URLConnectionTest, PostCarriesMethodHeadersAndBodyAndAnswersWithStatusHeadersAndBody) {
    server.on("POST", "/echo", [](const testsupport::RecordedRequest& r) {
        return Reply{202, "got " + r.body, "text/plain", {{"X-Answer", "42"}}};
    });
    URLRequest request(server.urlFor("echo"));
    request.httpMethod = "POST";
    request.setValueForHTTPHeaderField("RazereSDK/iOS", "User-Agent");
    request.setValueForHTTPHeaderField("application/octet-stream", "Content-Type");
    // The zero in the middle shows whether the body is carried by its length or cut as a C string
    // would be.
    request.httpBody = Bytes{'a', 0, 'b'};
    auto connection = URLConnection::start(request, events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));

    EXPECT_EQ(events.order, (std::vector<std::string>{"response", "data", "finish"}));
    EXPECT_TRUE(events.allOnMainThread);
    ASSERT_EQ(events.responses.size(), 1u);
    EXPECT_EQ(events.responses[0].statusCode, 202);
    // Sent as "X-Answer" and asked for in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ(events.responses[0].valueForHTTPHeaderField("x-answer"), "42");
    EXPECT_EQ(events.responses[0].url, server.urlFor("echo"));
    // The length is given because the literal holds a zero: four characters of "got " and the
    // three body bytes make 7, while without it the string would end after "got a".
    EXPECT_EQ(text(events.data), std::string("got a\0b", 7));

    auto recorded = server.requests().at(0);
    EXPECT_EQ(recorded.method, "POST");
    EXPECT_EQ(recorded.header("User-Agent"), "RazereSDK/iOS");
    EXPECT_FALSE(recorded.header("Expect")) << "no 100-continue round trip";
}

TEST_F(URLConnectionTest, ErrorStatusesAreAnswersNotFailures) {
    // No reply is registered for this path, so the server answers 404. That is a complete answer
    // with a body, and the error stays empty.
    auto connection = URLConnection::start(URLRequest(server.urlFor("nowhere")), events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    EXPECT_FALSE(events.error);
    ASSERT_EQ(events.responses.size(), 1u);
    EXPECT_EQ(events.responses[0].statusCode, 404);
    EXPECT_EQ(text(events.data), "not found");
}

TEST_F(URLConnectionTest, GzipIsOfferedAndUndoneByTheTransfer) {
    const std::string body(4000, 'z');
    server.on("GET", "/packed", [&](const testsupport::RecordedRequest&) {
        Reply reply{200, body};
        reply.gzip = true;
        return reply;
    });
    URLRequest request(server.urlFor("packed"));
    request.setValueForHTTPHeaderField("gzip", "Accept-Encoding");
    auto connection = URLConnection::start(request, events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    EXPECT_EQ(text(events.data), body);
    EXPECT_EQ(server.requests().at(0).header("Accept-Encoding"), "gzip");
    // The header still says gzip although the body has already been unpacked, so a reader must not
    // take it as a reason to unpack again.
    EXPECT_EQ(events.responses.at(0).valueForHTTPHeaderField("Content-Encoding"), "gzip");
}

TEST_F(URLConnectionTest, RedirectsAreFollowedAndOnlyTheLastResponseCounts) {
    server.on("GET", "/old", [&](const testsupport::RecordedRequest&) {
        return Reply{302, "moved", "text/plain", {{"Location", server.urlFor("new")}, {"X-Hop", "1"}}};
    });
    server.on("GET", "/new", [](const testsupport::RecordedRequest&) { return Reply{200, "here"}; });
    auto connection = URLConnection::start(URLRequest(server.urlFor("old")), events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    // The 302 is followed without being reported: neither its header X-Hop nor its body "moved"
    // reaches the handlers.
    ASSERT_EQ(events.responses.size(), 1u);
    EXPECT_EQ(events.responses[0].statusCode, 200);
    EXPECT_EQ(events.responses[0].url, server.urlFor("new"));
    EXPECT_FALSE(events.responses[0].valueForHTTPHeaderField("X-Hop"));
    EXPECT_EQ(text(events.data), "here");
}

// A request that follows no redirect gets the redirect itself as its answer,
// and the place it points to hears nothing, whatever the status.
TEST_F(URLConnectionTest, ARedirectThatIsNotFollowedIsTheAnswer) {
    // A second server, so that a redirect followed by mistake would leave a request in its list.
    ServiceServer elsewhere;
    // Clients commonly turn a POST into a GET for some of these and repeat it with its body for
    // 307 and 308, so each status is tried.
    for (int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        server.on("POST", "/old", [&](const testsupport::RecordedRequest&) {
            return Reply{status, "moved", "text/plain", {{"Location", elsewhere.urlFor("new")}}};
        });
        // A new recorder for each pass; one used before would have its ended flag set already, and
        // the wait would return at once.
        Events answer;
        URLRequest request(server.urlFor("old"));
        request.httpMethod = "POST";
        request.httpBody = Bytes{'s', 'e', 'c', 'r', 'e', 't'};
        request.followsRedirects = false;
        auto connection = URLConnection::start(request, answer.handlers());
        ASSERT_TRUE(serveUntil(answer.ended));
        EXPECT_FALSE(answer.error);
        ASSERT_EQ(answer.responses.size(), 1u);
        EXPECT_EQ(answer.responses[0].statusCode, status);
        // The URL is the one asked for, and the target is found only in the Location header, where
        // the caller can decide about it.
        EXPECT_EQ(answer.responses[0].url, server.urlFor("old"));
        EXPECT_EQ(answer.responses[0].valueForHTTPHeaderField("Location"), elsewhere.urlFor("new"));
        EXPECT_EQ(text(answer.data), "moved");
    }
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST_F(URLConnectionTest, AStallingServerTimesOutAfterTheIdleInterval) {
    server.stallOn("GET", "/stall");
    // The last argument is the idle limit in seconds, far below the 30 seconds serveUntil allows,
    // so the connection's own limit ends the wait.
    URLRequest request(server.urlFor("stall"), URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 1.0);
    auto connection = URLConnection::start(request, events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    ASSERT_TRUE(events.error);
    EXPECT_EQ(events.error->domain, kURLErrorDomain);
    EXPECT_EQ(events.error->code, URLError::TimedOut);
    // The error carries the URL that failed, so it can be told apart without the connection at
    // hand.
    EXPECT_EQ(events.error->userInfo[kURLErrorFailingURLStringErrorKey].stringValue(), server.urlFor("stall"));
    EXPECT_TRUE(events.responses.empty());
}

TEST_F(URLConnectionTest, ASlowTransferThatKeepsMovingIsNotCut) {
    // A byte every 0.1 s for 4 s against a 2 s idle limit: twice the limit in
    // all, while a busy machine would have to hold the server back for 1.9 s
    // between two bytes to cut it.
    server.trickleOn("GET", "/slow", 40, 0.1);
    URLRequest request(server.urlFor("slow"), URLRequestCachePolicy::UseProtocolCachePolicy, 2.0);
    auto connection = URLConnection::start(request, events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    EXPECT_FALSE(events.error);
    EXPECT_EQ(text(events.data), std::string(40, 't'));
}

TEST_F(URLConnectionTest, ADroppedConnectionFailsAfterItsResponse) {
    server.dropOn("GET", "/drop", 1000, 10);
    auto connection = URLConnection::start(URLRequest(server.urlFor("drop")), events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    ASSERT_TRUE(events.error);
    EXPECT_EQ(events.error->code, URLError::NetworkConnectionLost);
    // Only the first and the last event are fixed, since "data" may stand between them if part of
    // the body arrived before the break.
    EXPECT_EQ(events.order.front(), "response");
    EXPECT_EQ(events.order.back(), "failure");
}

TEST_F(URLConnectionTest, UnreachableServersAndReservedNamesFail) {
    ClosedPort closed;
    // Three failures at different stages: a refused connection, a name that cannot resolve because
    // .invalid is reserved, and a scheme that is not supported.
    struct Case {
        std::string url;
        long code;
    } cases[] = {
        {"http://127.0.0.1:" + std::to_string(closed.port) + "/x", URLError::CannotConnectToHost},
        {"https://sdk.razere.invalid/api", URLError::CannotFindHost},
        {"ftp://127.0.0.1/file", URLError::UnsupportedURL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Events e;
        auto connection = URLConnection::start(URLRequest(c.url), e.handlers());
        ASSERT_TRUE(serveUntil(e.ended));
        ASSERT_TRUE(e.error);
        EXPECT_EQ(e.error->code, c.code);
        // The failure is the only event: no response comes before it and no finish after it.
        EXPECT_EQ(e.order, std::vector<std::string>{"failure"});
    }
}

TEST_F(URLConnectionTest, TLSPeersAreVerified) {
    ServiceServer tls(ServiceServer::Transport::SelfSignedTLS);
    auto connection = URLConnection::start(URLRequest(tls.urlFor("x")), events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    ASSERT_TRUE(events.error);
    EXPECT_EQ(events.error->code, URLError::ServerCertificateUntrusted);
    EXPECT_TRUE(events.responses.empty());
    EXPECT_TRUE(tls.requests().empty()) << "nothing was sent to an unverified peer";
}

// A service with a certificate of its own is reached once that certificate
// is trusted in place of the system's, and refused again afterwards.
TEST_F(URLConnectionTest, ATrustedCertificateFileVerifiesItsPeer) {
    ServiceServer tls(ServiceServer::Transport::SelfSignedTLS);
    tls.on("GET", "/x", [](const testsupport::RecordedRequest&) { return Reply{200, "trusted"}; });
    // The setting is static and so applies to connections in general, not to one request; it has
    // to be in place before the connection starts.
    URLConnection::setTrustedCertificateFile(tls.certificateFile());
    auto connection = URLConnection::start(URLRequest(tls.urlFor("x")), events.handlers());
    ASSERT_TRUE(serveUntil(events.ended));
    // Withdrawn as soon as the transfer is over. The second request to the same server then shows
    // that a peer accepted once is verified anew.
    URLConnection::setTrustedCertificateFile("");
    EXPECT_FALSE(events.error) << events.error->localizedDescription();
    EXPECT_EQ(text(events.data), "trusted");

    Events again;
    auto refused = URLConnection::start(URLRequest(tls.urlFor("x")), again.handlers());
    ASSERT_TRUE(serveUntil(again.ended));
    ASSERT_TRUE(again.error);
    EXPECT_EQ(again.error->code, URLError::ServerCertificateUntrusted);
}

TEST_F(URLConnectionTest, NoHandlerRunsAfterCancel) {
    server.stallOn("GET", "/stall");
    auto connection = URLConnection::start(URLRequest(server.urlFor("stall")), events.handlers());
    // Waits until the request has reached the server, so the cancelling hits a connection under
    // way and not one that has yet to start.
    ASSERT_TRUE(server.waitForStalledRequest());
    connection->cancel();
    // Released only after the cancelling, so an answer to the first request would have to arrive
    // too late, which is the case under test.
    server.releaseStalls();
    // The answer to a second request proves the first one's would have arrived by now.
    Events second;
    auto other = URLConnection::start(URLRequest(server.urlFor("stall")), second.handlers());
    ASSERT_TRUE(serveUntil(second.ended));
    // Runs whatever is still queued, so a late handler of the first connection would show up in
    // its events before they are checked.
    RunLoop::main().drain();
    EXPECT_TRUE(events.order.empty());
    // A cancelled connection counts as finished even though neither the finish nor the failure
    // handler ran.
    EXPECT_TRUE(connection->isFinished());
}

TEST_F(URLConnectionTest, TheWholeAnswerInOneCompletion) {
    server.on("GET", "/one", [](const testsupport::RecordedRequest&) { return Reply{200, "whole"}; });
    bool done = false;
    std::optional<HTTPURLResponse> response;
    Bytes data;
    // The completion gets response, body and error together in one call. It writes to locals by
    // reference, so the test waits for done before it reads them.
    URLConnection::sendAsynchronousRequest(URLRequest(server.urlFor("one")),
                                           [&](const std::optional<HTTPURLResponse>& r, const Bytes& d,
                                               const std::optional<Error>& e) {
                                               EXPECT_FALSE(e);
                                               response = r;
                                               data = d;
                                               done = true;
                                           });
    ASSERT_TRUE(serveUntil(done));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(text(data), "whole");
}

}  // namespace
