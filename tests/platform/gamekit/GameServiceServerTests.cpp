// Hostile calls to the HTTP front: each is refused with its error, logged,
// and leaves the stored match as it was; bodies over the limit are refused
// before they are read; a replayed turn changes nothing; idle and slow
// connections hold nobody else up. Also the long poll's timing contract.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/base/Log.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceServer.h"

using namespace platform::gamekit;
using api::json;

namespace {

// A bare TCP connection to the server from a loopback address of our choice.
class RawConnection {
public:
    RawConnection(int port, const std::string& from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                     ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // What arrives until the peer closes, a whole answer is there, or `seconds` pass.
    std::string receive(double seconds) {
        std::string in;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            in.append(buffer, size_t(n));
            size_t end = in.find("\r\n\r\n");
            size_t length = in.find("Content-Length: ");
            if (end != std::string::npos && length != std::string::npos &&
                in.size() >= end + 4 + std::stoul(in.substr(length + 16)))
                break;
        }
        return in;
    }
    // True when the peer closed the connection within `seconds`.
    bool closedWithin(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buffer[4096];
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
        return false;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

int statusOf(const std::string& answer) {
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string versionOf(const json& match) { return std::to_string(match["version"].get<int64_t>()); }

class GameServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameServiceCore::Options options;
        options.pbkdf2Iterations = 1000;
        core_ = std::make_shared<GameServiceCore>(openSqlDatabase(dir_.path() + "/service.sqlite"), options);
        server_ = std::make_unique<GameServiceServer>(core_, serverOptions_);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_read_timeout(30, 0);
        alice_ = signIn("alice");
        bob_ = signIn("bob");
        carol_ = signIn("carol");
        auto found = call(alice_.second, "find-match", {{"playersToInvite", {bob_.first}}});
        ASSERT_EQ(found.first, 200) << found.second.dump();
        matchID_ = found.second["match"]["matchID"];
        ASSERT_EQ(call(alice_.second, "end-turn",
                       {{"matchID", matchID_}, {"version", 1}, {"next", {1}}, {"message", "hi"}, {"data", "AQID"}})
                      .first,
                  200);
    }

    int64_t version() { return core_->loadMatch(alice_.first, matchID_).value->version; }

    std::pair<std::string, std::string> signIn(const std::string& name) {
        auto r = client_->Post("/v1/signin", json{{"name", name}, {"secret", name + "-secret"}}.dump(), "application/json");
        EXPECT_TRUE(r);
        auto body = json::parse(r->body);
        EXPECT_TRUE(body.contains("token")) << r->status << " " << r->body;
        return {body["playerID"], body["token"]};
    }

    std::pair<int, json> raw(const std::string& token, const std::string& name, const std::string& body) {
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        auto r = client_->Post(("/v1/" + name).c_str(), headers, body, "application/json");
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    std::pair<int, json> call(const std::string& token, const std::string& name, const json& body) {
        return raw(token, name, body.dump());
    }

    json storedMatch() { return api::toJson(*core_->loadMatch(alice_.first, matchID_).value); }

    testsupport::TempDir dir_;
    GameServiceServer::Options serverOptions_;
    std::shared_ptr<GameServiceCore> core_;
    std::unique_ptr<GameServiceServer> server_;
    std::unique_ptr<httplib::Client> client_;
    std::pair<std::string, std::string> alice_, bob_, carol_;
    std::string matchID_;
};

TEST_F(GameServiceServerTest, HostileCallsAreRefusedLoggedAndChangeNothing) {
    std::string big = api::base64Encode(platform::Bytes(kMaxMatchDataSize + 1, 7));
    auto turn = [&](const json& next, const std::string& data, int64_t version = 2) {
        return json{{"matchID", matchID_}, {"version", version}, {"next", next}, {"message", ""}, {"data", data}}.dump();
    };
    struct Case {
        const char* name;
        std::string token;
        std::string call;
        std::string body;
        int status;
        long code;
    } cases[] = {
        {"missing token", "", "end-turn", turn({0}, ""), 401, GameServiceErrorNotAuthenticated},
        {"wrong token", std::string(64, 'a'), "end-turn", turn({0}, ""), 401, GameServiceErrorNotAuthenticated},
        {"another's match", carol_.second, "end-turn", turn({0}, ""), 400, GameServiceErrorInvalidParameter},
        {"another's match data", carol_.second, "match", json{{"matchID", matchID_}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"out of turn", alice_.second, "end-turn", turn({1}, ""), 409, GameServiceErrorInvalidTurn},
        {"ending out of turn", alice_.second, "end-match", json{{"matchID", matchID_}, {"version", 2}, {"outcomes", {2, 3}}, {"message", ""}, {"data", ""}}.dump(), 409, GameServiceErrorInvalidTurn},
        {"a stale version", bob_.second, "end-turn", turn({0}, "", 1), 409, GameServiceErrorInvalidState},
        {"a version from the future", bob_.second, "end-turn", turn({0}, "", 3), 409, GameServiceErrorInvalidState},
        {"no version", bob_.second, "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"data over the limit", bob_.second, "end-turn", turn({0}, big), 413, GameServiceErrorMatchDataTooLarge},
        {"data not base64", bob_.second, "end-turn", turn({0}, "@@@@"), 400, GameServiceErrorInvalidParameter},
        {"a NUL in the message", bob_.second, "end-turn", json{{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"message", std::string("hello\0world", 11)}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"malformed JSON", bob_.second, "end-turn", "{\"matchID\": ", 400, GameServiceErrorInvalidParameter},
        {"not an object", bob_.second, "end-turn", "[1,2]", 400, GameServiceErrorInvalidParameter},
        {"wrong field type", bob_.second, "end-turn", turn("0", ""), 400, GameServiceErrorInvalidParameter},
        {"missing field", bob_.second, "end-turn", json{{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"huge integer", bob_.second, "quit-out-of-turn", json{{"matchID", matchID_}, {"version", 2}, {"outcome", 18446744073709551615ull}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"malformed match id", bob_.second, "end-turn", json{{"matchID", "../../etc"}, {"version", 2}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"no such call", bob_.second, "drop-tables", "{}", 404, GameServiceErrorInvalidParameter},
        {"wrong secret", "", "signin", json{{"name", "alice"}, {"secret", "not alice's secret"}}.dump(), 401, GameServiceErrorInvalidCredentials},
    };
    json before = storedMatch();
    platform::LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, body] = raw(c.token, c.call, c.body);
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body["error"]["code"], c.code);
        EXPECT_EQ(storedMatch(), before);
    }
    // One line for each refusal, naming the call and the caller.
    size_t refusals = 0;
    for (const auto& line : log.lines())
        if (line.find("refused ") != std::string::npos && line.find("127.0.0.1") != std::string::npos) ++refusals;
    EXPECT_EQ(refusals, std::size(cases));
    // A body beyond the limit never reaches the service.
    auto [status, body] = raw(bob_.second, "end-turn", std::string(api::kMaxRequestBodySize + 10, ' '));
    EXPECT_EQ(status, 413);
    EXPECT_EQ(storedMatch(), before);
    // And the rightful call still works afterwards.
    EXPECT_EQ(raw(bob_.second, "end-turn", turn({0}, "")).first, 200);
}

TEST_F(GameServiceServerTest, BodiesOverTheLimitAreRefusedBeforeTheyAreRead) {
    const std::string limit = std::to_string(api::kMaxRequestBodySize);
    auto head = [&](const std::string& token, const std::string& framing) {
        return "POST /v1/end-turn HTTP/1.1\r\nHost: x\r\n" +
               (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") + framing + "\r\n";
    };
    std::string chunk(64 * 1024, '[');
    std::string hex64k = "10000\r\n";
    struct Case {
        const char* name;
        std::string request;  // never the whole body: an answer must come without it
        int status;
    } cases[] = {
        {"a chunk larger than the limit", head(bob_.second, "Transfer-Encoding: chunked\r\n") + "40000\r\n" + chunk, 413},
        {"small chunks adding up over the limit",
         head(bob_.second, "Transfer-Encoding: chunked\r\n") + hex64k + chunk + "\r\n" + hex64k + chunk + "\r\n" +
             hex64k + chunk + "\r\n" + hex64k + chunk.substr(0, 100),
         413},
        {"a chunked body without a token", head("", "Transfer-Encoding: chunked\r\n") + "100\r\n[[[", 401},
        {"a length over the limit", head(bob_.second, "Content-Length: " + std::to_string(api::kMaxRequestBodySize + 1) + "\r\n") + "[[[", 413},
        {"a negative length", head(bob_.second, "Content-Length: -1\r\n") + "[[[", 400},
        {"a length that overflows", head(bob_.second, "Content-Length: 184467440737095516160\r\n") + "[[[", 400},
        {"a header without end", "POST /v1/signin HTTP/1.1\r\nX: " + std::string(20000, 'x'), 431},
    };
    json before = storedMatch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection connection(server_->port());
        ASSERT_TRUE(connection.connected());
        connection.send(c.request);
        // The body's own deadline is 10 s: an answer within 5 s came without it.
        std::string answer = connection.receive(5);
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        EXPECT_TRUE(connection.closedWithin(5));
    }
    // A client that sends its whole body before it reads, as most do, and
    // more than the sockets' buffers hold: its sends go through (no reset)
    // and the answer reaches it.
    for (const std::string& framing :
         {std::string("Content-Length: 8388608\r\n"), std::string("Transfer-Encoding: chunked\r\n")}) {
        SCOPED_TRACE(framing);
        RawConnection connection(server_->port());
        ASSERT_TRUE(connection.connected());
        connection.send(head(bob_.second, framing));
        for (int i = 0; i < 128; ++i)
            ASSERT_TRUE(connection.send(framing[0] == 'C' ? chunk : hex64k + chunk + "\r\n")) << i;
        std::string answer = connection.receive(5);
        EXPECT_EQ(statusOf(answer), 413) << answer.substr(0, 200);
        EXPECT_TRUE(connection.closedWithin(5));
    }
    EXPECT_EQ(storedMatch(), before);
}

TEST_F(GameServiceServerTest, AReplayedTurnIsRefusedAndARetriedOneIsNotAppliedTwice) {
    // Alice's turn (version 1 to 2) came in SetUp; Bob answers.
    std::string alicesTurn =
        json{{"matchID", matchID_}, {"version", 1}, {"next", {1}}, {"message", "hi"}, {"data", "AQID"}}.dump();
    std::string bobsTurn =
        json{{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"message", "two"}, {"data", "BAUG"}}.dump();
    auto lastForAlice = core_->lastEventSeq(alice_.first).value;
    ASSERT_EQ(raw(bob_.second, "end-turn", bobsTurn).first, 200);
    json afterBob = storedMatch();
    EXPECT_EQ(afterBob["version"], 3);

    // Bob's answer got lost and he sends the same call again: known, answered, not applied twice.
    auto retried = raw(bob_.second, "end-turn", bobsTurn);
    EXPECT_EQ(retried.first, 200);
    EXPECT_EQ(retried.second["match"]["version"], 3);
    EXPECT_EQ(retried.second["match"]["data"], "BAUG");
    EXPECT_EQ(storedMatch(), afterBob);
    EXPECT_EQ(core_->fetchEvents(alice_.first, *lastForAlice).value->size(), 1u);

    // Alice's first turn sent again verbatim, after Bob's: refused, nothing goes back.
    auto replayed = raw(alice_.second, "end-turn", alicesTurn);
    EXPECT_EQ(replayed.first, 409);
    EXPECT_EQ(replayed.second["error"]["code"], GameServiceErrorInvalidState);
    EXPECT_EQ(storedMatch(), afterBob);
    // The same arguments against the current version are a new turn, and go through.
    auto fresh = raw(alice_.second, "end-turn",
                     json{{"matchID", matchID_}, {"version", 3}, {"next", {1}}, {"message", "hi"}, {"data", "AQID"}}.dump());
    EXPECT_EQ(fresh.first, 200);
    EXPECT_EQ(storedMatch()["version"], 4);

    // An invitation sent again under the client's key (its answer was lost): the one match, one invitation.
    std::string invitation = json{{"playersToInvite", {bob_.first}}, {"requestKey", "a1b2"}}.dump();
    auto made = raw(alice_.second, "find-match", invitation);
    ASSERT_EQ(made.first, 200);
    auto lastForBob = core_->lastEventSeq(bob_.first).value;
    auto sentAgain = raw(alice_.second, "find-match", invitation);
    EXPECT_EQ(sentAgain.first, 200);
    EXPECT_EQ(sentAgain.second["match"]["matchID"], made.second["match"]["matchID"]);
    EXPECT_EQ(core_->lastEventSeq(bob_.first).value, lastForBob);
}

TEST_F(GameServiceServerTest, IdleAndSlowConnectionsHoldNobodyUp) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2600) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &files);
    }
    // 1,000 connections from ten addresses: some silent, some sending a
    // header a byte at a time, some kept alive after a call.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<RawConnection>(server_->port(), "127.0.0." + std::to_string(2 + i / 100));
        ASSERT_TRUE(c->connected()) << i;
        if (i % 3 == 1) c->send("POST /v1/signin HTTP/1.1\r\nHo");
        if (i % 3 == 2) {
            c->send("POST /v1/last-event HTTP/1.1\r\nAuthorization: Bearer " + carol_.second +
                    "\r\nContent-Length: 2\r\n\r\n{}");
            ASSERT_EQ(statusOf(c->receive(10)), 200);
        }
        idle.push_back(std::move(c));
    }
    // A new player still signs in, and a long poll still gets its turn.
    httplib::Client fresh("127.0.0.1", server_->port());
    fresh.set_connection_timeout(5, 0);
    fresh.set_read_timeout(5, 0);
    auto signedIn = fresh.Post("/v1/signin", json{{"name", "dave"}, {"secret", "dave-secret"}}.dump(), "application/json");
    ASSERT_TRUE(signedIn);
    EXPECT_EQ(signedIn->status, 200);
    auto last = call(alice_.second, "last-event", json::object()).second["seq"].get<int64_t>();
    std::pair<int, json> answer;
    std::thread waiter([&] {
        httplib::Client own("127.0.0.1", server_->port());
        own.set_read_timeout(30, 0);
        auto r = own.Post("/v1/events", {{"Authorization", "Bearer " + alice_.second}},
                          json{{"after", last}, {"wait", 25}}.dump(), "application/json");
        answer = {r ? r->status : 0, r ? json::parse(r->body) : json()};
    });
    EXPECT_EQ(raw(bob_.second, "end-turn",
                  json{{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump())
                  .first,
              200);
    waiter.join();
    EXPECT_EQ(answer.first, 200);
    EXPECT_EQ(answer.second["events"].size(), 1u);
}

TEST(GameServiceServerLimits, OneAddressHoldsOnlySoManyConnectionsAndQuietOnesAreClosed) {
    testsupport::TempDir dir;
    GameServiceCore::Options coreOptions;
    coreOptions.pbkdf2Iterations = 1000;
    auto core = std::make_shared<GameServiceCore>(openSqlDatabase(dir.path() + "/service.sqlite"), coreOptions);
    GameServiceServer::Options options;
    options.maxConnectionsPerAddress = 20;
    options.handshakeAndHeaderSeconds = 1;
    options.idleSeconds = 2;
    GameServiceServer server(core, options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 20; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    // Let the server take them all before the one too many comes.
    held.back()->send("POST /v1/signin HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    ASSERT_EQ(statusOf(held.back()->receive(10)), 400);
    RawConnection tooMany(server.port(), "127.0.0.2");
    EXPECT_EQ(statusOf(tooMany.receive(5)), 503);
    EXPECT_TRUE(tooMany.closedWithin(5));
    // Another address is served as usual.
    RawConnection other(server.port(), "127.0.0.3");
    other.send("POST /v1/signin HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(statusOf(other.receive(10)), 400);
    // A header begun but never ended, and a kept-alive connection left quiet, are closed.
    RawConnection slow(server.port(), "127.0.0.3");
    slow.send("POST /v1/signin HTTP/1.1\r\nHo");
    EXPECT_TRUE(slow.closedWithin(10));
    EXPECT_TRUE(other.closedWithin(10));
    server.stop();
}

TEST_F(GameServiceServerTest, LongPollAnswersAtOnceWhenATurnArrives) {
    auto last = call(alice_.second, "last-event", json::object()).second["seq"].get<int64_t>();
    // Nothing there: the poll waits until Bob's turn is committed, then answers.
    std::pair<int, json> answer;
    std::thread waiter([&] {
        httplib::Client own("127.0.0.1", server_->port());
        own.set_read_timeout(60, 0);
        auto r = own.Post("/v1/events", {{"Authorization", "Bearer " + alice_.second}},
                          json{{"after", last}, {"wait", 25}}.dump(), "application/json");
        answer = {r ? r->status : 0, r ? json::parse(r->body) : json()};
    });
    EXPECT_EQ(call(bob_.second, "end-turn", {{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"message", "m"}, {"data", ""}}).first, 200);
    waiter.join();
    ASSERT_EQ(answer.first, 200);
    ASSERT_EQ(answer.second["events"].size(), 1u);
    EXPECT_EQ(answer.second["events"][0]["kind"], "turn");
    EXPECT_EQ(answer.second["events"][0]["matchID"], matchID_);
    // With nothing new and no wait it answers at once with nothing.
    auto none = call(alice_.second, "events", {{"after", answer.second["last"]}, {"wait", 0}});
    EXPECT_EQ(none.second["events"].size(), 0u);
    EXPECT_EQ(call(alice_.second, "events", {{"after", 0}, {"wait", 31}}).first, 400);
}

}  // namespace

namespace {

std::pair<std::string, std::string> signInOver(httplib::Client& client, const std::string& name) {
    auto r = client.Post("/v1/signin", json{{"name", name}, {"secret", name + "-secret"}}.dump(), "application/json");
    if (!r || r->status != 200) return {};
    auto body = json::parse(r->body);
    return {body["playerID"], body["token"]};
}

// A long poll of its own; `seconds` is how long it took.
struct LongPoll {
    int status = 0;
    json body;
    double seconds = 0;
    std::thread thread;
    LongPoll(int port, const std::string& token, int64_t after, int wait) {
        thread = std::thread([this, port, token, after, wait] {
            httplib::Client own("127.0.0.1", port);
            own.set_read_timeout(wait + 10, 0);
            auto start = std::chrono::steady_clock::now();
            auto r = own.Post("/v1/events", {{"Authorization", "Bearer " + token}},
                              json{{"after", after}, {"wait", wait}}.dump(), "application/json");
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            status = r ? r->status : 0;
            body = r ? json::parse(r->body, nullptr, false) : json();
        });
    }
    void join() { thread.join(); }
};

}  // namespace

TEST(GameServiceServerOnPostgres, PushComesBackAfterTheDatabaseRestarts) {
    auto& postgres = gamekittest::PostgresServer::shared();
    if (!postgres.available()) GTEST_SKIP() << postgres.unavailableReason();
    testsupport::TempDir dir;
    GameServiceCore::Options coreOptions;
    coreOptions.pbkdf2Iterations = 1000;
    auto core = std::make_shared<GameServiceCore>(gamekittest::makeDatabase(gamekittest::StorageKind::PostgreSQL, dir),
                                                  coreOptions);
    GameServiceServer server(core, GameServiceServer::Options{});
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30, 0);
    auto alice = signInOver(client, "alice"), bob = signInOver(client, "bob");
    ASSERT_FALSE(alice.second.empty());
    ServiceMatchRequest request;
    request.playersToInvite = {alice.first};
    auto match = core->findMatch(bob.first, request);
    ASSERT_TRUE(match.ok());
    int64_t seen = *core->lastEventSeq(alice.first).value;

    platform::LogCapture log;
    // Alice waits through the restart.
    LongPoll poll(server.port(), alice.second, seen, 25);
    ASSERT_TRUE(postgres.restart());
    for (int i = 0; i < 400 && !log.contains("database connection for push restored"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(log.contains("database connection for push lost"));
    ASSERT_TRUE(log.contains("database connection for push restored"));
    // The first call after the restart goes through, on fresh connections,
    // and its turn reaches Alice at once rather than when her wait runs out.
    auto turn = client.Post("/v1/end-turn", {{"Authorization", "Bearer " + bob.second}},
                            json{{"matchID", match.value->matchID}, {"version", match.value->version},
                                 {"next", {1}}, {"message", ""}, {"data", ""}}
                                .dump(),
                            "application/json");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->status, 200) << turn->body;
    poll.join();
    EXPECT_EQ(poll.status, 200);
    ASSERT_EQ(poll.body["events"].size(), 1u);
    EXPECT_EQ(poll.body["events"][0]["kind"], "turn");
    EXPECT_LT(poll.seconds, 20);
    server.stop();
}

TEST(GameServiceProcess, StopsAtOnceOnSigtermWithIdleConnectionsAndALongPoll) {
    testsupport::TempDir dir;
    gamekittest::ServiceProcess process(dir.path() + "/service.sqlite");
    ASSERT_FALSE(process.url().empty());
    int port = std::atoi(process.url().substr(process.url().rfind(':') + 1).c_str());
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto alice = signInOver(client, "alice");
    ASSERT_FALSE(alice.second.empty());
    // Kept-alive connections that said their piece and are quiet now.
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<RawConnection>(port);
        c->send("POST /v1/last-event HTTP/1.1\r\nAuthorization: Bearer " + alice.second +
                "\r\nContent-Length: 2\r\n\r\n{}");
        ASSERT_EQ(statusOf(c->receive(10)), 200);
        idle.push_back(std::move(c));
    }
    LongPoll poll(port, alice.second, 0, 25);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the poll settle into its wait
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(process.stop());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    poll.join();
    // The keep-alive time is a minute: a stop that waited for the idle ones would show.
    EXPECT_LT(took, 5) << "the service took " << took << " s to stop";
    EXPECT_EQ(poll.status, 200);
    for (auto& c : idle) EXPECT_TRUE(c->closedWithin(1));
}
