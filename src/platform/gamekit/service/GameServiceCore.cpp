/*
 * Carries out the calls of a turn-based game service on an SQL database: sign-in, friends,
 * matches, scores, achievements, a game's configuration and events. Most calls check their
 * arguments first, then give run() a body that works on GameServiceRecords within one transaction
 * and returns a value or a refusal. Calls made against a match version go through
 * matchAtVersion(), which lets them change the match, recognises a repeat or refuses;
 * storeChange() then writes the match and tells the other players in the same transaction.
 * Registered games are also kept in memory, under registeredMutex_, so that remakeTables() can
 * restore them when the tables have gone.
 */
#include "platform/gamekit/service/GameServiceCore.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <set>

#include "platform/base/Hex.h"
#include "platform/base/Log.h"
#include "platform/base/Uuid.h"
#include "platform/gamekit/service/GameServiceNames.h"
#include "platform/gamekit/service/GameServiceRateLimiter.h"
#include "platform/gamekit/service/GameServiceStore.h"

namespace platform::gamekit {

namespace {

// An `underlying` of 0 means there is no finer reason than `code`. No waiting time is set here: a
// caller that knows one sets retryAfterSeconds on the result, as findMatch() does for the session
// limit.
GameServiceError refuse(long code, std::string message, long underlying = 0) {
    return GameServiceError{code, std::move(message), underlying};
}

std::string hex(const uint8_t* bytes, size_t n) { return platform::hexString(bytes, n); }

// Gives two characters for each byte, and callers depend on that length: 8 bytes after "G:" make
// the 18 characters isValidPlayerID() asks for, and 32 bytes make the 64 that playerForToken() and
// knownDevice() check.
std::string randomHex(size_t bytes) {
    std::vector<uint8_t> buffer(bytes);
    if (RAND_bytes(buffer.data(), int(bytes)) != 1) throw SqlError("no random bytes");
    return hex(buffer.data(), bytes);
}

// One plain hash without a salt, since equal input must give equal output: a token is looked up by
// its hash, and the digests of calls and games are compared. Players' secrets go through pbkdf2()
// instead.
std::string sha256Hex(const std::string& text) {
    uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
    return hex(digest, sizeof digest);
}

// The salt goes in as its hex characters, not as the bytes they stand for. hashSecret() and
// secretMatches() both pass it that way; changing one of them alone would make every stored secret
// fail.
std::string pbkdf2(const std::string& secret, const std::string& salt, int iterations) {
    uint8_t out[32];
    PKCS5_PBKDF2_HMAC(secret.data(), int(secret.size()), reinterpret_cast<const uint8_t*>(salt.data()),
                      int(salt.size()), iterations, EVP_sha256(), sizeof out, out);
    return hex(out, sizeof out);
}

// "pbkdf2-sha256$<iterations>$<salt>$<hash>"
std::string hashSecret(const std::string& secret, int iterations) {
    // A fresh salt per call gives two accounts with the same secret different hashes. The
    // iteration count is written beside the hash, so the option can change later while older
    // entries are still checked with the count they were made with.
    std::string salt = randomHex(16);
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + salt + "$" + pbkdf2(secret, salt, iterations);
}

// Takes the stored text apart at its first three '$'. In "pbkdf2-sha256$1000$ab$cd" they stand at
// 13, 18 and 21, which gives 1000 iterations, salt "ab" and hash "cd". Text with fewer of them
// matches no secret.
bool secretMatches(const std::string& secret, const std::string& stored) {
    size_t a = stored.find('$'), b = stored.find('$', a + 1), c = stored.find('$', b + 1);
    if (a == std::string::npos || b == std::string::npos || c == std::string::npos) return false;
    // atoi gives 0 for text that does not begin with a number, so the test below also turns away a
    // damaged count.
    int iterations = std::atoi(stored.substr(a + 1, b - a - 1).c_str());
    if (iterations <= 0) return false;
    std::string expected = stored.substr(c + 1);
    std::string actual = pbkdf2(secret, stored.substr(b + 1, c - b - 1), iterations);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. It takes as long for an early difference as for a late one, unlike a plain string
    // comparison.
    return expected.size() == actual.size() && CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

// An invited player who has not answered counts as in play, and so does an open seat with no
// player in it. The turn can therefore go to either of them.
bool isInPlay(const ServiceParticipant& p) {
    return p.status != ParticipantStatusDone && p.status != ParticipantStatusDeclined;
}

// Looks at the seat alone, not at its status: a player who quit or declined still has an index.
// Gives -1 for a player without a seat, so the result must be tested before it is used as an
// index.
int participantIndex(const ServiceMatch& m, const std::string& playerID) {
    for (size_t i = 0; i < m.participants.size(); ++i)
        if (m.participants[i].playerID == playerID) return int(i);
    return -1;
}

// The range test comes first because an ended match has a currentIndex of -1; nobody is current in
// it.
bool isCurrent(const ServiceMatch& m, const std::string& playerID) {
    return m.currentIndex >= 0 && size_t(m.currentIndex) < m.participants.size() &&
           m.participants[size_t(m.currentIndex)].playerID == playerID;
}

// Changes the index and the status together, so that a match whose turn is at an empty seat is
// "matching" and one whose turn is at a player is "open". The index must be that of a participant,
// and the seat must already hold its final playerID when this is called.
void setCurrent(ServiceMatch& m, int index) {
    m.currentIndex = index;
    m.status = m.participants[size_t(index)].playerID.empty() ? MatchStatusMatching : MatchStatusOpen;
}

// The turn of a participant who is out of play now goes on to the next one still in play.
void passTurnOnFrom(ServiceMatch& m, int index) {
    // Goes round the table from the seat after `index`: with 4 participants and index 2 it tries
    // 3, 0 and 1. It stops short of n steps, so it does not come back to the seat it started from.
    const int n = int(m.participants.size());
    for (int k = 1; k < n; ++k) {
        const int i = (index + k) % n;
        if (isInPlay(m.participants[size_t(i)])) {
            setCurrent(m, i);
            return;
        }
    }
}

// Tells the players in the match but the actor: not one who removed it or
// withdrew from it (his seat may still name him), who could not even load it.
void tellOthers(GameServiceRecords& records, const ServiceMatch& m, const std::string& actor, ServiceEventKind kind,
                double now) {
    // The list is read from the records rather than from the seats, as a seat keeps its playerID
    // after the player has removed the match.
    const auto listed = records.playersListing(m.matchID);
    for (const auto& p : m.participants) {
        if (p.playerID.empty() || p.playerID == actor) continue;
        if (std::find(listed.begin(), listed.end(), p.playerID) == listed.end()) continue;
        ServiceEvent e;
        e.kind = kind;
        e.matchID = m.matchID;
        // Appended in the transaction that changes the match, so a change that is rolled back
        // leaves no event behind. The event names the match and carries none of its contents.
        records.appendEvent(p.playerID, e, now);
    }
}

// A match that still waits for a player to take an open seat, while nobody
// seated is left to play it (its maker left, the one who joined gave his
// seat back): a newcomer would only find a game over before it began.
bool nobodyLeftToPlay(const ServiceMatch& m) {
    // Two things must hold: a seat still open for matching, and no seated player in play. A maker
    // who is done beside an open seat gives true; a maker still active, or an invited player who
    // has not answered, gives false. A match without an open seat gives false whatever its players
    // did.
    if (m.status == MatchStatusEnded) return false;
    bool openSeat = false;
    for (const auto& p : m.participants) {
        if (!p.playerID.empty() && isInPlay(p)) return false;
        openSeat = openSeat || (p.playerID.empty() && p.status == ParticipantStatusMatching);
    }
    return openSeat;
}

// Writes a change to a match: one nobody is left to play ends, so that it
// is offered to nobody, and goes at once when no player lists it any more.
// Those who still list it hear of the change, or of the end. True when the
// match went.
bool storeChange(GameServiceRecords& records, ServiceMatch& m, const std::string& actor, double now,
                 const std::string& call = "") {
    // Decided from the match as the caller has changed it, and before it is written, so that the
    // stored row already says it has ended.
    const bool ends = nobodyLeftToPlay(m);
    if (ends) {
        m.status = MatchStatusEnded;
        m.currentIndex = -1;
    }
    // `call` is the digest matchAtVersion() compares through lastCall() when the same call comes
    // again. Changes made by findMatch() and withdrawMatchRequest() are not made against a version
    // and pass none.
    records.updateMatch(m, call);
    // This deletes just a match that was ended here. One ended by endMatchInTurn() stays until
    // removeMatch() sees that the last player has removed it.
    if (ends && records.allPlayersRemoved(m.matchID)) {
        records.deleteMatch(m.matchID);
        return true;
    }
    // The kind follows the status after the change, so a match ended by its player in turn is
    // announced as ended in the same way as one that was ended above.
    tellOthers(records, m, actor, m.status == MatchStatusEnded ? ServiceEventKind::MatchEnded : ServiceEventKind::Turn,
               now);
    return false;
}

// Used before a transaction is opened, so oversized data costs no work in the storage. Sizes are
// in bytes, both the message and the data may be empty, and the content of the data is not looked
// at. No value means both are acceptable.
std::optional<GameServiceError> checkMessageAndData(const std::string& message, const Bytes& data) {
    if (data.size() > kMaxMatchDataSize) return refuse(GameServiceErrorMatchDataTooLarge, "match data over 64 KiB");
    if (message.size() > kMaxMessageSize || !GameServiceCore::isValidText(message))
        return refuse(GameServiceErrorInvalidParameter, "message too long, not UTF-8 or with a NUL character");
    return std::nullopt;
}

// The fingerprint of a call on a match: who asked for what, against which
// version, with which arguments. Kept with the version the call made, so the
// same call sent again (its answer was lost) is known.
class CallDigest {
public:
    // The version is part of the fingerprint, so the same move with the same arguments made
    // against a later version is a different call and is not taken for a repeat.
    CallDigest(const char* call, const std::string& playerID, const MatchRef& match) {
        add(call).add(playerID).add(match.matchID).add(std::to_string(match.version));
    }
    CallDigest& add(const std::string& text) {
        // The length before each piece keeps neighbouring pieces apart: "ab" and "c" give
        // "2:ab;1:c;", while "a" and "bc" give "1:a;2:bc;". Simply joined, both would be "abc" and
        // two different calls would share a digest.
        text_ += std::to_string(text.size()) + ":" + text + ";";
        return *this;
    }
    CallDigest& add(const Bytes& bytes) { return add(std::string(bytes.begin(), bytes.end())); }
    // The comma after each number keeps lists apart: {1, 12} gives "1,12," and {11, 2} gives
    // "11,2,". An empty list gives an empty piece, which still counts as one.
    CallDigest& add(const std::vector<int>& list) {
        std::string text;
        for (int i : list) text += std::to_string(i) + ",";
        return add(text);
    }
    CallDigest& add(int n) { return add(std::to_string(n)); }
    std::string hex() const { return sha256Hex(text_); }

private:
    std::string text_;
};

// The next participant from a list of indexes: the first one still in play.
std::optional<int> chooseNext(const ServiceMatch& m, const std::vector<int>& next, int excluded,
                              GameServiceError* error) {
    // No more entries than a match can have players are accepted, which bounds the two loops
    // below. An empty list is refused too, as it leaves nobody to pass the turn to.
    if (next.empty() || next.size() > size_t(kMaxPlayersPerMatch)) {
        *error = refuse(GameServiceErrorInvalidParticipant, "no next participant");
        return std::nullopt;
    }
    // Every index is checked before one is chosen, so a wrong one is refused even when it stands
    // behind a usable one. The loop below can then index without a test.
    for (int i : next) {
        if (i < 0 || size_t(i) >= m.participants.size()) {
            *error = refuse(GameServiceErrorInvalidParticipant, "no such participant");
            return std::nullopt;
        }
    }
    // The order of the list is the order of preference: for {2, 0}, with participant 2 done and 0
    // active, the answer is 0. An `excluded` of -1 matches no index and so excludes nobody.
    for (int i : next)
        if (i != excluded && isInPlay(m.participants[size_t(i)])) return i;
    *error = refuse(GameServiceErrorInvalidParticipant, "next participant has left the match");
    return std::nullopt;
}

// A match the player takes part in and has not removed; others are "no such match".
std::optional<ServiceMatch> ownMatch(GameServiceRecords& records, const std::string& playerID,
                                     const std::string& matchID, bool withData, GameServiceError* error) {
    // Checked before the storage is asked. This refusal has no underlying code, unlike the two
    // below, which say that the identifier was well formed but names no match of this player's.
    if (!uuidBytesFromString(matchID)) {
        *error = refuse(GameServiceErrorInvalidParameter, "malformed match id");
        return std::nullopt;
    }
    // A match that does not exist and one in which the player has no seat get the same answer, so
    // the caller does not learn that another player's match exists.
    auto m = records.match(matchID, withData);
    if (!m || participantIndex(*m, playerID) < 0) {
        *error = refuse(GameServiceErrorInvalidParameter, "no such match", kGameServiceNoSuchMatchCode);
        return std::nullopt;
    }
    // The seat alone does not settle it: a player who removed the match may still be named in it.
    // The player's own list decides.
    auto mine = records.matchIDsForPlayer(playerID);
    if (std::find(mine.begin(), mine.end(), matchID) == mine.end()) {
        *error = refuse(GameServiceErrorInvalidParameter, "no such match", kGameServiceNoSuchMatchCode);
        return std::nullopt;
    }
    return m;
}

// The match a call may change, when the call was made against its current
// version. Otherwise `early` holds the answer: the match as it is when this
// very call made the current version, else the refusal of a stale call.
std::optional<ServiceMatch> matchAtVersion(GameServiceRecords& records, const std::string& playerID,
                                           const MatchRef& ref, const std::string& digest, bool withData,
                                           std::optional<ServiceResult<ServiceMatch>>* early) {
    // Whenever this returns nothing, `early` has been filled, and the callers dereference it
    // without a test. A new way out of this function must fill it too.
    GameServiceError error;
    auto m = ownMatch(records, playerID, ref.matchID, withData, &error);
    if (!m) {
        early->emplace(error);
        return std::nullopt;
    }
    // Say a call against version 4 made version 5 and its answer was lost. Sent again, it finds 5
    // == 4 + 1 and its own digest, and gets the match as it stands. If another call has made
    // version 6 since, the repeat is refused as stale, because the state it knew is gone.
    if (m->version == ref.version) return m;
    if (m->version == ref.version + 1 && records.lastCall(ref.matchID) == digest)
        early->emplace(*m);
    else
        early->emplace(refuse(GameServiceErrorInvalidState, "the match has changed since version " +
                                                                std::to_string(ref.version) + " (now " +
                                                                std::to_string(m->version) + "); load it again"));
    return std::nullopt;
}

// The newest running match of the player's to which the players of the
// request invited him, all of them still in it, and which he has not yet
// answered.
std::optional<ServiceMatch> openInvitation(GameServiceRecords& records, const std::string& playerID,
                                           const ServiceMatchRequest& request, const std::set<std::string>& inviters) {
    // Without invited players the request is for a match with anybody, which is no answer to an
    // invitation.
    if (inviters.empty()) return std::nullopt;
    auto ids = records.matchIDsForPlayer(playerID);
    // Goes through the player's matches from the back, and the first that fits is the answer.
    for (auto id = ids.rbegin(); id != ids.rend(); ++id) {
        auto m = records.match(*id, true);
        if (!m || m->status == MatchStatusEnded || m->maxPlayers != request.maxPlayers) continue;
        const int mine = participantIndex(*m, playerID);
        // Once the player has taken a turn his status is no longer "invited", so the same request
        // sent later with a new key does not lead back to this match.
        if (mine < 0 || m->participants[size_t(mine)].status != ParticipantStatusInvited) continue;
        // Collects everyone else seated in the match, its maker and the other invited players
        // alike, and leaves out open seats. If A invited B and C, a request from B has to name A
        // and C; one that names A alone does not match.
        std::set<std::string> others;
        bool allInPlay = true;
        for (const auto& p : m->participants) {
            if (p.playerID.empty() || p.playerID == playerID) continue;
            others.insert(p.playerID);
            // One other player who has quit or declined is enough to rule the match out, since
            // those the request names would no longer all be there to play.
            allInPlay = allInPlay && isInPlay(p);
        }
        if (allInPlay && others == inviters) return m;
    }
    return std::nullopt;
}

// A running match of the player's in which it is his turn, at the version the call was made against.
std::optional<ServiceMatch> matchInTurn(GameServiceRecords& records, const std::string& playerID, const MatchRef& ref,
                                        const std::string& digest, std::optional<ServiceResult<ServiceMatch>>* early) {
    auto m = matchAtVersion(records, playerID, ref, digest, true, early);
    if (!m) return std::nullopt;
    // Tested before the turn: an ended match has no current player, so the test below would answer
    // "not your turn" and hide the real reason.
    if (m->status == MatchStatusEnded) {
        early->emplace(refuse(GameServiceErrorInvalidState, "the match has ended"));
        return std::nullopt;
    }
    if (!isCurrent(*m, playerID)) {
        early->emplace(refuse(GameServiceErrorInvalidTurn, "not your turn"));
        return std::nullopt;
    }
    return m;
}

}  // namespace

GameServiceCore::GameServiceCore(std::shared_ptr<SqlDatabase> database)
    : GameServiceCore(std::move(database), Options{}) {}

GameServiceCore::GameServiceCore(std::shared_ptr<SqlDatabase> database, Options options)
    : database_(std::move(database)), options_(std::move(options)) {
    // The tables are made before the object can take a call. remakeTables() uses the same function
    // again if they disappear later.
    createGameServiceSchema(*database_);
}

// Seconds as a double, from the option's clock when one is set and from the system's otherwise.
// Most calls read it once before run(), so everything a call writes has the same time, also when
// its body is run a second time.
double GameServiceCore::now() const {
    if (options_.clock) return options_.clock();
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Runs `body` in one transaction and turns a storage failure into a refusal. The body may run
// twice, when a table was missing and has been made again, so it must leave nothing outside the
// records that a second run would double. A refusal it returns is an ordinary result and not an
// exception, so what it wrote before refusing stays: signInWithSecret() counts wrong secrets that
// way.
template <class T>
ServiceResult<T> GameServiceCore::run(bool write, const std::function<ServiceResult<T>(GameServiceRecords&)>& body) {
    std::optional<ServiceResult<T>> result;
    // Read before the transaction starts. If another call makes the tables while this one is
    // failing, remakeTables() sees that the number has moved and does not make them again.
    const uint64_t tablesMade = tablesMade_;
    const auto once = [&] {
        database_->transaction(write, [&](SqlTransaction& tx) {
            GameServiceRecords records(tx);
            result.emplace(body(records));
            records.finish();
        });
    };
    try {
        try {
            once();
        } catch (const SqlError& e) {
            // The tables went (the database was made anew): made again, the
            // call runs on them. Otherwise the call would only ever meet 503s.
            if (!e.missingTable() || !remakeTables(e, tablesMade)) throw;
            // Drops what the first run may have left, so that the result can only come from the
            // second.
            result.reset();
            once();
        }
    } catch (const SqlError& e) {
        // What the database said (its socket, its server's words) is for the
        // operator's log, not for whoever called; a database that is away
        // would otherwise fill the log with one line per call.
        static GameServiceRateLimiter logLines(1, 1);
        // Lines held back are not lost without trace: the limiter counts them, and the next line
        // that is let through gives their number.
        if (auto verdict = logLines.take("storage"); verdict.allowed)
            platform::log("game service: storage failed" +
                          (verdict.refusedBefore ? " (and " + std::to_string(verdict.refusedBefore) + " times more)"
                                                 : std::string()) +
                          ": " + e.what());
        return refuse(GameServiceErrorCommunicationsFailure, "the game service's storage is unavailable; try again shortly");
    }
    // The result is set whenever this line is reached: the transaction ran the body to its end, or
    // an exception has led to one of the ways out above.
    return std::move(*result);
}

// --- Field checks ---

bool GameServiceCore::isValidUtf8(const std::string& text) {
    // Walks the text one character at a time: the lead byte says how many bytes follow, their bits
    // are gathered in `cp`, and the finished code point is checked. An empty text is valid.
    size_t i = 0, n = text.size();
    while (i < n) {
        uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        // The lead byte's top bits choose the length: 110 for two bytes, 1110 for three, 11110 for
        // four. A continuation byte without a lead byte (10) and bytes from 0xF8 up fit none of
        // these and make the text invalid.
        if ((c >> 5) == 6) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c >> 4) == 14) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c >> 3) == 30) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the character must lie within the text. Without this a text cut off in
        // the middle of a character would be read past its end.
        if (i + extra >= n) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t cc = uint8_t(text[i + k]);
            if ((cc >> 6) != 2) return false;
            // Each following byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and then
            // 0x20AC, the euro sign.
            cp = cp << 6 | (cc & 0x3F);
        }
        // Refuses a character written with more bytes than it needs, the surrogates, and values
        // past the end of Unicode. C0 80, for example, yields 0 with one extra byte and fails at
        // cp < 0x80; otherwise it would be a second way to write NUL, which isValidText() would
        // not find.
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// "G:" and 16 lower-case hex digits, as the sign-in calls make them from 8 random bytes. Capitals
// are refused, so one player has one spelling and identifiers can be compared as plain strings. A
// valid form does not mean that the account exists.
bool GameServiceCore::isValidPlayerID(const std::string& id) {
    if (id.size() != 18 || id.compare(0, 2, "G:") != 0) return false;
    return std::all_of(id.begin() + 2, id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The code passed is 0 because the refusal is thrown away; what counts is whether there is one.
bool GameServiceCore::isValidName(const std::string& name) { return !unusableAccountName(name, 0); }

namespace {

// The account a call names, or why it may name none: a name that is not an
// account's exactly as written is one a person can read, and one nobody has
// yet looks like nobody's (GameServiceNames.h). `code` is the refusal's.
ServiceResult<std::optional<StoredAccount>> accountNamed(GameServiceRecords& records, const std::string& name,
                                                         long code) {
    // The lookup can also find an account whose name is written differently, so what it gives is
    // compared with the name as asked for.
    auto account = records.accountByName(name);
    // An exact match is returned before the rules for new names are applied, so an account that
    // exists stays reachable even if those rules would refuse its name today.
    if (account && account->account.name == name) return account;
    if (auto unusable = unusableNewAccountName(name, code)) return *unusable;
    if (!account && records.hasLookAlikeOf(name))
        return refuse(code, "name looks like another player's", kGameServiceNameLookAlikeCode);
    // A success without an account inside means the name is free and may be used for a new one.
    // Callers have to test both the result and the account in it.
    return account;
}

}  // namespace

// A std::string can hold a NUL in its middle, and NUL is valid UTF-8, so it needs a test of its
// own. Empty text passes; the length is for the caller to check.
bool GameServiceCore::isValidText(const std::string& text) {
    return text.find('\0') == std::string::npos && isValidUtf8(text);
}

// The ranges are written out so that the locale has no say in what a letter is, as it would with
// isalnum(). Between 1 and 100 characters are allowed.
bool GameServiceCore::isValidIdentifier(const std::string& id) {
    if (id.empty() || id.size() > 100) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '-';
    });
}

