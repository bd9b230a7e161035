/*
 * Turns the calls on the game service's records into SQL and rows back into structs: accounts and
 * sign-in state, matches, events, scores, achievements, game definitions and friendships. The
 * methods of GameServiceRecords work on one transaction, tx_, so what they write lasts only if the
 * caller's transaction commits. Events take a detour: appendEvent just queues them and finish
 * writes them out, so finish has to run after the last appendEvent and before the commit.
 * createGameServiceSchema makes the tables and upgrades older databases, and has to succeed before
 * the records are used. The queries are shared by SQLite and PostgreSQL; only the schema code asks
 * which of the two it has.
 */
#include "platform/gamekit/service/GameServiceStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "platform/gamekit/service/GameServiceFields.h"
#include "platform/gamekit/service/GameServiceNames.h"

namespace platform::gamekit {

namespace {

using json = nlohmann::json;

// Writes the array in the order of the vector, with one-letter keys that participantsFromText
// reads back; a key changed here has to change there, and stored matches would still hold the old
// one.
std::string participantsText(const std::vector<ServiceParticipant>& participants) {
    json list = json::array();
    for (const auto& p : participants) {
        json item = {{"p", p.playerID}, {"s", p.status}, {"o", p.outcome}};
        // Left out when there is no date, since the reader takes a missing key as no date. Writing
        // 0 instead would turn "no turn yet" into a date.
        if (p.lastTurnDate) item["d"] = *p.lastTurnDate;
        list.push_back(item);
    }
    return list.dump();
}

// The participants as stored; a list that does not read (a database damaged
// or written by hand) is none, as the service never wrote it.
std::vector<ServiceParticipant> participantsFromText(const std::string& text) {
    std::vector<ServiceParticipant> out;
    // The last argument turns exceptions off: text that does not parse gives a discarded value,
    // which is no array, so it takes the same way out as valid JSON of the wrong shape.
    json list = json::parse(text, nullptr, false);
    if (!list.is_array()) return out;
    for (const auto& item : list) {
        api::Fields f(item);
        ServiceParticipant p;
        p.playerID = f.string("p", 64, false);
        p.status = int(f.integer("s", 0, 5, 0, false));
        p.outcome = int(f.integer("o", 0, 6, 0, false));
        if (!api::member(item, "d").is_null()) p.lastTurnDate = f.real("d", -1e12, 1e12, 0);
        // One participant that does not read empties the whole list, not just his own place:
        // dropping him alone would shift the others' positions.
        if (f.error) return {};
        out.push_back(p);
    }
    return out;
}

// Takes a number in whichever form the column came back: a double as it is, the integer 3 as 3.0,
// the text "2.5" as 2.5. Anything else, such as null or bytes, gives 0, so a caller who must tell
// null from 0 has to ask before.
double sqlReal(const SqlValue& v) {
    if (auto d = std::get_if<double>(&v)) return *d;
    if (auto i = std::get_if<int64_t>(&v)) return double(*i);
    if (auto s = std::get_if<std::string>(&v)) return std::strtod(s->c_str(), nullptr);
    return 0;
}

// Reads by position, so the indexes have to follow the order of kAccountColumns; a column put in
// the middle there moves those after it here.
StoredAccount accountFromRow(const SqlRow& r) {
    StoredAccount a;
    a.account.playerID = sqlText(r[0]);
    a.account.name = sqlText(r[1]);
    a.account.alias = sqlText(r[2]);
    a.secretHash = sqlText(r[3]);
    a.failures = sqlInt(r[4]);
    a.lockedUntil = sqlReal(r[5]);
    return a;
}

// Shared by the account lookups, so that accountFromRow can read the row of any of them.
const char* kAccountColumns = "player_id, name, alias, secret_hash, failures, locked_until";

}  // namespace

// Looks for the exact spelling and, only if no account has it, for the name's key. Say Ann is the
// older and ann the younger of two accounts from before the keys: each finds its own by the first
// query, while ANN finds Ann by the second, as the younger one holds a key made unique with its
// ID.
std::optional<StoredAccount> GameServiceRecords::accountByName(const std::string& name) {
    // Exactly as written first: two accounts kept from before whose names
    // differ only by case are each still their own.
    auto rows = tx_.query(std::string("SELECT ") + kAccountColumns + " FROM gs_accounts WHERE name = ?", {name});
    if (rows.empty())
        // (The second term lets SQLite use the index, which leaves out unkeyed rows.)
        rows = tx_.query(std::string("SELECT ") + kAccountColumns +
                             " FROM gs_accounts WHERE name_key = ? AND name_key <> ''",
                         {accountNameKey(name)});
    if (rows.empty()) return std::nullopt;
    return accountFromRow(rows[0]);
}

std::optional<StoredAccount> GameServiceRecords::accountByID(const std::string& playerID) {
    auto rows =
        tx_.query(std::string("SELECT ") + kAccountColumns + " FROM gs_accounts WHERE player_id = ?", {playerID});
    if (rows.empty()) return std::nullopt;
    return accountFromRow(rows[0]);
}

// The key and the look-alike form are worked out here from the name, so callers cannot store ones
// that disagree with it. The unique indexes on name and on name_key make the insert fail when
// another account has the name, even if an earlier lookup found it free.
void GameServiceRecords::insertAccount(const StoredAccount& a, double now) {
    tx_.query("INSERT INTO gs_accounts (player_id, name, alias, secret_hash, failures, locked_until, created, "
              "name_key, name_look_alike) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
              {a.account.playerID, a.account.name, a.account.alias, a.secretHash, a.failures, a.lockedUntil, now,
               accountNameKey(a.account.name), accountNameLookAlike(a.account.name)});
}

// No account is left out of the search, so a name that is already registered counts as its own
// look-alike. A name whose look-alike form is empty matches nothing.
bool GameServiceRecords::hasLookAlikeOf(const std::string& name) {
    return !tx_.query("SELECT 1 FROM gs_accounts WHERE name_look_alike = ? AND name_look_alike <> '' LIMIT 1",
                      {accountNameLookAlike(name)})
                .empty();
}

// Stores the values as given and adds nothing up: a caller that counts failures reads the old
// number in the same transaction and passes the new one.
void GameServiceRecords::updateAccountSecurity(const std::string& playerID, int64_t failures, double lockedUntil) {
    tx_.query("UPDATE gs_accounts SET failures = ?, locked_until = ? WHERE player_id = ?",
              {failures, lockedUntil, playerID});
}

// Kept by the name that was tried, not by player, so failures can be counted for a name no account
// has. A pair without a row reads as a fresh, empty record.
GameServiceRecords::AddressFailures GameServiceRecords::addressFailures(const std::string& name,
                                                                       const std::string& address) {
    auto rows = tx_.query("SELECT failures, series, locked_until FROM gs_signin_failures WHERE name = ? AND address = ?",
                          {name, address});
    if (rows.empty()) return {};
    return {sqlInt(rows[0][0]), sqlInt(rows[0][1]), sqlReal(rows[0][2])};
}

// Replaces the row of this name and address, then clears old rows of the same name. A row goes
// only when it was untouched for 7 days (7 * 86400 = 604800 seconds) and its lock has run out as
// well, so a lock longer than a week outlives the clearing.
void GameServiceRecords::putAddressFailures(const std::string& name, const std::string& address,
                                            const AddressFailures& f, double now) {
    // Deleting first makes the insert below work whether or not a row was there; the primary key
    // (name, address) would refuse a second one.
    clearAddressFailures(name, address);
    tx_.query("INSERT INTO gs_signin_failures (name, address, failures, series, locked_until, updated) VALUES "
              "(?, ?, ?, ?, ?, ?)",
              {name, address, f.failures, f.series, f.lockedUntil, now});
    // Rows of addresses that stopped trying long ago are only clutter.
    tx_.query("DELETE FROM gs_signin_failures WHERE name = ? AND updated < ? AND locked_until < ?",
              {name, now - 7 * 86400.0, now});
}

void GameServiceRecords::clearAddressFailures(const std::string& name, const std::string& address) {
    tx_.query("DELETE FROM gs_signin_failures WHERE name = ? AND address = ?", {name, address});
}

bool GameServiceRecords::isKnownAddress(const std::string& playerID, const std::string& address) {
    return !tx_.query("SELECT 1 FROM gs_signin_addresses WHERE player_id = ? AND address = ?", {playerID, address})
                .empty();
}

void GameServiceRecords::addKnownAddress(const std::string& playerID, const std::string& address, double now) {
    // An address seen before keeps its first row and date; inserting it again would break the
    // primary key and fail the transaction.
    if (isKnownAddress(playerID, address)) return;
    tx_.query("INSERT INTO gs_signin_addresses (player_id, address, created) VALUES (?, ?, ?)",
              {playerID, address, now});
}

void GameServiceRecords::insertToken(const std::string& tokenHash, const std::string& playerID, double now) {
    tx_.query("INSERT INTO gs_tokens (token_hash, player_id, created) VALUES (?, ?, ?)", {tokenHash, playerID, now});
}

// Asks nothing about the token's age, unlike playerForToken: a token too old to sign calls with
// still shows that this player once got it.
bool GameServiceRecords::isTokenOf(const std::string& tokenHash, const std::string& playerID) {
    return !tx_.query("SELECT 1 FROM gs_tokens WHERE token_hash = ? AND player_id = ?", {tokenHash, playerID}).empty();
}

// A token made exactly at notBefore still counts. An older one is passed over but stays in the
// table, where isTokenOf can find it.
std::optional<std::string> GameServiceRecords::playerForToken(const std::string& tokenHash, double notBefore) {
    auto rows = tx_.query("SELECT player_id FROM gs_tokens WHERE token_hash = ? AND created >= ?", {tokenHash, notBefore});
    if (rows.empty()) return std::nullopt;
    return sqlText(rows[0][0]);
}

// Reads one match, with its data only on request, which spares loading the blob where the state
// alone is needed. The data column is appended last, so that the positions of the other columns
// are the same in both forms of the query.
std::optional<ServiceMatch> GameServiceRecords::match(const std::string& matchID, bool withData) {
    auto rows = tx_.query(std::string("SELECT match_id, status, created, message, current_index, participants, "
                                      "min_players, max_players, version") +
                              (withData ? ", data" : "") + " FROM gs_matches WHERE match_id = ?",
                          {matchID});
    if (rows.empty()) return std::nullopt;
    const SqlRow& r = rows[0];
    ServiceMatch m;
    m.matchID = sqlText(r[0]);
    m.status = int(sqlInt(r[1]));
    m.creationDate = sqlReal(r[2]);
    m.message = sqlText(r[3]);
    m.currentIndex = int(sqlInt(r[4]));
    m.participants = participantsFromText(sqlText(r[5]));
    m.minPlayers = int(sqlInt(r[6]));
    m.maxPlayers = int(sqlInt(r[7]));
    m.version = sqlInt(r[8]);
    if (withData) {
        m.data = sqlBytes(r[9]);
        // Tells updateMatch that m.data is the stored data. Without this mark an update of a match
        // read without its data would overwrite the blob with nothing.
        m.hasData = true;
    }
    return m;
}

namespace {
// Counts the seats that have no player and are still being matched; an ended match has none,
// whatever its list says. With one player and two empty matching seats the result is 2. The number
// is stored beside the match because the list itself is JSON text, which a query for joinable
// matches could not filter by index.
int64_t openSeats(const ServiceMatch& m) {
    if (m.status == MatchStatusEnded) return 0;
    int64_t n = 0;
    for (const auto& p : m.participants)
        if (p.playerID.empty() && p.status == ParticipantStatusMatching) ++n;
    return n;
}
}  // namespace

// The stored version starts at 1 whatever m.version says, and m is left as it is. The players are
// not entered in gs_match_players here: each needs addMatchPlayer too, or the match does not show
// in his list.
void GameServiceRecords::insertMatch(const ServiceMatch& m) {
    tx_.query("INSERT INTO gs_matches (match_id, status, created, message, data, current_index, participants, "
              "min_players, max_players, version, open_seats) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1, ?)",
              {m.matchID, int64_t(m.status), m.creationDate, m.message, m.data, int64_t(m.currentIndex),
               participantsText(m.participants), int64_t(m.minPlayers), int64_t(m.maxPlayers), openSeats(m)});
}

// Counts the version up in the caller's struct as well, so a match read at version 4 is at 5 in
// both places afterwards. The row is found by its ID alone and the new version comes from m, so m
// should have been read in this same transaction. The creation date and the player limits are
// fixed at insertion and not written again.
void GameServiceRecords::updateMatch(ServiceMatch& m, const std::string& call) {
    m.version += 1;
    // The two statements differ only in the data column; keep them in step when a column is added.
    if (m.hasData) {
        tx_.query("UPDATE gs_matches SET status = ?, message = ?, data = ?, current_index = ?, participants = ?, "
                  "version = ?, open_seats = ?, last_call = ? WHERE match_id = ?",
                  {int64_t(m.status), m.message, m.data, int64_t(m.currentIndex), participantsText(m.participants),
                   m.version, openSeats(m), call, m.matchID});
    } else {
        tx_.query("UPDATE gs_matches SET status = ?, message = ?, current_index = ?, participants = ?, version = ?, "
                  "open_seats = ?, last_call = ? WHERE match_id = ?",
                  {int64_t(m.status), m.message, int64_t(m.currentIndex), participantsText(m.participants), m.version,
                   openSeats(m), call, m.matchID});
    }
}

// Gives the call named in the latest updateMatch. The empty text stands for a match never updated
// since its insertion and for an unknown match alike.
std::string GameServiceRecords::lastCall(const std::string& matchID) {
    auto rows = tx_.query("SELECT last_call FROM gs_matches WHERE match_id = ?", {matchID});
    return rows.empty() ? std::string() : sqlText(rows[0][0]);
}

// Has three answers: nothing when the key is unknown (or its row was cleared away), an empty text
// when the request was withdrawn, and otherwise the match the request led to. Callers have to tell
// the first two apart, since only the first leaves the key free.
std::optional<std::string> GameServiceRecords::matchForRequest(const std::string& playerID,
                                                              const std::string& requestKey) {
    auto rows = tx_.query("SELECT match_id FROM gs_match_requests WHERE player_id = ? AND request_key = ?",
                          {playerID, requestKey});
    if (rows.empty()) return std::nullopt;
    return sqlText(rows[0][0]);
}

// Clears the player's requests older than a day (86400 seconds) before adding the new one, so a
// key is remembered for at least that long. A key still on record makes the insert fail, so
// matchForRequest has to be asked first.
void GameServiceRecords::putMatchRequest(const std::string& playerID, const std::string& requestKey,
                                         const std::string& matchID, double now) {
    tx_.query("DELETE FROM gs_match_requests WHERE player_id = ? AND created < ?", {playerID, now - 86400.0});
    tx_.query("INSERT INTO gs_match_requests (player_id, request_key, match_id, created) VALUES (?, ?, ?, ?)",
              {playerID, requestKey, matchID, now});
}

// Empties the match ID instead of deleting the row: the key stays taken, so a late repeat of the
// request can be recognised, and withdrawnMatchRequests can count it.
void GameServiceRecords::markMatchRequestWithdrawn(const std::string& playerID, const std::string& requestKey) {
    tx_.query("UPDATE gs_match_requests SET match_id = '' WHERE player_id = ? AND request_key = ?",
              {playerID, requestKey});
}

// Returns how many requests were withdrawn and when the oldest of them was made; the date is that
// of the request, not of its withdrawal. With withdrawn requests made at 100 and 160 and since =
// 50 the answer is {2, 100}. Since putMatchRequest clears rows after a day, a since further back
// may find fewer than there were.
GameServiceRecords::WithdrawnRequests GameServiceRecords::withdrawnMatchRequests(const std::string& playerID,
                                                                                double since) {
    auto rows = tx_.query("SELECT COUNT(*), MIN(created) FROM gs_match_requests WHERE player_id = ? AND match_id = '' "
                          "AND created >= ?",
                          {playerID, since});
    if (rows.empty()) return {0, since};
    // MIN over no rows is null, though COUNT still returns a row with 0; since then stands in for
    // the missing date.
    return {sqlInt(rows[0][0]), sqlIsNull(rows[0][1]) ? since : sqlReal(rows[0][1])};
}

// The tables have no foreign keys, so the players' rows must be deleted by hand. Events about the
// match stay, but eventsAfter drops them as no player lists it now. Rows of gs_match_requests stay
// too, so a match ID from matchForRequest may lead to no match.
void GameServiceRecords::deleteMatch(const std::string& matchID) {
    tx_.query("DELETE FROM gs_match_players WHERE match_id = ?", {matchID});
    tx_.query("DELETE FROM gs_matches WHERE match_id = ?", {matchID});
}

// Oldest match first, with the ID deciding between equal dates so that the order is the same on
// each call. The join is there for the creation date, which gs_match_players does not hold.
std::vector<std::string> GameServiceRecords::matchIDsForPlayer(const std::string& playerID) {
    auto rows = tx_.query("SELECT mp.match_id FROM gs_match_players mp JOIN gs_matches m ON m.match_id = mp.match_id "
                          "WHERE mp.player_id = ? AND mp.removed = 0 ORDER BY m.created, m.match_id",
                          {playerID});
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(sqlText(r[0]));
    return out;
}

// A player who marked the match removed still has his row, so adding him again breaks the primary
// key and fails.
void GameServiceRecords::addMatchPlayer(const std::string& matchID, const std::string& playerID) {
    tx_.query("INSERT INTO gs_match_players (match_id, player_id, removed) VALUES (?, ?, 0)", {matchID, playerID});
}

// Forgets that the player ever had the match, so joinableMatchIDs may offer it to him again.
// markRemoved keeps the row instead and so rules that out.
void GameServiceRecords::removeMatchPlayer(const std::string& matchID, const std::string& playerID) {
    tx_.query("DELETE FROM gs_match_players WHERE match_id = ? AND player_id = ?", {matchID, playerID});
}

std::vector<std::string> GameServiceRecords::playersListing(const std::string& matchID) {
    std::vector<std::string> out;
    for (const auto& r : tx_.query("SELECT player_id FROM gs_match_players WHERE match_id = ? AND removed = 0", {matchID}))
        out.push_back(sqlText(r[0]));
    return out;
}

// For checks over several of a player's rows, such as counting them and then adding one: a row
// that does not exist yet cannot be locked, so his account row stands in for them. Setting
// failures to itself changes no value. Call it before the reads it is meant to protect.
void GameServiceRecords::oneAtATimeFor(const std::string& playerID) {
    // A write to the player's row: SQLite runs writers one at a time anyway;
    // PostgreSQL holds the later one until the first commits, then makes it
    // start again, as with any row two transactions change.
    tx_.query("UPDATE gs_accounts SET failures = failures WHERE player_id = ?", {playerID});
}

void GameServiceRecords::markRemoved(const std::string& matchID, const std::string& playerID) {
    tx_.query("UPDATE gs_match_players SET removed = 1 WHERE match_id = ? AND player_id = ?", {matchID, playerID});
}

// False both for a player who still lists the match and for one who has no row in it.
bool GameServiceRecords::hasRemoved(const std::string& matchID, const std::string& playerID) {
    return !tx_.query("SELECT 1 FROM gs_match_players WHERE match_id = ? AND player_id = ? AND removed = 1",
                      {matchID, playerID})
                .empty();
}

// Also true when the match has no player rows at all.
bool GameServiceRecords::allPlayersRemoved(const std::string& matchID) {
    auto rows = tx_.query("SELECT COUNT(*) FROM gs_match_players WHERE match_id = ? AND removed = 0", {matchID});
    return rows.empty() || sqlInt(rows[0][0]) == 0;
}

// Finds up to 20 matches with an open seat, the longest waiting first. The size has to be equal,
// not merely large enough. NOT EXISTS looks at any row of the player, so neither a match he is in
// nor one he removed is offered. It relies on open_seats, which insertMatch and updateMatch keep
// up to date.
std::vector<std::string> GameServiceRecords::joinableMatchIDs(int maxPlayers, const std::string& excludingPlayerID) {
    auto rows = tx_.query("SELECT match_id FROM gs_matches m WHERE open_seats > 0 AND max_players = ? AND NOT EXISTS "
                          "(SELECT 1 FROM gs_match_players mp WHERE mp.match_id = m.match_id AND mp.player_id = ?) "
                          "ORDER BY created, match_id LIMIT 20",
                          {int64_t(maxPlayers), excludingPlayerID});
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(sqlText(r[0]));
    return out;
}

// Touches no table yet; an event queued after the last finish, or without one, is lost with this
// object.
void GameServiceRecords::appendEvent(const std::string& playerID, const ServiceEvent& event, double now) {
    pendingEvents_.push_back({playerID, event, now});
}

// The sort has to be stable, so that each player's events keep the order they were appended in.
// Events for B, A, B become A, B, B: A's lock is taken first, then B's once, and B's two events
// are numbered in their old order.
void GameServiceRecords::finish() {
    // Sorted by player, so that two transactions take their locks in one order.
    std::stable_sort(pendingEvents_.begin(), pendingEvents_.end(),
                     [](const PendingEvent& a, const PendingEvent& b) { return a.playerID < b.playerID; });
    for (size_t i = 0; i < pendingEvents_.size(); ++i) {
        const auto& p = pendingEvents_[i];
        // Held until the commit so that a player's events become visible in the order of their
        // numbers. Otherwise one transaction could draw number 10 and another 11 and commit first:
        // a reader who got 11 would ask for what follows it and miss 10 for good. The first event
        // of a player's run takes the lock for all of them.
        if (i == 0 || pendingEvents_[i - 1].playerID != p.playerID) tx_.lockUntilCommit("events:" + p.playerID);
        json players = p.event.playerIDs;
        tx_.query("INSERT INTO gs_events (player_id, kind, match_id, detail, created) VALUES (?, ?, ?, ?, ?)",
                  {p.playerID, std::string(eventKindName(p.event.kind)), p.event.matchID, players.dump(), p.now});
        // Takes effect with the commit, not now: a long poll woken earlier would look for the
        // event and not see it yet.
        tx_.notifyOnCommit(p.playerID);
    }
    // So a second finish in the same transaction writes only what was appended since.
    pendingEvents_.clear();
}

std::vector<ServiceEvent> GameServiceRecords::eventsAfter(const std::string& playerID, int64_t afterSeq, int limit) {
    // Of a match only while the player lists it: one written just before he
    // left it (withdrew, removed it) would point him at a match no longer his.
    // The matches he lists are read apart, once, and the events filtered
    // here: joined into the read of the events, which every long poll makes,
    // they cost PostgreSQL several times that read and halved the turns a
    // busy service carries. A page the filter empties is followed by the next.
    std::optional<std::set<std::string>> listed;
    // Collects at most limit events, in rising order of seq. A caller goes on from the seq of the
    // last event it got; events filtered out after that one are simply read and dropped again next
    // time.
    std::vector<ServiceEvent> out;
    // from moves past the dropped events as well, or a page made up of them would be read for
    // ever. With limit 2 and events 5, 6 and 7, of which 5 and 6 belong to a match he left, the
    // first page yields nothing and sets from to 6; the second holds just 7, is shorter than the
    // limit and ends the loop.
    for (int64_t from = afterSeq; int(out.size()) < limit;) {
        auto rows = tx_.query("SELECT seq, kind, match_id, detail FROM gs_events WHERE player_id = ? AND seq > ? "
                              "ORDER BY seq LIMIT ?",
                              {playerID, from, int64_t(limit)});
        for (auto& r : rows) {
            from = sqlInt(r[0]);
            ServiceEvent e;
            e.matchID = sqlText(r[2]);
            if (!e.matchID.empty()) {
                // Loaded at the first event that names a match, so a poll that finds nothing new
                // costs one query. The optional tells "not read yet" from "lists no match", which
                // an empty set alone could not.
                if (!listed) {
                    listed.emplace();
                    for (auto& m : tx_.query("SELECT match_id FROM gs_match_players WHERE player_id = ? AND removed = 0",
                                             {playerID}))
                        listed->insert(sqlText(m[0]));
                }
                if (!listed->count(e.matchID)) continue;
            }
            // A later page can hold more events than there is room for, as earlier pages may have
            // filled part of the result.
            if (int(out.size()) == limit) break;
            e.seq = from;
            e.kind = eventKindNamed(sqlText(r[1]));
            json players = json::parse(sqlText(r[3]), nullptr, false);
            // A detail that does not read costs the event its player IDs only; the event itself is
            // still delivered, so its number is not lost to the reader.
            if (players.is_array())
                for (auto& p : players)
                    if (p.is_string()) e.playerIDs.push_back(p.get<std::string>());
            out.push_back(std::move(e));
        }
        if (int(rows.size()) < limit) break;
    }
    return out;
}

void GameServiceRecords::pruneEvents(const std::string& playerID, double before) {
    tx_.query("DELETE FROM gs_events WHERE player_id = ? AND created < ?", {playerID, before});
}

// Looks at the rows still there, so the answer can go back once pruneEvents has removed the
// newest.
int64_t GameServiceRecords::lastEventSeq(const std::string& playerID) {
    auto rows = tx_.query("SELECT MAX(seq) FROM gs_events WHERE player_id = ?", {playerID});
    return rows.empty() ? 0 : sqlInt(rows[0][0]);
}

// Keeps two scores per board and player. With a best of 100, a report of 80 changes only the
// latest; another 100 does the same, so the best keeps its earlier date and its place among
// equals; 120 replaces both. The latest is the one reported last, whatever its date. The context
// is unsigned and goes through int64_t bit for bit, to be cast back on reading.
void GameServiceRecords::putScore(const ServiceScore& s) {
    auto rows = tx_.query("SELECT best_value FROM gs_leaderboard_scores WHERE board = ? AND player_id = ?",
                          {s.board, s.playerID});
    if (rows.empty()) {
        tx_.query("INSERT INTO gs_leaderboard_scores (board, player_id, best_value, best_context, best_date, "
                  "latest_value, latest_context, latest_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {s.board, s.playerID, s.value, int64_t(s.context), s.date, s.value, int64_t(s.context), s.date});
    } else if (s.value > sqlInt(rows[0][0])) {
        tx_.query("UPDATE gs_leaderboard_scores SET best_value = ?, best_context = ?, best_date = ?, latest_value = ?, "
                  "latest_context = ?, latest_date = ? WHERE board = ? AND player_id = ?",
                  {s.value, int64_t(s.context), s.date, s.value, int64_t(s.context), s.date, s.board, s.playerID});
    } else {
        tx_.query("UPDATE gs_leaderboard_scores SET latest_value = ?, latest_context = ?, latest_date = ? WHERE board = ? "
                  "AND player_id = ?",
                  {s.value, int64_t(s.context), s.date, s.board, s.playerID});
    }
}

namespace {

// The rows of a scope as (player_id, v, c, d): value, context and date of the
// score that counts. All time reads the best columns straight, so that the
// board's index serves the order.
struct ScopeRows {
    // Has to end inside its WHERE clause, because the callers append " AND ..." or an ORDER BY to
    // it. The values in params match the question marks by position, so each addition to the text
    // needs its values added in the same order.
    std::string sql;
    std::vector<SqlValue> params;
};

ScopeRows scopeRows(const GameServiceRecords::ScoreScope& scope) {
    ScopeRows q;
    // A since this low stands for all time; a threshold is used so that callers need not hit one
    // exact number.
    if (scope.since <= -1e299) {
        q.sql = "SELECT player_id, best_value AS v, best_context AS c, best_date AS d FROM gs_leaderboard_scores "
                "WHERE board = ?";
        q.params = {scope.board};
    } else {
        // Within a time the best score counts if it is recent enough, otherwise the latest one.
        // For since = 1000, a best of 90 from 1100 counts as 90; a best of 90 from 500 with a
        // latest of 40 from 1200 counts as 40; and a player whose latest is from 900 is left out.
        // The three CASEs must ask the same question, or value, context and date would come from
        // different scores.
        q.sql = "SELECT player_id, CASE WHEN best_date >= ? THEN best_value ELSE latest_value END AS v, "
                "CASE WHEN best_date >= ? THEN best_context ELSE latest_context END AS c, "
                "CASE WHEN best_date >= ? THEN best_date ELSE latest_date END AS d "
                "FROM gs_leaderboard_scores WHERE board = ? AND latest_date >= ?";
        q.params = {scope.since, scope.since, scope.since, scope.board, scope.since};
    }
    // Narrows the rows to the player himself and those with whom a row exists in both directions,
    // the same rule as in friends. An empty friendsOf leaves the board open to everyone. The outer
    // brackets keep the OR from undoing the board and time conditions before it.
    if (!scope.friendsOf.empty()) {
        q.sql += " AND (player_id = ? OR player_id IN (SELECT a.friend_id FROM gs_friends a JOIN gs_friends b ON "
                 "b.player_id = a.friend_id AND b.friend_id = a.player_id WHERE a.player_id = ?))";
        q.params.insert(q.params.end(), {scope.friendsOf, scope.friendsOf});
    }
    return q;
}

// Expects the columns in the order scopeRows selects them. The rank is not set here, since a
// single row does not know its place.
ServiceScore scoreFromRow(const std::string& board, const SqlRow& r) {
    ServiceScore s;
    s.board = board;
    s.playerID = sqlText(r[0]);
    s.value = sqlInt(r[1]);
    s.context = uint64_t(sqlInt(r[2]));
    s.date = sqlReal(r[3]);
    return s;
}

}  // namespace

std::vector<ServiceScore> GameServiceRecords::rankedScores(const ScoreScope& scope, int64_t offset, int64_t limit) {
    auto q = scopeRows(scope);
    // The player ID as the last key makes the order complete, so equal scores of the same date
    // cannot swap between two pages. countRankedAhead spells out this same order and has to change
    // with it.
    q.sql += " ORDER BY v DESC, d ASC, player_id ASC LIMIT ? OFFSET ?";
    q.params.insert(q.params.end(), {limit, offset});
    std::vector<ServiceScore> out;
    for (const auto& r : tx_.query(q.sql, q.params)) {
        out.push_back(scoreFromRow(scope.board, r));
        // The row is already in the list when the size is taken, so ranks start at 1: with an
        // offset of 20 the first row gets 21. Equal scores get ranks of their own.
        out.back().rank = offset + int64_t(out.size());
    }
    return out;
}

// Finds nothing when the player has no score on the board or falls outside the scope's time or
// friends. The rank is left unset; countRankedAhead plus one gives it.
std::optional<ServiceScore> GameServiceRecords::scoreOf(const ScoreScope& scope, const std::string& playerID) {
    auto q = scopeRows(scope);
    q.sql += " AND player_id = ?";
    q.params.push_back(playerID);
    auto rows = tx_.query(q.sql, q.params);
    if (rows.empty()) return std::nullopt;
    return scoreFromRow(scope.board, rows[0]);
}

// Counts the rows that rankedScores would place before s: a higher value, or the same value
// earlier, or both the same and a smaller player ID. If A has 100 from date 5, B 100 from date 7
// and C 90, the count for B is 1, which makes B second. Use the same scope s was read with.
int64_t GameServiceRecords::countRankedAhead(const ScoreScope& scope, const ServiceScore& s) {
    auto q = scopeRows(scope);
    // The scope's query becomes a subquery because WHERE cannot refer to v and d, which are names
    // given in the SELECT list, at their own level.
    q.sql = "SELECT COUNT(*) FROM (" + q.sql +
            ") AS s WHERE v > ? OR (v = ? AND d < ?) OR (v = ? AND d = ? AND player_id < ?)";
    q.params.insert(q.params.end(), {s.value, s.value, s.date, s.value, s.date, s.playerID});
    auto rows = tx_.query(q.sql, q.params);
    return rows.empty() ? 0 : sqlInt(rows[0][0]);
}

// Asks across all games, not one: boards are keyed by game and name, so several games may define
// the same one and one hit is enough.
bool GameServiceRecords::isRegisteredBoard(const std::string& board) {
    return !tx_.query("SELECT 1 FROM gs_game_leaderboards WHERE board = ? LIMIT 1", {board}).empty();
}

bool GameServiceRecords::isRegisteredAchievement(const std::string& identifier) {
    return !tx_.query("SELECT 1 FROM gs_game_achievements WHERE achievement_id = ? LIMIT 1", {identifier}).empty();
}

std::optional<ServiceAchievement> GameServiceRecords::achievement(const std::string& playerID,
                                                                  const std::string& identifier) {
    auto rows = tx_.query("SELECT percent, date FROM gs_achievements WHERE player_id = ? AND achievement_id = ?",
                          {playerID, identifier});
    if (rows.empty()) return std::nullopt;
    return ServiceAchievement{identifier, sqlReal(rows[0][0]), sqlReal(rows[0][1])};
}

// Overwrites what was there, a higher percentage included; a caller that wants progress never to
// fall compares with achievement first.
void GameServiceRecords::putAchievement(const std::string& playerID, const ServiceAchievement& a) {
    tx_.query("DELETE FROM gs_achievements WHERE player_id = ? AND achievement_id = ?", {playerID, a.identifier});
    tx_.query("INSERT INTO gs_achievements (player_id, achievement_id, percent, date) VALUES (?, ?, ?, ?)",
              {playerID, a.identifier, a.percentComplete, a.lastReportedDate});
}

std::vector<ServiceAchievement> GameServiceRecords::achievements(const std::string& playerID) {
    auto rows = tx_.query(
        "SELECT achievement_id, percent, date FROM gs_achievements WHERE player_id = ? ORDER BY achievement_id",
        {playerID});
    std::vector<ServiceAchievement> out;
    for (auto& r : rows) out.push_back({sqlText(r[0]), sqlReal(r[1]), sqlReal(r[2])});
    return out;
}

void GameServiceRecords::deleteAchievements(const std::string& playerID) {
    tx_.query("DELETE FROM gs_achievements WHERE player_id = ?", {playerID});
}

// Returns the digest stored by replaceGame as it was given; it is neither computed nor checked
// here.
std::optional<std::string> GameServiceRecords::gameDigest(const std::string& gameID) {
    auto rows = tx_.query("SELECT digest FROM gs_games WHERE game_id = ?", {gameID});
    if (rows.empty()) return std::nullopt;
    return sqlText(rows[0][0]);
}

// Replaces the definition as a whole, so achievements, boards and texts missing from the new one
// disappear. Players' scores and achievements are kept under the board or achievement ID in other
// tables and are not touched.
void GameServiceRecords::replaceGame(const ServiceGameDefinition& game, const std::string& digest, double now) {
    const std::string& id = game.gameID;
    // A table name cannot be a bound parameter, so it is pasted into the text; the names come from
    // this fixed list alone.
    for (const char* table : {"gs_game_achievement_texts", "gs_game_achievements", "gs_game_leaderboard_titles",
                              "gs_game_leaderboards", "gs_games"})
        tx_.query(std::string("DELETE FROM ") + table + " WHERE game_id = ?", {id});
    tx_.query("INSERT INTO gs_games (game_id, digest, default_language, registered) VALUES (?, ?, ?, ?)",
              {id, digest, game.defaultLanguage, now});
    // Records the order of the definition, since rows have none of their own; game reads them back
    // by it. Boards are numbered from 0 again further down.
    int64_t position = 0;
    for (const auto& a : game.achievements) {
        tx_.query("INSERT INTO gs_game_achievements (game_id, achievement_id, position, points, hidden) VALUES (?, ?, "
                  "?, ?, ?)",
                  {id, a.identifier, position++, a.maximumPoints, int64_t(a.hidden ? 1 : 0)});
        for (const auto& [language, texts] : a.texts)
            tx_.query("INSERT INTO gs_game_achievement_texts (game_id, achievement_id, language, title, achieved, "
                      "unachieved) VALUES (?, ?, ?, ?, ?, ?)",
                      {id, a.identifier, language, texts.title, texts.achievedDescription,
                       texts.unachievedDescription});
    }
    position = 0;
    for (const auto& board : game.leaderboards) {
        tx_.query("INSERT INTO gs_game_leaderboards (game_id, board, position) VALUES (?, ?, ?)",
                  {id, board.identifier, position++});
        for (const auto& [language, title] : board.titles)
            tx_.query("INSERT INTO gs_game_leaderboard_titles (game_id, board, language, title) VALUES (?, ?, ?, ?)",
                      {id, board.identifier, language, title});
    }
}

// Reads the parts one table at a time and puts them together in memory. The maps hold positions in
// the vectors rather than pointers, which would dangle when a vector grows.
std::optional<ServiceGameDefinition> GameServiceRecords::game(const std::string& gameID) {
    auto head = tx_.query("SELECT default_language FROM gs_games WHERE game_id = ?", {gameID});
    if (head.empty()) return std::nullopt;
    ServiceGameDefinition game;
    game.gameID = gameID;
    game.defaultLanguage = sqlText(head[0][0]);
    std::map<std::string, size_t> achievementAt;
    for (auto& r : tx_.query("SELECT achievement_id, points, hidden FROM gs_game_achievements WHERE game_id = ? ORDER "
                             "BY position",
                             {gameID})) {
        // Noted before the push, so the current size is the position the new entry will get: 0 for
        // the first.
        achievementAt[sqlText(r[0])] = game.achievements.size();
        game.achievements.push_back({sqlText(r[0]), sqlInt(r[1]), sqlInt(r[2]) != 0, {}});
    }
    for (auto& r : tx_.query("SELECT achievement_id, language, title, achieved, unachieved FROM "
                             "gs_game_achievement_texts WHERE game_id = ?",
                             {gameID})) {
        // A text whose achievement is not defined is passed over; the tables have no foreign key
        // that would rule it out.
        auto at = achievementAt.find(sqlText(r[0]));
        if (at != achievementAt.end())
            game.achievements[at->second].texts[sqlText(r[1])] = {sqlText(r[2]), sqlText(r[3]), sqlText(r[4])};
    }
    std::map<std::string, size_t> boardAt;
    for (auto& r : tx_.query("SELECT board FROM gs_game_leaderboards WHERE game_id = ? ORDER BY position", {gameID})) {
        boardAt[sqlText(r[0])] = game.leaderboards.size();
        game.leaderboards.push_back({sqlText(r[0]), {}});
    }
    for (auto& r : tx_.query("SELECT board, language, title FROM gs_game_leaderboard_titles WHERE game_id = ?",
                             {gameID})) {
        auto at = boardAt.find(sqlText(r[0]));
        if (at != boardAt.end()) game.leaderboards[at->second].titles[sqlText(r[1])] = sqlText(r[2]);
    }
    return game;
}

// A row means one player asked the other. A row from A to B is an open request, and one from B to
// A beside it makes the two friends; no separate table holds friendships. Asking twice changes
// nothing.
void GameServiceRecords::putFriendRequest(const std::string& from, const std::string& to) {
    if (!hasFriendRequest(from, to)) tx_.query("INSERT INTO gs_friends (player_id, friend_id) VALUES (?, ?)", {from, to});
}

bool GameServiceRecords::hasFriendRequest(const std::string& from, const std::string& to) {
    return !tx_.query("SELECT 1 FROM gs_friends WHERE player_id = ? AND friend_id = ?", {from, to}).empty();
}

// Takes away one direction only. Between friends the other player's row remains and by itself is
// an open request again, so ending a friendship altogether means deleting both.
void GameServiceRecords::deleteFriendRequest(const std::string& from, const std::string& to) {
    tx_.query("DELETE FROM gs_friends WHERE player_id = ? AND friend_id = ?", {from, to});
}

// Lists those who asked this player and were neither asked back nor declined. The join with the
// accounts supplies the names and also leaves out a requester who has no account.
std::vector<ServiceAccount> GameServiceRecords::friendRequestsTo(const std::string& playerID) {
    auto rows = tx_.query(
        "SELECT a.player_id, a.name, a.alias FROM gs_friends r JOIN gs_accounts a ON a.player_id = r.player_id "
        "WHERE r.friend_id = ? AND NOT EXISTS (SELECT 1 FROM gs_friends b WHERE b.player_id = r.friend_id AND "
        "b.friend_id = r.player_id) AND NOT EXISTS (SELECT 1 FROM gs_friend_declines d WHERE d.player_id = "
        "r.friend_id AND d.requester_id = r.player_id) ORDER BY a.name",
        {playerID});
    std::vector<ServiceAccount> out;
    for (auto& r : rows) out.push_back({sqlText(r[0]), sqlText(r[1]), sqlText(r[2])});
    return out;
}

// The same rule seen from the asking side: a request drops out once it is answered, and also once
// it is declined, though its row stays. Keep the conditions in step with friendRequestsTo.
std::vector<std::string> GameServiceRecords::friendRequestsFrom(const std::string& playerID) {
    auto rows = tx_.query("SELECT r.friend_id FROM gs_friends r WHERE r.player_id = ? AND NOT EXISTS (SELECT 1 FROM "
                          "gs_friends b WHERE b.player_id = r.friend_id AND b.friend_id = r.player_id) AND NOT EXISTS "
                          "(SELECT 1 FROM gs_friend_declines d WHERE d.player_id = r.friend_id AND d.requester_id = "
                          "r.player_id) ORDER BY r.friend_id",
                          {playerID});
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(sqlText(r[0]));
    return out;
}

// A decline is kept beside the request and does not delete it, so hasFriendRequest stays true
// while both lists of open requests hide it.
void GameServiceRecords::putFriendDecline(const std::string& decliner, const std::string& requester) {
    if (!hasFriendDecline(decliner, requester))
        tx_.query("INSERT INTO gs_friend_declines (player_id, requester_id) VALUES (?, ?)", {decliner, requester});
}

bool GameServiceRecords::hasFriendDecline(const std::string& decliner, const std::string& requester) {
    return !tx_.query("SELECT 1 FROM gs_friend_declines WHERE player_id = ? AND requester_id = ?", {decliner, requester})
                .empty();
}

// If the request's row is still there and not returned, it shows as open again for both players.
void GameServiceRecords::deleteFriendDecline(const std::string& decliner, const std::string& requester) {
    tx_.query("DELETE FROM gs_friend_declines WHERE player_id = ? AND requester_id = ?", {decliner, requester});
}

// Joins the table with itself to find rows that exist in both directions, so a request left
// unanswered makes no friend.
std::vector<std::string> GameServiceRecords::friends(const std::string& playerID) {
    auto rows = tx_.query("SELECT a.friend_id FROM gs_friends a JOIN gs_friends b ON b.player_id = a.friend_id AND "
                          "b.friend_id = a.player_id WHERE a.player_id = ? ORDER BY a.friend_id",
                          {playerID});
    std::vector<std::string> out;
    for (auto& r : rows) out.push_back(sqlText(r[0]));
    return out;
}

namespace {

// The two databases keep their catalogues in different places. On PostgreSQL the search is limited
// to the current schema, as a table of the same name in another one is not the one the queries
// use.
bool tableExists(SqlTransaction& tx, bool pg, const std::string& table) {
    if (pg)
        return !tx.query("SELECT 1 FROM information_schema.tables WHERE table_name = ? AND table_schema = "
                         "current_schema()",
                         {table})
                    .empty();
    return !tx.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", {table}).empty();
}

// Needed because SQLite has no ADD COLUMN IF NOT EXISTS; the callers ask here before they alter a
// table.
bool hasColumn(SqlTransaction& tx, bool pg, const std::string& table, const std::string& column) {
    if (pg)
        return !tx.query("SELECT 1 FROM information_schema.columns WHERE table_name = ? AND column_name = ? AND "
                         "table_schema = current_schema()",
                         {table, column})
                    .empty();
    for (const auto& row : tx.query("PRAGMA table_info(" + table + ")"))
        if (sqlText(row[1]) == column) return true;
    return false;
}

// Names that are one name (GameServiceNames.h) have one key, which no other
// account may hold: each account keeps its name as it was written. Accounts
// of databases from before (or of an older process on the same database,
// which leaves the key empty), and all of them when the rule of the keys has
// changed since they were made, get theirs here, the oldest first; one whose
// name is one with an older one's gets a key of its own and stays reachable
// under its name exactly. Each gets the form its look-alikes share too.
void keyAccountNames(SqlTransaction& tx, bool pg) {
    // The empty default marks existing rows as unkeyed, which the steps below look for. An older
    // process that does not know the column leaves the same mark on accounts it adds.
    if (!hasColumn(tx, pg, "gs_accounts", "name_key"))
        tx.query("ALTER TABLE gs_accounts ADD COLUMN name_key TEXT NOT NULL DEFAULT ''");
    if (!hasColumn(tx, pg, "gs_accounts", "name_look_alike"))
        tx.query("ALTER TABLE gs_accounts ADD COLUMN name_look_alike TEXT NOT NULL DEFAULT ''");
    const std::string rule = accountNameRule();
    auto kept = tx.query("SELECT value FROM gs_settings WHERE name = 'account name rule'");
    if (kept.empty() || sqlText(kept[0][0]) != rule) {
        // All old keys are emptied before new ones are given, so that a key of the old rule
        // neither takes a name under the new one nor breaks the unique index halfway through.
        tx.query("UPDATE gs_accounts SET name_key = '' WHERE name_key <> ''");
        if (kept.empty())
            tx.query("INSERT INTO gs_settings (name, value) VALUES ('account name rule', ?)", {rule});
        else
            tx.query("UPDATE gs_settings SET value = ? WHERE name = 'account name rule'", {rule});
    }
    // Normally finds nothing, so a further start costs one query. The date decides who gets the
    // plain key, the ID settles equal dates.
    auto unkeyed = tx.query("SELECT player_id, name FROM gs_accounts WHERE name_key = '' ORDER BY created, player_id");
    if (!unkeyed.empty()) {
        // Begins with the keys already given, as accounts left unkeyed by an older process have to
        // fit in among them. After a change of rule it begins empty.
        std::set<std::string> taken;
        for (const auto& r : tx.query("SELECT name_key FROM gs_accounts WHERE name_key <> ''")) taken.insert(sqlText(r[0]));
        for (const auto& r : unkeyed) {
            const std::string id = sqlText(r[0]);
            const std::string name = sqlText(r[1]);
            // If accounts p1 and p2 both come to the key k, the older, p1, gets k, and p2 gets k,
            // a line break and p2. That key is unique through the ID, and as no name contains a
            // line break, no lookup by key arrives at it.
            std::string key = accountNameKey(name);
            // A line break is in no name.
            if (!taken.insert(key).second) key += "\n" + id;
            tx.query("UPDATE gs_accounts SET name_key = ?, name_look_alike = ? WHERE player_id = ?",
                     {key, accountNameLookAlike(name), id});
        }
    }
    // Made here and not with the tables, because the column may have been added just now and the
    // keys have to be distinct first. Empty keys are left out of the index, so several unkeyed
    // accounts can exist at once until the next start.
    tx.query("CREATE UNIQUE INDEX IF NOT EXISTS gs_accounts_by_name_key ON gs_accounts (name_key) WHERE name_key <> ''");
    // Not unique: accounts from before may share a look-alike form, and hasLookAlikeOf only asks
    // whether there is one.
    tx.query("CREATE INDEX IF NOT EXISTS gs_accounts_by_look_alike ON gs_accounts (name_look_alike)");
}

// Databases made before scores were kept per board and player hold every
// score ever reported in gs_scores: the best and the latest of each player
// move over, and the old table goes.
void keepOnlyBestAndLatestScores(SqlTransaction& tx, bool pg) {
    // The old table is dropped at the end, so its absence means the move is done and later starts
    // stop here.
    if (!tableExists(tx, pg, "gs_scores")) return;
    // By board and player, the best score first and the latest second.
    std::map<std::pair<std::string, std::string>, std::pair<ServiceScore, ServiceScore>> kept;
    // The order by date carries the logic below: the last row seen is the latest, and of equal
    // bests the earliest comes first.
    for (const auto& r : tx.query("SELECT board, player_id, value, context, date FROM gs_scores ORDER BY date")) {
        ServiceScore s;
        s.board = sqlText(r[0]);
        s.playerID = sqlText(r[1]);
        s.value = sqlInt(r[2]);
        s.context = uint64_t(sqlInt(r[3]));
        s.date = sqlReal(r[4]);
        // A player's first score is both his best and his latest. For 50, 80, 80 and 60 in order
        // of date, the best ends as the first 80, since only a higher value replaces it, and the
        // latest as 60.
        auto [at, fresh] = kept.try_emplace({s.board, s.playerID}, s, s);
        if (fresh) continue;
        if (s.value > at->second.first.value) at->second.first = s;
        at->second.second = s;
    }
    for (auto& [key, scores] : kept) {
        auto& [best, latest] = scores;
        // Kept already (a process of the older kind wrote on meanwhile): the
        // better best and the later latest of the two.
        auto row = tx.query("SELECT best_value, best_context, best_date, latest_value, latest_context, latest_date FROM "
                            "gs_leaderboard_scores WHERE board = ? AND player_id = ?",
                            {key.first, key.second});
        if (!row.empty()) {
            const SqlRow& r = row[0];
            // Of two equal bests the earlier one wins, as in putScore, so the move costs nobody
            // his place in the ranking.
            if (sqlInt(r[0]) > best.value || (sqlInt(r[0]) == best.value && sqlReal(r[2]) <= best.date)) {
                best.value = sqlInt(r[0]);
                best.context = uint64_t(sqlInt(r[1]));
                best.date = sqlReal(r[2]);
            }
            if (sqlReal(r[5]) >= latest.date) {
                latest.value = sqlInt(r[3]);
                latest.context = uint64_t(sqlInt(r[4]));
                latest.date = sqlReal(r[5]);
            }
            // Makes room for the merged row inserted below, which the primary key would otherwise
            // refuse.
            tx.query("DELETE FROM gs_leaderboard_scores WHERE board = ? AND player_id = ?", {key.first, key.second});
        }
        tx.query("INSERT INTO gs_leaderboard_scores (board, player_id, best_value, best_context, best_date, "
                 "latest_value, latest_context, latest_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                 {key.first, key.second, best.value, int64_t(best.context), best.date, latest.value,
                  int64_t(latest.context), latest.date});
    }
    // Dropped in the same transaction that moved the scores: if anything fails before the commit,
    // the old table is still there in full for the next attempt.
    tx.query("DROP TABLE gs_scores");
}

}  // namespace

// Can be run at each start: what exists already is left alone, and the upgrade steps do nothing
// when there is nothing to upgrade. All of it happens in one transaction, so an attempt that fails
// leaves no half-made schema behind.
void createGameServiceSchema(SqlDatabase& database) {
    bool pg = database.dialect() == SqlDatabase::Dialect::PostgreSQL;
    std::string blob = pg ? "BYTEA" : "BLOB";
    // Event numbers must not be used twice, since readers ask for what follows the last number
    // they saw. Without AUTOINCREMENT SQLite could give the number of a pruned newest event to a
    // new one, which such a reader would then miss.
    std::string serial = pg ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT";
    // IF NOT EXISTS leaves an existing table as it is, so a column added to one of these texts
    // reaches new databases only; older ones need a hasColumn step of their own below. The type
    // names are PostgreSQL's, which SQLite accepts and maps to its own integers and reals.
    std::vector<std::string> statements = {
        "CREATE TABLE IF NOT EXISTS gs_accounts (player_id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, alias TEXT "
        "NOT NULL, secret_hash TEXT NOT NULL, failures BIGINT NOT NULL, locked_until DOUBLE PRECISION NOT NULL, "
        "created DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS gs_tokens (token_hash TEXT PRIMARY KEY, player_id TEXT NOT NULL, created DOUBLE "
        "PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS gs_matches (match_id TEXT PRIMARY KEY, status BIGINT NOT NULL, created DOUBLE "
        "PRECISION NOT NULL, message TEXT NOT NULL, data " +
            blob +
            " NOT NULL, current_index BIGINT NOT NULL, participants TEXT NOT NULL, min_players BIGINT NOT NULL, "
            "max_players BIGINT NOT NULL, version BIGINT NOT NULL, open_seats BIGINT NOT NULL)",
        "CREATE INDEX IF NOT EXISTS gs_matches_open ON gs_matches (open_seats, max_players, created)",
        "CREATE TABLE IF NOT EXISTS gs_match_players (match_id TEXT NOT NULL, player_id TEXT NOT NULL, removed "
        "BIGINT NOT NULL, PRIMARY KEY (match_id, player_id))",
        "CREATE INDEX IF NOT EXISTS gs_match_players_player ON gs_match_players (player_id, removed)",
        "CREATE TABLE IF NOT EXISTS gs_events (seq " + serial +
            ", player_id TEXT NOT NULL, kind TEXT NOT NULL, match_id TEXT NOT NULL, detail TEXT NOT NULL, created "
            "DOUBLE PRECISION NOT NULL)",
        "CREATE INDEX IF NOT EXISTS gs_events_player ON gs_events (player_id, seq)",
        // Per board and player the best score and the latest; indexed for
        // ranking all time, and for finding who reported within a time.
        "CREATE TABLE IF NOT EXISTS gs_leaderboard_scores (board TEXT NOT NULL, player_id TEXT NOT NULL, best_value "
        "BIGINT NOT NULL, best_context BIGINT NOT NULL, best_date DOUBLE PRECISION NOT NULL, latest_value BIGINT NOT "
        "NULL, latest_context BIGINT NOT NULL, latest_date DOUBLE PRECISION NOT NULL, PRIMARY KEY (board, player_id))",
        "CREATE INDEX IF NOT EXISTS gs_leaderboard_scores_best ON gs_leaderboard_scores (board, best_value DESC, "
        "best_date, player_id)",
        "CREATE INDEX IF NOT EXISTS gs_leaderboard_scores_latest ON gs_leaderboard_scores (board, latest_date)",
        "CREATE TABLE IF NOT EXISTS gs_achievements (player_id TEXT NOT NULL, achievement_id TEXT NOT NULL, percent "
        "DOUBLE PRECISION NOT NULL, date DOUBLE PRECISION NOT NULL, PRIMARY KEY (player_id, achievement_id))",
        "CREATE TABLE IF NOT EXISTS gs_games (game_id TEXT PRIMARY KEY, digest TEXT NOT NULL, default_language TEXT "
        "NOT NULL, registered DOUBLE PRECISION NOT NULL)",
        "CREATE TABLE IF NOT EXISTS gs_game_achievements (game_id TEXT NOT NULL, achievement_id TEXT NOT NULL, "
        "position BIGINT NOT NULL, points BIGINT NOT NULL, hidden BIGINT NOT NULL, PRIMARY KEY (game_id, "
        "achievement_id))",
        "CREATE INDEX IF NOT EXISTS gs_game_achievements_id ON gs_game_achievements (achievement_id)",
        "CREATE TABLE IF NOT EXISTS gs_game_achievement_texts (game_id TEXT NOT NULL, achievement_id TEXT NOT NULL, "
        "language TEXT NOT NULL, title TEXT NOT NULL, achieved TEXT NOT NULL, unachieved TEXT NOT NULL, PRIMARY KEY "
        "(game_id, achievement_id, language))",
        "CREATE TABLE IF NOT EXISTS gs_game_leaderboards (game_id TEXT NOT NULL, board TEXT NOT NULL, position BIGINT "
        "NOT NULL, PRIMARY KEY (game_id, board))",
        "CREATE INDEX IF NOT EXISTS gs_game_leaderboards_board ON gs_game_leaderboards (board)",
        "CREATE TABLE IF NOT EXISTS gs_game_leaderboard_titles (game_id TEXT NOT NULL, board TEXT NOT NULL, language "
        "TEXT NOT NULL, title TEXT NOT NULL, PRIMARY KEY (game_id, board, language))",
        "CREATE TABLE IF NOT EXISTS gs_friends (player_id TEXT NOT NULL, friend_id TEXT NOT NULL, PRIMARY KEY "
        "(player_id, friend_id))",
        "CREATE INDEX IF NOT EXISTS gs_friends_to ON gs_friends (friend_id)",
        "CREATE TABLE IF NOT EXISTS gs_friend_declines (player_id TEXT NOT NULL, requester_id TEXT NOT NULL, "
        "PRIMARY KEY (player_id, requester_id))",
        "CREATE TABLE IF NOT EXISTS gs_signin_failures (name TEXT NOT NULL, address TEXT NOT NULL, failures BIGINT "
        "NOT NULL, series BIGINT NOT NULL, locked_until DOUBLE PRECISION NOT NULL, updated DOUBLE PRECISION NOT "
        "NULL, PRIMARY KEY (name, address))",
        "CREATE TABLE IF NOT EXISTS gs_match_requests (player_id TEXT NOT NULL, request_key TEXT NOT NULL, match_id "
        "TEXT NOT NULL, created DOUBLE PRECISION NOT NULL, PRIMARY KEY (player_id, request_key))",
        "CREATE TABLE IF NOT EXISTS gs_signin_addresses (player_id TEXT NOT NULL, address TEXT NOT NULL, created "
        "DOUBLE PRECISION NOT NULL, PRIMARY KEY (player_id, address))",
        // What the database was set up by, where that matters (the rule of the accounts' name keys).
        "CREATE TABLE IF NOT EXISTS gs_settings (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
    };
    // Two processes starting on one new PostgreSQL database may race on the
    // catalogue; the loser tries again and finds the tables there.
    for (int attempt = 0;; ++attempt) {
        // Tries four times in all (attempt 0 to 3) and then passes the error on. Any SqlError is
        // retried, not just a lost race, so a lasting fault shows only after the fourth failure.
        try {
            database.transaction(true, [&](SqlTransaction& tx) {
                // The tables come first, because the steps after them read and write gs_settings
                // and gs_leaderboard_scores, which an older database may not have yet.
                for (const auto& s : statements) tx.query(s);
                // Columns added since the first schema; stored matches get an empty one.
                if (!hasColumn(tx, pg, "gs_matches", "last_call"))
                    tx.query("ALTER TABLE gs_matches ADD COLUMN last_call TEXT NOT NULL DEFAULT ''");
                keyAccountNames(tx, pg);
                keepOnlyBestAndLatestScores(tx, pg);
            });
            return;
        } catch (const SqlError&) {
            if (attempt >= 3) throw;
        }
    }
}

}  // namespace platform::gamekit
