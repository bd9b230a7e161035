// Hostile calls to the HTTP front: each is refused with its error, logged,
// and leaves the stored match as it was; bodies over the limit are refused
// before they are read; a replayed turn changes nothing; idle and slow
// connections hold nobody else up; a fault of the service's own is a 500,
// never a 4xx. Also the long poll's timing contract.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceServer.h"

using namespace platform::gamekit;
using api::json;
using gamekittest::exchange;
using gamekittest::headerOf;
using gamekittest::messageIn;
using gamekittest::post;
using gamekittest::RawConnection;
using gamekittest::signInRequest;
using gamekittest::statusOf;

namespace {

// Tests that open thousands of connections raise their soft limit of open
// files (as far as the hard limit lets them).
void allowOpenFiles(rlim_t count) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur >= count) return;
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, count);
    setrlimit(RLIMIT_NOFILE, &files);
}

// A database that fails on demand: as one that is away (an SqlError, which
// the core answers itself), or with a fault of any other kind (a driver's,
// memory), which reaches the server.
class FaultyDatabase : public SqlDatabase {
public:
    enum class Fault { None, Away, Broken };
    std::atomic<Fault> fault{Fault::None};

    explicit FaultyDatabase(std::shared_ptr<SqlDatabase> inner) : inner_(std::move(inner)) {
        inner_->setChangeListener([this](const std::string& topic) { announceChange(topic); });
    }
    ~FaultyDatabase() override { inner_->setChangeListener(nullptr); }
    Dialect dialect() const override { return inner_->dialect(); }
    void transaction(bool write, const std::function<void(SqlTransaction&)>& body) override {
        if (fault == Fault::Away) throw SqlError("disk I/O error");
        if (fault == Fault::Broken) throw std::runtime_error("the driver lost its footing");
        inner_->transaction(write, body);
    }
    void checkForOutsideChanges() override { inner_->checkForOutsideChanges(); }
    void tidyUp() override { inner_->tidyUp(); }

private:
    std::shared_ptr<SqlDatabase> inner_;
};

class GameServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameServiceCore::Options options;
        options.pbkdf2Iterations = 1000;
        database_ = std::make_shared<FaultyDatabase>(openSqlDatabase(dir_.path() + "/service.sqlite"));
        core_ = std::make_shared<GameServiceCore>(database_, options);
        serverOptions_.pollWaits = [waiting = pollsWaiting_] { ++*waiting; };
        server_ = std::make_unique<GameServiceServer>(core_, serverOptions_);
        std::string error;
        ASSERT_TRUE(server_->start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_read_timeout(30, 0);
        alice_ = signIn("alice");
        bob_ = signIn("bob");
        carol_ = signIn("carol");
        // Invitations go to friends: Alice and Bob are.
        ASSERT_EQ(call(alice_.second, "friend-request", {{"playerID", bob_.first}}).first, 200);
        ASSERT_EQ(call(bob_.second, "friend-request", {{"playerID", alice_.first}}).first, 200);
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
    std::shared_ptr<std::atomic<int>> pollsWaiting_ = std::make_shared<std::atomic<int>>(0);  // long polls that began to wait
    std::shared_ptr<FaultyDatabase> database_;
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
        // Also to the calls that read no field of it.
        {"a list for the sent friend requests", bob_.second, "friend-requests-sent", "[1,2]", 400, GameServiceErrorInvalidParameter},
        {"a string for the friends", bob_.second, "friends", "\"x\"", 400, GameServiceErrorInvalidParameter},
        {"null for the matches", bob_.second, "matches", "null", 400, GameServiceErrorInvalidParameter},
        {"a number to reset the achievements", bob_.second, "reset-achievements", "1", 400, GameServiceErrorInvalidParameter},
        {"no body for the matches", bob_.second, "matches", "", 400, GameServiceErrorInvalidParameter},
        {"no body for a turn", bob_.second, "end-turn", "", 400, GameServiceErrorInvalidParameter},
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
    allowOpenFiles(4096);
    // 1,000 connections from ten addresses: some silent, some sending a
    // header a byte at a time, some kept alive after a call (of many players:
    // one player's connections are few).
    std::vector<std::string> tokens;
    for (int i = 0; i < 30; ++i)
        tokens.push_back(core_->signInWithSecret("idle" + std::to_string(i), "idle secret").value->token);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<RawConnection>(server_->port(), "127.0.0." + std::to_string(2 + i / 100));
        ASSERT_TRUE(c->connected()) << i;
        if (i % 3 == 1) c->send("POST /v1/signin HTTP/1.1\r\nHo");
        if (i % 3 == 2) {
            c->send("POST /v1/last-event HTTP/1.1\r\nAuthorization: Bearer " + tokens[size_t(i) % tokens.size()] +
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

// A server of its own, with the options given, on a fresh database (a
// SQLite file unless said otherwise; none when PostgreSQL is not at hand).
struct OwnServer {
    testsupport::TempDir dir;
    std::string location;
    std::shared_ptr<SqlDatabase> database;
    std::shared_ptr<GameServiceCore> core;
    std::unique_ptr<GameServiceServer> server;
    explicit OwnServer(GameServiceServer::Options options = {}, int pbkdf2Iterations = 1000,
                       gamekittest::StorageKind kind = gamekittest::StorageKind::SQLite,
                       const SqlLimits& limits = {})
        : OwnServer(std::move(options), quickHashing(pbkdf2Iterations), kind, limits) {}
    OwnServer(GameServiceServer::Options options, GameServiceCore::Options coreOptions,
              gamekittest::StorageKind kind = gamekittest::StorageKind::SQLite, const SqlLimits& limits = {}) {
        database = gamekittest::makeDatabase(kind, dir, &location, limits);
        if (!database) return;
        core = std::make_shared<GameServiceCore>(database, coreOptions);
        server = std::make_unique<GameServiceServer>(core, options);
        std::string error;
        EXPECT_TRUE(server->start(&error)) << error;
    }
    int port() const { return server->port(); }
    static GameServiceCore::Options quickHashing(int pbkdf2Iterations) {
        GameServiceCore::Options o;
        o.pbkdf2Iterations = pbkdf2Iterations;
        return o;
    }
};

TEST(GameServiceServerLimits, AnAddressAtItsLimitIsToldWhenToComeBackAndClosedCleanly) {
    GameServiceServer::Options options;
    options.maxConnectionsPerAddress = 20;
    OwnServer own(options);
    // Twenty players there, each with a connection kept alive after a call.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 20; ++i) {
        const auto token = own.core->signInWithSecret("held" + std::to_string(i), "held secret").value->token;
        held.push_back(std::make_unique<RawConnection>(own.port(), "127.0.0.2"));
        held.back()->send(post("last-event", "{}", token));
        ASSERT_EQ(statusOf(held.back()->receive(10)), 200) << i;
    }
    // The one too many has sent its request already: it still gets the answer, and no reset.
    RawConnection tooMany(own.port(), "127.0.0.2");
    tooMany.send(signInRequest("late"));
    std::string answer = tooMany.receive(5);
    EXPECT_EQ(statusOf(answer), 503);
    EXPECT_EQ(messageIn(answer), "too many connections from this address");
    EXPECT_EQ(headerOf(answer, "Retry-After"), "2");
    EXPECT_TRUE(tooMany.endsCleanly(5));
    // Another address is served as usual.
    EXPECT_EQ(statusOf(exchange(own.port(), "127.0.0.3", signInRequest("other"))), 200);
}

TEST(GameServiceServerLimits, QuietConnectionsAreClosed) {
    GameServiceServer::Options options;
    options.handshakeAndHeaderSeconds = 1;
    options.idleSeconds = 2;
    OwnServer own(options);
    std::string token = own.core->signInWithSecret("quiet", "quiet secret").value->token;
    // A header begun but never ended, a connection that never said anything,
    // and a kept-alive connection left quiet after a call are closed.
    RawConnection slow(own.port(), "127.0.0.3"), silent(own.port(), "127.0.0.3"), kept(own.port(), "127.0.0.3");
    slow.send("POST /v1/signin HTTP/1.1\r\nHo");
    kept.send(post("last-event", "{}", token));
    EXPECT_EQ(statusOf(kept.receive(10)), 200);
    EXPECT_TRUE(slow.closedWithin(10));
    EXPECT_TRUE(silent.closedWithin(10));
    EXPECT_TRUE(kept.closedWithin(10));
}

TEST_F(GameServiceServerTest, LongPollAnswersAtOnceWhenATurnArrives) {
    auto last = call(alice_.second, "last-event", json::object()).second["seq"].get<int64_t>();
    // Nothing there: the poll waits until Bob's turn is committed, then
    // answers. Its wait ends 24 to 30 s after it began (the jitter takes up
    // to a fifth off), and it began after it was sent: answered sooner after
    // its sending, it was answered by the turn, not by the end of its wait.
    constexpr int kWait = 30;
    std::pair<int, json> answer;
    double seconds = 0;
    std::thread waiter([&] {
        httplib::Client own("127.0.0.1", server_->port());
        own.set_read_timeout(kWait + 30, 0);
        const auto sent = std::chrono::steady_clock::now();
        auto r = own.Post("/v1/events", {{"Authorization", "Bearer " + alice_.second}},
                          json{{"after", last}, {"wait", kWait}}.dump(), "application/json");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
        answer = {r ? r->status : 0, r ? json::parse(r->body) : json()};
    });
    // The turn comes once the poll waits: before, it would be answered at once.
    for (int i = 0; i < 1200 && *pollsWaiting_ < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(*pollsWaiting_, 1) << "the poll never began to wait";
    EXPECT_EQ(call(bob_.second, "end-turn", {{"matchID", matchID_}, {"version", 2}, {"next", {0}}, {"message", "m"}, {"data", ""}}).first, 200);
    waiter.join();
    EXPECT_LT(seconds, kWait * 0.8) << "answered at the end of its wait, not by the turn";
    ASSERT_EQ(answer.first, 200);
    ASSERT_EQ(answer.second["events"].size(), 1u);
    EXPECT_EQ(answer.second["events"][0]["kind"], "turn");
    EXPECT_EQ(answer.second["events"][0]["matchID"], matchID_);
    // With nothing new and no wait it answers at once with nothing.
    auto none = call(alice_.second, "events", {{"after", answer.second["last"]}, {"wait", 0}});
    EXPECT_EQ(none.second["events"].size(), 0u);
    EXPECT_EQ(call(alice_.second, "events", {{"after", 0}, {"wait", 31}}).first, 400);
}

// Polls asking for the same wait end spread over the last fifth of it, not
// together: renewed together after a restart, they drift apart.
TEST(GameServiceLongPoll, WaitsAreSpreadOverTheirLastShare) {
    constexpr int kDraws = 2000;
    std::set<double> waits;
    for (int i = 0; i < kDraws; ++i) {
        double wait = jitteredPollWait(25, 0.2);
        ASSERT_GE(wait, 20.0);
        ASSERT_LE(wait, 25.0);
        waits.insert(wait);
    }
    // Spread over the whole share (each end missed by all 2,000 draws has a
    // chance of (24/25)^2000, nil), each poll a time of its own.
    EXPECT_LT(*waits.begin(), 20.2);
    EXPECT_GT(*waits.rbegin(), 24.8);
    EXPECT_GT(waits.size(), size_t(kDraws * 9 / 10));
    // No share, or no wait: as asked.
    EXPECT_EQ(jitteredPollWait(25, 0), 25);
    EXPECT_EQ(jitteredPollWait(0, 0.2), 0);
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
// (`connected` turns true once its connection has made a call and is about
// to send the poll.)
struct LongPoll {
    int status = 0;
    json body;
    double seconds = 0;
    std::atomic<bool> connected{false};
    std::atomic<int64_t> sentAt{0};  // steady clock, nanoseconds
    std::thread thread;
    // How long the poll has been out (0 before it is sent).
    double secondsSoFar() const {
        const int64_t at = sentAt.load();
        if (at == 0) return 0;
        const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        return double(now.count() - at) * 1e-9;
    }
    LongPoll(int port, const std::string& token, int64_t after, int wait) {
        thread = std::thread([this, port, token, after, wait] {
            httplib::Client own("127.0.0.1", port);
            own.set_read_timeout(wait + 10, 0);
            own.set_keep_alive(true);
            own.Post("/v1/last-event", {{"Authorization", "Bearer " + token}}, "{}", "application/json");
            connected = true;
            auto start = std::chrono::steady_clock::now();
            sentAt = std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count();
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
    // The restart comes once Alice's poll waits: a poll still signing in
    // while the database is away is told to come back, which is not this test.
    auto waits = std::make_shared<std::atomic<int>>(0);
    GameServiceServer::Options options;
    options.pollWaits = [waits] { ++*waits; };
    options.pollJitter = 0;
    OwnServer own(options, 1000, gamekittest::StorageKind::PostgreSQL);
    if (!own.server) GTEST_SKIP() << postgres.unavailableReason();
    auto& core = own.core;
    auto& server = *own.server;
    httplib::Client client("127.0.0.1", server.port());
    client.set_read_timeout(30, 0);
    auto alice = signInOver(client, "alice"), bob = signInOver(client, "bob");
    ASSERT_FALSE(alice.second.empty());
    gamekittest::makeFriends(*core, alice.first, bob.first);
    ServiceMatchRequest request;
    request.playersToInvite = {alice.first};
    auto match = core->findMatch(bob.first, request);
    ASSERT_TRUE(match.ok());
    int64_t seen = *core->lastEventSeq(alice.first).value;

    platform::LogCapture log;
    // Alice waits through the restart, as long as a poll may (and exactly
    // that long: no share taken off), so that an answer before her wait is
    // out tells a push from the end of her wait.
    constexpr int kWait = 30;
    auto waitUntil = [](const std::function<bool()>& done) {
        // A guard only: a restart on a loaded machine takes its time.
        for (int i = 0; i < 1200 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return done();
    };
    auto poll = std::make_unique<LongPoll>(server.port(), alice.second, seen, kWait);
    ASSERT_TRUE(waitUntil([&] { return *waits >= 1; })) << "Alice's poll never began to wait";
    ASSERT_TRUE(postgres.restart());
    ASSERT_TRUE(waitUntil([&] { return log.contains("database connection for push restored"); }))
        << "lost: " << log.contains("database connection for push lost");
    ASSERT_TRUE(log.contains("database connection for push lost"));
    // A machine that took most of her wait over the restart: she polls again,
    // through the restored push, once her new poll waits.
    if (poll->secondsSoFar() > kWait - 10) {
        poll->join();
        // Its wait may have run out while the database was away: told so.
        EXPECT_TRUE(poll->status == 200 || poll->status == 503) << "the poll through the restart: " << poll->status;
        const int before = *waits;
        poll = std::make_unique<LongPoll>(server.port(), alice.second, seen, kWait);
        ASSERT_TRUE(waitUntil([&] { return *waits > before; })) << "Alice's second poll never began to wait";
    }
    // The first call after the restart goes through, on fresh connections,
    // and its turn reaches Alice at once rather than when her wait runs out.
    auto turn = client.Post("/v1/end-turn", {{"Authorization", "Bearer " + bob.second}},
                            json{{"matchID", match.value->matchID}, {"version", match.value->version},
                                 {"next", {1}}, {"message", ""}, {"data", ""}}
                                .dump(),
                            "application/json");
    ASSERT_TRUE(turn);
    EXPECT_EQ(turn->status, 200) << turn->body;
    poll->join();
    EXPECT_EQ(poll->status, 200);
    ASSERT_EQ(poll->body["events"].size(), 1u) << poll->body.dump();
    EXPECT_EQ(poll->body["events"][0]["kind"], "turn");
    EXPECT_LT(poll->seconds, kWait - 1) << "answered at the end of the wait, not by the turn";
    server.stop();
}

// Bytes sent on the connection that the service on `port` has not read yet:
// in our socket's send queue or its receive queue (-1: not found).
static long unreadBytes(const RawConnection& connection, int port) {
    sockaddr_in own{};
    socklen_t length = sizeof own;
    if (getsockname(connection.descriptor(), reinterpret_cast<sockaddr*>(&own), &length) != 0) return -1;
    const unsigned ours = ntohs(own.sin_port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    long unread = 0;
    int found = 0;
    while (std::getline(table, line)) {
        // "sl local rem st tx_queue:rx_queue ...", addresses as hex "ADDR:PORT".
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        const unsigned localPort = std::stoul(local.substr(local.find(':') + 1), nullptr, 16);
        const unsigned remotePort = std::stoul(remote.substr(remote.find(':') + 1), nullptr, 16);
        const long tx = std::stol(queues.substr(0, queues.find(':')), nullptr, 16);
        const long rx = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
        if (localPort == ours && remotePort == unsigned(port)) unread += tx, ++found;
        if (localPort == unsigned(port) && remotePort == ours) unread += rx, ++found;
    }
    return found == 2 ? unread : -1;
}

TEST(GameServiceProcess, StopsAtOnceOnSigtermWithIdleConnectionsAndALongPoll) {
    testsupport::TempDir dir;
    gamekittest::ServiceProcess process(dir.path() + "/service.sqlite");
    ASSERT_FALSE(process.url().empty());
    const int port = process.port();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30, 0);
    auto alice = signInOver(client, "alice");
    ASSERT_FALSE(alice.second.empty());
    // Kept-alive connections that said their piece and are quiet now, of
    // players enough that each holds no more than his share.
    GameServiceCore::Options quick;
    quick.pbkdf2Iterations = 1000;
    GameServiceCore players(openSqlDatabase(dir.path() + "/service.sqlite"), quick);
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 50; ++i) {
        auto c = std::make_unique<RawConnection>(port);
        const auto token = players.signInWithSecret("idle" + std::to_string(i % 10), "idle secret").value->token;
        c->send("POST /v1/last-event HTTP/1.1\r\nAuthorization: Bearer " + token +
                "\r\nContent-Length: 2\r\n\r\n{}");
        ASSERT_EQ(statusOf(c->receive(10)), 200);
        idle.push_back(std::move(c));
    }
    // The poll's request is stopped for only once the service has taken it
    // up: one still on its way is a request the stop rightly closes
    // unanswered. Its bytes gone from the socket is not yet that (the read's
    // completion may still wait to run on a busy machine); every thread of the
    // service asleep afterwards is: nothing is left to do for the poll but
    // wait.
    RawConnection poll(port);
    ASSERT_TRUE(poll.send(post("events", json{{"after", 0}, {"wait", 30}}.dump(), alice.second)));
    ASSERT_TRUE(testsupport::pollUntil([&] { return unreadBytes(poll, port) == 0; }, 30))
        << "the service never read the poll; unread bytes: " << unreadBytes(poll, port);
    ASSERT_TRUE(gamekittest::awaitQuiet(process.pid())) << "the service never went quiet after it read the poll";
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(process.stop());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The keep-alive time is a minute, the poll's wait half that: a stop
    // that waited for either would show.
    EXPECT_LT(took, 15) << "the service took " << took << " s to stop";
    const std::string answer = poll.receive(10);
    EXPECT_EQ(statusOf(answer), 200) << answer;
    for (auto& c : idle) EXPECT_TRUE(c->closedWithin(1));
}

// A stop answers the long polls that wait at once, with nothing new: they
// would have been woken by anything new, so the database is not read again
// for them (for 10,000 polls that took a stop most of its second).
TEST(GameServiceServerStop, WaitingPollsAreAnsweredWithoutReadingAgain) {
    testsupport::TempDir dir;
    auto database = std::make_shared<FaultyDatabase>(openSqlDatabase(dir.path() + "/service.sqlite"));
    auto core = std::make_shared<GameServiceCore>(database, OwnServer::quickHashing(1000));
    auto waiting = std::make_shared<std::atomic<int>>(0);
    GameServiceServer::Options options;
    options.pollWaits = [waiting] { ++*waiting; };
    GameServiceServer server(core, options);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    constexpr int kPolls = 20;
    std::vector<std::unique_ptr<RawConnection>> polls;
    for (int i = 0; i < kPolls; ++i) {
        const auto signedIn = core->signInWithSecret("waiter" + std::to_string(i), "waiter secret").value;
        const int64_t last = *core->lastEventSeq(signedIn->account.playerID).value;
        polls.push_back(std::make_unique<RawConnection>(server.port()));
        polls.back()->send(post("events", json{{"after", last}, {"wait", 25}}.dump(), signedIn->token));
    }
    for (int i = 0; i < 3000 && *waiting < kPolls; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(*waiting, kPolls);
    // A read now would fail the poll with a 500.
    database->fault = FaultyDatabase::Fault::Broken;
    server.stop();
    for (auto& poll : polls) {
        std::string answer = poll->receive(5);
        EXPECT_EQ(statusOf(answer), 200) << answer;
        auto body = json::parse(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)), nullptr, false);
        EXPECT_EQ(body["events"], json::array()) << answer;
        EXPECT_TRUE(poll->closedWithin(5));
    }
}

// --- One client against the rest ---

namespace {

// A player's call from the fixture's address that must go through whatever
// else happens: the bystander of every attack below.
bool bystanderIsServed(int port, const std::string& token) {
    return statusOf(exchange(port, "127.0.0.1", post("last-event", "{}", token))) == 200;
}

// Once a crowd of connections has left, the service forgets what it kept
// for each player told of a change; long polls still hear of every change:
// one that waited throughout, and a new one of a player it forgot.
TEST(GameServiceServerMemory, PollsHearOfChangesAfterACrowdHasLeft) {
    allowOpenFiles(4096);
    struct Hooks {
        std::mutex mutex;
        std::condition_variable changed;
        int pollsWaiting = 0, givenBack = 0;
    };
    auto hooks = std::make_shared<Hooks>();
    auto count = [hooks](int Hooks::*what) {
        return [hooks, what] {
            std::lock_guard<std::mutex> lock(hooks->mutex);
            ++(hooks.get()->*what);
            hooks->changed.notify_all();
        };
    };
    auto awaitCount = [&](int Hooks::*what, int atLeast) {
        std::unique_lock<std::mutex> lock(hooks->mutex);
        return hooks->changed.wait_for(lock, std::chrono::seconds(30),
                                       [&] { return hooks.get()->*what >= atLeast; });
    };
    GameServiceServer::Options options;
    options.pollWaits = count(&Hooks::pollsWaiting);
    options.memoryGivenBack = count(&Hooks::givenBack);
    OwnServer own(options);
    auto& core = *own.core;
    auto signIn = [&](const std::string& name) { return *core.signInWithSecret(name, name + " secret").value; };
    const auto waiterIn = signIn("waiter"), forgottenIn = signIn("forgotten");
    const std::string waiter = waiterIn.account.playerID, waiterToken = waiterIn.token;
    const std::string forgotten = forgottenIn.account.playerID, forgottenToken = forgottenIn.token;
    // Players told of changes (the service keeps a generation for each).
    for (int i = 0; i < 20; ++i)
        gamekittest::makeFriends(core, forgotten, signIn("crowd" + std::to_string(i)).account.playerID);

    auto poll = [&](const std::string& player, const std::string& token) {
        const int64_t after = *core.lastEventSeq(player).value;
        auto c = std::make_shared<RawConnection>(own.port(), "127.0.0.9");
        c->send(post("events", json{{"after", after}, {"wait", 25}}.dump(), token));
        return c;
    };
    auto eventsIn = [](const std::string& answer) {
        auto body = json::parse(answer.substr(std::min(answer.size(), answer.find("\r\n\r\n") + 4)), nullptr, false);
        return body.is_object() ? body["events"].size() : size_t(0);
    };
    auto waiting = poll(waiter, waiterToken);
    ASSERT_TRUE(awaitCount(&Hooks::pollsWaiting, 1));
    {
        // A crowd of 1,100 connections comes and goes.
        std::vector<std::unique_ptr<RawConnection>> crowd;
        for (int i = 0; i < 1100; ++i) {
            crowd.push_back(std::make_unique<RawConnection>(own.port(), "127.0.1." + std::to_string(1 + i / 100)));
            ASSERT_TRUE(crowd.back()->connected()) << i;
        }
        // Each is counted once the service took it: a call on the last one is answered.
        crowd.back()->send(post("last-event", "{}", forgottenToken));
        ASSERT_EQ(statusOf(crowd.back()->receive(10)), 200);
    }
    ASSERT_TRUE(awaitCount(&Hooks::givenBack, 1)) << "the memory the crowd used was not handed back";

    // The forgotten player polls anew; then a change for each.
    auto fresh = poll(forgotten, forgottenToken);
    ASSERT_TRUE(awaitCount(&Hooks::pollsWaiting, 2));
    gamekittest::makeFriends(core, waiter, forgotten);
    for (auto* c : {waiting.get(), fresh.get()}) {
        const std::string answer = c->receive(10);
        EXPECT_EQ(statusOf(answer), 200) << answer;
        EXPECT_GE(eventsIn(answer), 1u) << answer;
    }
}

// Whatever the framing of a request holds, it costs the service no more than
// the budget of one request: the request is refused, the connection closed,
// and the service goes on. (A trailer field of 64 KiB or more used to end the
// process.)
TEST_F(GameServiceServerTest, NoFramingOfARequestEndsTheServiceOrHoldsItsMemory) {
    const std::string signinHead = "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string callHead = "POST /v1/end-turn HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + bob_.second +
                                 "\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string lastChunk = "2\r\n{}\r\n0\r\n";
    struct Case {
        const char* name;
        std::string start;   // sent first
        std::string filler;  // then sent again and again
        size_t total;        // up to this many bytes of filler
        int status;
    } cases[] = {
        {"a sign-in's trailer field of 65,600 bytes", signinHead + lastChunk + "X: ", "a", 65600, 431},
        {"a sign-in's trailer field of 70,000 bytes", signinHead + lastChunk + "X: ", "a", 70000, 431},
        {"a sign-in's trailer field of a megabyte", signinHead + lastChunk + "X: ", std::string(1000, 'a'), 1000000, 431},
        {"a call's trailer field of 70,000 bytes", callHead + lastChunk + "X: ", "a", 70000, 431},
        {"a trailer of short fields, 4 MB", signinHead + lastChunk, "Y: b\r\n", 4000000, 431},
        {"a chunk extension of 4 MB", signinHead + "1;", std::string(1000, 'e'), 4000000, 431},
        {"leading zeros of a chunk size, 4 MB", signinHead, std::string(1000, '0'), 4000000, 431},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawConnection attacker(server_->port(), "127.0.0.50");
        ASSERT_TRUE(attacker.connected());
        std::thread sender([&] {
            attacker.send(c.start);
            attacker.sendRepeatedly(c.filler, c.total);
            attacker.finishSending();
        });
        std::string answer = attacker.receive(10);
        sender.join();
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        EXPECT_TRUE(attacker.closedWithin(10));
        EXPECT_TRUE(bystanderIsServed(server_->port(), carol_.second));
    }
    // Four at once, each as large as the budget lets it get.
    std::vector<std::unique_ptr<RawConnection>> four;
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        four.push_back(std::make_unique<RawConnection>(server_->port(), "127.0.0.5" + std::to_string(i)));
        senders.emplace_back([&, c = four.back().get()] {
            c->send(signinHead + lastChunk);
            c->sendRepeatedly("Y: " + std::string(100, 'b') + "\r\n", 4000000);
            c->finishSending();
        });
    }
    for (auto& c : four) EXPECT_EQ(statusOf(c->receive(10)), 431);
    for (auto& t : senders) t.join();
    EXPECT_TRUE(bystanderIsServed(server_->port(), carol_.second));
    EXPECT_EQ(statusOf(exchange(server_->port(), "127.0.0.1", signInRequest("after-the-attacks"))), 200);
}

// A fault is answered as whose it is. What the client got wrong is a 4xx, and
// the connection goes on or is closed as the framing allows; a storage that
// is away is a 503 that says when to come back; whatever else fails in the
// service (a storage fault, a stored row that cannot be sent, on a worker or
// on the connection's own thread) ends that call's connection with a 500,
// which a client may try again, and one line in the log. The service serves
// others after each.
TEST_F(GameServiceServerTest, EachFaultIsAnsweredAsWhoseItIs) {
    using Fault = FaultyDatabase::Fault;
    const std::string chunkedSignIn =
        "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX: ";
    const std::string poll = post("events", json{{"after", 0}, {"wait", 0}}.dump(), alice_.second);
    auto storeUnsendable = [this](const std::string& sql, const std::vector<SqlValue>& params) {
        return [this, sql, params] {
            core_->database().transaction(true, [&](SqlTransaction& tx) { tx.query(sql, params); });
        };
    };
    struct Case {
        const char* name;
        std::function<void()> before;  // breaks what the case needs broken
        Fault fault;
        std::string request;
        std::string filler;  // then sent again and again, up to `total` bytes
        size_t total;
        int status;
        std::string message;  // of the refusal; empty: not looked at
        bool closes;
    } cases[] = {
        {"malformed JSON", nullptr, Fault::None, post("matches", "{\"x\": ", bob_.second), "", 0, 400,
         "the body is not JSON", false},
        {"a chunk size that is no number", nullptr, Fault::None,
         "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", "", 0, 400, "", true},
        {"a body over the limit", nullptr, Fault::None,
         "POST /v1/signin HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n", "", 0, 413, "request too large",
         true},
        {"a trailer field of 65,600 bytes", nullptr, Fault::None, chunkedSignIn, "a", 65600, 431,
         "chunk framing or trailer too large", true},
        {"a storage that is away", nullptr, Fault::Away, post("matches", "{}", bob_.second), "", 0, 503,
         "the game service's storage is unavailable; try again shortly", true},
        {"a storage that fails otherwise", nullptr, Fault::Broken, post("matches", "{}", bob_.second), "", 0, 500,
         "internal error", true},
        {"a stored match that cannot be sent as JSON",
         storeUnsendable("UPDATE gs_matches SET message = ? WHERE match_id = ?", {std::string("\xff\xfe"), matchID_}),
         Fault::None, post("match", json{{"matchID", matchID_}}.dump(), alice_.second), "", 0, 500, "internal error",
         true},
        {"a stored event that cannot be sent as JSON (encoded on the connection's own thread)",
         // Of a match she lists: those are the events she reads.
         [this] {
             const std::string unsendable = "\xff\xfe";
             core_->database().transaction(true, [&](SqlTransaction& tx) {
                 tx.query("INSERT INTO gs_match_players (match_id, player_id, removed) VALUES (?, ?, 0)",
                          {unsendable, alice_.first});
                 tx.query("INSERT INTO gs_events (player_id, kind, match_id, detail, created) VALUES (?, 'turn', ?, "
                          "'[]', 0)",
                          {alice_.first, unsendable});
             });
         },
         Fault::None, poll, "", 0, 500, "internal error", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before) c.before();
        platform::LogCapture log;
        database_->fault = c.fault;
        RawConnection client(server_->port());
        ASSERT_TRUE(client.connected());
        std::thread sender([&] {
            client.send(c.request);
            if (!c.filler.empty()) {
                client.sendRepeatedly(c.filler, c.total);
                client.finishSending();
            }
        });
        std::string answer = client.receive(10);
        sender.join();
        database_->fault = Fault::None;
        EXPECT_EQ(statusOf(answer), c.status) << answer.substr(0, 200);
        if (!c.message.empty()) {
            EXPECT_EQ(messageIn(answer), c.message);
        }
        if (c.status == 503) {
            EXPECT_EQ(headerOf(answer, "Retry-After"), "2");
        }
        EXPECT_EQ(client.closedWithin(c.closes ? 10 : 0.2), c.closes);
        size_t failures = 0;
        for (const auto& line : log.lines()) failures += line.find("after an internal error") != std::string::npos;
        EXPECT_EQ(failures, c.status == 500 ? 1u : 0u);
        EXPECT_TRUE(bystanderIsServed(server_->port(), carol_.second));
    }
}

// Many players behind one address (a NAT) each get their share while one
// client there holds ever more idle connections: a newcomer gets its grace
// and is let in past the connections that may stay quiet, and only when the
// address is full does the connection quiet longest make room, however young.
TEST(GameServiceServerLimits, PlayersBehindOneAddressAreServedWhileAnotherHoldsIdleConnections) {
    GameServiceServer::Options options;
    options.maxUnauthenticatedPerAddress = 30;
    options.maxConnectionsPerAddress = 150;
    options.graceSeconds = 60;
    options.handshakeAndHeaderSeconds = 60;
    OwnServer own(options);
    const std::string nat = "127.0.0.60";
    std::vector<std::unique_ptr<RawConnection>> idle;
    auto openIdle = [&](size_t until) {
        while (idle.size() < until) {
            idle.push_back(std::make_unique<RawConnection>(own.port(), nat));
            ASSERT_TRUE(idle.back()->connected());
        }
    };
    openIdle(100);
    // Ten players sign in there, each then keeps a connection for calls and one for its long poll.
    std::vector<std::unique_ptr<RawConnection>> players;
    std::string token;
    for (int p = 0; p < 10; ++p) {
        auto calls = std::make_unique<RawConnection>(own.port(), nat);
        calls->send(signInRequest("nat" + std::to_string(p)));
        std::string answer = calls->receive(10);
        ASSERT_EQ(statusOf(answer), 200) << p << ": " << answer;
        token = json::parse(answer.substr(answer.find("\r\n\r\n") + 4))["token"];
        calls->send(post("matches", "{}", token));
        EXPECT_EQ(statusOf(calls->receive(10)), 200) << p;
        auto poll = std::make_unique<RawConnection>(own.port(), nat);
        poll->send(post("events", json{{"after", 0}, {"wait", 0}}.dump(), token));
        EXPECT_EQ(statusOf(poll->receive(10)), 200) << p;
        players.push_back(std::move(calls));
        players.push_back(std::move(poll));
    }
    // Within their grace the idle connections all stay.
    size_t closed = 0;
    for (auto& c : idle) closed += c->closedWithin(0.01);
    EXPECT_EQ(closed, 0u);
    // The address full (120 and 30 more), a newcomer closes the one quiet
    // longest, the first idle one, and is served.
    openIdle(130);
    RawConnection newcomer(own.port(), nat);
    newcomer.send(post("last-event", "{}", token));
    EXPECT_EQ(statusOf(newcomer.receive(10)), 200);
    EXPECT_TRUE(idle.front()->closedWithin(10));
    closed = 0;
    for (auto& c : idle) closed += c->closedWithin(0.01);
    EXPECT_EQ(closed, 1u);
    for (auto& c : players) EXPECT_FALSE(c->closedWithin(0.01));
}

// Past the connections an address may keep quiet, each newcomer closes the
// one quiet longest once its grace is over (here at once): a header left
// unfinished is as quiet as none, and a connection answered is quiet only
// since its answer.
TEST(GameServiceServerLimits, RoomIsMadeFromTheConnectionQuietLongest) {
    GameServiceServer::Options options;
    options.maxUnauthenticatedPerAddress = 3;
    options.graceSeconds = 0;
    OwnServer own(options);
    const std::string nat = "127.0.0.61";
    auto open = [&] {
        auto c = std::make_unique<RawConnection>(own.port(), nat);
        EXPECT_TRUE(c->connected());
        return c;
    };
    auto idle = open();
    auto oneByte = open();
    oneByte->send("P");
    auto answered = open();
    auto first = open();  // the fourth: the idle one goes
    EXPECT_TRUE(idle->closedWithin(10));
    auto second = open();  // then the one that sent a byte of its header
    EXPECT_TRUE(oneByte->closedWithin(10));
    answered->send(signInRequest("answered"));
    EXPECT_EQ(statusOf(answered->receive(10)), 200);
    auto third = open();  // the one answered is quiet since: the first newcomer goes
    EXPECT_TRUE(first->closedWithin(10));
    EXPECT_FALSE(answered->closedWithin(0.2));
    EXPECT_FALSE(second->closedWithin(0.01));
    EXPECT_FALSE(third->closedWithin(0.01));
}

// A player's connections are counted for him: past his share, a quiet one
// makes room; when none is quiet, the newcomer is told when to come back.
TEST(GameServiceServerLimits, APlayerHoldsOnlySoManyConnections) {
    GameServiceServer::Options options;
    options.maxConnectionsPerPlayer = 2;
    OwnServer own(options);
    const std::string token = own.core->signInWithSecret("greedy", "greedy secret").value->token;
    auto call = [&](RawConnection& c) {
        c.send(post("last-event", "{}", token));
        return statusOf(c.receive(10));
    };
    RawConnection first(own.port()), second(own.port()), third(own.port());
    ASSERT_EQ(call(first), 200);
    ASSERT_EQ(call(second), 200);
    // Both are quiet between calls: the oldest makes room for the third.
    EXPECT_EQ(call(third), 200);
    EXPECT_TRUE(first.closedWithin(10));
    // Two long polls hold both places now; a further call is refused, cleanly.
    // (Each takes the place of the oldest quiet one: the second, then the third.)
    RawConnection poll(own.port());
    poll.send(post("events", json{{"after", 1000000}, {"wait", 20}}.dump(), token));
    EXPECT_TRUE(second.closedWithin(10));
    RawConnection other(own.port());
    other.send(post("events", json{{"after", 1000000}, {"wait", 20}}.dump(), token));
    EXPECT_TRUE(third.closedWithin(10));
    RawConnection refused(own.port());
    refused.send(post("last-event", "{}", token));
    std::string answer = refused.receive(10);
    EXPECT_EQ(statusOf(answer), 503);
    EXPECT_EQ(messageIn(answer), "too many connections for this player; close some");
    EXPECT_FALSE(headerOf(answer, "Retry-After").empty());
    EXPECT_TRUE(refused.endsCleanly(5));
    EXPECT_FALSE(poll.closedWithin(0.05));
    EXPECT_TRUE(bystanderIsServed(own.port(), own.core->signInWithSecret("bystander", "bystander secret").value->token));
}

// Sign-ins and new accounts are limited per address; other addresses, and
// calls of players already signed in, do not notice.
TEST(GameServiceServerLimits, SignInsAndNewAccountsAreLimitedPerAddress) {
    GameServiceServer::Options options;
    options.signInBurst = 6;
    options.signInsPerSecond = 0.001;
    options.accountBurst = 3;
    options.accountsPerSecond = 0.0001;
    OwnServer own(options);
    const std::string flood = "127.0.0.70";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(statusOf(exchange(own.port(), flood, signInRequest("new" + std::to_string(i)))), 200) << i;
    std::string answer = exchange(own.port(), flood, signInRequest("new3"));
    EXPECT_EQ(statusOf(answer), 429);
    EXPECT_EQ(messageIn(answer), "too many new accounts from this address; try again later");
    EXPECT_GE(std::atoi(headerOf(answer, "Retry-After").c_str()), 3600);
    // Those that exist still sign in, until the address has used up its sign-ins.
    EXPECT_EQ(statusOf(exchange(own.port(), flood, signInRequest("new0"))), 200);
    EXPECT_EQ(statusOf(exchange(own.port(), flood, signInRequest("new1"))), 200);
    answer = exchange(own.port(), flood, signInRequest("new2"));
    EXPECT_EQ(statusOf(answer), 429);
    EXPECT_EQ(messageIn(answer), "too many sign-ins from this address; try again later");
    EXPECT_GE(std::atoi(headerOf(answer, "Retry-After").c_str()), 900);
    // Another address signs in and makes accounts as usual; signed-in players call on.
    EXPECT_EQ(statusOf(exchange(own.port(), "127.0.0.71", signInRequest("elsewhere"))), 200);
    EXPECT_TRUE(bystanderIsServed(own.port(), own.core->signInWithSecret("bystander", "bystander secret").value->token));
}

// Holds the threads that pass it until it opens (or lets so many more
// through), and counts them; tells whoever waits for them when they have arrived.
class Gate {
public:
    void pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_ || through_ > 0; });
        if (!open_) --through_;
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void letThrough(int n) {
        std::lock_guard<std::mutex> lock(mutex_);
        through_ += n;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard<std::mutex> lock(mutex_);
        return arrived_;
    }
    // False when fewer arrived before a minute passed: only against a hang.
    bool awaitArrivals(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return arrived_ >= n; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0, through_ = 0;
    bool open_ = false;
};

// A server of its own whose sign-ins hash a secret only as `hashing` lets
// them. The gate opens when it goes, whatever failed before, so that the
// server's threads are let go before it stops.
struct ServerWithHeldHashing {
    std::shared_ptr<Gate> hashing = std::make_shared<Gate>();
    OwnServer own;
    explicit ServerWithHeldHashing(const GameServiceServer::Options& options)
        : own(patient(options), [gate = hashing] {
              GameServiceCore::Options o = OwnServer::quickHashing(1000);
              o.beforeHashing = [gate] { gate->pass(); };
              return o;
          }()) {}
    ~ServerWithHeldHashing() { hashing->open(); }
    // Sign-ins wait for the gate, however long the machine takes to open it:
    // none is turned away for its wait.
    static GameServiceServer::Options patient(GameServiceServer::Options options) {
        options.queueSeconds = 3600;
        return options;
    }
    // The token of a sign-in made past the gate.
    std::string tokenOf(const std::string& name, const std::string& secret) {
        return GameServiceCore(own.database, OwnServer::quickHashing(1000)).signInWithSecret(name, secret).value->token;
    }
};

// Secrets are hashed on threads of their own, with only a few sign-ins
// waiting for them: a flood of sign-ins is refused in part, and the other
// players' calls go through while the hashing goes on. The hashing is held at
// a gate until the other calls were answered, so nothing here depends on how
// fast a secret is hashed; and with a single worker for the calls, a hash
// that took it would hold the bystander's call until the gate opens.
TEST(GameServiceServerLimits, SignInsHashOnThreadsOfTheirOwn) {
    GameServiceServer::Options options;
    options.workers = 1;
    options.signInWorkers = 1;
    options.maxSignInsWaiting = 1;
    ServerWithHeldHashing held(options);
    auto& own = held.own;
    auto& hashing = held.hashing;
    const std::string bystander = held.tokenOf("bystander", "bystander secret");

    constexpr int kSignIns = 6;
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<int> statuses(kSignIns, -1);
    int finished = 0;
    std::vector<std::thread> signIns;
    auto signIn = [&](int i) {
        signIns.emplace_back([&, i] {
            int status = statusOf(exchange(own.port(), "127.0.0.8" + std::to_string(i),
                                           signInRequest("slow" + std::to_string(i)), 60));
            std::lock_guard<std::mutex> lock(mutex);
            statuses[size_t(i)] = status;
            ++finished;
            answered.notify_all();
        });
    };
    // The first sign-in hashes, held at the gate; of the others, one waits
    // for the hashing thread and the rest are told to come back, at once.
    signIn(0);
    EXPECT_TRUE(hashing->awaitArrivals(1)) << "the first sign-in never hashed";
    for (int i = 1; i < kSignIns; ++i) signIn(i);
    {
        std::unique_lock<std::mutex> lock(mutex);
        EXPECT_TRUE(answered.wait_for(lock, std::chrono::minutes(1), [&] { return finished >= kSignIns - 2; }));
        int refused = 0;
        for (int i = 1; i < kSignIns; ++i) refused += statuses[size_t(i)] == 503;
        EXPECT_EQ(refused, kSignIns - 2) << "one hashing, one waiting: the others are told to come back";
        EXPECT_EQ(statuses[0], -1) << "the sign-in held at the gate was answered";
    }
    // The bystander's call goes through while the hashing is held.
    EXPECT_TRUE(bystanderIsServed(own.port(), bystander));
    EXPECT_EQ(hashing->arrived(), 1) << "a second sign-in hashed beside the first";
    // Let go, the two sign-ins let in are served.
    hashing->open();
    for (auto& t : signIns) t.join();
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 2);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), kSignIns - 2);
    EXPECT_EQ(hashing->arrived(), 2);
}

// A device the player signed in from before (it shows the token of that
// sign-in) is limited per player, not per address: when his address has used
// up its sign-ins, guessing at secrets, he still gets in, and others there
// do not. A made-up token or another account's buys nothing.
TEST(GameServiceServerLimits, AKnownDeviceIsLimitedPerPlayerNotPerAddress) {
    GameServiceServer::Options options;
    options.signInBurst = 3;
    options.signInsPerSecond = 0.001;
    OwnServer own(options);
    GameServiceCore setUp(own.database, OwnServer::quickHashing(1000));
    const std::string device = setUp.signInWithSecret("owner", "owner-secret").value->token;
    const std::string othersDevice = setUp.signInWithSecret("other", "other-secret").value->token;
    const std::string nat = "127.0.0.62";
    auto signIn = [&](const std::string& name, const std::string& secret, const std::string& token) {
        json body{{"name", name}, {"secret", secret}};
        if (!token.empty()) body["token"] = token;
        return exchange(own.port(), nat, post("signin", body.dump()));
    };
    for (int i = 0; i < 3; ++i) EXPECT_EQ(statusOf(signIn("owner", "a guess", "")), 401) << i;
    struct Case {
        const char* name;
        std::string token;
        int status;
        std::string message;
    } cases[] = {
        {"no token", "", 429, "too many sign-ins from this address; try again later"},
        {"a made-up token", std::string(64, 'a'), 429, "too many sign-ins from this address; try again later"},
        {"another account's token", othersDevice, 429, "too many sign-ins from this address; try again later"},
        {"the owner's token", device, 200, ""},
        {"the owner's token again", device, 200, ""},
        {"the owner's token a third time", device, 200, ""},
        {"the owner's token once too often", device, 429, "too many sign-ins of this player; try again later"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string answer = signIn("owner", "owner-secret", c.token);
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        EXPECT_EQ(messageIn(answer), c.message);
    }
}

// Sign-ins of known devices wait for the hashing threads in a lane of their
// own, which goes first: a flood of new accounts that fills its lane neither
// turns the owner away nor keeps him waiting behind it.
TEST(GameServiceServerLimits, AKnownDeviceIsNotQueuedBehindNewAccounts) {
    GameServiceServer::Options options;
    options.signInWorkers = 1;
    options.maxSignInsWaiting = 2;
    struct Waits {
        std::mutex mutex;
        std::condition_variable changed;
        int devices = 0, others = 0;
    };
    auto waits = std::make_shared<Waits>();
    options.signInWaits = [waits](bool device) {
        std::lock_guard<std::mutex> lock(waits->mutex);
        ++(device ? waits->devices : waits->others);
        waits->changed.notify_all();
    };
    auto awaitWaits = [&](int devices, int others) {
        std::unique_lock<std::mutex> lock(waits->mutex);
        return waits->changed.wait_for(lock, std::chrono::minutes(1),
                                       [&] { return waits->devices >= devices && waits->others >= others; });
    };
    ServerWithHeldHashing held(options);
    auto& own = held.own;
    auto& hashing = held.hashing;
    const std::string device = held.tokenOf("owner", "owner-secret");

    std::mutex mutex;
    std::condition_variable answered;
    std::map<std::string, int> statuses;
    std::vector<std::thread> clients;
    auto send = [&](const std::string& name, const std::string& token) {
        clients.emplace_back([&, name, token] {
            json body{{"name", name}, {"secret", name + "-secret"}};
            if (!token.empty()) body["token"] = token;
            int status = statusOf(exchange(own.port(), "127.0.0.63", post("signin", body.dump()), 60));
            std::lock_guard<std::mutex> lock(mutex);
            statuses[name] = status;
            answered.notify_all();
        });
    };
    auto statusOfName = [&](const std::string& name) {
        std::lock_guard<std::mutex> lock(mutex);
        return statuses.count(name) ? statuses[name] : -1;
    };
    // One new account hashes, held; two wait, and a third is turned away.
    send("new0", "");
    ASSERT_TRUE(hashing->awaitArrivals(1));
    for (int i = 1; i <= 3; ++i) send("new" + std::to_string(i), "");
    ASSERT_TRUE(awaitWaits(0, 3));
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::minutes(1), [&] { return !statuses.empty(); }));
        EXPECT_EQ(statuses.begin()->second, 503) << statuses.begin()->first;
    }
    // The owner's device waits all the same, and hashes next.
    send("owner", device);
    ASSERT_TRUE(awaitWaits(1, 3));
    hashing->letThrough(1);
    ASSERT_TRUE(hashing->awaitArrivals(2));
    hashing->letThrough(1);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // new0 was answered first, but its client may tell of it last.
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::minutes(1),
                                      [&] { return statuses.count("owner") > 0 && statuses.count("new0") > 0; }));
    }
    EXPECT_EQ(statusOfName("owner"), 200);
    EXPECT_EQ(statusOfName("new0"), 200);
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(statuses.size(), 3u) << "an account waiting was made before the owner signed in";
    }
    hashing->open();
    for (auto& t : clients) t.join();
    int made = 0;
    for (const auto& [name, status] : statuses) made += status == 200;
    EXPECT_EQ(made, 4) << "the owner and three of the four new accounts";
}

