// The game service's calls as JSON bodies, both ways: the HTTP front decodes a
// request, runs it on the core and encodes the answer; the client over HTTP
// encodes requests and decodes answers with the same functions, so the two
// sides cannot drift apart.
//
// Requests are POST /v1/<call> with a JSON object body; every call but
// "signin" carries "Authorization: Bearer <token>". A sign-in may carry the
// token the device got at its last sign-in ("token"): it shows the service a
// device the player has used before. Answers are a JSON object;
// a refusal is {"error": {"code": N, "message": "...", "underlying": N}} with
// an HTTP status that fits it. Match data travels as base64. Text fields are
// UTF-8 without NUL characters. The calls that change a match carry
// "version", the match's version the call was made against (see MatchRef).
// A game's achievements and leaderboards are read with the game's identifier
// and the player's language ({"game": ..., "language": ...}); registering a
// game is not a call: whoever runs the service does it.
//
// Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceFields.h"

namespace platform::gamekit::api {

inline constexpr size_t kMaxRequestBodySize = 192 * 1024;
inline constexpr double kMaxEventWaitSeconds = 30;

json toJson(const ServiceAccount& account);
json toJson(const ServiceMatch& match);
json toJson(const ServiceScore& score);
json toJson(const ServiceAchievement& achievement);
json toJson(const ServiceAchievementDescription& description);
json toJson(const ServiceLeaderboard& leaderboard);
json toJson(const ServiceEvent& event);
json toJson(const GameServiceError& error);

std::optional<ServiceAccount> accountFromJson(const json& j);
std::optional<ServiceMatch> matchFromJson(const json& j);
std::optional<ServiceScore> scoreFromJson(const json& j);
std::optional<ServiceAchievement> achievementFromJson(const json& j);
std::optional<ServiceAchievementDescription> descriptionFromJson(const json& j);
std::optional<ServiceEvent> eventFromJson(const json& j);
// A refusal in an answer body, when there is one.
std::optional<GameServiceError> errorFromJson(const json& j);

// The HTTP status for a refusal.
int httpStatusFor(const GameServiceError& error);

struct Reply {
    int status = 200;
    std::string body;
    int retryAfter = 0;  // seconds, for a refusal that may be tried again later (0: none said)
};

// How long a client should wait before it tries again after a call the
// storage could not serve (503).
inline constexpr int kRetryAfterUnavailableSeconds = 2;
// And after one refused for asking too much (429) that says no time of its own.
inline constexpr int kRetryAfterRateLimitedSeconds = 60;

// Runs one authenticated call for `playerID` ("signin" and "events" are the
// transport's own). Every field of the body is checked before the core sees it.
Reply handle(GameServiceCore& core, const std::string& playerID, const std::string& call, const std::string& body);
// Decodes a "signin" body and signs in from the caller's network address;
// a new account is made only when `mayCreateAccount` (if given) allows it.
Reply handleSignIn(GameServiceCore& core, const std::string& body, const std::string& address = "",
                   const std::function<bool()>& mayCreateAccount = {});
// The account a "signin" body names and the device's token it shows, when it
// shows one (the rest is checked when the sign-in runs).
struct SignInDevice {
    std::string name, token;
};
std::optional<SignInDevice> signInDevice(const std::string& body);
// Decodes an "events" body: {"after": N, "wait": seconds}.
std::optional<std::pair<int64_t, double>> parseEventsRequest(const std::string& body, GameServiceError* error);
Reply errorReply(const GameServiceError& error);

}  // namespace platform::gamekit::api
