#include "platform/gamekit/service/PostgresDatabase.h"

#include <libpq-fe.h>
#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>

#include "platform/base/Hex.h"
#include "platform/base/Log.h"
#include "platform/base/SharedLibrary.h"
#include "platform/base/ThreadSignalStack.h"

namespace platform::gamekit {

namespace {

constexpr const char* kChannel = "vnh_game_service";
// The first half of the service's advisory lock keys, apart from other users of the database.
constexpr int kLockSpace = 0x766e68;
// How long a service that starts waits for its first connections.
constexpr double kStartSeconds = 30;

// libpq, opened with the first connection rather than at the program's start:
// only a game service kept in PostgreSQL needs it.
struct Pq {
    decltype(&PQclear) clear = nullptr;
    decltype(&PQconnectPoll) connectPoll = nullptr;
    decltype(&PQconnectStartParams) connectStartParams = nullptr;
    decltype(&PQconsumeInput) consumeInput = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQflush) flush = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQftype) ftype = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQgetResult) getResult = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQisBusy) isBusy = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQnotifies) notifies = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
    decltype(&PQsendQuery) sendQuery = nullptr;
    decltype(&PQsendQueryParams) sendQueryParams = nullptr;
    decltype(&PQserverVersion) serverVersion = nullptr;
    decltype(&PQsetnonblocking) setnonblocking = nullptr;
    decltype(&PQsocket) socket = nullptr;
    decltype(&PQstatus) status = nullptr;
    decltype(&PQtransactionStatus) transactionStatus = nullptr;
    // Why it cannot be used ("" when it can).
    std::string error;
};

const Pq& pq() {
    static const Pq* loaded = [] {
        static SharedLibrary library("libpq.so.5");
        auto* p = new Pq();
#define VNH_PQ_FUNCTION(name) p->name = library.function<decltype(p->name)>("PQ" #name)
        VNH_PQ_FUNCTION(clear);
        VNH_PQ_FUNCTION(connectPoll);
        VNH_PQ_FUNCTION(connectStartParams);
        VNH_PQ_FUNCTION(consumeInput);
        VNH_PQ_FUNCTION(errorMessage);
        VNH_PQ_FUNCTION(finish);
        VNH_PQ_FUNCTION(flush);
        VNH_PQ_FUNCTION(freemem);
        VNH_PQ_FUNCTION(ftype);
        VNH_PQ_FUNCTION(getisnull);
        VNH_PQ_FUNCTION(getlength);
        VNH_PQ_FUNCTION(getResult);
        VNH_PQ_FUNCTION(getvalue);
        VNH_PQ_FUNCTION(isBusy);
        VNH_PQ_FUNCTION(nfields);
        VNH_PQ_FUNCTION(notifies);
        VNH_PQ_FUNCTION(ntuples);
        VNH_PQ_FUNCTION(resultErrorField);
        VNH_PQ_FUNCTION(resultStatus);
        VNH_PQ_FUNCTION(sendQuery);
        VNH_PQ_FUNCTION(sendQueryParams);
        VNH_PQ_FUNCTION(serverVersion);
        VNH_PQ_FUNCTION(setnonblocking);
        VNH_PQ_FUNCTION(socket);
        VNH_PQ_FUNCTION(status);
        VNH_PQ_FUNCTION(transactionStatus);
#undef VNH_PQ_FUNCTION
        p->error = library.error();
        return p;
    }();
    return *loaded;
}

using Clock = std::chrono::steady_clock;

Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string secondsText(double seconds) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g s", seconds);
    return buffer;
}

// What the server or libpq said, on one line: a log line each. The lines
// that show where in the statement it failed (the statement and a caret
// under it) go; the rest is joined.
std::string messageOf(pg_conn* conn) {
    std::string message = pq().errorMessage(conn);
    if (const size_t at = message.find("\nLINE "); at != std::string::npos) message.erase(at);
    std::string out;
    for (char c : message) {
        if (c == '\n' || c == '\t' || c == '\r') c = ' ';
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Waits until the socket is ready for `events` (what it is ready for), the
// deadline passes (0) or `wake` becomes readable (-1).
int awaitSocket(int fd, short events, Clock::time_point deadline, int wake = -1) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + 1;
        // Past the deadline the socket is still looked at once: an answer
        // that came while this process was stopped is an answer.
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const int ready = poll(fds, wake >= 0 ? 2 : 1, int(std::clamp<int64_t>(left, 0, 60000)));
        if (ready < 0 && errno != EINTR) return events;  // libpq's next call says what is wrong
        if (ready > 0) {
            if (wake >= 0 && fds[1].revents) return -1;
            if (fds[0].revents) return fds[0].revents;
        }
        if (left <= 0) return 0;
    }
}