// --- Accounts ---

ServiceResult<ServiceAccount> GameServiceCore::signInLocal(const std::string& name) {
    // Signs in by name alone and hands out no token. An account made here has no secret hash, and
    // signInWithSecret() refuses such an account with the message that it signs in only on the
    // service's machine.
    if (auto unusable = unusableAccountName(name, GameServiceErrorInvalidParameter)) return *unusable;
    double t = now();
    return run<ServiceAccount>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceAccount> {
        // Looked up and, if need be, inserted in one write transaction, so the decision that the
        // name is free and the new row belong together.
        auto named = accountNamed(records, name, GameServiceErrorInvalidParameter);
        if (!named.ok()) return *named.error;
        if (auto& existing = *named.value) {
            // Events are for clients listening now; at a sign-in older ones are only clutter.
            records.pruneEvents(existing->account.playerID, t - 86400.0);
            return existing->account;
        }
        StoredAccount a;
        a.account = {"G:" + randomHex(8), name, name};
        records.insertAccount(a, t);
        return a.account;
    });
}

ServiceResult<GameServiceCore::SignIn> GameServiceCore::signInWithSecret(const std::string& name,
                                                                        const std::string& secret,
                                                                        const std::string& address,
                                                                        const std::string& deviceToken,
                                                                        const std::function<bool()>& mayCreateAccount) {
    // Works in rounds of three steps: a read transaction looks at the account and its holds, the
    // secret is hashed with no transaction open, and a write transaction checks the account again
    // before it acts. The checks here need no storage and come first, so a hopeless call costs no
    // hashing.
    if (auto unusable = unusableAccountName(name, GameServiceErrorInvalidParameter)) return *unusable;
    if (secret.size() < 8 || secret.size() > 256) return refuse(GameServiceErrorInvalidCredentials, "unusable secret");
    // One time for all the rounds, so a hold is measured against the moment the call came in,
    // however long the hashing takes.
    double t = now();
    // Whether the secret is looked at: not while this address, or (for an
    // address the player never signed in from) the account, is held off,
    // unless the caller shows a token of the account: a device the player
    // has used before.
    const std::string deviceTokenHash = deviceToken.size() == 64 ? sha256Hex(deviceToken) : std::string();
    struct Gate {
        // Unset when nobody has the name yet, which is the case that leads to a new account.
        std::optional<StoredAccount> account;
        // Says that the secret may be compared. It also stays false for an account without a
        // secret hash, so `open` being false does not by itself mean that the caller is held off.
        bool open = false;
        bool heldOff = false;  // but for the device's token
        std::optional<GameServiceError> refused;  // the name is nobody's to have
    };
    // Used in both transactions of a round, so the first look and the final decision follow the
    // same rules.
    auto gate = [&](GameServiceRecords& records) {
        Gate g;
        auto named = accountNamed(records, name, GameServiceErrorInvalidParameter);
        if (!named.ok()) {
            g.refused = *named.error;
            return g;
        }
        g.account = *named.value;
        if (!g.account) return g;
        const std::string& playerID = g.account->account.playerID;
        // A hold on the address counts wherever it is, even where the player has signed in before.
        // A hold on the account counts only for addresses he has not signed in from, so wrong
        // secrets sent from elsewhere do not lock him out at home.
        g.heldOff = records.addressFailures(g.account->account.name, address).lockedUntil > t ||
                    (g.account->lockedUntil > t && !records.isKnownAddress(playerID, address));
        // A token of this account lets the caller past the hold, but heldOff stays true. The end
        // of a successful sign-in reads it to decide whether the address's failures are cleared.
        if (g.heldOff && (deviceTokenHash.empty() || !records.isTokenOf(deviceTokenHash, playerID))) return g;
        g.open = !g.account->secretHash.empty();
        return g;
    };
    // Hashing is slow on purpose: it is done between two transactions, and
    // the second judges by what the first saw. When the account changed in
    // between (another sign-in of a new name made it, its secret changed, a
    // hold on it ended), the secret is looked at again against the account as
    // it is now: a sign-in is never refused for a secret nobody looked at.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto before = run<Gate>(false, [&](GameServiceRecords& records) -> ServiceResult<Gate> { return gate(records); });
        if (!before.ok()) return *before.error;
        if (before.value->refused) return *before.value->refused;
        std::string newHash, checkedHash;
        bool checked = false, matches = false;
        // Nobody has the name: a hash for a new account is prepared. If the account exists but is
        // not open, neither branch runs and no time is spent hashing a secret that will not be
        // judged.
        if (!before.value->account) {
            if (mayCreateAccount && !mayCreateAccount())
                return refuse(GameServiceErrorCommunicationsFailure,
                              "too many new accounts from this address; try again later", kGameServiceRateLimitCode);
            if (options_.beforeHashing) options_.beforeHashing();
            newHash = hashSecret(secret, options_.pbkdf2Iterations);
        } else if (before.value->open) {
            if (options_.beforeHashing) options_.beforeHashing();
            checked = true;
            // Remembered so that the second transaction can tell whether the secret was compared
            // with the hash that is in force by then.
            checkedHash = before.value->account->secretHash;
            matches = secretMatches(secret, checkedHash);
        }
        // The token itself goes to the caller and only its hash is stored, so it cannot be read
        // back from the database. A round that ends without a sign-in simply drops it.
        std::string token = randomHex(32);
        // Nothing when the secret has to be looked at again.
        auto after = run<std::optional<SignIn>>(true, [&](GameServiceRecords& records)
                                                          -> ServiceResult<std::optional<SignIn>> {
            Gate current = gate(records);
            if (current.refused) return *current.refused;
            if (!current.account) {
                // The first look found an account and this one finds none, so no hash for a new
                // account was prepared. An empty result sends the call into another round, which
                // makes one.
                if (newHash.empty()) return std::optional<SignIn>();
                StoredAccount a;
                a.account = {"G:" + randomHex(8), name, name};
                a.secretHash = newHash;
                records.insertAccount(a, t);
                // The address the account is made from counts as known at once, so a later hold on
                // the account does not keep its maker out there.
                records.addKnownAddress(a.account.playerID, address, t);
                records.insertToken(sha256Hex(token), a.account.playerID, t);
                return std::optional<SignIn>(SignIn{a.account, token});
            }
            const StoredAccount& account = *current.account;
            const std::string& playerID = account.account.playerID;
            // Whether this is a device of the account: a refusal says the name is
            // taken to any other caller, so that a player new to the service learns
            // why, and a device whose secret changed is told so.
            const long taken = !deviceTokenHash.empty() && records.isTokenOf(deviceTokenHash, playerID)
                                   ? 0
                                   : kGameServiceNameTakenCode;
            // Comes before the tests of the gate, since an account without a secret is never open
            // and would otherwise be answered as if too many wrong secrets had been tried.
            if (account.secretHash.empty())
                return refuse(GameServiceErrorInvalidCredentials, "this account signs in only on the service's machine",
                              kGameServiceNameTakenCode);
            // The account is open, but its present hash is not the one the secret was compared
            // with. If the name was free at the first look and another sign-in took it meanwhile,
            // `checked` is false and the next round compares the secret with that account's hash.
            if (current.open && (!checked || checkedHash != account.secretHash)) return std::optional<SignIn>();
            // An account without a secret has been dealt with above, so not being open means here
            // that a hold applies and no token lifted it.
            if (!current.open)
                return refuse(GameServiceErrorUserDenied, "too many wrong secrets; try again later", taken);
            // By now the secret has been compared with the hash in force, so `matches` is a
            // verdict on the account as it is in this transaction.
            if (!matches) {
                // This address is held off after a series of wrong secrets, twice
                // as long after every further series (at most a day).
                // Counted for the account's name as it is written, however
                // the caller wrote it: another case buys no more guesses.
                const std::string& accountName = account.account.name;
                auto failures = records.addressFailures(accountName, address);
                // With a limit of 5 and a lockout of 60 seconds, the fifth wrong secret holds the
                // address off for 60 seconds, the next series for 120, then 240. The eleventh
                // series gives 61440 seconds, and the twelfth would give 122880 but is cut to a
                // day. The exponent stops at 20, so the power stays small however long this goes
                // on.
                if (++failures.failures >= options_.maxSecretFailures) {
                    failures.failures = 0;
                    failures.lockedUntil = t + std::min(86400.0, options_.lockoutSeconds *
                                                                     std::pow(2.0, double(std::min<int64_t>(
                                                                                       failures.series, 20))));
                    ++failures.series;
                }
                // Written after every wrong secret, also when it brings no hold, as the count has
                // to survive until the next attempt.
                records.putAddressFailures(accountName, address, failures, t);
                // Wrong secrets from anywhere but where the player signed in before
                // also count for the account, which then holds off all such addresses.
                if (!records.isKnownAddress(playerID, address)) {
                    // The account has a counter of its own beside the address's. It adds up wrong
                    // secrets from different unknown addresses, which one address's counter would
                    // not show, and its hold has a fixed length that does not double.
                    int64_t count = account.failures + 1;
                    double lockedUntil = account.lockedUntil;
                    if (count >= options_.maxSecretFailures) {
                        count = 0;
                        lockedUntil = t + options_.lockoutSeconds;
                    }
                    records.updateAccountSecurity(playerID, count, lockedUntil);
                }
                // The error code is the same in both cases. A device that showed a token of the
                // account reads "wrong secret", any other caller "name taken", with the underlying
                // code to match.
                return refuse(GameServiceErrorInvalidCredentials, taken ? "name taken" : "wrong secret", taken);
            }
            // A device let in past a hold vouches for itself, not for its address.
            if (!current.heldOff) records.clearAddressFailures(account.account.name, address);
            records.addKnownAddress(playerID, address, t);
            // Clears the count but leaves the hold itself: a good sign-in from here does not end a
            // hold on the account for unknown addresses.
            if (account.failures != 0) records.updateAccountSecurity(playerID, 0, account.lockedUntil);
            records.pruneEvents(playerID, t - 86400.0);
            records.insertToken(sha256Hex(token), playerID, t);
            return std::optional<SignIn>(SignIn{account.account, token});
        });
        // A refusal ends the call at once. Only an empty value, meaning that the secret has to be
        // looked at again, goes on to the next round.
        if (!after.ok()) return *after.error;
        if (*after.value) return std::move(**after.value);
    }
    // Changed under it again and again: as when the storage is busy.
    return refuse(GameServiceErrorCommunicationsFailure, "account changed, try again");
}