// One client that keeps sending what is refused fills the log with only so
// many lines; refusals from elsewhere are still logged.
TEST_F(GameServiceServerTest, RefusalsOfOneAddressAreLoggedOnlySoOften) {
    platform::LogCapture log;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(statusOf(exchange(server_->port(), "127.0.0.90", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")), 404);
    // Thirty at once, then one a second: a slow machine earns a few more.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
    EXPECT_EQ(statusOf(exchange(server_->port(), "127.0.0.91", "GET /nothing HTTP/1.1\r\nHost: x\r\n\r\n")), 404);
    size_t noisy = 0, other = 0;
    for (const auto& line : log.lines()) {
        noisy += line.find("127.0.0.90") != std::string::npos;
        other += line.find("127.0.0.91") != std::string::npos;
    }
    EXPECT_GE(noisy, 10u);
    EXPECT_LE(noisy, 32u + size_t(seconds.count()));
    EXPECT_EQ(other, 1u);
}

// The app's client keeps its token beside its secret and shows it at the
// next sign-in: after a restart it gets in while wrong secrets from its own
// address hold that address off; a copy of the secret without the token does not.
TEST_F(GameServiceServerTest, TheAppsDeviceSignsInDuringALockoutOthersDoNot) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server_->port());
    const std::string secretFile = dir_.path() + "/ivy.secret";
    ASSERT_TRUE(makeHttpConnection(url, "ivy", secretFile)->signIn().ok());
    struct stat info {};
    ASSERT_EQ(::stat((secretFile + ".token").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(raw("", "signin", json{{"name", "ivy"}, {"secret", "a wrong guess"}}.dump()).first, 401);
    auto restarted = makeHttpConnection(url, "ivy", secretFile)->signIn();
    EXPECT_TRUE(restarted.ok()) << restarted.error->message;
    const std::string copy = dir_.path() + "/copy.secret";
    std::filesystem::copy_file(secretFile, copy);
    auto elsewhere = makeHttpConnection(url, "ivy", copy)->signIn();
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(elsewhere.error->code, GameServiceErrorUserDenied);
}

// The service process raises its soft limit of open files to the hard one,
// so that its connection cap is what the system allows.
TEST(GameServiceProcess, RaisesItsFileLimitToTheHardLimit) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max <= 256) GTEST_SKIP() << "the hard limit is 256 or less";
    testsupport::TempDir dir;
    gamekittest::ServiceProcess process(dir.path() + "/service.sqlite", {}, 256);
    ASSERT_FALSE(process.url().empty());
    std::ifstream limits("/proc/" + std::to_string(process.pid()) + "/limits");
    std::string line, soft, hard;
    while (std::getline(limits, line))
        if (line.rfind("Max open files", 0) == 0) std::istringstream(line.substr(14)) >> soft >> hard;
    EXPECT_FALSE(soft.empty());
    EXPECT_EQ(soft, hard);
    EXPECT_TRUE(process.stop());
}

// A stalled database costs a call a few seconds and an answer that says when
// to come back, and holds up no call that does not need what is stalled.
class GameServiceServerStorage : public ::testing::TestWithParam<gamekittest::StorageKind> {};

TEST_P(GameServiceServerStorage, AStalledDatabaseAnswers503WithRetryAfterAndHoldsNobodyElse) {
    OwnServer own({}, 1000, GetParam(), SqlLimits{0.3, 1});
    if (!own.server) GTEST_SKIP() << gamekittest::PostgresServer::shared().unavailableReason();
    auto& core = own.core;
    auto& server = *own.server;
    const auto aliceIn = *core->signInWithSecret("alice", "alice secret").value;
    const std::string alice = aliceIn.token;
    const std::string bob = core->signInWithSecret("bob", "bob secret").value->account.playerID;
    gamekittest::makeFriends(*core, aliceIn.account.playerID, bob);

    // Another process holds the matches (SQLite: the file's write lock).
    auto other = openSqlDatabase(own.location);
    gamekittest::HeldMatches held(*other, GetParam() == gamekittest::StorageKind::PostgreSQL);
    std::string answer =
        exchange(server.port(), "127.0.0.1", post("find-match", json{{"playersToInvite", {bob}}}.dump(), alice));
    EXPECT_EQ(statusOf(answer), 503);
    EXPECT_EQ(headerOf(answer, "Retry-After"), "2");
    EXPECT_EQ(messageIn(answer), "the game service's storage is unavailable; try again shortly");
    EXPECT_TRUE(bystanderIsServed(server.port(), alice));
    held.release();
    EXPECT_EQ(statusOf(exchange(server.port(), "127.0.0.1",
                                post("find-match", json{{"playersToInvite", {bob}}}.dump(), alice))),
              200);
    server.stop();
}

// Over the wire, an invitation to a player who is no friend is refused with
// 403 and changes nothing; once they are friends it goes through.
TEST_P(GameServiceServerStorage, AnInvitationToAPlayerWhoIsNoFriendIsRefusedWith403) {
    OwnServer own({}, 1000, GetParam());
    if (!own.server) GTEST_SKIP() << gamekittest::PostgresServer::shared().unavailableReason();
    auto& core = *own.core;
    const auto alice = *core.signInWithSecret("alice", "alice secret").value;
    const auto bob = *core.signInWithSecret("bob", "bob secret").value;
    const std::string bobID = bob.account.playerID;
    const int64_t bobSeen = *core.lastEventSeq(bobID).value;
    const std::string invitation = json{{"playersToInvite", {bobID}}, {"requestKey", "k1"}}.dump();
    const std::string refused = exchange(own.port(), "127.0.0.1", post("find-match", invitation, alice.token));
    EXPECT_EQ(statusOf(refused), 403) << refused;
    EXPECT_EQ(messageIn(refused), "only friends can be invited");
    EXPECT_TRUE(core.loadMatches(alice.account.playerID).value->empty());
    EXPECT_TRUE(core.loadMatches(bobID).value->empty());
    EXPECT_EQ(*core.lastEventSeq(bobID).value, bobSeen);

    gamekittest::makeFriends(core, alice.account.playerID, bobID);
    EXPECT_EQ(statusOf(exchange(own.port(), "127.0.0.1", post("find-match", invitation, alice.token))), 200);
    EXPECT_EQ(core.loadMatches(bobID).value->size(), 1u);
    own.server->stop();
}

INSTANTIATE_TEST_SUITE_P(Storage, GameServiceServerStorage,
                         ::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                         [](const auto& info) { return std::string(gamekittest::storageName(info.param)); });

// While PostgreSQL is down, callers are told to come back, and nothing of
// what the database library said (its server's words, its socket) reaches them.
TEST(GameServiceServerOnPostgres, WhileTheDatabaseIsDownCallersLearnNothingOfIt) {
    auto& postgres = gamekittest::PostgresServer::shared();
    OwnServer own({}, 1000, gamekittest::StorageKind::PostgreSQL);
    if (!own.server) GTEST_SKIP() << postgres.unavailableReason();
    auto& core = own.core;
    auto& server = *own.server;
    const std::string token = core->signInWithSecret("alice", "alice secret").value->token;
    platform::LogCapture log;
    ASSERT_TRUE(postgres.stop());
    std::vector<std::string> answers = {exchange(server.port(), "127.0.0.1", post("matches", "{}", token)),
                                        exchange(server.port(), "127.0.0.1", signInRequest("newcomer"))};
    ASSERT_TRUE(postgres.start());
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer);
        EXPECT_EQ(statusOf(answer), 503);
        EXPECT_EQ(headerOf(answer, "Retry-After"), "2");
        EXPECT_EQ(messageIn(answer), "the game service's storage is unavailable; try again shortly");
        EXPECT_EQ(answer.find(postgres.socketFolder()), std::string::npos);
        EXPECT_EQ(answer.find("postgres"), std::string::npos);
    }
    EXPECT_TRUE(log.contains("storage failed")) << "the operator reads what happened";
    // Back: served again.
    // (A guard only: a loaded machine's database takes its time to come back.)
    int status = 0;
    for (int i = 0; i < 600 && status != 200; ++i) {
        status = statusOf(exchange(server.port(), "127.0.0.1", post("matches", "{}", token)));
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200) << "not served again within a minute of the database's start";
    server.stop();
}