// A statement that did not finish by its deadline: the server did not
// answer (it stalled, its host or disk hangs). Its connection is left in
// the middle of the statement and can only be dropped.
class Stalled : public SqlError {
public:
    explicit Stalled(double seconds) : SqlError("postgresql: no answer within " + secondsText(seconds)) {}
    Stalled() : SqlError("postgresql: the service stops; no longer waiting for the answer") {}
};

// Sends one statement (with parameters, or several without when `values`
// is null) on a non-blocking connection and waits for its answer until the
// deadline; only the server enforces its own time-outs, and a server that
// does not run enforces nothing. The result to read (the first failed
// one, else the last); the caller clears it. Throws SqlError when the
// connection fails or the statement began a COPY (which the service never
// asks for: libpq would hand out its result again and again, and the
// connection stays in it), Stalled when the deadline passes or `wake`
// becomes readable (the service stops).
PGresult* runStatement(pg_conn* conn, const std::string& sql, const std::vector<const char*>* values,
                       double seconds, int wake = -1) {
    const auto deadline = after(seconds);
    const int sent = values ? pq().sendQueryParams(conn, sql.c_str(), int(values->size()), nullptr, values->data(),
                                                   nullptr, nullptr, 0)
                            : pq().sendQuery(conn, sql.c_str());
    if (!sent) throw SqlError("postgresql: " + messageOf(conn));
    for (;;) {
        const int flushed = pq().flush(conn);
        if (flushed == 0) break;
        if (flushed < 0) throw SqlError("postgresql: " + messageOf(conn));
        const int ready = awaitSocket(pq().socket(conn), POLLIN | POLLOUT, deadline, wake);
        if (ready == 0) throw Stalled(seconds);
        if (ready < 0) throw Stalled();
        // The server may answer (say, with an error) before it took it all.
        if ((ready & POLLIN) && !pq().consumeInput(conn)) throw SqlError("postgresql: " + messageOf(conn));
    }
    PGresult* kept = nullptr;
    try {
        for (;;) {
            while (pq().isBusy(conn)) {
                const int ready = awaitSocket(pq().socket(conn), POLLIN, deadline, wake);
                if (ready == 0) throw Stalled(seconds);
                if (ready < 0) throw Stalled();
                if (!pq().consumeInput(conn)) throw SqlError("postgresql: " + messageOf(conn));
            }
            PGresult* result = pq().getResult(conn);
            if (!result) break;
            const ExecStatusType status = pq().resultStatus(result);
            if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH) {
                pq().clear(result);
                throw SqlError("postgresql: the statement began a COPY");
            }
            if (kept && pq().resultStatus(kept) != PGRES_COMMAND_OK && pq().resultStatus(kept) != PGRES_TUPLES_OK) {
                pq().clear(result);
                continue;
            }
            pq().clear(kept);
            kept = result;
        }
    } catch (...) {
        pq().clear(kept);
        throw;
    }
    return kept;
}

std::string hexOf(const Bytes& bytes) {
    return "\\x" + platform::hexString(bytes.data(), bytes.size());
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

Bytes bytesFromHex(const char* text, size_t length) {
    Bytes out;
    if (length < 2 || text[0] != '\\' || text[1] != 'x') return Bytes(text, text + length);
    for (size_t i = 2; i + 1 < length; i += 2) out.push_back(uint8_t(hexValue(text[i]) << 4 | hexValue(text[i + 1])));
    return out;
}

// "?" placeholders become $1, $2, ... (the service's queries hold no "?" in literals).
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?')
            out += "$" + std::to_string(++n);
        else
            out += c;
    }
    return out;
}

}  // namespace

