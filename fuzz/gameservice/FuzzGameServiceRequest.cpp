// The game service's request bodies, as the HTTP front hands them to the
// service: the first byte picks the call, the rest is the body. The service
// runs on a SQLite database in memory with two players and one match, so
// well-formed bodies reach the rules too: in a body, "@MATCH" stands for that
// match's id and "@ALICE" and "@BOB" for the players', so that seeds and the
// dictionary can name them. The seeds hold a well-formed body of every call,
// the dictionary the calls' keys.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "support/FuzzDefaults.h"

using namespace platform::gamekit;

namespace {

const char* kCalls[] = {"players",     "friends",      "friend-request", "find-match",   "matches",
                        "match",       "end-turn",     "quit-in-turn",   "quit-out-of-turn", "end-match",
                        "remove",      "decline",      "report-scores",  "scores",       "report-achievements",
                        "achievements", "reset-achievements", "achievement-descriptions", "last-event", "signin",
                        "events",      "leaderboards", "friend-requests", "friend-decline",
                        "friend-requests-sent", "withdraw-match-request"};

struct World {
    std::shared_ptr<GameServiceCore> core;
    std::string alice, bob, match;
    World() {
        GameServiceCore::Options options;
        options.pbkdf2Iterations = 1;
        // Low, so that withdrawals soon meet their bound.
        options.withdrawalLimit = 4;
        core = std::make_shared<GameServiceCore>(openSqlDatabase(":memory:"), options);
        alice = core->signInLocal("alice").value->playerID;
        bob = core->signInLocal("bob").value->playerID;
        // Friends, so that an invitation of one by the other goes through.
        core->requestFriend(alice, bob);
        core->requestFriend(bob, alice);
        ServiceMatchRequest request;
        request.playersToInvite = {bob};
        if (auto made = core->findMatch(alice, request).value) match = made->matchID;
        ServiceGameDefinition game;
        game.gameID = "de.example.game";
        game.achievements = {{"A1", 10, true, {{"en", {"One", "Done", "To do"}}, {"de", {"Eins", "", ""}}}}};
        game.leaderboards = {{"Points", {{"en", "Points"}}}};
        core->registerGame(game);
    }
    std::string withNames(std::string body) const {
        for (const auto& [name, value] : {std::pair<std::string, const std::string*>{"@MATCH", &match},
                                          {"@ALICE", &alice}, {"@BOB", &bob}}) {
            for (size_t at = body.find(name); at != std::string::npos; at = body.find(name, at + value->size()))
                body.replace(at, name.size(), *value);
        }
        return body;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A turn's body carries a whole match record.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=8192"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size == 0) return 0;
    std::string call = kCalls[data[0] % (sizeof kCalls / sizeof kCalls[0])];
    std::string body = world.withNames(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    if (call == "signin") {
        // What the front reads of a sign-in before it runs: the device's token.
        if (auto device = api::signInDevice(body)) world.core->knownDevice(device->name, device->token);
        api::handleSignIn(*world.core, body);
    } else if (call == "events") {
        GameServiceError error;
        api::parseEventsRequest(body, &error);
    } else {
        auto reply = api::handle(*world.core, (data[0] & 0x80) ? world.bob : world.alice, call, body);
        // Every answer is a JSON object.
        if (!nlohmann::json::parse(reply.body, nullptr, false).is_object()) __builtin_trap();
    }
    return 0;
}