// SIGTERM while calls wait on PostgreSQL, its server stopped where it stands:
// each waiting call is answered 503 with Retry-After, and the service ends by
// itself, soon after the signal rather than once the calls' time for the
// database (5 s for a statement) is up. The calls are in their waits before
// the signal: held by a lock the test takes, they show in the server's list
// of backends, and then the server stops.
TEST(GameServiceProcess, SigtermWhileCallsWaitOnAStoppedPostgresServerAnswersThemAndEndsTheService) {
    using Clock = std::chrono::steady_clock;
    auto& postgres = gamekittest::PostgresServer::shared();
    if (!postgres.available()) GTEST_SKIP() << postgres.unavailableReason();
    const std::string url = postgres.newDatabase();
    ASSERT_FALSE(url.empty());
    gamekittest::ServiceProcess process(url);
    ASSERT_FALSE(process.url().empty());
    httplib::Client client("127.0.0.1", process.port());
    client.set_read_timeout(30, 0);
    const auto alice = signInOver(client, "alice");
    ASSERT_FALSE(alice.second.empty());
    gamekittest::LockWaits lockWaits(url, nullptr);
    auto other = openSqlDatabase(url);
    gamekittest::HeldMatches held(*other, true);
    struct Thaw {
        gamekittest::PostgresServer& server;
        ~Thaw() { server.thaw(); }
    } thawWhateverHappens{postgres};
    std::vector<std::string> answers(4);
    std::vector<Clock::time_point> answered(answers.size());
    std::vector<std::thread> calls;
    for (size_t i = 0; i < answers.size(); ++i)
        calls.emplace_back([&, i] {
            answers[i] = exchange(process.port(), "127.0.0.1",
                                  post(i % 2 ? "matches" : "find-match", "{}", alice.second), 30);
            answered[i] = Clock::now();
        });
    EXPECT_TRUE(lockWaits.await(int(answers.size()))) << "the calls never all waited for the matches";
    EXPECT_TRUE(postgres.freeze());
    const auto signalled = Clock::now();
    EXPECT_TRUE(process.stop()) << "it did not end by itself with status 0";
    const double ended = std::chrono::duration<double>(Clock::now() - signalled).count();
    for (auto& call : calls) call.join();
    postgres.thaw();
    held.release();
    // Without the stop's end of their waits the calls would be answered 5 s
    // after they began, and the service would end no sooner.
    EXPECT_LT(ended, 4.0) << "the service ended " << ended << " s after the signal";
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(answers[i]);
        EXPECT_EQ(statusOf(answers[i]), 503);
        EXPECT_EQ(headerOf(answers[i], "Retry-After"), "2");
        EXPECT_LT(std::chrono::duration<double>(answered[i] - signalled).count(), 4.0);
    }
}