// Answers with the player's identifier, or with empty text when the name or the token does not
// fit. That is a success with nothing in it, so callers have to look at the text as well as at
// ok(). It reads only and signs nobody in.
ServiceResult<std::string> GameServiceCore::knownDevice(const std::string& name, const std::string& deviceToken) {
    if (!isValidName(name) || deviceToken.size() != 64) return std::string();
    const std::string tokenHash = sha256Hex(deviceToken);
    return run<std::string>(false, [&](GameServiceRecords& records) -> ServiceResult<std::string> {
        auto account = records.accountByName(name);
        if (!account || !records.isTokenOf(tokenHash, account->account.playerID)) return std::string();
        return account->account.playerID;
    });
}

ServiceResult<std::string> GameServiceCore::playerForToken(const std::string& token) {
    // A token made by the sign-in has 64 characters, so any other length is turned away without
    // asking the storage.
    if (token.size() != 64) return refuse(GameServiceErrorNotAuthenticated, "not signed in");
    // The earliest time a token may date from: at second 10000 with a lifetime of 3000 this is
    // 7000. A token that is too old and one that is unknown get the same refusal.
    double notBefore = now() - options_.tokenLifetimeSeconds;
    return run<std::string>(false, [&](GameServiceRecords& records) -> ServiceResult<std::string> {
        auto player = records.playerForToken(sha256Hex(token), notBefore);
        if (!player) return refuse(GameServiceErrorNotAuthenticated, "not signed in");
        return *player;
    });
}

