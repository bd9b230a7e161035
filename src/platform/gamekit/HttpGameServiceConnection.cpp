// The client over HTTP(S) to a `game-service` process: JSON bodies encoded and
// decoded with the service's own codec, a bearer token from a name-and-secret
// sign-in, and a long poll for events on a client of its own.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/rand.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/base/Hex.h"
#include "platform/base/Log.h"
#include "platform/base/Utf8.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/service/GameServiceApi.h"

namespace platform::gamekit {

namespace {

using api::json;

GameServiceError communications(const std::string& what) { return {GameServiceErrorCommunicationsFailure, what, 0}; }

// What went wrong on the way to the service, said for the log: the call, the
// service, and what of the exchange failed.
std::string transportFailure(const std::string& call, const std::string& url, httplib::Error error, double readTimeout) {
    std::string what;
    switch (error) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout: what = "no connection to the game service at " + url; break;
    case httplib::Error::Read:
        what = "no answer from the game service at " + url + " within " + std::to_string(long(readTimeout)) + " s";
        break;
    case httplib::Error::Write: what = "the request could not be sent to the game service at " + url; break;
    case httplib::Error::SSLConnection: what = "no secure connection to the game service at " + url; break;
    case httplib::Error::SSLServerVerification:
        what = "the game service at " + url + " showed a certificate that is not trusted";
        break;
    case httplib::Error::SSLLoadingCerts: what = "the certificate to trust for " + url + " could not be read"; break;
    case httplib::Error::Canceled: what = "the connection to the game service at " + url + " was closed"; break;
    default: what = "the game service at " + url + " cannot be reached (" + httplib::to_string(error) + ")"; break;
    }
    return call + ": " + what;
}

// `count` random bytes in hex.
std::optional<std::string> randomHex(size_t count) {
    std::vector<uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), int(count)) != 1) return std::nullopt;
    return platform::hexString(bytes.data(), count);
}

// The first line of a file as read (without its line end, a CR before the
// LF included: a file saved on another system), or why there is none. Only
// so much is read: a secret or a token is short.
struct FirstLine {
    enum class State { Missing, Folder, Unreadable, Read } state = State::Missing;
    std::string text;  // when Read
    std::string why;   // when Unreadable
};

FirstLine firstLine(const std::string& path) {
    FirstLine line;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return line;
        line.state = FirstLine::State::Unreadable;
        line.why = std::strerror(errno);
        return line;
    }
    struct stat st{};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        line.state = FirstLine::State::Folder;
        return line;
    }
    char buffer[1024];
    std::string text;
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            line.state = FirstLine::State::Unreadable;
            line.why = std::strerror(errno);
            ::close(fd);
            return line;
        }
        text.append(buffer, size_t(got));
        if (got == 0 || text.find('\n') != std::string::npos || text.size() >= sizeof buffer) break;
    }
    ::close(fd);
    if (auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    line.state = FirstLine::State::Read;
    line.text = std::move(text);
    return line;
}

constexpr size_t kMinSecretBytes = 8, kMaxSecretBytes = 256;

// Why a line is no secret the service can take, or nothing when it is one:
// 8 to 256 bytes of UTF-8 text without NUL characters.
std::optional<std::string> whyNoSecret(const std::string& line) {
    if (line.size() < kMinSecretBytes) return "its first line is empty or shorter than 8 characters";
    if (line.size() > kMaxSecretBytes) return "its first line is longer than 256 bytes";
    if (line.find('\0') != std::string::npos) return "its first line holds a NUL character";
    if (!platform::isValidUtf8(line)) return "its first line is not UTF-8 text";
    return std::nullopt;
}

// A sign-in's token is what the service makes, 32 random bytes in hex: only
// that is kept, read back and sent, so that nothing in a file or a service's
// answer (a byte that is no text, a NUL, a line break that would start a
// header of its own) reaches a request.
bool isToken(const std::string& text) { return platform::isLowerHex(text, 64); }