class PostgresDatabase::Transaction : public SqlTransaction {
public:
    Transaction(pg_conn* conn, double statementSeconds, int wake)
        : conn_(conn), statementSeconds_(statementSeconds), wake_(wake) {}
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) override {
        // A connection left in the middle of a statement takes no other.
        if (stalled_) throw Stalled(statementSeconds_);
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (size_t i = 0; i < params.size(); ++i) {
            const SqlValue& p = params[i];
            if (std::holds_alternative<std::monostate>(p)) continue;
            if (auto v = std::get_if<int64_t>(&p))
                texts[i] = std::to_string(*v);
            else if (auto d = std::get_if<double>(&p)) {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "%.17g", *d);
                texts[i] = buffer;
            } else if (auto s = std::get_if<std::string>(&p))
                texts[i] = *s;
            else if (auto b = std::get_if<Bytes>(&p))
                texts[i] = hexOf(*b);
            values[i] = texts[i].c_str();
        }
        PGresult* result = nullptr;
        try {
            result = runStatement(conn_, numbered(sql), &values, statementSeconds_, wake_);
        } catch (const Stalled&) {
            stalled_ = true;
            throw;
        }
        struct Clear {
            PGresult* r;
            ~Clear() { pq().clear(r); }
        } clear{result};
        ExecStatusType status = pq().resultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = result ? pq().resultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
            // Conflicts with a concurrent call (same row updated, deadlock, a
            // unique key taken meanwhile) are tried again from the start.
            bool retry = state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0 ||
                                   std::strcmp(state, "23505") == 0);
            const bool missingTable = state && std::strcmp(state, "42P01") == 0;
            throw SqlError("postgresql: " + messageOf(conn_), missingTable ? SqlError::Kind::MissingTable
                                                              : retry      ? SqlError::Kind::Conflict
                                                                           : SqlError::Kind::Other);
        }
        std::vector<SqlRow> rows;
        int n = pq().ntuples(result), columns = pq().nfields(result);
        for (int r = 0; r < n; ++r) {
            SqlRow row;
            for (int c = 0; c < columns; ++c) {
                if (pq().getisnull(result, r, c)) {
                    row.emplace_back(std::monostate{});
                    continue;
                }
                const char* v = pq().getvalue(result, r, c);
                size_t length = size_t(pq().getlength(result, r, c));
                Oid type = pq().ftype(result, c);
                if (type == 20 || type == 21 || type == 23)  // int8, int2, int4
                    row.emplace_back(int64_t(std::strtoll(v, nullptr, 10)));
                else if (type == 700 || type == 701)  // float4, float8
                    row.emplace_back(std::strtod(v, nullptr));
                else if (type == 17)  // bytea
                    row.emplace_back(bytesFromHex(v, length));
                else
                    row.emplace_back(std::string(v, length));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }
    // Told once the transaction committed (announceCommitted).
    void notifyOnCommit(const std::string& topic) override { notified_.insert(topic); }
    void lockUntilCommit(const std::string& key) override {
        query("SELECT pg_advisory_xact_lock(" + std::to_string(kLockSpace) + ", hashtext(?))", {key});
    }

    // After the commit: tells every listening process (this one too) what the
    // transaction changed; the payload says whose waiters to wake. PostgreSQL
    // lets transactions that NOTIFY commit only one at a time, the flush of
    // the commit included: sent inside the call's own transaction, every turn
    // would wait for the flush of every other turn in a row. So it goes in a
    // transaction of its own, which a waiter hears of only once the change is
    // there to read, and which does not wait for its flush: the change itself
    // is flushed already, and a notice lost in a crash costs a waiter no more
    // than the rest of its wait.
    void announceCommitted() {
        if (notified_.empty()) return;
        std::string sql = "SELECT set_config('synchronous_commit', 'off', true)";
        std::vector<SqlValue> params;
        for (const auto& topic : notified_) {
            sql += std::string(", pg_notify('") + kChannel + "', ?)";
            params.emplace_back(topic);
        }
        query(sql, params);
    }
    // Ends a transaction that failed, where its connection can still be used.
    void rollBack() {
        if (stalled_ || pq().status(conn_) != CONNECTION_OK || pq().transactionStatus(conn_) == PQTRANS_IDLE) return;
        try {
            query("ROLLBACK", {});
        } catch (const SqlError&) {
            // The connection is dropped (it stalled or broke): that ends it too.
        }
    }
    const std::set<std::string>& notified() const { return notified_; }
    // Whether the connection can serve the next call: it answered, is up,
    // and is in no statement or transaction (a COPY, a read that failed
    // midway or a ROLLBACK that failed leave it in one).
    bool usable() const {
        return !stalled_ && !lost() && pq().transactionStatus(conn_) == PQTRANS_IDLE;
    }
    // Whether the server dropped the connection (or it broke).
    bool lost() const { return pq().status(conn_) != CONNECTION_OK; }
    bool stalled() const { return stalled_; }

private:
    pg_conn* conn_;
    double statementSeconds_;
    int wake_;
    bool stalled_ = false;
    std::set<std::string> notified_;
};

