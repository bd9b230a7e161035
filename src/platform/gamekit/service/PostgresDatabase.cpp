#include "platform/gamekit/service/PostgresDatabase.h"

#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <algorithm>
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

// libpq, opened with the first connection rather than at the program's start:
// only a game service kept in PostgreSQL needs it.
struct Pq {
    decltype(&PQclear) clear = nullptr;
    decltype(&PQconnectdbParams) connectdbParams = nullptr;
    decltype(&PQconsumeInput) consumeInput = nullptr;
    decltype(&PQerrorMessage) errorMessage = nullptr;
    decltype(&PQexec) exec = nullptr;
    decltype(&PQexecParams) execParams = nullptr;
    decltype(&PQfinish) finish = nullptr;
    decltype(&PQfreemem) freemem = nullptr;
    decltype(&PQftype) ftype = nullptr;
    decltype(&PQgetisnull) getisnull = nullptr;
    decltype(&PQgetlength) getlength = nullptr;
    decltype(&PQgetvalue) getvalue = nullptr;
    decltype(&PQnfields) nfields = nullptr;
    decltype(&PQnotifies) notifies = nullptr;
    decltype(&PQntuples) ntuples = nullptr;
    decltype(&PQresultErrorField) resultErrorField = nullptr;
    decltype(&PQresultStatus) resultStatus = nullptr;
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
        VNH_PQ_FUNCTION(connectdbParams);
        VNH_PQ_FUNCTION(consumeInput);
        VNH_PQ_FUNCTION(errorMessage);
        VNH_PQ_FUNCTION(exec);
        VNH_PQ_FUNCTION(execParams);
        VNH_PQ_FUNCTION(finish);
        VNH_PQ_FUNCTION(freemem);
        VNH_PQ_FUNCTION(ftype);
        VNH_PQ_FUNCTION(getisnull);
        VNH_PQ_FUNCTION(getlength);
        VNH_PQ_FUNCTION(getvalue);
        VNH_PQ_FUNCTION(nfields);
        VNH_PQ_FUNCTION(notifies);
        VNH_PQ_FUNCTION(ntuples);
        VNH_PQ_FUNCTION(resultErrorField);
        VNH_PQ_FUNCTION(resultStatus);
        VNH_PQ_FUNCTION(socket);
        VNH_PQ_FUNCTION(status);
        VNH_PQ_FUNCTION(transactionStatus);
#undef VNH_PQ_FUNCTION
        p->error = library.error();
        return p;
    }();
    return *loaded;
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
    explicit Transaction(pg_conn* conn) : conn_(conn) {}
    std::vector<SqlRow> query(const std::string& sql, const std::vector<SqlValue>& params) override {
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
        std::string text = numbered(sql);
        PGresult* result = pq().execParams(conn_, text.c_str(), int(params.size()), nullptr, values.data(), nullptr,
                                        nullptr, 0);
        struct Clear {
            PGresult* r;
            ~Clear() { pq().clear(r); }
        } clear{result};
        ExecStatusType status = pq().resultStatus(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const char* state = pq().resultErrorField(result, PG_DIAG_SQLSTATE);
            // Conflicts with a concurrent call (same row updated, deadlock, a
            // unique key taken meanwhile) are tried again from the start.
            bool retry = state && (std::strcmp(state, "40001") == 0 || std::strcmp(state, "40P01") == 0 ||
                                   std::strcmp(state, "23505") == 0);
            throw SqlError(std::string("postgresql: ") + pq().errorMessage(conn_), retry);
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
    const std::set<std::string>& notified() const { return notified_; }

private:
    pg_conn* conn_;
    std::set<std::string> notified_;
};

PostgresDatabase::PostgresDatabase(const std::string& url, size_t poolSize, const SqlLimits& limits)
    : url_(url), poolSize_(poolSize), limits_(limits) {
    idle_.push_back(connect());
    open_ = 1;
    if (pipe(wakePipe_) != 0) throw SqlError("postgresql: no pipe");
    std::string error;
    pg_conn* listening = connectListening(&error);
    if (!listening) throw SqlError("postgresql: " + error);
    listener_ = platform::startThread([this, listening] { listenLoop(listening); });
}

PostgresDatabase::~PostgresDatabase() {
    stopping_ = true;
    if (wakePipe_[1] >= 0) {
        char c = 1;
        (void)!write(wakePipe_[1], &c, 1);
    }
    if (listener_.joinable()) listener_.join();
    for (pg_conn* c : idle_) pq().finish(c);
    if (wakePipe_[0] >= 0) close(wakePipe_[0]);
    if (wakePipe_[1] >= 0) close(wakePipe_[1]);
}

pg_conn* PostgresDatabase::open(std::string* error, const std::string& then) {
    if (!pq().error.empty()) {
        *error = "no client library: " + pq().error;
        return nullptr;
    }
    // A server that does not answer costs a connection attempt a few seconds,
    // a dead TCP peer a call no more than that; the URL may say otherwise.
    const std::string seconds = std::to_string(std::max(1, int(std::ceil(limits_.lockSeconds + limits_.statementSeconds))));
    const std::string millis = std::to_string(int64_t((limits_.lockSeconds + limits_.statementSeconds) * 1000));
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "dbname", nullptr};
    const char* values[] = {seconds.c_str(), millis.c_str(), url_.c_str(), nullptr};
    pg_conn* conn = pq().connectdbParams(keys, values, 1);
    if (pq().status(conn) == CONNECTION_OK) {
        const std::string settings = "SET client_min_messages TO warning; SET lock_timeout = " +
                                     std::to_string(int64_t(limits_.lockSeconds * 1000)) +
                                     "; SET statement_timeout = " +
                                     std::to_string(int64_t(limits_.statementSeconds * 1000)) +
                                     (then.empty() ? std::string() : "; " + then);
        PGresult* r = pq().exec(conn, settings.c_str());
        bool ok = pq().resultStatus(r) == PGRES_COMMAND_OK;
        pq().clear(r);
        if (ok) return conn;
    }
    *error = pq().errorMessage(conn);
    while (!error->empty() && error->back() == '\n') error->pop_back();
    pq().finish(conn);
    return nullptr;
}

