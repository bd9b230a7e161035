// Databases for the game service's tests: a SQLite file in a temporary folder,
// and a PostgreSQL server of the test's own (initdb and pg_ctl in a temporary
// folder, on a Unix socket only, as an unprivileged user when run as root).
#pragma once

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/SqlDatabase.h"
#include "support/TestSupport.h"

namespace platform::gamekit {
class GameKitSession;
}

namespace gamekittest {

// One PostgreSQL server for the whole test run, started on first use; empty
// url() and a reason when PostgreSQL's programs are not installed.
class PostgresServer {
public:
    // For tests: its commits are not flushed to disk, which costs them time
    // and proves nothing of theirs.
    static PostgresServer& shared();
    // For figures: it flushes every commit, as a server that keeps matches does.
    static PostgresServer& durable();
    bool available() const { return !url_.empty(); }
    const std::string& unavailableReason() const { return reason_; }
    // A fresh, empty database on the server; its URL.
    std::string newDatabase();
    // The database of that URL dropped, its connections cut, and made again
    // empty under the same name, as an operator who starts over would; true
    // when it is there again.
    bool remakeDatabase(const std::string& url);
    // Stops the server (dropping every connection) and starts it again; true
    // when it is back.
    bool restart();
    // Stops it (true when it is down), and starts it again (true when it is up).
    bool stop();
    bool start();
    // Stops every process of the server where it stands (SIGSTOP), as a
    // paused machine or a hung disk would: connections stay open and nothing
    // answers. True once all are stopped; thaw() lets them run again.
    bool freeze();
    void thaw();
    // The folder of its socket: nothing the service tells a client may name it.
    const std::string& socketFolder() const { return socketDir_; }
    ~PostgresServer();

private:
    explicit PostgresServer(bool flushCommits);
    std::string command(const std::string& program) const;
    std::string dir_, socketDir_, url_, reason_, runAs_, binDir_, options_;
    int counter_ = 0;
    std::vector<int> frozen_;
};

enum class StorageKind { SQLite, PostgreSQL };
const char* storageName(StorageKind kind);

// A database of that kind (nullptr when PostgreSQL is unavailable; the test
// then skips with the reason), on `postgres` (default: the shared server) when
// it is PostgreSQL. A SQLite database starts no server.
std::shared_ptr<platform::gamekit::SqlDatabase> makeDatabase(StorageKind kind, testsupport::TempDir& dir,
                                                             std::string* location = nullptr,
                                                             const platform::gamekit::SqlLimits& limits = {},
                                                             PostgresServer* postgres = nullptr);

// Holds the matches of the database, as another process would (SQLite: the
// file's write lock; PostgreSQL: the table's lock that even readers wait
// for), until release() or the object's end.
class HeldMatches {
public:
    HeldMatches(platform::gamekit::SqlDatabase& database, bool postgres);
    ~HeldMatches();
    void release();

private:
    std::promise<void> held_, release_;
    bool released_ = false;
    std::thread holder_;
};

// Calls that wait for a lock another connection holds on the database at
// `location`: on SQLite those of `watched` (the process's own database there),
// as it tells of them; on PostgreSQL those of any process, as the server lists
// its backends (asked over a connection of its own).
class LockWaits {
public:
    LockWaits(const std::string& location, platform::gamekit::SqlDatabase* watched);
    ~LockWaits();
    // True once `n` calls wait (on SQLite: began to); false after the guard.
    bool await(int n, double guardSeconds = 60);

private:
    std::shared_ptr<platform::gamekit::SqlDatabase> server_;
    platform::gamekit::SqlDatabase* watched_ = nullptr;
    std::shared_ptr<std::atomic<int>> began_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace gamekittest

namespace gamekittest {

// `expeditions game-service` in a child process on 127.0.0.1 with an ephemeral
// port; stopped with SIGTERM when the object goes.
class ServiceProcess {
public:
    // Extra arguments follow --listen and --db. url() is empty when it did not
    // start; the test then has a failure that says what the service printed
    // and how it ended.
    // A `softFileLimit` above 0 is the soft limit of open files it starts with.
    ServiceProcess(const std::string& location, const std::vector<std::string>& extra = {}, long softFileLimit = 0);
    ~ServiceProcess();
    const std::string& url() const { return url_; }
    // The port of url() (0 when it did not start).
    int port() const;
    int pid() const { return pid_; }
    // What it said before it listened (the game's registration).
    const std::vector<std::string>& startLines() const { return startLines_; }
    // Stops it now; true when it ended by itself after SIGTERM with status 0.
    bool stop();

private:
    void failToStart(const char* what, const std::string& partialLine);
    int pid_ = -1;
    int out_ = -1;
    std::string url_;
    std::vector<std::string> startLines_;
};

// Waits until every thread of the process sleeps, in three looks in a row
// 50 ms apart: whatever it was given to do is done or waits for something
// outside it. False when it did not go quiet.
bool awaitQuiet(int pid);

// Freezes a service process (SIGSTOP) once it has gone quiet: every thread
// asleep in three looks in a row. Frozen in the middle of an answer, its
// deadline would run on through the freeze and close the connection as the
// service resumes, with whatever request came on it meanwhile. True once
// every thread has stopped; `why` says otherwise what it did not see.
bool freezeOnceQuiet(int pid, std::string* why);

// A self-signed certificate for 127.0.0.1 and its key, made with the openssl tool.
bool makeCertificate(const std::string& folder, std::string* certificate, std::string* key);

}  // namespace gamekittest

namespace platform::gamekit {
class GameKitSession;
class GameServiceCore;
}

namespace gamekittest {

// Registers a game with these leaderboards and achievements (without texts)
// on the embedded service in `serviceFile`: the service takes reports to
// registered ones only. True when it took them.
bool registerBoardsAndAchievements(const std::string& serviceFile, const std::vector<std::string>& boards,
                                   const std::vector<std::string>& achievements,
                                   const std::string& gameID = "test.game");

// A session of the player `name` on the embedded service in `serviceFile`,
// signed in (the main run loop runs until it is); false in `*signedIn` when
// the sign-in failed or did not end.
std::shared_ptr<platform::gamekit::GameKitSession> signedInSession(const std::string& serviceFile,
                                                                   const std::string& name, bool* signedIn = nullptr);

// A player as a device signs in to a service: by name, and over HTTP with the
// secret in `secretFile` (made when missing, as the app makes it).
struct ServicePlayer {
    std::string name;
    std::string secretFile;
};
// Makes the two players friends at the service (a SQLite file or a URL), so
// that one may invite the other: each signs in and asks the other. False when
// a call failed.
bool makeFriends(const std::string& service, const ServicePlayer& first, const ServicePlayer& second);
// The same on the service's rules directly.
void makeFriends(platform::gamekit::GameServiceCore& core, const std::string& firstID, const std::string& secondID);
// The same between two signed-in sessions, each asking through its local
// player; false when a request failed.
bool makeFriends(platform::gamekit::GameKitSession& first, platform::gamekit::GameKitSession& second);

}  // namespace gamekittest

namespace gamekittest {

// A bare TCP connection to a server on 127.0.0.1 from a loopback address of
// our choice (the service counts and limits clients by address).
class RawConnection {
public:
    explicit RawConnection(int port, const std::string& from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return connected_; }
    bool send(const std::string& bytes);
    // Sends `bytes` again and again until `total` went out or the peer stops taking them.
    size_t sendRepeatedly(const std::string& bytes, size_t total);
    // Says no more: the peer reads the end of what we send.
    void finishSending();
    // What arrives until the peer closes, a whole answer is there, or `seconds` pass.
    std::string receive(double seconds);
    // True when the peer ended the connection in order (no reset) within `seconds`.
    bool endsCleanly(double seconds) { return end(seconds) == 0; }
    // True when the peer closed the connection within `seconds`.
    bool closedWithin(double seconds) { return end(seconds).has_value(); }
    int descriptor() const { return fd_; }

private:
    // How the connection ended within `seconds` (0: in order, below 0: reset);
    // nothing when it did not. What arrives before is dropped.
    std::optional<long> end(double seconds);
    int fd_ = -1;
    bool connected_ = false;
};

// A client that holds `count` connections from `from`, on a thread of its
// own, and opens a new one as soon as the server closes one. Each new
// connection sends `header` at once, or with `trickle` a byte of it every
// 100 ms.
class HeldConnections {
public:
    HeldConnections(int port, std::string from, int count, std::string header = "", bool trickle = false);
    ~HeldConnections();
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;
    // How many it opened so far (the first `count` included).
    int opened() const { return opened_; }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<int> opened_{0};
    std::thread thread_;
};

// Holds a session's worker queue from its making until release() (or its
// end): the calls queued meanwhile run, in their order, only after that,
// however fast the machine would have run them.
class HeldWorker {
public:
    explicit HeldWorker(platform::gamekit::GameKitSession& session);
    ~HeldWorker() { release(); }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;
    void release();

private:
    std::promise<void> release_;
    bool released_ = false;
};

}  // namespace gamekittest

namespace gamekittest {

// Requests and answers on the wire, for tests that speak HTTP themselves.
// A POST of a call with a body (and the bearer token, when given).
std::string post(const std::string& call, const std::string& body, const std::string& token = "");
// A sign-in of `name` with the secret "<name>-secret".
std::string signInRequest(const std::string& name);
// One request from `from` on a connection of its own; the answer ("" when none came).
std::string exchange(int port, const std::string& from, const std::string& request, double seconds = 10);
int statusOf(const std::string& answer);
// A header of an answer ("" when it has none).
std::string headerOf(const std::string& answer, const std::string& name);
// The refusal's message in an answer's body ("" when it is none).
std::string messageIn(const std::string& answer);
// An answer's body as JSON (discarded when it is none).
platform::gamekit::api::json bodyOf(const std::string& answer);

// A player's view of the service at `url` (http://127.0.0.1:PORT) over HTTP
// without the app's client (which would first withdraw the match requests it
// gave up on): with the token his device keeps beside its secret file, else
// signed in as `name` with that secret.
class ServiceLook {
public:
    ServiceLook(std::string url, std::string name, std::string secretFile);
    // The ids of the matches the service lists for him; nothing when it did not answer so.
    std::optional<std::vector<std::string>> matchIDs();
    // The last call and its answer (status and body, or what came when it was
    // no answer), for a failure's message.
    const std::string& lastAnswer() const { return lastAnswer_; }

private:
    int port_ = 0;
    std::string name_, secretFile_, token_, lastAnswer_;
};

}  // namespace gamekittest