PostgresDatabase::PostgresDatabase(const std::string& url, size_t poolSize, const SqlLimits& limits)
    : url_(url), poolSize_(poolSize), limits_(limits) {
    if (pipe(wakePipe_) != 0) throw SqlError("postgresql: no pipe");
    // Nobody waits on a service that starts: its first connections may take
    // longer than a call's (a server that is starting itself, a busy
    // machine). A server that refuses them fails the start at once all the same.
    const double startSeconds = std::max(kStartSeconds, connectSeconds());
    try {
        idle_.push_back(connect(startSeconds));
        open_ = 1;
        std::string error;
        pg_conn* listening = connectListening(&error, startSeconds);
        if (!listening) throw SqlError("postgresql: " + error);
        listener_ = platform::startThread([this, listening] { listenLoop(listening); });
    } catch (...) {
        for (pg_conn* c : idle_) pq().finish(c);
        close(wakePipe_[0]);
        close(wakePipe_[1]);
        throw;
    }
}

PostgresDatabase::~PostgresDatabase() {
    stopWaiting();
    if (listener_.joinable()) listener_.join();
    for (pg_conn* c : idle_) pq().finish(c);
    if (wakePipe_[0] >= 0) close(wakePipe_[0]);
    if (wakePipe_[1] >= 0) close(wakePipe_[1]);
}

void PostgresDatabase::stopWaiting() {
    // The pipe is never read: once written it wakes every wait from now on,
    // the listener's too.
    if (stopping_.exchange(true)) return;
    if (wakePipe_[1] >= 0) {
        char c = 1;
        (void)!write(wakePipe_[1], &c, 1);
    }
    std::lock_guard<std::mutex> lock(poolMutex_);
    poolAvailable_.notify_all();
}

double PostgresDatabase::connectSeconds() const { return limits_.lockSeconds + limits_.statementSeconds; }