ServiceResult<std::vector<ServiceAccount>> GameServiceCore::loadPlayers(const std::vector<std::string>& ids) {
    // A malformed identifier refuses the whole call, while a well-formed one without an account is
    // left out of the answer. The result can thus be shorter than the list asked for, and callers
    // have to match by identifier and not by position.
    if (ids.size() > 200) return refuse(GameServiceErrorInvalidParameter, "too many players");
    for (const auto& id : ids)
        if (!isValidPlayerID(id)) return refuse(GameServiceErrorInvalidPlayer, "malformed player id");
    return run<std::vector<ServiceAccount>>(false, [&](GameServiceRecords& records)
                                                       -> ServiceResult<std::vector<ServiceAccount>> {
        std::vector<ServiceAccount> out;
        std::set<std::string> seen;
        for (const auto& id : ids) {
            // An identifier given twice is answered once, at the place where it first stood.
            if (!seen.insert(id).second) continue;
            if (auto a = records.accountByID(id)) out.push_back(a->account);
        }
        return out;
    });
}

// --- Friends ---

namespace {

// A friend request within its transaction: the row, the decline it takes
// back, and the event for the other player.
void askToBeFriends(GameServiceRecords& records, const std::string& playerID, const std::string& otherID, double now) {
    // Asking someone takes back an earlier "no" to him, so this comes before the test for an
    // existing request and happens even when that test ends the call.
    records.deleteFriendDecline(playerID, otherID);
    // The request is stored already, so asking again changes nothing and sends no second event.
    if (records.hasFriendRequest(playerID, otherID)) return;
    records.putFriendRequest(playerID, otherID);
    // The other player has declined this one before: the request is kept, but he is not told of it
    // again. The order matters, since the row has to be stored before this way out.
    if (records.hasFriendDecline(otherID, playerID)) return;
    ServiceEvent e;
    e.kind = ServiceEventKind::Friends;
    e.playerIDs = {playerID};
    records.appendEvent(otherID, e, now);
}

}  // namespace

ServiceResult<Done> GameServiceCore::requestFriend(const std::string& playerID, const std::string& otherID) {
    if (!isValidPlayerID(otherID) || otherID == playerID) return refuse(GameServiceErrorInvalidPlayer, "no such player");
    const double t = now();
    // A well-formed identifier may still belong to nobody, so the account is looked up in the same
    // transaction that stores the request.
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        if (!records.accountByID(otherID)) return refuse(GameServiceErrorInvalidPlayer, "no such player");
        askToBeFriends(records, playerID, otherID, t);
        return Done{};
    });
}

ServiceResult<ServiceAccount> GameServiceCore::requestFriendNamed(const std::string& playerID, const std::string& name) {
    // The name goes through the same rules as at a sign-in, but refusals carry the code for an
    // invalid player. The account is returned because the caller knew just the name and needs the
    // identifier for later calls.
    if (auto unusable = unusableAccountName(name, GameServiceErrorInvalidPlayer)) return *unusable;
    const double t = now();
    return run<ServiceAccount>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceAccount> {
        auto named = accountNamed(records, name, GameServiceErrorInvalidPlayer);
        if (!named.ok()) return *named.error;
        auto& other = *named.value;
        if (!other || other->account.playerID == playerID) return refuse(GameServiceErrorInvalidPlayer, "no such player");
        askToBeFriends(records, playerID, other->account.playerID, t);
        return other->account;
    });
}

ServiceResult<std::vector<ServiceAccount>> GameServiceCore::loadFriendRequests(const std::string& playerID) {
    return run<std::vector<ServiceAccount>>(false, [&](GameServiceRecords& records)
                                                       -> ServiceResult<std::vector<ServiceAccount>> {
        return records.friendRequestsTo(playerID);
    });
}

ServiceResult<std::vector<std::string>> GameServiceCore::loadSentFriendRequests(const std::string& playerID) {
    return run<std::vector<std::string>>(false, [&](GameServiceRecords& records)
                                                    -> ServiceResult<std::vector<std::string>> {
        return records.friendRequestsFrom(playerID);
    });
}

ServiceResult<Done> GameServiceCore::declineFriendRequest(const std::string& playerID, const std::string& fromID) {
    if (!isValidPlayerID(fromID) || fromID == playerID) return refuse(GameServiceErrorInvalidPlayer, "no such player");
    const double t = now();
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        // Friends already: there is no request left to decline.
        if (records.hasFriendRequest(playerID, fromID)) return Done{};
        // Read before the row is deleted, because it decides below whether the other player is
        // told. A decline without an open request is stored too but sends no event.
        const bool asked = records.hasFriendRequest(fromID, playerID);
        records.deleteFriendRequest(fromID, playerID);
        // Nobody has this identifier, so there is no later request that a stored decline could
        // silence.
        if (!records.accountByID(fromID)) return Done{};
        records.putFriendDecline(playerID, fromID);
        // The one who asked hears the answer, as he would hear a yes.
        if (asked) {
            ServiceEvent e;
            e.kind = ServiceEventKind::Friends;
            e.playerIDs = {playerID};
            records.appendEvent(fromID, e, t);
        }
        return Done{};
    });
}