pg_conn* PostgresDatabase::connectListening(std::string* error) {
    return open(error, std::string("LISTEN ") + kChannel);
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
            listening = connectListening(&error);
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
            std::string message = pq().errorMessage(listening);
            while (!message.empty() && message.back() == '\n') message.pop_back();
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

pg_conn* PostgresDatabase::connect() {
    std::string error;
    pg_conn* conn = open(&error);
    if (!conn) throw SqlError("postgresql: cannot connect: " + error);
    return conn;
}

pg_conn* PostgresDatabase::acquire() {
    std::unique_lock<std::mutex> lock(poolMutex_);
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limits_.lockSeconds));
    for (;;) {
        if (!idle_.empty()) {
            pg_conn* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        if (open_ < poolSize_) {
            ++open_;
            lock.unlock();
            try {
                return connect();
            } catch (...) {
                lock.lock();
                --open_;
                poolAvailable_.notify_one();
                throw;
            }
        }
        if (poolAvailable_.wait_until(lock, giveUp) == std::cv_status::timeout && idle_.empty() && open_ >= poolSize_)
            throw SqlError("postgresql: no connection became free");
    }
}

void PostgresDatabase::release(pg_conn* conn, bool broken) {
    std::lock_guard<std::mutex> lock(poolMutex_);
    if (broken || pq().status(conn) != CONNECTION_OK) {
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
    // predicate locks make unrelated matches conflict under load.)
    for (int attempt = 0;; ++attempt) {
        pg_conn* conn = acquire();
        bool committing = false;
        try {
            Transaction tx(conn);
            tx.query(write ? "BEGIN ISOLATION LEVEL REPEATABLE READ" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
            try {
                body(tx);
                committing = true;
                tx.query("COMMIT", {});
            } catch (...) {
                if (pq().status(conn) == CONNECTION_OK && pq().transactionStatus(conn) != PQTRANS_IDLE) {
                    PGresult* r = pq().exec(conn, "ROLLBACK");
                    pq().clear(r);
                }
                throw;
            }
            try {
                tx.announceCommitted();
            } catch (const SqlError&) {
                // Committed all the same: this process's waiters hear of it
                // here, other processes' when their waits end.
                for (const auto& topic : tx.notified()) announceChange(topic);
                release(conn, pq().status(conn) != CONNECTION_OK);
                return;
            }
            release(conn, false);
            return;
        } catch (const SqlError& e) {
            bool broken = pq().status(conn) != CONNECTION_OK;
            release(conn, broken);
            // A connection the server dropped (it restarted) is replaced and the
            // call tried again, unless its commit may have gone through.
            bool again = e.retryable() || (broken && !committing);
            if (!again || attempt >= 30) throw;
            if (!broken) std::this_thread::sleep_for(std::chrono::milliseconds(1 + attempt * 2));
        } catch (...) {
            release(conn, pq().status(conn) != CONNECTION_OK);
            throw;
        }
    }
}

}  // namespace platform::gamekit