pg_conn* PostgresDatabase::open(std::string* error, double seconds, const std::string& then, int wake) {
    if (!pq().error.empty()) {
        *error = "no client library: " + pq().error;
        return nullptr;
    }
    // The service keeps the time to connect itself: a server whose process
    // stalls accepts the connection and then says nothing. tcp_user_timeout
    // also drops a dead TCP peer that a write waits on; the URL may say
    // otherwise.
    const auto deadline = after(seconds);
    const std::string millis = std::to_string(int64_t(seconds * 1000));
    const char* keys[] = {"tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {millis.c_str(), url_.c_str(), nullptr};
    pg_conn* conn = pq().connectStartParams(keys, values, 1);
    if (!conn) {
        *error = "out of memory";
        return nullptr;
    }
    const auto fail = [&](const std::string& why) -> pg_conn* {
        *error = why.empty() ? messageOf(conn) : why;
        pq().finish(conn);
        return nullptr;
    };
    if (pq().status(conn) == CONNECTION_BAD) return fail("");
    // As libpq asks: at first as though it wanted to write.
    PostgresPollingStatusType polling = PGRES_POLLING_WRITING;
    while (polling != PGRES_POLLING_OK) {
        if (polling == PGRES_POLLING_FAILED) return fail("");
        const int ready =
            awaitSocket(pq().socket(conn), polling == PGRES_POLLING_READING ? POLLIN : POLLOUT, deadline, wake);
        if (ready < 0) return fail("stopping");
        if (ready == 0) return fail("no answer within " + secondsText(seconds));
        polling = pq().connectPoll(conn);
    }
    if (pq().setnonblocking(conn, 1) != 0) return fail("");
    // The server's own limits too: they free what a statement holds once the
    // server runs again, and a server of version 14 or later also stops the
    // statement of a connection the service dropped as soon as it runs.
    std::string settings = "SET client_min_messages TO warning; SET lock_timeout = " +
                           std::to_string(int64_t(limits_.lockSeconds * 1000)) +
                           "; SET statement_timeout = " + std::to_string(int64_t(limits_.statementSeconds * 1000));
    if (pq().serverVersion(conn) >= 140000) settings += "; SET client_connection_check_interval = 1000";
    if (!then.empty()) settings += "; " + then;
    try {
        // The settings are a statement of their own, with a statement's time
        // at least: a connection the server has just answered is not given
        // up because its deadline went by (the process was stopped while it
        // connected, as a paused machine is).
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        PGresult* r = runStatement(conn, settings, nullptr, std::max(left, limits_.statementSeconds));
        const bool ok = pq().resultStatus(r) == PGRES_COMMAND_OK;
        pq().clear(r);
        if (!ok) return fail("");
    } catch (const SqlError& e) {
        std::string why = e.what();
        if (why.rfind("postgresql: ", 0) == 0) why.erase(0, 12);
        return fail(why);
    }
    return conn;
}

pg_conn* PostgresDatabase::connectListening(std::string* error, double seconds) {
    return open(error, seconds, std::string("LISTEN ") + kChannel, wakePipe_[0]);
}

void PostgresDatabase::listenLoop(pg_conn* listening) {
    // The listening connection belongs to this thread alone.
    int retryMillis = 50;
    while (!stopping_) {
        if (!listening) {
            // Waits a little (or for the end) before trying the server again.
            pollfd wake{wakePipe_[0], POLLIN, 0};
            if (poll(&wake, 1, retryMillis) > 0) break;
            std::string error;
            listening = connectListening(&error, connectSeconds());
            if (!listening) {
                retryMillis = std::min(retryMillis * 2, 500);
                continue;
            }
            platform::log("game service: database connection for push restored");
            // What was committed while nobody listened is looked for again.
            announceChange("");
            continue;
        }
        pollfd fds[2] = {{pq().socket(listening), POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (poll(fds, 2, 1000) < 0) continue;
        if (fds[1].revents) break;
        if (!pq().consumeInput(listening) || pq().status(listening) != CONNECTION_OK) {
            std::string message = messageOf(listening);
            platform::log("game service: database connection for push lost (" + message + "); reconnecting");
            // Nobody is told yet: they would only find the database gone.
            pq().finish(listening);
            listening = nullptr;
            retryMillis = 50;
            continue;
        }
        while (PGnotify* n = pq().notifies(listening)) {
            announceChange(n->extra ? n->extra : "");
            pq().freemem(n);
        }
    }
    if (listening) pq().finish(listening);
}

pg_conn* PostgresDatabase::connect(double seconds) {
    std::string error;
    pg_conn* conn = open(&error, seconds, "", wakePipe_[0]);
    if (!conn) throw SqlError("postgresql: cannot connect: " + error);
    return conn;
}

pg_conn* PostgresDatabase::acquire() {
    std::unique_lock<std::mutex> lock(poolMutex_);
    const auto giveUp = after(limits_.lockSeconds);
    for (;;) {
        if (stopping_) throw SqlError("postgresql: the service stops; no longer waiting for a connection");
        if (!idle_.empty()) {
            pg_conn* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        if (open_ < poolSize_) {
            ++open_;
            lock.unlock();
            try {
                return connect(connectSeconds());
            } catch (...) {
                lock.lock();
                --open_;
                poolAvailable_.notify_one();
                throw;
            }
        }
        if (poolAvailable_.wait_until(lock, giveUp) == std::cv_status::timeout && idle_.empty() &&
            open_ >= poolSize_ && !stopping_)
            throw SqlError("postgresql: no connection became free");
    }
}

void PostgresDatabase::release(pg_conn* conn, bool usable) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (!usable || pq().status(conn) != CONNECTION_OK) {
        // Dropped: the pool makes a new one when a call needs it, once the
        // server answers again.
        pq().finish(conn);
        --open_;
    } else {
        idle_.push_back(conn);
    }
    poolAvailable_.notify_one();
}

void PostgresDatabase::transaction(bool write, const std::function<void(SqlTransaction&)>& body) {
    // Repeatable read gives each call one snapshot, and two calls that change
    // the same row (two turns on one match, two players taking one open seat)
    // cannot both commit: the later one is tried again, sees the change and
    // is judged on it. (Serializable would also do, but its page-level
    // predicate locks make unrelated matches conflict under load.) Tries
    // again only within the time the call may wait for the database, and
    // never on a server that left a statement unanswered.
    const auto giveUp = after(limits_.lockSeconds + limits_.statementSeconds);
    for (int attempt = 0;; ++attempt) {
        pg_conn* conn = acquire();
        Transaction tx(conn, limits_.statementSeconds, wakePipe_[0]);
        bool committing = false;
        try {
            tx.query(write ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
            try {
                body(tx);
                committing = true;
                tx.query("COMMIT", {});
            } catch (...) {
                tx.rollBack();
                throw;
            }
            try {
                tx.announceCommitted();
            } catch (const SqlError&) {
                // Committed all the same: this process's waiters hear of it
                // here, other processes' when their waits end.
                for (const auto& topic : tx.notified()) announceChange(topic);
            }
            release(conn, tx.usable());
            return;
        } catch (const SqlError& e) {
            const bool lost = tx.lost();
            release(conn, tx.usable());
            // A connection the server dropped (it restarted) is replaced and the
            // call tried again, unless its commit may have gone through.
            const bool again = !tx.stalled() && (e.retryable() || (lost && !committing));
            if (!again || attempt >= 30 || Clock::now() >= giveUp) throw;
            if (!lost) std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 2));
        } catch (...) {
            release(conn, tx.usable());
            throw;
        }
    }
}

}  // namespace platform::gamekit
