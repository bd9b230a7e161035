// Hostile calls to the HTTP front: each is refused with its error and leaves
// the stored match as it was. Also the long poll's timing contract.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "GameServiceTestSupport.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceServer.h"

using namespace platform::gamekit;
using api::json;

namespace {

class GameServiceServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameServiceCore::Options options;
        options.pbkdf2Iterations = 1000;
        core_ = std::make_shared<GameServiceCore>(openSqlDatabase(dir_.path() + "/service.sqlite"), options);
        server_ = std::make_unique<GameServiceServer>(core_, GameServiceServer::Options{});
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
                       {{"matchID", matchID_}, {"next", {1}}, {"message", "hi"}, {"data", "AQID"}})
                      .first,
                  200);
    }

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
    std::shared_ptr<GameServiceCore> core_;
    std::unique_ptr<GameServiceServer> server_;
    std::unique_ptr<httplib::Client> client_;
    std::pair<std::string, std::string> alice_, bob_, carol_;
    std::string matchID_;
};

TEST_F(GameServiceServerTest, HostileCallsAreRefusedAndChangeNothing) {
    std::string big = api::base64Encode(platform::Bytes(kMaxMatchDataSize + 1, 7));
    struct Case {
        const char* name;
        std::string token;
        std::string call;
        std::string body;
        int status;
        long code;
    } cases[] = {
        {"missing token", "", "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 401, GameServiceErrorNotAuthenticated},
        {"wrong token", std::string(64, 'a'), "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 401, GameServiceErrorNotAuthenticated},
        {"another's match", carol_.second, "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"another's match data", carol_.second, "match", json{{"matchID", matchID_}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"out of turn", alice_.second, "end-turn", json{{"matchID", matchID_}, {"next", {1}}, {"message", ""}, {"data", ""}}.dump(), 409, GameServiceErrorInvalidTurn},
        {"ending out of turn", alice_.second, "end-match", json{{"matchID", matchID_}, {"outcomes", {2, 3}}, {"message", ""}, {"data", ""}}.dump(), 409, GameServiceErrorInvalidTurn},
        {"data over the limit", bob_.second, "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", big}}.dump(), 413, GameServiceErrorMatchDataTooLarge},
        {"data not base64", bob_.second, "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", "@@@@"}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"malformed JSON", bob_.second, "end-turn", "{\"matchID\": ", 400, GameServiceErrorInvalidParameter},
        {"not an object", bob_.second, "end-turn", "[1,2]", 400, GameServiceErrorInvalidParameter},
        {"wrong field type", bob_.second, "end-turn", json{{"matchID", matchID_}, {"next", "0"}, {"message", ""}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"missing field", bob_.second, "end-turn", json{{"matchID", matchID_}, {"next", {0}}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"huge integer", bob_.second, "quit-out-of-turn", json{{"matchID", matchID_}, {"outcome", 18446744073709551615ull}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"malformed match id", bob_.second, "end-turn", json{{"matchID", "../../etc"}, {"next", {0}}, {"message", ""}, {"data", ""}}.dump(), 400, GameServiceErrorInvalidParameter},
        {"no such call", bob_.second, "drop-tables", "{}", 404, GameServiceErrorInvalidParameter},
        {"wrong secret", "", "signin", json{{"name", "alice"}, {"secret", "not alice's secret"}}.dump(), 401, GameServiceErrorInvalidCredentials},
    };
    json before = storedMatch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, body] = raw(c.token, c.call, c.body);
        EXPECT_EQ(status, c.status);
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body["error"]["code"], c.code);
        EXPECT_EQ(storedMatch(), before);
    }
    // A body beyond the limit never reaches the service.
    auto [status, body] = raw(bob_.second, "end-turn", std::string(api::kMaxRequestBodySize + 10, ' '));
    EXPECT_EQ(status, 413);
    EXPECT_EQ(storedMatch(), before);
    // And the rightful call still works afterwards.
    EXPECT_EQ(call(bob_.second, "end-turn", {{"matchID", matchID_}, {"next", {0}}, {"message", ""}, {"data", ""}}).first, 200);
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
    EXPECT_EQ(call(bob_.second, "end-turn", {{"matchID", matchID_}, {"next", {0}}, {"message", "m"}, {"data", ""}}).first, 200);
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
