/*
 * Translates between the game service's values and their JSON form, and turns a named call with
 * its body into a call on GameServiceCore and a Reply. Where a value has both a toJson and a
 * FromJson function, the two share key names, so a renamed key must change in both. Requests are
 * read through Fields, whose error is checked before the core is called; the core's result then
 * goes through answer, which encodes the value or hands the failure to errorReply. The player is
 * an argument of handle and is not read from the body, so the caller must settle who he is first.
 * Nothing is kept between calls.
 */
#include "platform/gamekit/service/GameServiceApi.h"

#include <cmath>

namespace platform::gamekit::api {

namespace {

// A name is read whole (the body's bound bounds it), so that the rules of
// names say why a longer one than they allow is no name (GameServiceNames.h).
constexpr size_t kMaxNameFieldBytes = kMaxRequestBodySize;

// For bodies that cannot be read as the call needs. InvalidParameter has no case of its own in
// httpStatusFor, so errorReply sends these with status 400.
GameServiceError bad(const std::string& what) { return GameServiceError{GameServiceErrorInvalidParameter, what, 0}; }

// The one way from a core result to a Reply: encode runs only on success, so it may rely on a
// value being there. It returns json, which is dumped here; a failure takes its status and retry
// time from errorReply instead.
template <class T, class F>
Reply answer(const ServiceResult<T>& result, F encode) {
    if (!result.ok()) return errorReply(*result.error);
    return Reply{200, encode(*result.value).dump()};
}

// The answer to calls that succeed with nothing to tell, so that their body is still a JSON
// object.
json okBody() { return json{{"ok", true}}; }

// An answer that is one list under a key.
template <class T>
auto listAnswer(const char* key) {
    // The lambda outlives this function and holds the bare pointer, so key must outlive the
    // lambda; the callers pass string literals. T cannot be deduced from key and has to be named
    // at the call, and it also picks the toJson overload.
    return [key](const std::vector<T>& list) {
        // Begun as an array so that an empty list is sent as [] and not as null.
        json out = json::array();
        for (const auto& item : list) out.push_back(toJson(item));
        return json{{key, out}};
    };
}

}  // namespace

json toJson(const ServiceAccount& a) { return {{"playerID", a.playerID}, {"alias", a.alias}}; }

json toJson(const ServiceMatch& m) {
    json participants = json::array();
    for (const auto& p : m.participants) {
        json item = {{"playerID", p.playerID}, {"status", p.status}, {"outcome", p.outcome}};
        // The key is left out for a participant with no last turn date; matchFromJson checks for
        // its presence in the same way, so no date stays distinct from a date of 0.
        if (p.lastTurnDate) item["lastTurnDate"] = *p.lastTurnDate;
        participants.push_back(item);
    }
    json j = {{"matchID", m.matchID},         {"status", m.status},         {"creationDate", m.creationDate},
              {"message", m.message},         {"current", m.currentIndex},  {"participants", participants},
              {"minPlayers", m.minPlayers},   {"maxPlayers", m.maxPlayers}, {"version", m.version}};
    // The presence of the key carries hasData: a match that has data of zero bytes still gets the
    // key, and one without data gets none. matchFromJson sets hasData from the key alone.
    if (m.hasData) j["data"] = base64Encode(m.data);
    return j;
}

json toJson(const ServiceScore& s) {
    return {{"board", s.board}, {"playerID", s.playerID}, {"value", s.value},
            {"context", s.context}, {"date", s.date}, {"rank", s.rank}};
}

json toJson(const ServiceAchievement& a) {
    return {{"identifier", a.identifier}, {"percent", a.percentComplete}, {"date", a.lastReportedDate}};
}

json toJson(const ServiceAchievementDescription& d) {
    return {{"identifier", d.identifier},   {"title", d.title},
            {"achieved", d.achievedDescription}, {"unachieved", d.unachievedDescription},
            {"points", d.maximumPoints},    {"hidden", d.hidden}};
}

json toJson(const ServiceLeaderboard& b) { return {{"identifier", b.identifier}, {"title", b.title}}; }

json toJson(const ServiceEvent& e) {
    return {{"seq", e.seq}, {"kind", eventKindName(e.kind)}, {"matchID", e.matchID}, {"playerIDs", e.playerIDs}};
}

// The outer "error" key is what errorFromJson looks for to tell a failure from an answer. An
// underlying code of 0 counts as none and is not written. The retry time is not part of this body;
// errorReply puts it in the Reply.
json toJson(const GameServiceError& e) {
    json j = {{"code", e.code}, {"message", e.message}};
    if (e.underlyingCode) j["underlying"] = e.underlyingCode;
    return json{{"error", j}};
}

std::optional<ServiceAccount> accountFromJson(const json& j) {
    Fields f(j);
    ServiceAccount a;
    a.playerID = f.string("playerID", 64);
    a.alias = f.string("alias", 256);
    if (f.error) return std::nullopt;
    return a;
}

// Refuses the match as a whole when a field, a participant or the current index does not fit, so a
// caller never gets a partly read one.
std::optional<ServiceMatch> matchFromJson(const json& j) {
    Fields f(j);
    ServiceMatch m;
    m.matchID = f.string("matchID", 64);
    // The bounds of status here, and of the participants' status and outcome below, are part of
    // the format: a value added beyond them must be allowed here too. The outcome range 0 to 6 is
    // repeated in handle for the quit and end-match calls.
    m.status = int(f.integer("status", 0, 3, 0));
    m.creationDate = f.real("creationDate", -1e12, 1e12, 0);
    m.message = f.string("message", kMaxMessageSize);
    m.currentIndex = int(f.integer("current", -1, kMaxPlayersPerMatch - 1, -1));
    m.minPlayers = int(f.integer("minPlayers", 0, kMaxPlayersPerMatch, 2));
    m.maxPlayers = int(f.integer("maxPlayers", 0, kMaxPlayersPerMatch, 2));
    m.version = f.integer("version", 0, INT64_MAX, 0);
    if (j.is_object() && j.contains("data")) {
        m.data = f.data("data");
        m.hasData = true;
    }
    const json* list = f.array("participants", kMaxPlayersPerMatch);
    if (f.error || !list) return std::nullopt;
    for (const auto& item : *list) {
        Fields p(item);
        ServiceParticipant participant;
        participant.playerID = p.string("playerID", 64);
        participant.status = int(p.integer("status", 0, 5, 0));
        participant.outcome = int(p.integer("outcome", 0, 6, 0));
        if (item.is_object() && item.contains("lastTurnDate"))
            participant.lastTurnDate = p.real("lastTurnDate", -1e12, 1e12, 0);
        if (p.error) return std::nullopt;
        m.participants.push_back(participant);
    }
    // The index must name a participant or be negative: with two participants, -1, 0 and 1 pass
    // and 2 is refused. The cast to int matters, since compared with an unsigned size -1 would
    // become a huge number and be refused.
    if (m.currentIndex >= int(m.participants.size())) return std::nullopt;
    return m;
}

std::optional<ServiceScore> scoreFromJson(const json& j) {
    Fields f(j);
    ServiceScore s;
    s.board = f.string("board", 100);
    s.playerID = f.string("playerID", 64);
    s.value = f.integer("value", INT64_MIN, INT64_MAX, 0);
    s.date = f.real("date", -1e12, 1e12, 0);
    s.rank = f.integer("rank", 0, INT64_MAX, 0);
    // The context is checked by hand because it may use all 64 bits, more than the signed range
    // f.integer is given. The contains test has to come before j["context"], as a const json must
    // not be indexed by a key it lacks.
    if (f.error || !j.contains("context") || !j["context"].is_number_integer()) return std::nullopt;
    // The parser keeps a non-negative integer as unsigned and a negative one as signed, so each is
    // read by its own type. A negative one keeps its bits: -1 becomes 18446744073709551615.
    s.context = j["context"].is_number_unsigned() ? j["context"].get<uint64_t>() : uint64_t(j["context"].get<int64_t>());
    return s;
}

// Serves both directions: reading the service's answers and, in handle, each item of a
// report-achievements call. A change to its limits therefore also changes which reports are
// accepted.
std::optional<ServiceAchievement> achievementFromJson(const json& j) {
    Fields f(j);
    ServiceAchievement a;
    a.identifier = f.string("identifier", 100);
    a.percentComplete = f.real("percent", 0, 100, 0);
    a.lastReportedDate = f.real("date", -1e12, 1e12, 0, false);
    if (f.error) return std::nullopt;
    return a;
}

std::optional<ServiceAchievementDescription> descriptionFromJson(const json& j) {
    Fields f(j);
    ServiceAchievementDescription d;
    d.identifier = f.string("identifier", 100);
    d.title = f.string("title", 4096);
    d.achievedDescription = f.string("achieved", 4096);
    d.unachievedDescription = f.string("unachieved", 4096);
    d.maximumPoints = f.integer("points", 0, 1000000, 0);
    d.hidden = f.boolean("hidden", false, false);
    if (f.error) return std::nullopt;
    return d;
}

std::optional<ServiceEvent> eventFromJson(const json& j) {
    Fields f(j);
    ServiceEvent e;
    e.seq = f.integer("seq", 0, INT64_MAX, 0);
    std::string kind = f.string("kind", 16);
    e.matchID = f.string("matchID", 64);
    e.playerIDs = f.strings("playerIDs", 16, 64);
    if (f.error) return std::nullopt;
    // Looked up only after the error check, so that the name comes from an event whose fields were
    // all read.
    e.kind = eventKindNamed(kind);
    return e;
}

// Gives nullopt only when there is no "error" key, that is, when the body is not an error at all.
// Once the key is there, an error always comes back, however badly formed: {"error": 5} gives
// GameServiceErrorUnknown with an empty message and no underlying code taken from it.
std::optional<GameServiceError> errorFromJson(const json& j) {
    if (!j.is_object() || !j.contains("error")) return std::nullopt;
    const json& e = j["error"];
    GameServiceError error;
    error.code = e.is_object() && e.contains("code") && e["code"].is_number_integer() ? e["code"].get<long>()
                                                                                      : GameServiceErrorUnknown;
    error.message = e.is_object() && e.contains("message") && e["message"].is_string() ? e["message"].get<std::string>() : "";
    if (e.is_object() && e.contains("underlying") && e["underlying"].is_number_integer())
        error.underlyingCode = e["underlying"].get<long>();
    return error;
}

// Several codes share a status, so the status alone does not say which error it was; the exact
// code travels in the body. A code without a case here is answered with 400, as the caller's
// mistake, so a new error of the service's own needs a case.
int httpStatusFor(const GameServiceError& e) {
    switch (e.code) {
    case GameServiceErrorNotAuthenticated:
    case GameServiceErrorInvalidCredentials: return 401;
    case GameServiceErrorUserDenied:
    case GameServiceErrorInvitationsDisabled: return 403;
    case GameServiceErrorMatchDataTooLarge: return 413;
    case GameServiceErrorInvalidTurn:
    case GameServiceErrorInvalidState:
    case GameServiceErrorInvalidParticipant: return 409;
    // One code covers two situations, told apart by the underlying code: with one it is 429, the
    // caller being asked to slow down, and with 0 it is 503. errorReply chooses the retry time by
    // this status.
    case GameServiceErrorCommunicationsFailure: return e.underlyingCode ? 429 : 503;
    // An error nobody named is the service's own, not the caller's.
    case GameServiceErrorUnknown: return 500;
    default: return 400;
    }
}

Reply errorReply(const GameServiceError& error) {
    Reply reply{httpStatusFor(error), toJson(error).dump()};
    if (reply.status == 503) reply.retryAfter = kRetryAfterUnavailableSeconds;
    // Rounded up so that the caller does not come back too early: 2.3 seconds become 3. The cap of
    // a day is applied before the cast, which keeps the number within int: 100000 becomes 86400.
    // With no time given, the fixed one is used.
    if (reply.status == 429)
        reply.retryAfter = error.retryAfterSeconds > 0 ? int(std::ceil(std::min(error.retryAfterSeconds, 86400.0)))
                                                       : kRetryAfterRateLimitedSeconds;
    return reply;
}

// Two different tokens pass through here: the body's "token" is handed to the core as the device,
// and the reply's "token" is the one the core returned for this sign-in. The reply is the
// account's own JSON with that token added. mayCreateAccount is only passed on; whether it is
// asked is up to the core.
Reply handleSignIn(GameServiceCore& core, const std::string& body, const std::string& address,
                   const std::function<bool()>& mayCreateAccount) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw,
    // which is why each parse here is followed by is_discarded.
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return errorReply(bad("the body is not JSON"));
    Fields f(j);
    std::string name = f.string("name", kMaxNameFieldBytes);
    std::string secret = f.string("secret", 256);
    std::string device = f.string("token", 64, false);
    if (f.error) return errorReply(*f.error);
    return answer(core.signInWithSecret(name, secret, address, device, mayCreateAccount), [](const GameServiceCore::SignIn& s) {
        json j = toJson(s.account);
        j["token"] = s.token;
        return j;
    });
}