// The service stops while a call waits for the matches another holds. Freed
// once the stop has begun, within the time the stop gives the calls in
// flight, the call finishes and is answered as ever; still held when that
// time is up, its wait ends and it is answered 503, long before its own limit
// for the lock (20 s here).
TEST_P(GameServiceServerStorage, AStopLetsTheCallsInFlightFinishThenEndsTheirWaitsForTheDatabase) {
    using Clock = std::chrono::steady_clock;
    const struct {
        const char* what;
        bool freed;
        double drainSeconds;
        int status;
    } cases[] = {
        {"the matches freed once the stop began", true, 60, 200},
        {"the matches held on", false, 0.5, 503},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GameServiceServer::Options options;
        options.drainSeconds = c.drainSeconds;
        OwnServer own(options, 1000, GetParam(), SqlLimits{20, 20});
        if (!own.server) GTEST_SKIP() << gamekittest::PostgresServer::shared().unavailableReason();
        auto& core = *own.core;
        const auto alice = *core.signInWithSecret("alice", "alice secret").value;
        const std::string bob = core.signInWithSecret("bob", "bob secret").value->account.playerID;
        gamekittest::makeFriends(core, alice.account.playerID, bob);
        gamekittest::LockWaits lockWaits(own.location, own.database.get());
        auto other = openSqlDatabase(own.location);
        gamekittest::HeldMatches held(*other, GetParam() == gamekittest::StorageKind::PostgreSQL);
        std::string answer;
        Clock::time_point answered;
        std::thread call([&] {
            answer = exchange(own.port(), "127.0.0.1", post("find-match", json{{"playersToInvite", {bob}}}.dump(), alice.token),
                              60);
            answered = Clock::now();
        });
        EXPECT_TRUE(lockWaits.await(1)) << "the call never waited for the matches";
        platform::LogCapture log;
        const auto stopped = Clock::now();
        std::thread stopping([&] { own.server->stop(); });
        if (c.freed) {
            EXPECT_TRUE(testsupport::pollUntil([&] { return log.contains("game service: stopping"); }, 60));
            held.release();
        }
        call.join();
        stopping.join();
        held.release();
        EXPECT_EQ(statusOf(answer), c.status) << answer;
        if (c.freed) {
            EXPECT_EQ(core.loadMatches(alice.account.playerID).value->size(), 1u) << "the call's match";
        } else {
            EXPECT_EQ(headerOf(answer, "Retry-After"), "2");
            const double took = std::chrono::duration<double>(answered - stopped).count();
            EXPECT_LT(took, 4.0) << "answered " << took << " s after the stop began";
        }
    }
}