// Why the secret file cannot be used, for the log and the player's words.
GameServiceError unusableSecretFile(const std::string& path, const std::string& why,
                                    long code = kSecretFileUnusableCode) {
    return {GameServiceErrorInvalidCredentials, "the secret file " + path + " " + why, code};
}

// The player's secret: made once, kept readable by the owner alone. A file
// that is there but holds no secret is the player's to mend: it is left as
// it is (a new secret in its place would lose his account).
ServiceResult<std::string> secretFromFile(const std::string& path) {
    const FirstLine line = firstLine(path);
    if (line.state == FirstLine::State::Folder) return unusableSecretFile(path, "holds no secret (it is a folder)");
    if (line.state == FirstLine::State::Unreadable)
        return unusableSecretFile(path, "cannot be read: " + line.why, kSecretFileUnreadableCode);
    if (line.state == FirstLine::State::Read) {
        if (auto why = whyNoSecret(line.text)) return unusableSecretFile(path, "holds no secret (" + *why + ")");
        return line.text;
    }
    auto made = randomHex(24);
    if (!made) return unusableSecretFile(path, "cannot be made: no random bytes");
    std::string secret = *made;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        const int error = errno;
        // Someone else made it meanwhile: use theirs.
        if (auto theirs = firstLine(path); theirs.state == FirstLine::State::Read && !whyNoSecret(theirs.text))
            return theirs.text;
        return unusableSecretFile(path, std::string("cannot be made: ") + std::strerror(error));
    }
    const std::string text = secret + "\n";
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ::fchmod(fd, 0600);
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(path.c_str());
        return unusableSecretFile(path, "cannot be made: it could not be written whole");
    }
    return secret;
}

// Writes the token of a sign-in for the next one: readable by the owner
// alone, and whole or not at all. Why it could not be, when it could not.
std::optional<std::string> keepToken(const std::string& path, const std::string& token) {
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::string(std::strerror(errno));
    ::fchmod(fd, 0600);
    std::string line = token + "\n";
    bool ok = ::write(fd, line.data(), line.size()) == ssize_t(line.size());
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return std::nullopt;
    const std::string why = ok ? std::strerror(errno) : "it could not be written whole";
    ::unlink(temporary.c_str());
    return why;
}

// The keys of match requests given up on, one a line: kept beside the secret
// so that a request the service takes after the app has quit is still
// withdrawn at the next start. Lines that are no key are passed over.
std::vector<std::string> keptWithdrawals(const std::string& path) {
    std::vector<std::string> keys;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (platform::isLowerHex(line, 32) && std::find(keys.begin(), keys.end(), line) == keys.end()) keys.push_back(line);
    }
    return keys;
}