// Reads the name and device token out of a sign-in body without signing in. It gives nullopt for a
// body that cannot be read and for one without a device token, and reports no reason; handleSignIn
// parses the same body itself and answers with the error.
std::optional<SignInDevice> signInDevice(const std::string& body) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    Fields f(j);
    // The name's limit is 64 here but the whole body's in handleSignIn, so an overlong name gives
    // no device here while handleSignIn still passes it to the core to be judged.
    SignInDevice device{f.string("name", 64), f.string("token", 64, false)};
    if (f.error || device.token.empty()) return std::nullopt;
    return device;
}

// Only reads the request and does not wait: the pair is the sequence number to continue after and
// the seconds to wait. On nullopt *error has been filled, so error must not be null; on success it
// is left as it was.
std::optional<std::pair<int64_t, double>> parseEventsRequest(const std::string& body, GameServiceError* error) {
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) {
        *error = bad("the body is not JSON");
        return std::nullopt;
    }
    Fields f(j);
    int64_t after = f.integer("after", 0, INT64_MAX, 0);
    double wait = f.real("wait", 0, kMaxEventWaitSeconds, 0, false);
    if (f.error) {
        *error = *f.error;
        return std::nullopt;
    }
    return std::make_pair(after, wait);
}

// Runs as a chain of comparisons, each branch reading its fields, checking f.error and returning.
// The order matters in the middle, where the match calls share the reading of matchID and version.
// Signing in is not among the calls.
Reply handle(GameServiceCore& core, const std::string& player, const std::string& call, const std::string& body) {
    // Checked before parsing, so that an oversized body costs no parse. The code is the one
    // httpStatusFor maps to 413.
    if (body.size() > kMaxRequestBodySize) return errorReply({GameServiceErrorMatchDataTooLarge, "request too large", 0});
    // Every call's body is an object, also of the calls that read no field
    // (an empty body is none).
    json j = json::parse(body, nullptr, false);
    if (j.is_discarded()) return errorReply(bad("the body is not JSON"));
    Fields f(j);
    if (f.error) return errorReply(*f.error);
    auto matchEncode = [](const ServiceMatch& m) { return json{{"match", toJson(m)}}; };
    auto done = [](const Done&) { return okBody(); };

    if (call == "players") {
        auto ids = f.strings("playerIDs", 200, 64);
        if (f.error) return errorReply(*f.error);
        return answer(core.loadPlayers(ids), listAnswer<ServiceAccount>("players"));
    }
    const auto playerIDs = [](const std::vector<std::string>& ids) { return json{{"playerIDs", ids}}; };
    if (call == "friends") return answer(core.loadFriends(player), playerIDs);
    if (call == "friend-requests-sent") return answer(core.loadSentFriendRequests(player), playerIDs);
    if (call == "friend-request") {
        // By the player's id, or by his name (answered with his account).
        if (j.is_object() && j.contains("name")) {
            std::string name = f.string("name", kMaxNameFieldBytes);
            if (f.error) return errorReply(*f.error);
            return answer(core.requestFriendNamed(player, name),
                          [](const ServiceAccount& a) { return json{{"player", toJson(a)}}; });
        }
        std::string other = f.string("playerID", 64);
        if (f.error) return errorReply(*f.error);
        return answer(core.requestFriend(player, other), done);
    }
    if (call == "friend-requests") return answer(core.loadFriendRequests(player), listAnswer<ServiceAccount>("players"));
    if (call == "friend-decline") {
        std::string other = f.string("playerID", 64);
        if (f.error) return errorReply(*f.error);
        return answer(core.declineFriendRequest(player, other), done);
    }
    if (call == "find-match") {
        ServiceMatchRequest r;
        // The upper limit of 100 only bounds the number; what passes goes to findMatch as it is,
        // and the core decides which sizes it accepts.
        r.minPlayers = int(f.integer("minPlayers", 0, 100, 2, false));
        r.maxPlayers = int(f.integer("maxPlayers", 0, 100, 2, false));
        r.playersToInvite = f.strings("playersToInvite", 16, 64, false);
        r.requestKey = f.string("requestKey", 64, false);
        if (f.error) return errorReply(*f.error);
        return answer(core.findMatch(player, r), matchEncode);
    }
    if (call == "withdraw-match-request") {
        std::string key = f.string("requestKey", 64);
        if (f.error) return errorReply(*f.error);
        return answer(core.withdrawMatchRequest(player, key), done);
    }
    if (call == "matches") {
        return answer(core.loadMatches(player), listAnswer<ServiceMatch>("matches"));
    }
    std::string matchID;
    // A call that needs a matchID has to be listed here, else its branch below would run with an
    // empty id and version 0.
    bool matchCall = call == "match" || call == "end-turn" || call == "quit-in-turn" || call == "quit-out-of-turn" ||
                     call == "end-match" || call == "remove" || call == "decline";
    if (matchCall) {
        matchID = f.string("matchID", 64);
        if (f.error) return errorReply(*f.error);
    }
    // Loading and removing are answered before the version is read, so these two calls need not
    // send one.
    if (call == "match") return answer(core.loadMatch(player, matchID), matchEncode);
    if (call == "remove") return answer(core.removeMatch(player, matchID), done);
    // The calls that change a match say which version of it they were made against.
    MatchRef ref{matchID, 0};
    if (matchCall) {
        ref.version = f.integer("version", 0, INT64_MAX, 0);
        if (f.error) return errorReply(*f.error);
    }
    if (call == "end-turn" || call == "quit-in-turn") {
        // Only quit-in-turn reads an outcome. For end-turn the 0 is a filler that never reaches
        // the core.
        int outcome = call == "quit-in-turn" ? int(f.integer("outcome", 0, 6, 0)) : 0;
        auto next = f.integers("next", kMaxPlayersPerMatch, -1, 1000);
        std::string message = f.string("message", kMaxMessageSize);
        Bytes data = f.data("data");
        // One check covers all the reads above, since an error stays in f; until it has passed,
        // none of the values may be used.
        if (f.error) return errorReply(*f.error);
        if (call == "end-turn") return answer(core.endTurn(player, ref, next, message, data), matchEncode);
        return answer(core.quitInTurn(player, ref, outcome, next, message, data), matchEncode);
    }
    if (call == "quit-out-of-turn") {
        int outcome = int(f.integer("outcome", 0, 6, 0));
        if (f.error) return errorReply(*f.error);
        return answer(core.quitOutOfTurn(player, ref, outcome), matchEncode);
    }
    if (call == "end-match") {
        auto outcomes = f.integers("outcomes", kMaxPlayersPerMatch, 0, 6);
        std::string message = f.string("message", kMaxMessageSize);
        Bytes data = f.data("data");
        if (f.error) return errorReply(*f.error);
        return answer(core.endMatchInTurn(player, ref, outcomes, message, data), matchEncode);
    }
    if (call == "decline") return answer(core.declineInvite(player, ref), matchEncode);
    if (call == "report-scores") {
        const json* list = f.array("scores", 50);
        if (f.error || !list) return errorReply(*f.error);
        std::vector<ServiceScore> scores;
        // All items are read before the core is called, so one malformed score refuses the whole
        // report and none of it is stored. Only board, value and context are taken from an item;
        // whose scores they are comes from the player argument, not from the body.
        for (const auto& item : *list) {
            Fields s(item);
            ServiceScore score;
            score.board = s.string("board", 100);
            score.value = s.integer("value", INT64_MIN, INT64_MAX, 0);
            if (s.error) return errorReply(*s.error);
            // Comes after the s.error check and before any indexing by key, for the same reason as
            // in scoreFromJson.
            if (!item.contains("context") || !item["context"].is_number_integer())
                return errorReply(bad("context must be an integer"));
            score.context = item["context"].is_number_unsigned() ? item["context"].get<uint64_t>()
                                                                 : uint64_t(item["context"].get<int64_t>());
            scores.push_back(score);
        }
        return answer(core.reportScores(player, scores), done);
    }
    if (call == "scores") {
        ServiceScoreQuery q;
        q.board = f.string("board", 100);
        q.timeScope = int(f.integer("timeScope", 0, 2, 2));
        q.playerScope = int(f.integer("playerScope", 0, 1, 0));
        q.playerIDs = f.strings("playerIDs", 100, 64, false);
        // The range starts counting at 1, not 0, and one call may ask for at most 100 scores; 1
        // and 25 are the fallbacks.
        q.rangeStart = int(f.integer("rangeStart", 1, 1000000, 1, false));
        q.rangeLength = int(f.integer("rangeLength", 1, 100, 25, false));
        if (f.error) return errorReply(*f.error);
        return answer(core.loadScores(player, q), listAnswer<ServiceScore>("scores"));
    }
    if (call == "report-achievements") {
        const json* list = f.array("achievements", 100);
        if (f.error || !list) return errorReply(*f.error);
        std::vector<ServiceAchievement> achievements;
        for (const auto& item : *list) {
            auto a = achievementFromJson(item);
            // One unreadable item refuses the whole list, as with scores, but the reply does not
            // say which field was at fault.
            if (!a) return errorReply(bad("malformed achievement"));
            achievements.push_back(*a);
        }
        return answer(core.reportAchievements(player, achievements), done);
    }
    if (call == "achievements") {
        return answer(core.loadAchievements(player), listAnswer<ServiceAchievement>("achievements"));
    }
    if (call == "reset-achievements") return answer(core.resetAchievements(player), done);
    // Both calls need the same two fields, so they share the reading. Their answers depend on game
    // and language, and the player is not passed to the core.
    if (call == "achievement-descriptions" || call == "leaderboards") {
        const std::string game = f.string("game", 100);
        const std::string language = f.string("language", 16);
        if (f.error) return errorReply(*f.error);
        if (call == "leaderboards")
            return answer(core.loadLeaderboards(game, language), listAnswer<ServiceLeaderboard>("leaderboards"));
        return answer(core.loadAchievementDescriptions(game, language),
                      listAnswer<ServiceAchievementDescription>("descriptions"));
    }
    if (call == "last-event") return answer(core.lastEventSeq(player), [](int64_t seq) { return json{{"seq", seq}}; });
    // Built by hand because errorReply would turn InvalidParameter into 400; the 404 tells an
    // unknown call from a known one with bad fields.
    return Reply{404, toJson(GameServiceError{GameServiceErrorInvalidParameter, "no such call", 0}).dump()};
}

}  // namespace platform::gamekit::api