ServiceResult<std::vector<std::string>> GameServiceCore::loadFriends(const std::string& playerID) {
    return run<std::vector<std::string>>(false, [&](GameServiceRecords& records)
                                                    -> ServiceResult<std::vector<std::string>> {
        return records.friends(playerID);
    });
}

// --- Matches ---

ServiceResult<ServiceMatch> GameServiceCore::findMatch(const std::string& playerID, const ServiceMatchRequest& request) {
    // A match needs at least two players. The maker takes a seat himself, so with maxPlayers 4 at
    // most 3 can be invited.
    if (request.minPlayers < 2 || request.maxPlayers < request.minPlayers || request.maxPlayers > kMaxPlayersPerMatch)
        return refuse(GameServiceErrorMatchRequestInvalid, "player counts out of range");
    if (request.playersToInvite.size() > size_t(request.maxPlayers - 1))
        return refuse(GameServiceErrorMatchRequestInvalid, "more invitations than seats");
    // The set finds a player named twice and is used again below, where openInvitation() compares
    // it with the players of a match regardless of their order.
    std::set<std::string> invited;
    for (const auto& id : request.playersToInvite) {
        if (!isValidPlayerID(id) || id == playerID) return refuse(GameServiceErrorInvalidPlayer, "cannot invite that player");
        if (!invited.insert(id).second) return refuse(GameServiceErrorMatchRequestInvalid, "a player invited twice");
    }
    // An empty key is allowed and means that the request cannot be recognised when it is sent
    // again: it may then find or make a second match.
    if (request.requestKey.size() > 64 || !isValidText(request.requestKey))
        return refuse(GameServiceErrorInvalidParameter, "malformed request key");
    double t = now();
    // Made outside the transaction, so a body that has to run twice uses the same identifier both
    // times.
    std::string newID = newUuidString();
    return run<ServiceMatch>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        if (!request.requestKey.empty()) {
            if (auto earlier = records.matchForRequest(playerID, request.requestKey)) {
                // The client gave up on it and withdrew it before it came.
                if (earlier->empty()) return refuse(GameServiceErrorInvalidState, "the request was withdrawn");
                // Sent before: the match it found, as it is now.
                GameServiceError error;
                // The match is returned as it stands now and not as it was first answered. If the
                // player has removed it since, the repeat gets ownMatch()'s refusal and no new
                // match.
                auto m = ownMatch(records, playerID, *earlier, true, &error);
                if (!m) return error;
                return *m;
            }
        }
        for (const auto& id : request.playersToInvite)
            if (!records.accountByID(id)) return refuse(GameServiceErrorInvalidPlayer, "cannot invite that player");
        // The answer to an invitation: asked for a match against the players
        // who invited this one, the service gives their match, not another.
        if (auto invitation = openInvitation(records, playerID, request, invited)) {
            // The key is tied to the match he was invited to, so a repeat of this request finds it
            // through the test at the top.
            if (!request.requestKey.empty()) records.putMatchRequest(playerID, request.requestKey, invitation->matchID, t);
            return *invitation;
        }
        // A new invitation goes to friends only.
        if (!invited.empty()) {
            // Comes after the search for an invitation on purpose: a player may answer the one who
            // invited him even if the two are no longer friends.
            const auto friends = records.friends(playerID);
            for (const auto& id : invited)
                if (std::find(friends.begin(), friends.end(), id) == friends.end())
                    return refuse(GameServiceErrorInvitationsDisabled, "only friends can be invited");
        }
        // Counted once at a time per player, so that requests at once cannot
        // each see room for one more.
        records.oneAtATimeFor(playerID);
        // Counts the matches in which he still plays. Ended ones and those he has quit or declined
        // take up no room, while an invitation he has not answered does.
        int running = 0;
        for (const auto& id : records.matchIDsForPlayer(playerID)) {
            auto m = records.match(id, false);
            if (!m || m->status == MatchStatusEnded) continue;
            int i = participantIndex(*m, playerID);
            if (i >= 0 && isInPlay(m->participants[size_t(i)])) ++running;
        }
        if (running >= options_.sessionLimit) {
            auto refusal = refuse(GameServiceErrorCommunicationsFailure, "session limit", kGameServiceSessionLimitCode);
            // Room comes when one of his matches ends, which no clock says.
            refusal.retryAfterSeconds = 60;
            return refusal;
        }

        // A request that names players gets a match of its own and does not take a seat among
        // strangers.
        if (request.playersToInvite.empty()) {
            for (const auto& id : records.joinableMatchIDs(request.maxPlayers, playerID)) {
                auto m = records.match(id, true);
                if (!m || m->status == MatchStatusEnded) continue;
                // One kept from before that nobody is left to play ends instead.
                if (nobodyLeftToPlay(*m)) {
                    // With an empty actor nobody is left out, so everyone who still lists the
                    // match hears that it ended.
                    storeChange(records, *m, "", t);
                    continue;
                }
                for (size_t i = 0; i < m->participants.size(); ++i) {
                    auto& seat = m->participants[i];
                    // Just a seat that is empty and waiting for matching can be taken. The first
                    // such seat is filled and the call returns, so one request takes one seat.
                    if (!seat.playerID.empty() || seat.status != ParticipantStatusMatching) continue;
                    seat.playerID = playerID;
                    seat.status = ParticipantStatusActive;
                    // The turn may have been passed to this seat while it was empty. With
                    // currentIndex 1 and seat 1 open the match was "matching"; now that somebody
                    // sits there it is open and the turn is his.
                    if (m->currentIndex == int(i)) m->status = MatchStatusOpen;
                    // Without this the match would name him in a seat but be missing from his
                    // list, and ownMatch() would refuse him.
                    records.addMatchPlayer(m->matchID, playerID);
                    storeChange(records, *m, playerID, t);
                    if (!request.requestKey.empty())
                        records.putMatchRequest(playerID, request.requestKey, m->matchID, t);
                    return *m;
                }
            }
        }
        ServiceMatch m;
        m.matchID = newID;
        m.creationDate = t;
        m.minPlayers = request.minPlayers;
        m.maxPlayers = request.maxPlayers;
        m.hasData = true;
        m.version = 1;
        // The seats are the maker first, then the invited players, then open ones: with maxPlayers
        // 4 and two invitations they are 0, 1 and 2, and 3. withdrawMatchRequest() relies on the
        // maker being at index 0.
        m.participants.push_back({playerID, ParticipantStatusActive, MatchOutcomeNone, std::nullopt});
        for (const auto& id : request.playersToInvite)
            m.participants.push_back({id, ParticipantStatusInvited, MatchOutcomeNone, std::nullopt});
        while (m.participants.size() < size_t(request.maxPlayers))
            m.participants.push_back({"", ParticipantStatusMatching, MatchOutcomeNone, std::nullopt});
        // The maker has the first turn. His seat is filled, so the match starts as open, even
        // while other seats still wait for players.
        setCurrent(m, 0);
        records.insertMatch(m);
        for (const auto& p : m.participants)
            if (!p.playerID.empty()) records.addMatchPlayer(m.matchID, p.playerID);
        if (!request.requestKey.empty()) records.putMatchRequest(playerID, request.requestKey, m.matchID, t);
        // Just the invited players are told. Whoever takes an open seat later finds the match
        // through his own request.
        for (const auto& id : request.playersToInvite) {
            ServiceEvent e;
            e.kind = ServiceEventKind::Invitation;
            e.matchID = m.matchID;
            e.playerIDs = {playerID};
            records.appendEvent(id, e, t);
        }
        return m;
    });
}

// Undoes a request whose answer the client no longer wants. An unknown key is stored as withdrawn,
// so the request makes nothing if it arrives later; a key already withdrawn is done; a match in
// which the player has not yet moved is left or deleted; one in which he has is refused.
ServiceResult<Done> GameServiceCore::withdrawMatchRequest(const std::string& playerID, const std::string& requestKey) {
    if (requestKey.empty() || requestKey.size() > 64 || !isValidText(requestKey))
        return refuse(GameServiceErrorInvalidParameter, "malformed request key");
    double t = now();
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        auto made = records.matchForRequest(playerID, requestKey);
        if (!made) {
            // Not come yet (or never): kept, so that it makes nothing when it
            // comes; a row a day each, so only so many per player (counted
            // once at a time, so that withdrawals at once cannot each see
            // room for one more).
            records.oneAtATimeFor(playerID);
            const auto withdrawn = records.withdrawnMatchRequests(playerID, t - 86400.0);
            if (withdrawn.count >= options_.withdrawalLimit) {
                auto refusal = refuse(GameServiceErrorCommunicationsFailure,
                                      "too many match requests withdrawn today; try again later",
                                      kGameServiceRateLimitCode);
                // Room again once the oldest of the day's is a day old.
                refusal.retryAfterSeconds = withdrawn.oldest + 86400.0 - t;
                return refusal;
            }
            // The empty match identifier is the mark of a withdrawn request; findMatch() refuses a
            // request whose key it finds stored that way.
            records.putMatchRequest(playerID, requestKey, "", t);
            return Done{};
        }
        if (made->empty()) return Done{};
        auto m = records.match(*made, true);
        // The match may have been deleted since, which counts here like having no seat in it.
        const int mine = m ? participantIndex(*m, playerID) : -1;
        // An invitation answered is left as it was: the request changed nothing in it.
        if (mine < 0 || m->participants[size_t(mine)].status == ParticipantStatusInvited) {
            records.markMatchRequestWithdrawn(playerID, requestKey);
            return Done{};
        }
        auto& me = m->participants[size_t(mine)];
        // He must still be playing and have no finished turn. Once lastTurnDate is set the others
        // have seen a move of his, and leaving is then a matter of quitting.
        if (m->status == MatchStatusEnded || me.status != ParticipantStatusActive || me.lastTurnDate)
            return refuse(GameServiceErrorInvalidState, "the match has begun");
        // Marked on each way out below, so that a late copy of the request is refused and does not
        // lead him back to a match he has left.
        records.markMatchRequestWithdrawn(playerID, requestKey);
        records.removeMatchPlayer(m->matchID, playerID);
        // Index 0 is the maker's seat, so any other index means that he joined somebody else's
        // match.
        if (mine != 0) {
            // A seat he took in another's match goes back to matching.
            me = ServiceParticipant{"", ParticipantStatusMatching, MatchOutcomeNone, std::nullopt};
            // The seat has just been emptied, so setCurrent() turns the match back to "matching"
            // and the turn waits for whoever sits down next.
            if (m->currentIndex == mine) setCurrent(*m, mine);
            // If the maker has left in the meantime, nobody is left to play, and storeChange()
            // ends the match here.
            storeChange(records, *m, playerID, t);
            return Done{};
        }
        // An invited player who has not answered counts, because he is in play. One who has
        // declined or quit does not.
        const bool othersSeated = std::any_of(m->participants.begin(), m->participants.end(), [&](const auto& p) {
            return !p.playerID.empty() && p.playerID != playerID && isInPlay(p);
        });
        if (!othersSeated) {
            // A match of his own that nobody joined: it goes.
            records.deleteMatch(m->matchID);
            return Done{};
        }
        // A match of his own that another player joined or was invited to
        // (and may have taken up on his device without a word to the
        // service): it is not taken from under him. Its maker leaves it as a
        // player who quits, the turn passes on, and the others hear of it.
        me.status = ParticipantStatusDone;
        me.outcome = MatchOutcomeQuit;
        // Called after his status has changed. The turn goes to the next seat in play, which may
        // be an open one that still waits for a player.
        if (m->currentIndex == mine) passTurnOnFrom(*m, mine);
        storeChange(records, *m, playerID, t);
        return Done{};
    });
}