void keepWithdrawals(const std::string& path, const std::vector<std::string>& keys) {
    if (keys.empty()) {
        ::unlink(path.c_str());
        return;
    }
    std::string text;
    for (const auto& key : keys) text += key + "\n";
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

// How far a call got: not sent at all, sent with no answer (it may have
// reached the service), or answered.
enum class Reached { NotSent, NoAnswer, Answered };

// The seconds a Retry-After header names (only the service's form, whole
// seconds), at most `most`; 0 when it names none.
double retryAfterSeconds(const std::string& header, double most) {
    if (header.empty() || header.size() > 9 ||
        !std::all_of(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::min(double(std::stol(header)), most);
}

class HttpGameServiceConnection : public GameServiceConnection {
public:
    HttpGameServiceConnection(std::string url, std::string name, std::string secretFile, std::string caFile)
        : url_(std::move(url)), name_(std::move(name)), secretFile_(std::move(secretFile)), caFile_(std::move(caFile)),
          calls_(makeClient(kCallReadTimeout)), poll_(makeClient(kPollReadTimeout)),
          withdrawals_(keptWithdrawals(withdrawalsFile())) {}

    ServiceResult<ServiceAccount> signIn() override {
        auto secret = secretFromFile(secretFile_);
        if (!secret.ok()) return *secret.error;
        json request{{"name", name_}, {"secret", *secret.value}};
        const std::string tokenFile = secretFile_ + ".token";
        // The device's token only vouches for it past a hold on its address:
        // a file that holds none is passed over (said once) and replaced by
        // the next sign-in's.
        const FirstLine device = firstLine(tokenFile);
        if (device.state == FirstLine::State::Read && isToken(device.text))
            request["token"] = device.text;
        else if (device.state != FirstLine::State::Missing)
            noteTokenFileOnce("the token file " + tokenFile + " is passed over: " +
                              (device.state == FirstLine::State::Folder     ? std::string("it is a folder")
                               : device.state == FirstLine::State::Unreadable ? "it cannot be read: " + device.why
                                                                              : std::string("it holds no token")));
        Reached reached;
        auto reply = post(*calls_, kCallReadTimeout, "signin", request, false, &reached);
        if (!reply.ok()) {
            // Refused: the token of an earlier sign-in no longer stands for
            // this player (the file of the device's token stays: it marks the
            // device to the account it belongs to).
            const long code = reply.error->code;
            if (reached == Reached::Answered &&
                (code == GameServiceErrorInvalidCredentials || code == GameServiceErrorUserDenied)) {
                std::lock_guard<std::mutex> lock(mutex_);
                token_.clear();
                tokenRefused_ = false;
            }
            return *reply.error;
        }
        auto account = api::accountFromJson(*reply.value);
        const json& body = *reply.value;
        if (!account || !body.contains("token") || !body["token"].is_string() ||
            !isToken(body["token"].get<std::string>()))
            return communications("malformed sign-in answer from the game service");
        std::lock_guard<std::mutex> lock(mutex_);
        token_ = body["token"].get<std::string>();
        tokenRefused_ = false;
        accountID_ = account->playerID;
        if (auto why = keepToken(tokenFile, token_)) noteTokenFileOnce("the token file " + tokenFile + " cannot be written: " + *why);
        return *account;
    }

    std::string playerName() const override { return name_; }
    std::string secretFile() const override { return secretFile_; }
    std::string serviceAddress() const override { return url_; }

    ServiceResult<std::vector<ServiceAccount>> loadPlayers(const std::vector<std::string>& ids) override {
        return list<ServiceAccount>("players", json{{"playerIDs", ids}}, "players", api::accountFromJson);
    }
    ServiceResult<std::vector<std::string>> loadFriends() override { return playerIDs("friends"); }
    ServiceResult<std::vector<std::string>> loadSentFriendRequests() override { return playerIDs("friend-requests-sent"); }
    // The answer of a call that lists players by id.
    ServiceResult<std::vector<std::string>> playerIDs(const std::string& name) {
        auto reply = call(name, json::object());
        if (!reply.ok()) return *reply.error;
        std::vector<std::string> out;
        const json& ids = api::member(*reply.value, "playerIDs");
        if (!ids.is_array()) return communications("malformed answer");
        for (const auto& id : ids)
            if (id.is_string()) out.push_back(id.get<std::string>());
        return out;
    }
    ServiceResult<Done> requestFriend(const std::string& id) override {
        return done(call("friend-request", json{{"playerID", id}}));
    }
    ServiceResult<ServiceAccount> requestFriendNamed(const std::string& name) override {
        auto reply = call("friend-request", json{{"name", name}});
        if (!reply.ok()) return *reply.error;
        const json& body = *reply.value;
        auto account = api::accountFromJson(api::member(body, "player"));
        if (!account) return communications("malformed answer");
        return *account;
    }
    ServiceResult<std::vector<ServiceAccount>> loadFriendRequests() override {
        return list<ServiceAccount>("friend-requests", json::object(), "players", api::accountFromJson);
    }
    ServiceResult<Done> declineFriendRequest(const std::string& id) override {
        return done(call("friend-decline", json{{"playerID", id}}));
    }
    ServiceResult<ServiceMatch> findMatch(const ServiceMatchRequest& r) override {
        // A key of its own, so that the request sent again after a lost
        // answer is known and makes no second match.
        auto key = randomHex(16);
        if (!key) return communications("no random bytes for the request");
        Reached reached;
        auto reply = call("find-match",
                          json{{"minPlayers", r.minPlayers}, {"maxPlayers", r.maxPlayers},
                               {"playersToInvite", r.playersToInvite}, {"requestKey", *key}},
                          &reached);
        // Given up without an answer, the request may still reach the service
        // (one that was frozen, say) and make a match the app never hears of:
        // it is withdrawn before the next call. One never sent made nothing.
        if (reached == Reached::NoAnswer && reply.error->code == GameServiceErrorCommunicationsFailure) {
            std::lock_guard<std::mutex> lock(mutex_);
            withdrawals_.push_back(*key);
            keepWithdrawals(withdrawalsFile(), withdrawals_);
        }
        return match(reply);
    }
    ServiceResult<std::vector<ServiceMatch>> loadMatches() override {
        return list<ServiceMatch>("matches", json::object(), "matches", api::matchFromJson);
    }
    ServiceResult<ServiceMatch> loadMatch(const std::string& id) override {
        return match(call("match", json{{"matchID", id}}));
    }
    ServiceResult<ServiceMatch> endTurn(const MatchRef& m, const std::vector<int>& next, const std::string& message,
                                        const Bytes& data) override {
        return match(call("end-turn", json{{"matchID", m.matchID}, {"version", m.version}, {"next", next},
                                           {"message", message}, {"data", api::base64Encode(data)}}));
    }
    ServiceResult<ServiceMatch> quitInTurn(const MatchRef& m, int outcome, const std::vector<int>& next,
                                           const std::string& message, const Bytes& data) override {
        return match(call("quit-in-turn", json{{"matchID", m.matchID}, {"version", m.version}, {"outcome", outcome},
                                               {"next", next}, {"message", message},
                                               {"data", api::base64Encode(data)}}));
    }
    ServiceResult<ServiceMatch> quitOutOfTurn(const MatchRef& m, int outcome) override {
        return match(call("quit-out-of-turn", json{{"matchID", m.matchID}, {"version", m.version}, {"outcome", outcome}}));
    }
    ServiceResult<ServiceMatch> endMatchInTurn(const MatchRef& m, const std::vector<int>& outcomes,
                                               const std::string& message, const Bytes& data) override {
        return match(call("end-match", json{{"matchID", m.matchID}, {"version", m.version}, {"outcomes", outcomes},
                                            {"message", message}, {"data", api::base64Encode(data)}}));
    }
    ServiceResult<Done> removeMatch(const std::string& id) override {
        return done(call("remove", json{{"matchID", id}}));
    }
    ServiceResult<ServiceMatch> declineInvite(const MatchRef& m) override {
        return match(call("decline", json{{"matchID", m.matchID}, {"version", m.version}}));
    }
    ServiceResult<Done> reportScores(const std::vector<ServiceScore>& scores) override {
        json list = json::array();
        for (const auto& s : scores) list.push_back({{"board", s.board}, {"value", s.value}, {"context", s.context}});
        return done(call("report-scores", json{{"scores", list}}));
    }
    ServiceResult<std::vector<ServiceScore>> loadScores(const ServiceScoreQuery& q) override {
        return list<ServiceScore>("scores",
                                  json{{"board", q.board}, {"timeScope", q.timeScope}, {"playerScope", q.playerScope},
                                       {"playerIDs", q.playerIDs}, {"rangeStart", q.rangeStart},
                                       {"rangeLength", q.rangeLength}},
                                  "scores", api::scoreFromJson);
    }
    ServiceResult<Done> reportAchievements(const std::vector<ServiceAchievement>& achievements) override {
        json list = json::array();
        for (const auto& a : achievements) list.push_back({{"identifier", a.identifier}, {"percent", a.percentComplete}});
        return done(call("report-achievements", json{{"achievements", list}}));
    }
    ServiceResult<std::vector<ServiceAchievement>> loadAchievements() override {
        return list<ServiceAchievement>("achievements", json::object(), "achievements", api::achievementFromJson);
    }
    ServiceResult<Done> resetAchievements() override { return done(call("reset-achievements", json::object())); }
    ServiceResult<std::vector<ServiceAchievementDescription>> loadAchievementDescriptions(
        const std::string& gameID, const std::string& language) override {
        return list<ServiceAchievementDescription>("achievement-descriptions",
                                                   json{{"game", gameID}, {"language", language}}, "descriptions",
                                                   api::descriptionFromJson);
    }
    ServiceResult<int64_t> lastEventSeq() override {
        auto reply = call("last-event", json::object());
        if (!reply.ok()) return *reply.error;
        const json& seq = api::member(*reply.value, "seq");
        if (!seq.is_number_integer()) return communications("malformed answer");
        return seq.get<int64_t>();
    }
    ServiceResult<std::vector<ServiceEvent>> events(int64_t after, double wait) override {
        auto reply = post(*poll_, kPollReadTimeout, "events", json{{"after", after}, {"wait", wait}}, true);
        if (!reply.ok()) return *reply.error;
        return decodeList<ServiceEvent>(*reply.value, "events", api::eventFromJson);
    }
    bool pushesByLongPoll() const override { return true; }
    void close() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        closedChanged_.notify_all();
        poll_->stop();
        calls_->stop();
    }

private:
    static constexpr double kCallReadTimeout = 10;
    static constexpr double kPollReadTimeout = api::kMaxEventWaitSeconds + 10;

    std::unique_ptr<httplib::Client> makeClient(double readTimeout) {
        auto client = std::make_unique<httplib::Client>(url_);
        client->set_connection_timeout(5, 0);
        client->set_read_timeout(time_t(readTimeout), 0);
        client->set_write_timeout(10, 0);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        if (!caFile_.empty()) client->set_ca_cert_path(caFile_.c_str());
        return client;
    }

    // `reached`, when given, is set to how far the call got.
    ServiceResult<json> post(httplib::Client& client, double readTimeout, const std::string& name, const json& body,
                             bool withToken, Reached* reached = nullptr) {
        if (reached) *reached = Reached::NotSent;
        if (closed_) return communications("connection closed");
        // The service asked to be left alone for a while: what comes
        // meanwhile is answered as it answered, without asking again. A long
        // poll waits the time out instead (a poll the service could serve
        // would wait anyway).
        if (auto held = heldBack(name)) {
            if (name != "events" || !waitOut(held->until)) return held->error;
        }
        httplib::Headers headers;
        std::string token;
        if (withToken) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (token_.empty() || tokenRefused_)
                return GameServiceError{GameServiceErrorNotAuthenticated, "not signed in", 0};
            token = token_;
            headers.emplace("Authorization", "Bearer " + token);
        }
        // Text is checked where it comes in; should any that is not UTF-8
        // slip through, it goes as replacement characters (the service then
        // refuses what it cannot match) rather than ending the app.
        std::string text = body.dump(-1, ' ', false, json::error_handler_t::replace);
        auto started = std::chrono::steady_clock::now();
        auto result = client.Post(("/v1/" + name).c_str(), headers, text, "application/json");
        // A kept-alive connection the service closed just then fails at once:
        // once more on a new one (the service knows a call on a match that it
        // already applied). A call that ran into its time-out is not repeated.
        if (!result && !closed_ && std::chrono::steady_clock::now() - started < std::chrono::seconds(1))
            result = client.Post(("/v1/" + name).c_str(), headers, text, "application/json");
        if (!result) {
            if (reached) *reached = Reached::NoAnswer;
            return communications(transportFailure(name, url_, result.error(), readTimeout));
        }
        if (reached) *reached = Reached::Answered;
        json answer = json::parse(result->body, nullptr, false);
        if (answer.is_discarded() || !answer.is_object()) return communications("malformed answer from the game service");
        if (auto error = api::errorFromJson(answer)) {
            // The service does not know this sign-in (any more): nothing else
            // goes out with it, on this client or the other, until a sign-in
            // has renewed it. A sign-in made meanwhile is not touched.
            if (withToken && error->code == GameServiceErrorNotAuthenticated) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (token_ == token) tokenRefused_ = true;
            }
            noteRetryAfter(name, result->status, result->get_header_value("Retry-After"), *error);
            return *error;
        }
        if (result->status != 200) return communications("game service answered " + std::to_string(result->status));
        return answer;
    }

    // A call with the token; a token the service no longer knows is renewed
    // once, by a sign-in of the same account, also when the refusal came to
    // another call or the wait for events (post() then sends nothing). Before
    // the first sign-in nothing is asked (post() refuses it without sending).
    // Match requests given up on are withdrawn first: until the service has
    // taken that, no call goes out that could bring their match.
    ServiceResult<json> call(const std::string& name, const json& body, Reached* reached = nullptr) {
        if (auto failed = withdrawGivenUpRequests()) {
            if (reached) *reached = Reached::NotSent;
            return *failed;
        }
        return callNow(name, body, reached);
    }
    ServiceResult<json> callNow(const std::string& name, const json& body, Reached* reached = nullptr) {
        Reached how;
        auto reply = post(*calls_, kCallReadTimeout, name, body, true, &how);
        if (reached) *reached = how;
        if (reply.ok() || reply.error->code != GameServiceErrorNotAuthenticated) return reply;
        std::string before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (how != Reached::Answered && (token_.empty() || !tokenRefused_)) return reply;
            before = accountID_;
        }
        auto again = signIn();
        if (!again.ok()) return reply;
        if (again.value->playerID != before) {
            // The service knows the name under another account now (its
            // data was replaced, or restored from a backup): the call was
            // made for the player the app knows, and goes nowhere else. Its
            // refusal tells the app to sign in anew and take the account in.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                token_.clear();
                tokenRefused_ = false;
            }
            return GameServiceError{GameServiceErrorNotAuthenticated,
                                    name + ": the game service knows " + name_ + " under another account now (" +
                                        again.value->playerID + ", was " + before + "); not sent",
                                    0};
        }
        return post(*calls_, kCallReadTimeout, name, body, true, reached);
    }
    // The first failure to reach the service, when one stops the withdrawals.
    std::optional<GameServiceError> withdrawGivenUpRequests() {
        for (;;) {
            std::string key;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (withdrawals_.empty()) return std::nullopt;
                key = withdrawals_.front();
            }
            Reached reached;
            auto reply = callNow("withdraw-match-request", json{{"requestKey", key}}, &reached);
            if (reached != Reached::Answered) return *reply.error;
            // Refused for now (too many withdrawn today, its storage away):
            // kept, and asked again on a later call; forgotten, its match
            // could still come.
            if (reply.error && reply.error->code == GameServiceErrorCommunicationsFailure) return *reply.error;
            // Refused as not signed in, and signing in again failed (or found
            // another account): the service never looked at it. Kept, it goes
            // again after the next sign-in.
            if (reply.error && reply.error->code == GameServiceErrorNotAuthenticated) return *reply.error;
            // Taken, or refused for good (the player has played in its match,
            // which he knows then): either way it is settled.
            std::lock_guard<std::mutex> lock(mutex_);
            withdrawals_.erase(std::remove(withdrawals_.begin(), withdrawals_.end(), key), withdrawals_.end());
            keepWithdrawals(withdrawalsFile(), withdrawals_);
        }
    }

    std::string withdrawalsFile() const { return secretFile_ + ".withdrawals"; }

    // A fault of the token's file is said once a run: the sign-in goes on
    // without it, and at every retry it would be the same.
    void noteTokenFileOnce(const std::string& what) {
        if (!toldTokenFile_.exchange(true)) platform::logf("signin: %s", what);
    }

    // --- Keeping to Retry-After ---

    // A time the service asked not to be called before, and what it answered then.
    struct Hold {
        std::chrono::steady_clock::time_point until;
        GameServiceError error;
    };
    // The service could not serve (503): it is asked nothing until the time
    // it named, whatever the call. A limit (429) holds back calls of that
    // name alone: it counts them (sign-ins, match requests, withdrawals).
    void noteRetryAfter(const std::string& name, int status, const std::string& header, const GameServiceError& error) {
        if (status != 503 && status != 429) return;
        // A service that asks for longer than its own limits ever do is not
        // taken at its word: a day for a limit, a minute for being away.
        const double seconds = retryAfterSeconds(header, status == 429 ? 86400 : 60);
        if (seconds <= 0) return;
        Hold hold{std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                       std::chrono::duration<double>(seconds)),
                  error};
        hold.error.message += " (the game service asked to be called again in " + header + " s)";
        std::lock_guard<std::mutex> lock(mutex_);
        if (status == 503)
            serviceHold_ = hold;
        else
            callHolds_[name] = hold;
    }
    // What holds a call of that name back now, if anything: the later hold.
    std::optional<Hold> heldBack(const std::string& name) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Hold> held;
        if (serviceHold_ && serviceHold_->until > now) held = serviceHold_;
        if (auto it = callHolds_.find(name); it != callHolds_.end() && it->second.until > now &&
                                              (!held || it->second.until > held->until))
            held = it->second;
        if (held) held->error.message = name + ": not sent: " + held->error.message;
        return held;
    }
    // Waits until then; false when the connection closed meanwhile.
    bool waitOut(std::chrono::steady_clock::time_point until) {
        std::unique_lock<std::mutex> lock(mutex_);
        closedChanged_.wait_until(lock, until, [this] { return closed_.load(); });
        return !closed_;
    }

    static ServiceResult<ServiceMatch> match(const ServiceResult<json>& reply) {
        if (!reply.ok()) return *reply.error;
        auto m = api::matchFromJson(api::member(*reply.value, "match"));
        if (!m) return communications("malformed match from the game service");
        return *m;
    }
    static ServiceResult<Done> done(const ServiceResult<json>& reply) {
        if (!reply.ok()) return *reply.error;
        return Done{};
    }
    template <class T, class Decode>
    static ServiceResult<std::vector<T>> decodeList(const json& body, const char* key, Decode decode) {
        const json& items = api::member(body, key);
        if (!items.is_array()) return communications("malformed answer from the game service");
        std::vector<T> out;
        for (const auto& item : items) {
            auto value = decode(item);
            if (!value) return communications("malformed answer from the game service");
            out.push_back(std::move(*value));
        }
        return out;
    }
    template <class T, class Decode>
    ServiceResult<std::vector<T>> list(const std::string& name, const json& body, const char* key, Decode decode) {
        auto reply = call(name, body);
        if (!reply.ok()) return *reply.error;
        return decodeList<T>(*reply.value, key, decode);
    }

    std::string url_, name_, secretFile_, caFile_;
    std::unique_ptr<httplib::Client> calls_, poll_;
    std::mutex mutex_;
    std::string token_;
    bool tokenRefused_ = false;  // the service refused token_: it is not sent again
    std::string accountID_;  // the player id of the latest sign-in
    std::vector<std::string> withdrawals_;  // keys of match requests given up on
    std::optional<Hold> serviceHold_;
    std::map<std::string, Hold> callHolds_;
    std::condition_variable closedChanged_;
    std::atomic<bool> closed_{false};
    std::atomic<bool> toldTokenFile_{false};
};

}  // namespace

std::shared_ptr<GameServiceConnection> makeHttpConnection(const std::string& url, const std::string& playerName,
                                                          const std::string& secretFile, const std::string& caFile) {
    // TLS writes to a connection the service has closed would raise SIGPIPE
    // and end the app; the failed write is reported as an error instead.
    static std::once_flag ignorePipe;
    std::call_once(ignorePipe, [] { signal(SIGPIPE, SIG_IGN); });
    return std::make_shared<HttpGameServiceConnection>(url, playerName, secretFile, caFile);
}

}  // namespace platform::gamekit