// PostgreSQL's processes stopped where they stand, as a paused machine, a
// hung disk or a failover leaves them: connections stay open and nothing
// answers, so the server enforces none of its own time-outs. The service
// keeps them itself. Calls, sign-ins and long polls that come meanwhile are
// each answered 503 within the time a call may wait for a worker, a
// connection and its statement, and no sign-in counts as a wrong secret. Once
// the server runs again every one is served, and the turn refused meanwhile
// reaches the poll that waited through it.
TEST(GameServiceServerOnPostgres, WhileItsServerIsStoppedEachCallIsAnsweredInTimeAndAllAreServedAfter) {
    auto& postgres = gamekittest::PostgresServer::shared();
    auto waits = std::make_shared<std::atomic<int>>(0);
    GameServiceServer::Options options;
    options.pollWaits = [waits] { ++*waits; };
    options.pollJitter = 0;
    // The service's own limits.
    const SqlLimits limits;
    OwnServer own(options, 1000, gamekittest::StorageKind::PostgreSQL, limits);
    if (!own.server) GTEST_SKIP() << postgres.unavailableReason();
    struct Thaw {
        gamekittest::PostgresServer& server;
        ~Thaw() { server.thaw(); }
    } thawWhateverHappens{postgres};
    auto& core = *own.core;
    const int port = own.port();
    auto signIn = [](const std::string& name, const std::string& token = "") {
        json body{{"name", name}, {"secret", name + "-secret"}};
        if (!token.empty()) body["token"] = token;
        return post("signin", body.dump());
    };
    // Alice, Bob and Carol signed in on their devices before.
    std::map<std::string, json> players;
    for (const char* name : {"alice", "bob", "carol"}) {
        players[name] = gamekittest::bodyOf(exchange(port, "127.0.0.1", signIn(name)));
        ASSERT_TRUE(players[name].contains("token")) << name;
    }
    const std::string alice = players["alice"]["token"], bob = players["bob"]["token"];
    gamekittest::makeFriends(core, players["alice"]["playerID"], players["bob"]["playerID"]);
    ServiceMatchRequest request;
    request.playersToInvite = {players["bob"]["playerID"]};
    const auto match = *core.findMatch(players["alice"]["playerID"], request).value;
    const int64_t bobSeen = *core.lastEventSeq(players["bob"]["playerID"]).value;
    const std::string turn =
        post("end-turn",
             json{{"matchID", match.matchID}, {"version", match.version}, {"next", {1}}, {"message", ""}, {"data", "AQID"}}
                 .dump(),
             alice);
    // The pool warm, as in a service under way: several calls at once.
    {
        std::vector<std::thread> calls;
        for (int i = 0; i < 8; ++i)
            calls.emplace_back([&] { EXPECT_EQ(statusOf(exchange(port, "127.0.0.1", post("matches", "{}", alice))), 200); });
        for (auto& t : calls) t.join();
    }
    // Bob waits for Alice's turn.
    LongPoll bobsPoll(port, bob, bobSeen, 30);
    for (int i = 0; i < 600 && *waits < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(*waits, 1) << "Bob's poll never began to wait";

    platform::LogCapture log;
    ASSERT_TRUE(postgres.freeze());
    // What comes while it stands: calls with a token (none waits for a
    // worker), sign-ins (of devices signed in before, of an address the
    // player used, of a new account twice at once: four on two threads, so
    // two wait for the others) and a long poll.
    struct Sent {
        const char* what;
        std::string request;
        bool mayWaitForAWorker;
        std::string answer{};
        double seconds = -1;
    };
    std::vector<Sent> sent = {
        {"Alice's turn", turn, false},
        {"Alice's list of matches", post("matches", "{}", alice), false},
        {"Bob's friends", post("friends", "{}", bob), false},
        {"Alice's long poll", post("events", json{{"after", 0}, {"wait", 2}}.dump(), alice), false},
        {"Carol's device signs in", signIn("carol", players["carol"]["token"]), true},
        {"Alice signs in", signIn("alice"), true},
        {"Dave's first sign-in", signIn("dave"), true},
        {"Dave's first sign-in sent again", signIn("dave"), true},
    };
    // A guard only: the server stays stopped until every call was answered,
    // or until far past any bound the service keeps.
    constexpr double kGuard = 45;
    // Each answer is timed from its own request: a thread a busy machine
    // starts late has not asked yet.
    std::vector<std::thread> clients;
    for (auto& s : sent)
        clients.emplace_back([&s, port] {
            const auto began = std::chrono::steady_clock::now();
            s.answer = exchange(port, "127.0.0.1", s.request, kGuard);
            s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        });
    for (auto& t : clients) t.join();
    postgres.thaw();

    // A margin for a busy machine's scheduling, beside what the service allows.
    const double bound = limits.lockSeconds + limits.statementSeconds + 3;
    const double boundWithQueue = bound + GameServiceServer::Options().queueSeconds;
    for (const auto& s : sent) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(statusOf(s.answer), 503) << s.answer;
        EXPECT_EQ(headerOf(s.answer, "Retry-After"), "2");
        EXPECT_LT(s.seconds, s.mayWaitForAWorker ? boundWithQueue : bound);
    }
    EXPECT_TRUE(log.contains("storage failed")) << "the operator reads what happened";

    // Served again: the turn goes through (as the app sends it again), and
    // reaches Bob, whose poll waited through it all.
    int status = 0;
    for (int i = 0; i < 600 && status != 200; ++i) {
        status = statusOf(exchange(port, "127.0.0.1", turn));
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(status, 200) << "not served again within a minute of the server running again";
    bobsPoll.join();
    EXPECT_EQ(bobsPoll.status, 200) << bobsPoll.body.dump();
    const json events =
        gamekittest::bodyOf(exchange(port, "127.0.0.1", post("events", json{{"after", bobSeen}}.dump(), bob)));
    ASSERT_TRUE(events.contains("events")) << events.dump();
    ASSERT_EQ(events["events"].size(), 1u) << events.dump();
    EXPECT_EQ(events["events"][0]["kind"], "turn");
    EXPECT_EQ(core.loadMatch(players["bob"]["playerID"], match.matchID).value->currentIndex, 1);
    // Every one signs in; none was held off for the sign-ins the storage could not serve.
    for (const auto& [name, token] : std::vector<std::pair<std::string, std::string>>{
             {"carol", players["carol"]["token"]}, {"alice", ""}, {"dave", ""}, {"dave", ""}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(statusOf(exchange(port, "127.0.0.1", signIn(name, token))), 200);
    }
    own.database->transaction(false, [](SqlTransaction& tx) {
        EXPECT_EQ(sqlInt(tx.query("SELECT COUNT(*) FROM gs_signin_failures").at(0).at(0)), 0);
        EXPECT_EQ(sqlInt(tx.query("SELECT COUNT(*) FROM gs_accounts WHERE failures > 0").at(0).at(0)), 0);
        EXPECT_EQ(sqlInt(tx.query("SELECT COUNT(*) FROM gs_accounts WHERE name = 'dave'").at(0).at(0)), 1);
    });
    own.server->stop();
}

// --- Many players behind one address (a campus, a carrier's NAT) ---

// A `game-service` process with its own limits, and players at one address
// who already signed in.
class GameServiceAtASharedAddress : public ::testing::TestWithParam<gamekittest::StorageKind> {
protected:
    static constexpr const char* kAddress = "127.0.0.77";

    void SetUp() override {
        allowOpenFiles(4096);
        // The test's own way in, to prepare and look: in no hurry, so that a
        // loaded machine's database fails no preparation. The process under
        // test keeps the service's limits.
        database_ = gamekittest::makeDatabase(GetParam(), dir_, &location_, SqlLimits{60, 60});
        if (!database_) GTEST_SKIP() << gamekittest::PostgresServer::shared().unavailableReason();
        core_ = std::make_unique<GameServiceCore>(database_, OwnServer::quickHashing(1000));
        service_ = std::make_unique<gamekittest::ServiceProcess>(location_);
        ASSERT_FALSE(service_->url().empty());
        port_ = service_->port();
    }

    std::vector<std::string> playersSignedIn(int count) {
        std::vector<std::string> tokens;
        for (int i = 0; i < count; ++i) {
            auto signedIn = core_->signInWithSecret("player" + std::to_string(i), "player secret");
            if (!signedIn.ok()) {
                ADD_FAILURE() << "player" << i << " could not sign in: " << signedIn.error->message;
                break;
            }
            tokens.push_back(signedIn.value->token);
        }
        return tokens;
    }

    // Each player calls again and again for `seconds`, each call on a new
    // connection from the address that sends its request `late` after it
    // opened (a TLS handshake, a slow link): how many calls got which status
    // (0: none, the connection closed unanswered). What a loaded machine does
    // is told apart, as it is no matter of the address's connections: a
    // database that let the service wait too long for a connection, a call
    // refused after waiting its 5 s for a worker, and a call still unanswered
    // after 10 s on an open connection. A call turned away for room is
    // answered at once. How soon they are answered is a benchmark's figure.
    static constexpr int kStorageUnavailable = -503;
    static constexpr int kOverloaded = -1;
    std::map<int, int> callFromTheAddress(const std::vector<std::string>& tokens, std::chrono::milliseconds late,
                                          double seconds) {
        std::mutex mutex;
        std::map<int, int> statuses;
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        std::vector<std::thread> players;
        for (const auto& token : tokens)
            players.emplace_back([&, token] {
                while (std::chrono::steady_clock::now() < until) {
                    RawConnection c(port_, kAddress);
                    std::this_thread::sleep_for(late);
                    c.send(post("last-event", "{}", token));
                    const auto sent = std::chrono::steady_clock::now();
                    const std::string answer = c.receive(10);
                    const auto waited = std::chrono::steady_clock::now() - sent;
                    int status = statusOf(answer);
                    if (status == 503 && answer.find("storage is unavailable") != std::string::npos)
                        status = kStorageUnavailable;
                    else if ((status == 503 && waited >= std::chrono::seconds(5)) ||
                             (status == 0 && waited >= std::chrono::seconds(10) && !c.closedWithin(0)))
                        status = kOverloaded;
                    std::lock_guard<std::mutex> lock(mutex);
                    ++statuses[status];
                }
            });
        for (auto& t : players) t.join();
        return statuses;
    }

    testsupport::TempDir dir_;
    std::string location_;
    std::shared_ptr<SqlDatabase> database_;
    std::unique_ptr<GameServiceCore> core_;
    std::unique_ptr<gamekittest::ServiceProcess> service_;
    int port_ = 0;
};

// Beside a client at their address that holds 300 connections and opens a
// new one whenever one is closed (silent, or with one byte of a header on
// each), 150 players whose requests leave 50 ms after their connections open
// are all answered, none told the service is busy. The players call for 7 s:
// past the 5 s a newcomer is given, the client's connections make room for
// newcomers, the client's own new ones included, and it churns.
TEST_P(GameServiceAtASharedAddress, PlayersWhoSendLateAreAnsweredBesideAClientHoldingConnections) {
    const auto tokens = playersSignedIn(150);
    ASSERT_EQ(tokens.size(), 150u);
    struct Case {
        const char* name;
        std::string header;
    } cases[] = {{"silent connections", ""}, {"one byte of a header on each", "P"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On four threads, so that it reopens as fast as the service closes.
        std::vector<std::unique_ptr<gamekittest::HeldConnections>> attacker;
        auto opened = [&] {
            int n = 0;
            for (const auto& a : attacker) n += a->opened();
            return n;
        };
        for (int i = 0; i < 4; ++i)
            attacker.push_back(std::make_unique<gamekittest::HeldConnections>(port_, kAddress, 75, c.header));
        while (opened() < 300) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto statuses = callFromTheAddress(tokens, std::chrono::milliseconds(50), 7);
        const int reopened = opened() - 300;
        std::string seen;  // "status: calls" of each status
        for (const auto& [status, count] : statuses)
            seen += (seen.empty() ? "" : ", ") +
                    (status == kStorageUnavailable ? std::string("storage unavailable")
                     : status == kOverloaded       ? std::string("overloaded")
                                                   : std::to_string(status)) +
                    ": " + std::to_string(count);
        seen += "; the client reopened " + std::to_string(reopened);
        for (const auto& [status, count] : statuses)
            EXPECT_TRUE(status == 200 || status == kStorageUnavailable || status == kOverloaded) << seen;
        // Each player answered once at least (a loaded machine's calls may
        // each take the whole 7 s); a machine too loaded to serve them that
        // often answers some.
        EXPECT_GE(statuses[200], statuses[kOverloaded] == 0 ? 150 : 1) << seen;
        EXPECT_GT(reopened, 0) << "the client's connections were never closed to make room";
    }
}

// While a client at his address guesses at secrets, the owner of an account
// signs in there with the device he used before; without it he would be
// told to come back later, as the guesser is.
TEST_P(GameServiceAtASharedAddress, TheOwnersDeviceSignsInWhileHisAddressGuesses) {
    const auto owner = core_->signInWithSecret("owner", "owner-secret");
    ASSERT_TRUE(owner.ok()) << owner.error->message;
    const std::string device = owner.value->token;
    std::atomic<bool> stop{false};
    std::atomic<int> guesses{0}, refused{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 8; ++i)
        guessers.emplace_back([&, i] {
            while (!stop) {
                const std::string body = json{{"name", "owner"}, {"secret", "guess " + std::to_string(i) + "-" +
                                                                                std::to_string(guesses++)}}.dump();
                refused += statusOf(exchange(port_, kAddress, post("signin", body))) == 429;
            }
        });
    // A guard only: the guessers use up the address's sign-ins at once.
    for (int i = 0; i < 6000 && refused == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(refused, 0) << "no guess was refused in a minute; guesses: " << guesses;
    auto signIn = [&](const std::string& token) {
        json body{{"name", "owner"}, {"secret", "owner-secret"}};
        if (!token.empty()) body["token"] = token;
        return statusOf(exchange(port_, kAddress, post("signin", body.dump())));
    };
    // A storage the guessers keep too busy to hand out a connection in time
    // (a loaded machine) says so with 503; his app asks again later.
    auto signInWithDevice = [&] {
        int status = signIn(device);
        for (int again = 0; status == 503 && again < 20; ++again) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            status = signIn(device);
        }
        return status;
    };
    // The address gets a sign-in back each second, and he may come upon one
    // before a guesser does: without his device he is refused as soon as he
    // meets the guessers' refusal, ...
    std::vector<int> without;
    while (without.size() < 20 && (without.empty() || without.back() != 429)) without.push_back(signIn(""));
    EXPECT_EQ(without.back(), 429) << "never refused without his device; answers: " << ::testing::PrintToString(without);
    // ... with it never.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(signInWithDevice(), 200) << i;
    stop = true;
    for (auto& t : guessers) t.join();
}

INSTANTIATE_TEST_SUITE_P(Storage, GameServiceAtASharedAddress,
                         ::testing::Values(gamekittest::StorageKind::SQLite, gamekittest::StorageKind::PostgreSQL),
                         [](const auto& info) { return std::string(gamekittest::storageName(info.param)); });

}  // namespace