ServiceResult<std::vector<ServiceMatch>> GameServiceCore::loadMatches(const std::string& playerID) {
    return run<std::vector<ServiceMatch>>(false, [&](GameServiceRecords& records)
                                                     -> ServiceResult<std::vector<ServiceMatch>> {
        // The match data is left out here, since a list can be long; loadMatch() brings it for a
        // single match.
        std::vector<ServiceMatch> out;
        for (const auto& id : records.matchIDsForPlayer(playerID))
            if (auto m = records.match(id, false)) out.push_back(std::move(*m));
        return out;
    });
}

ServiceResult<ServiceMatch> GameServiceCore::loadMatch(const std::string& playerID, const std::string& matchID) {
    return run<ServiceMatch>(false, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        GameServiceError error;
        auto m = ownMatch(records, playerID, matchID, true, &error);
        if (!m) return error;
        return *m;
    });
}

ServiceResult<ServiceMatch> GameServiceCore::endTurn(const std::string& playerID, const MatchRef& match,
                                                     const std::vector<int>& next, const std::string& message,
                                                     const Bytes& data) {
    // MatchOutcomeNone tells passTurn() that the player stays in the match.
    return passTurn(playerID, match, MatchOutcomeNone, next, message, data);
}

ServiceResult<ServiceMatch> GameServiceCore::quitInTurn(const std::string& playerID, const MatchRef& match,
                                                        int outcome, const std::vector<int>& next,
                                                        const std::string& message, const Bytes& data) {
    // "None" is refused along with unknown values: passTurn() would read it as an ordinary end of
    // turn and leave the player in the match.
    if (outcome <= MatchOutcomeNone || outcome > MatchOutcomeFirst)
        return refuse(GameServiceErrorInvalidParameter, "no such outcome");
    return passTurn(playerID, match, outcome, next, message, data);
}

// The common part of endTurn() and quitInTurn(): checks the call against version and turn, marks
// the player's seat, stores message and data, and gives the turn to the first of `next` still in
// play.
ServiceResult<ServiceMatch> GameServiceCore::passTurn(const std::string& playerID, const MatchRef& ref,
                                                      int quitOutcome, const std::vector<int>& next,
                                                      const std::string& message, const Bytes& data) {
    if (auto bad = checkMessageAndData(message, data)) return *bad;
    double t = now();
    // Everything the caller sent goes into the digest, so a second call against the same version
    // with different data is refused as stale and not answered as a repeat of the first.
    std::string digest =
        CallDigest(quitOutcome != MatchOutcomeNone ? "quit-in-turn" : "end-turn", playerID, ref)
            .add(quitOutcome).add(next).add(message).add(data).hex();
    return run<ServiceMatch>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        std::optional<ServiceResult<ServiceMatch>> early;
        auto m = matchInTurn(records, playerID, ref, digest, &early);
        if (!m) return std::move(*early);
        GameServiceError error;
        // matchInTurn() has made sure that the current participant is the caller, so the index is
        // valid and is his. It is kept because setCurrent() below changes it.
        int mine = m->currentIndex;
        // Who quits cannot pass the turn to himself.
        auto chosen = chooseNext(*m, next, quitOutcome != MatchOutcomeNone ? mine : -1, &error);
        if (!chosen) return error;
        auto& me = m->participants[size_t(mine)];
        // Ending a turn is also how an invited player accepts: his status goes from "invited" to
        // "active" here without a call of its own.
        me.status = quitOutcome != MatchOutcomeNone ? ParticipantStatusDone : ParticipantStatusActive;
        if (quitOutcome != MatchOutcomeNone) me.outcome = quitOutcome;
        me.lastTurnDate = t;
        m->message = message;
        m->data = data;
        setCurrent(*m, *chosen);
        storeChange(records, *m, playerID, t, digest);
        return *m;
    });
}

ServiceResult<ServiceMatch> GameServiceCore::quitOutOfTurn(const std::string& playerID, const MatchRef& ref,
                                                           int outcome) {
    // A player cannot leave without a result. The outcome is stored with his seat, and
    // endMatchInTurn() later keeps it.
    if (outcome <= MatchOutcomeNone || outcome > MatchOutcomeFirst)
        return refuse(GameServiceErrorInvalidParameter, "no such outcome");
    double t = now();
    std::string digest = CallDigest("quit-out-of-turn", playerID, ref).add(outcome).hex();
    return run<ServiceMatch>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        std::optional<ServiceResult<ServiceMatch>> early;
        auto m = matchAtVersion(records, playerID, ref, digest, false, &early);
        if (!m) return std::move(*early);
        if (m->status == MatchStatusEnded) return refuse(GameServiceErrorInvalidState, "the match has ended");
        // A player whose turn it is has to say who comes next, which this call has no room for;
        // quitInTurn() takes that list.
        if (isCurrent(*m, playerID)) return refuse(GameServiceErrorInvalidTurn, "it is your turn: quit in turn");
        auto& me = m->participants[size_t(participantIndex(*m, playerID))];
        if (!isInPlay(me)) return refuse(GameServiceErrorInvalidState, "you have left this match");
        // The turn is somebody else's, so currentIndex stays as it is and just this seat changes.
        me.status = ParticipantStatusDone;
        me.outcome = outcome;
        storeChange(records, *m, playerID, t, digest);
        return *m;
    });
}

// Ends the match for everybody with one outcome per seat. Only the player in turn can do it, and
// his message and data become the final ones.
ServiceResult<ServiceMatch> GameServiceCore::endMatchInTurn(const std::string& playerID, const MatchRef& ref,
                                                            const std::vector<int>& outcomes,
                                                            const std::string& message, const Bytes& data) {
    if (auto bad = checkMessageAndData(message, data)) return *bad;
    for (int o : outcomes)
        if (o < MatchOutcomeNone || o > MatchOutcomeFirst) return refuse(GameServiceErrorInvalidParameter, "no such outcome");
    double t = now();
    std::string digest = CallDigest("end-match", playerID, ref).add(outcomes).add(message).add(data).hex();
    return run<ServiceMatch>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        std::optional<ServiceResult<ServiceMatch>> early;
        auto m = matchInTurn(records, playerID, ref, digest, &early);
        if (!m) return std::move(*early);
        // One outcome for each seat in seat order, open seats included, so that outcomes[i]
        // belongs to participant i.
        if (outcomes.size() != m->participants.size())
            return refuse(GameServiceErrorInvalidParameter, "one outcome per participant");
        // Worked out on a copy, so the match is not touched until every seat has an outcome.
        std::vector<ServiceParticipant> after = m->participants;
        for (size_t i = 0; i < after.size(); ++i) {
            // Who already left keeps the outcome he left with.
            if (!(after[i].status == ParticipantStatusDone && after[i].outcome != MatchOutcomeNone))
                after[i].outcome = outcomes[i];
            // "None" may be sent for a player who is already done, since his own outcome stands.
            // For any other seat it is refused, because an ended match must not leave a result
            // open.
            if (after[i].outcome == MatchOutcomeNone)
                return refuse(GameServiceErrorInvalidState, "a participant's outcome is undecided");
            after[i].status = ParticipantStatusDone;
        }
        // Has to come before currentIndex is set to -1 below, as it still needs to know whose turn
        // it was.
        after[size_t(m->currentIndex)].lastTurnDate = t;
        m->participants = after;
        m->message = message;
        m->data = data;
        m->status = MatchStatusEnded;
        m->currentIndex = -1;
        storeChange(records, *m, playerID, t, digest);
        return *m;
    });
}

ServiceResult<Done> GameServiceCore::removeMatch(const std::string& playerID, const std::string& matchID) {
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        // Removed already (the answer to the first call was lost): done.
        if (records.hasRemoved(matchID, playerID)) return Done{};
        GameServiceError error;
        // The match data is not needed to decide this, so it is not loaded.
        auto m = ownMatch(records, playerID, matchID, false, &error);
        if (!m) return error;
        const auto& me = m->participants[size_t(participantIndex(*m, playerID))];
        // In a running match he has to quit or decline first. Otherwise the match could wait for
        // the turn of a player who no longer sees it.
        if (m->status != MatchStatusEnded && isInPlay(me))
            return refuse(GameServiceErrorInvalidState, "leave the match before removing it");
        // Marked first, so that this player counts in the test that follows. The last player to
        // remove the match takes its record with him.
        records.markRemoved(matchID, playerID);
        if (records.allPlayersRemoved(matchID)) records.deleteMatch(matchID);
        return Done{};
    });
}

ServiceResult<ServiceMatch> GameServiceCore::declineInvite(const std::string& playerID, const MatchRef& ref) {
    double t = now();
    std::string digest = CallDigest("decline", playerID, ref).hex();
    return run<ServiceMatch>(true, [&](GameServiceRecords& records) -> ServiceResult<ServiceMatch> {
        std::optional<ServiceResult<ServiceMatch>> early;
        auto m = matchAtVersion(records, playerID, ref, digest, false, &early);
        if (!m) return std::move(*early);
        int mine = participantIndex(*m, playerID);
        auto& me = m->participants[size_t(mine)];
        // Works once: a player who has taken a turn is active, and one who has declined is no
        // longer "invited". A repeat of the very call that declined is answered by
        // matchAtVersion() and does not get here.
        if (me.status != ParticipantStatusInvited || m->status == MatchStatusEnded)
            return refuse(GameServiceErrorInvalidState, "no open invitation");
        me.status = ParticipantStatusDeclined;
        me.outcome = MatchOutcomeQuit;
        // The turn may have been waiting for him. It has to move on after his status is set, or
        // the match would wait for a player who will not come.
        if (m->currentIndex == mine) passTurnOnFrom(*m, mine);
        storeChange(records, *m, playerID, t, digest);
        return *m;
    });
}

// --- Leaderboards ---

ServiceResult<Done> GameServiceCore::reportScores(const std::string& playerID, const std::vector<ServiceScore>& scores) {
    if (scores.empty() || scores.size() > 50) return refuse(GameServiceErrorInvalidParameter, "1 to 50 scores a call");
    for (const auto& s : scores)
        if (!isValidIdentifier(s.board)) return refuse(GameServiceErrorInvalidParameter, "malformed leaderboard id");
    double t = now();
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        // All boards are checked before a score is stored, so one unknown board refuses the whole
        // call and nothing is kept. The set saves asking again for a board that several scores
        // share.
        std::set<std::string> checked;
        for (const auto& s : scores)
            if (checked.insert(s.board).second && !records.isRegisteredBoard(s.board))
                return refuse(GameServiceErrorInvalidParameter, "no such leaderboard: " + s.board);
        // Each score is copied so that player and date can be set here: whatever the caller wrote
        // in those two fields is replaced.
        for (auto s : scores) {
            s.playerID = playerID;
            s.date = t;
            records.putScore(s);
        }
        return Done{};
    });
}

ServiceResult<std::vector<ServiceScore>> GameServiceCore::loadScores(const std::string& playerID,
                                                                    const ServiceScoreQuery& q) {
    if (!isValidIdentifier(q.board)) return refuse(GameServiceErrorInvalidParameter, "malformed leaderboard id");
    // Ranks begin at 1, and at most 100 scores or players can be asked for in one call. Scopes
    // outside the two lists of constants are refused, so the tests below cover every case.
    if (q.timeScope < TimeScopeToday || q.timeScope > TimeScopeAllTime || q.playerScope < PlayerScopeGlobal ||
        q.playerScope > PlayerScopeFriendsOnly || q.rangeStart < 1 || q.rangeLength < 1 || q.rangeLength > 100 ||
        q.playerIDs.size() > 100)
        return refuse(GameServiceErrorInvalidParameter, "leaderboard query out of range");
    for (const auto& id : q.playerIDs)
        if (!isValidPlayerID(id)) return refuse(GameServiceErrorInvalidPlayer, "malformed player id");
    double t = now();
    GameServiceRecords::ScoreScope scope;
    scope.board = q.board;
    // Today starts at midnight UTC: for t = 200000 the quotient 2.31 is cut to 2, which gives
    // 172800. The week below is the last seven days up to now, not a calendar week. For all time
    // `since` keeps its default.
    if (q.timeScope == TimeScopeToday) scope.since = std::floor(t / 86400.0) * 86400.0;
    if (q.timeScope == TimeScopeWeek) scope.since = t - 7 * 86400.0;
    if (q.playerScope == PlayerScopeFriendsOnly) scope.friendsOf = playerID;
    return run<std::vector<ServiceScore>>(false, [&](GameServiceRecords& records)
                                                     -> ServiceResult<std::vector<ServiceScore>> {
        // The caller counts from 1 and the records from 0: a start of 11 with length 10 skips 10
        // scores and gives ranks 11 to 20. When players are named, the range is not used.
        if (q.playerIDs.empty()) return records.rankedScores(scope, q.rangeStart - 1, q.rangeLength);
        std::vector<ServiceScore> out;
        // The set drops players named twice. A player without a score in this scope is left out,
        // so the answer can be shorter than the list.
        for (const auto& id : std::set<std::string>(q.playerIDs.begin(), q.playerIDs.end())) {
            auto s = records.scoreOf(scope, id);
            if (!s) continue;
            // The rank is the place among all scores of the scope, not among the players asked
            // for: with three scores ahead it is 4.
            s->rank = records.countRankedAhead(scope, *s) + 1;
            out.push_back(*s);
        }
        // The set has put the players in the order of their identifiers, which says nothing about
        // their scores.
        std::sort(out.begin(), out.end(), [](const ServiceScore& a, const ServiceScore& b) { return a.rank < b.rank; });
        return out;
    });
}

// --- Achievements ---

ServiceResult<Done> GameServiceCore::reportAchievements(const std::string& playerID,
                                                        const std::vector<ServiceAchievement>& achievements) {
    if (achievements.empty() || achievements.size() > 100)
        return refuse(GameServiceErrorInvalidParameter, "1 to 100 achievements a call");
    for (const auto& a : achievements) {
        if (!isValidIdentifier(a.identifier)) return refuse(GameServiceErrorInvalidParameter, "malformed achievement id");
        // isfinite is needed besides the range: NaN is neither below 0 nor above 100, so it would
        // pass the two comparisons.
        if (!std::isfinite(a.percentComplete) || a.percentComplete < 0 || a.percentComplete > 100)
            return refuse(GameServiceErrorInvalidParameter, "percent out of range");
    }
    double t = now();
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        // As with scores, every identifier is checked before anything is written, so an unknown
        // one refuses the whole call.
        std::set<std::string> checked;
        for (const auto& a : achievements)
            if (checked.insert(a.identifier).second && !records.isRegisteredAchievement(a.identifier))
                return refuse(GameServiceErrorInvalidParameter, "no such achievement: " + a.identifier);
        for (const auto& a : achievements) {
            // Read from the storage for each entry: if one call names an achievement twice, the
            // second is compared with what the first wrote. With 60 stored, a report of 40 or 60
            // is skipped and the old date stays.
            auto stored = records.achievement(playerID, a.identifier);
            // The service keeps the highest progress ever reported.
            if (stored && stored->percentComplete >= a.percentComplete) continue;
            records.putAchievement(playerID, {a.identifier, a.percentComplete, t});
        }
        return Done{};
    });
}

ServiceResult<std::vector<ServiceAchievement>> GameServiceCore::loadAchievements(const std::string& playerID) {
    return run<std::vector<ServiceAchievement>>(false, [&](GameServiceRecords& records)
                                                           -> ServiceResult<std::vector<ServiceAchievement>> {
        return records.achievements(playerID);
    });
}

ServiceResult<Done> GameServiceCore::resetAchievements(const std::string& playerID) {
    return run<Done>(true, [&](GameServiceRecords& records) -> ServiceResult<Done> {
        // Goes further than a report of 0 percent could, as reportAchievements() ignores lower
        // values. After this, progress can be recorded from the beginning again.
        records.deleteAchievements(playerID);
        return Done{};
    });
}

// --- A game's configuration ---

namespace {

// kMaxText is in bytes and holds for each single text. The limits on languages hold for one
// achievement or one leaderboard, not for the whole game.
constexpr size_t kMaxGameAchievements = 1000, kMaxGameLeaderboards = 100, kMaxLanguages = 50, kMaxText = 4096;
constexpr int64_t kMaxAchievementPoints = 1000;

std::optional<GameServiceError> checkText(const std::string& text) {
    if (text.size() > kMaxText || !GameServiceCore::isValidText(text))
        return refuse(GameServiceErrorInvalidParameter, "text too long, not UTF-8 or with a NUL character");
    return std::nullopt;
}

// Checks the whole configuration before registerGame() opens a transaction and names the first
// thing wrong with it. gameDigest() relies on these checks for its separators.
std::optional<GameServiceError> checkGame(const ServiceGameDefinition& game) {
    if (!GameServiceCore::isValidIdentifier(game.gameID)) return refuse(GameServiceErrorInvalidParameter, "malformed game id");
    if (!GameServiceCore::isValidLanguage(game.defaultLanguage))
        return refuse(GameServiceErrorInvalidParameter, "malformed language");
    if (game.achievements.size() > kMaxGameAchievements || game.leaderboards.size() > kMaxGameLeaderboards)
        return refuse(GameServiceErrorInvalidParameter, "too many achievements or leaderboards");
    std::set<std::string> seen;
    for (const auto& a : game.achievements) {
        if (!GameServiceCore::isValidIdentifier(a.identifier) || !seen.insert(a.identifier).second)
            return refuse(GameServiceErrorInvalidParameter, "malformed or repeated achievement id");
        if (a.maximumPoints < 0 || a.maximumPoints > kMaxAchievementPoints)
            return refuse(GameServiceErrorInvalidParameter, "achievement points out of range");
        if (a.texts.size() > kMaxLanguages) return refuse(GameServiceErrorInvalidParameter, "too many languages");
        for (const auto& [language, texts] : a.texts) {
            if (!GameServiceCore::isValidLanguage(language))
                return refuse(GameServiceErrorInvalidParameter, "malformed language");
            for (const std::string* text : {&texts.title, &texts.achievedDescription, &texts.unachievedDescription})
                if (auto error = checkText(*text)) return error;
        }
    }
    // Emptied between the two lists, so an achievement and a leaderboard may share an identifier
    // while two of a kind may not.
    seen.clear();
    for (const auto& board : game.leaderboards) {
        if (!GameServiceCore::isValidIdentifier(board.identifier) || !seen.insert(board.identifier).second)
            return refuse(GameServiceErrorInvalidParameter, "malformed or repeated leaderboard id");
        if (board.titles.size() > kMaxLanguages) return refuse(GameServiceErrorInvalidParameter, "too many languages");
        for (const auto& [language, title] : board.titles) {
            if (!GameServiceCore::isValidLanguage(language))
                return refuse(GameServiceErrorInvalidParameter, "malformed language");
            if (auto error = checkText(title)) return error;
        }
    }
    return std::nullopt;
}

// The configuration in one canonical text: equal configurations, equal digests.
std::string gameDigest(const ServiceGameDefinition& game) {
    // These two fields can be set apart by line breaks because the checks on identifiers and
    // languages allow none in them. A change to this format changes every digest, and each game is
    // then written anew at its next registration.
    std::string text = game.gameID + '\n' + game.defaultLanguage + '\n';
    const auto field = [&text](const std::string& value) {
        // Titles and descriptions can hold any character, so a separator would not do: the length
        // says where each one ends.
        text += std::to_string(value.size()) + ':' + value;
    };
    // The order of achievements and leaderboards is part of the text: the same entries in another
    // order count as a changed game.
    for (const auto& a : game.achievements) {
        text += "A";
        field(a.identifier);
        text += std::to_string(a.maximumPoints) + (a.hidden ? "h" : "v");
        for (const auto& [language, texts] : a.texts) {
            field(language);
            field(texts.title);
            field(texts.achievedDescription);
            field(texts.unachievedDescription);
        }
    }
    for (const auto& board : game.leaderboards) {
        text += "L";
        field(board.identifier);
        for (const auto& [language, title] : board.titles) {
            field(language);
            field(title);
        }
    }
    return sha256Hex(text);
}

// The entry of the language, else of the default one, else the first.
template <class Map>
const typename Map::mapped_type* inLanguage(const Map& byLanguage, const std::string& language,
                                            const std::string& defaultLanguage) {
    // With texts in "de" and "en" and "en" as default, "fr" gets "en"; if the default has no entry
    // either, the first entry is taken. The code must match exactly, so "en-GB" does not find "en"
    // unless that is the default. Null means no texts at all. The pointer leads into the map and
    // is good only as long as the map is.
    for (const std::string* wanted : {&language, &defaultLanguage}) {
        auto it = byLanguage.find(*wanted);
        if (it != byLanguage.end()) return &it->second;
    }
    return byLanguage.empty() ? nullptr : &byLanguage.begin()->second;
}

}  // namespace

bool GameServiceCore::isValidLanguage(const std::string& language) {
    // Letters, '-' and '_', at most 16 characters. Just the form is checked, not whether such a
    // language exists.
    if (language.empty() || language.size() > 16) return false;
    return std::all_of(language.begin(), language.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
}

// Called by run() when a table was missing. True tells it to run its body once more, either
// because this call has made the tables or because another one did so first.
bool GameServiceCore::remakeTables(const SqlError& missing, uint64_t tablesMadeBefore) {
    // One call makes them; the others that met the same loss wait here and
    // find them made.
    std::lock_guard<std::mutex> lock(registeredMutex_);
    // If three calls start at 0 and all miss a table, the first makes the tables and raises the
    // number to 1. The other two then get the lock, see that 1 is not 0 and go straight back to
    // their work.
    if (tablesMade_ != tablesMadeBefore) return true;
    // A try that failed a moment ago is not made again yet: each would hold
    // every call that misses a table here for its four attempts. (A clock
    // set back ends the pause.)
    const double at = now();
    if (remakeFailedAt_ && at >= *remakeFailedAt_ && at - *remakeFailedAt_ < kRemakePauseSeconds) return false;
    try {
        // The database is used directly and not through run(): run() could call this function
        // again, which would wait for the lock this thread already holds.
        createGameServiceSchema(*database_);
        for (const auto& registered : registered_) {
            // Named, not bound: clang does not let a lambda take a structured binding.
            const ServiceGameDefinition& game = registered.second;
            const std::string digest = gameDigest(game);
            database_->transaction(true, [&](SqlTransaction& tx) {
                GameServiceRecords records(tx);
                // A game whose digest is in the tables already is left alone, for instance when an
                // earlier try wrote some of the games and then failed.
                if (records.gameDigest(game.gameID) != digest) records.replaceGame(game, digest, now());
            });
        }
    } catch (const SqlError& e) {
        // Starts the pause tested above, counted from the end of the failed try.
        remakeFailedAt_ = now();
        if (!remakeFailureSaid_)
            platform::log(std::string("game service: a table of its own is missing (") + missing.what() +
                          ") and could not be made again: " + e.what() +
                          " (tried again now and then while calls miss it; the log says when they are made)");
        // Set so that a long outage puts this line in the log once. It is cleared when the tables
        // have been made, so the next loss is reported again.
        remakeFailureSaid_ = true;
        return false;
    }
    // Reached only when the schema and all the games are in place. Raising the number any earlier
    // would send waiting calls back to tables that are still incomplete.
    remakeFailedAt_.reset();
    remakeFailureSaid_ = false;
    ++tablesMade_;
    platform::log(std::string("game service: a table of its own was missing (") + missing.what() +
                  "; was the database made anew?): its tables are made again as at the start, with " +
                  std::to_string(registered_.size()) + " game(s) registered again");
    return true;
}

// Gives true when the configuration was written and false when the storage already held the same
// one, so registering at every start costs one comparison for an unchanged game.
ServiceResult<bool> GameServiceCore::registerGame(const ServiceGameDefinition& game) {
    if (auto error = checkGame(game)) return *error;
    const std::string digest = gameDigest(game);
    auto registered = run<bool>(true, [&](GameServiceRecords& records) -> ServiceResult<bool> {
        if (records.gameDigest(game.gameID) == digest) return false;
        records.replaceGame(game, digest, now());
        return true;
    });
    // Kept in memory even when nothing was written: after a restart the tables may hold the game
    // already, but this process would not know it and could not restore it. A failed registration
    // is not remembered.
    if (registered.ok()) {
        // Locked only after run() has returned, because run() may itself take this mutex in
        // remakeTables().
        std::lock_guard<std::mutex> lock(registeredMutex_);
        registered_.insert_or_assign(game.gameID, game);
    }
    return registered;
}

ServiceResult<std::vector<ServiceAchievementDescription>> GameServiceCore::loadAchievementDescriptions(
    const std::string& gameID, const std::string& language) {
    if (!isValidIdentifier(gameID) || !isValidLanguage(language))
        return refuse(GameServiceErrorInvalidParameter, "malformed game id or language");
    return run<std::vector<ServiceAchievementDescription>>(
        false, [&](GameServiceRecords& records) -> ServiceResult<std::vector<ServiceAchievementDescription>> {
            const auto game = records.game(gameID);
            std::vector<ServiceAchievementDescription> out;
            // A game that was never registered gives an empty list, not a refusal.
            if (!game) return out;
            for (const auto& a : game->achievements) {
                ServiceAchievementDescription d;
                d.identifier = a.identifier;
                d.maximumPoints = a.maximumPoints;
                // Hidden achievements are in the list with their mark; what to show of them is
                // left to the caller.
                d.hidden = a.hidden;
                // With no texts in any language the three text fields stay empty, and the
                // achievement is still listed.
                if (const auto* texts = inLanguage(a.texts, language, game->defaultLanguage)) {
                    d.title = texts->title;
                    d.achievedDescription = texts->achievedDescription;
                    d.unachievedDescription = texts->unachievedDescription;
                }
                out.push_back(std::move(d));
            }
            return out;
        });
}

ServiceResult<std::vector<ServiceLeaderboard>> GameServiceCore::loadLeaderboards(const std::string& gameID,
                                                                                const std::string& language) {
    if (!isValidIdentifier(gameID) || !isValidLanguage(language))
        return refuse(GameServiceErrorInvalidParameter, "malformed game id or language");
    return run<std::vector<ServiceLeaderboard>>(false, [&](GameServiceRecords& records)
                                                           -> ServiceResult<std::vector<ServiceLeaderboard>> {
        const auto game = records.game(gameID);
        std::vector<ServiceLeaderboard> out;
        if (!game) return out;
        for (const auto& board : game->leaderboards) {
            // Unlike an achievement, a leaderboard without any title shows its identifier, so the
            // title has something in it.
            const auto* title = inLanguage(board.titles, language, game->defaultLanguage);
            out.push_back({board.identifier, title ? *title : board.identifier});
        }
        return out;
    });
}

// --- Events ---

ServiceResult<std::vector<ServiceEvent>> GameServiceCore::fetchEvents(const std::string& playerID, int64_t afterSeq,
                                                                     int limit) {
    // Answers at once with what there is, also when that is nothing; waiting for new events is not
    // done here. Between 1 and 1000 events can be asked for at a time, and a caller goes on from
    // the last number it received.
    if (afterSeq < 0 || limit < 1 || limit > 1000) return refuse(GameServiceErrorInvalidParameter, "bad event range");
    return run<std::vector<ServiceEvent>>(false, [&](GameServiceRecords& records)
                                                     -> ServiceResult<std::vector<ServiceEvent>> {
        return records.eventsAfter(playerID, afterSeq, limit);
    });
}

// Gives a caller a place to start from: used as `afterSeq` in fetchEvents(), it skips what is
// stored already and leaves what comes later.
ServiceResult<int64_t> GameServiceCore::lastEventSeq(const std::string& playerID) {
    return run<int64_t>(false, [&](GameServiceRecords& records) -> ServiceResult<int64_t> {
        return records.lastEventSeq(playerID);
    });
}

}  // namespace platform::gamekit
