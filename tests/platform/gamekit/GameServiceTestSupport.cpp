/*
 * Gives the game-service tests their surroundings: a throwaway PostgreSQL cluster, a service in a
 * child process, signed-in players, raw HTTP sockets, and means of holding a lock or a worker at a
 * chosen moment. makeDatabase opens a SQLite file or a fresh database on a PostgresServer and
 * reports its location, which can be handed on to a ServiceProcess. The port that process
 * announces is what RawConnection, HeldConnections and exchange connect to, and statusOf, headerOf
 * and bodyOf take the answers apart. The holding helpers run their blocking part on another thread
 * or in another process, and are let go by an explicit call, by a destructor, or by a signal from
 * the caller.
 */
#include "GameServiceTestSupport.h"

#include <gtest/gtest.h>

#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/GameServiceConnection.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <functional>
#include <sstream>

namespace gamekittest {

namespace {

// The first folder whose initdb this user may execute wins, so with 15 and 17 both installed the
// tests run on 15. An empty result makes the constructor set reason_ and leave the server
// unusable.
std::string findPostgresBin() {
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
        if (access((std::string(dir) + "/initdb").c_str(), X_OK) == 0) return dir;
    return {};
}

// The string goes through the shell unquoted, so the paths put into it must hold no spaces or
// shell characters. The result is a wait status, not an exit code; callers compare it with 0 and
// nothing else.
int run(const std::string& command) { return std::system(command.c_str()); }

// An empty cluster made once for every test process of this user and this
// server's version, which each server copies instead of running initdb: a
// cluster's bootstrap costs a second of processor time, and a suite starts
// a hundred servers or more. Made under a lock, and kept only once whole.
std::string clusterTemplate(const std::string& binDir, const std::string& initdb) {
    struct stat st;
    if (::stat((binDir + "/initdb").c_str(), &st) != 0) return {};
    // The name carries the user id and a hash of the program folder with initdb's modification
    // time. An upgrade that replaces initdb therefore leads to a new template, not to data files
    // laid out by the old one.
    const std::string base = (std::filesystem::temp_directory_path() /
                              ("vnh-pg-template-" + std::to_string(getuid()) + "-" +
                               std::to_string(std::hash<std::string>{}(binDir + ":" + std::to_string(st.st_mtime)))))
                                 .string();
    // The lock file lies beside the template folder, not in it, because remove_all(base) below
    // would delete it while others wait on it. O_CLOEXEC keeps the descriptor out of the commands
    // run here; an inherited copy would hold the lock for as long as such a child lived.
    const int lock = ::open((base + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0) return {};
    std::string made;
    if (::flock(lock, LOCK_EX) == 0) {
        std::error_code ec;
        // The marker is written last, after initdb has succeeded. A folder without it was left by
        // a run that broke off, and is wiped and built again.
        if (std::filesystem::exists(base + "/whole", ec)) {
            made = base + "/data";
        } else {
            std::filesystem::remove_all(base, ec);
            std::filesystem::create_directories(base, ec);
            ::chmod(base.c_str(), 0755);
            // initdb refuses to run as root: then nobody makes it, and owns it.
            if (getuid() == 0) run("chown nobody " + base);
            if (!ec && run(initdb + " -D " + base + "/data > " + base + "/initdb.log 2>&1") == 0 &&
                std::ofstream(base + "/whole").good())
                made = base + "/data";
        }
        ::flock(lock, LOCK_UN);
    }
    ::close(lock);
    // Empty after any failure, which the constructor takes as the sign to run initdb for itself.
    return made;
}

}  // namespace

// Started at the first call and kept for the whole process; the static's destructor stops it at
// exit. It runs with fsync off, so commits are quick but not flushed to disk.
PostgresServer& PostgresServer::shared() {
    static PostgresServer server(false);
    return server;
}

// A second cluster, separate from shared(), that leaves fsync at the server's default. Tests that
// never call this don't pay for starting it.
PostgresServer& PostgresServer::durable() {
    static PostgresServer server(true);
    return server;
}

// url_ is assigned on the last line, so an early return leaves it empty and reason_ says why.
// restart, stop, start and freeze all take an empty url_ as "no server" and return false.
PostgresServer::PostgresServer(bool flushCommits) {
    binDir_ = findPostgresBin();
    if (binDir_.empty()) {
        reason_ = "PostgreSQL's server programs (initdb, pg_ctl) are not installed; scripts/setup installs postgresql-15";
        return;
    }
    // mkdtemp writes the chosen name over the X's, so it needs an array it may change, not a
    // literal. The short path also helps the socket's full name stay within the roughly 107 bytes
    // Unix allows.
    char pattern[] = "/tmp/vnh-pg-XXXXXX";
    dir_ = mkdtemp(pattern);
    socketDir_ = dir_ + "/socket";
    std::filesystem::create_directories(socketDir_);
    if (getuid() == 0) {
        // initdb refuses to run as root: the server runs as nobody, in a
        // folder that nobody owns.
        runAs_ = "nobody";
        // Recursive, and run after the socket folder was made, so that the server can create its
        // socket there as nobody.
        run("chown -R nobody " + dir_);
        chmod(dir_.c_str(), 0755);
    }
    const std::string data = dir_ + "/data";
    // Trust authentication lets psql and the tests connect as postgres without a password,
    // whichever system user they run as.
    const std::string initdb = command("initdb") + " -A trust -U postgres --locale=C.UTF-8";
    // With no listen address the server is reached through its socket folder alone, so several
    // servers can run side by side without competing for a TCP port. The options are kept in a
    // member because they are not written into the cluster's configuration: start() has to pass
    // them again.
    options_ = "-c listen_addresses='' -c unix_socket_directories=" + socketDir_ +
               (flushCommits ? "" : " -c fsync=off") + " -c max_connections=300 -c max_pred_locks_per_transaction=256";
    // -w makes pg_ctl wait until the server accepts connections, so success here means that psql
    // can connect at once.
    auto startServer = [&] {
        return run(command("pg_ctl") + " -w -D " + data + " -l " + dir_ + "/server.log -o \"" + options_ +
                   "\" start > /dev/null 2>&1") == 0;
    };
    // The copy keeps the owner and the modes (the data folder's 0700). A
    // template that does not start (a cleaner took files from it) is passed
    // over for a cluster of the server's own.
    const std::string made = clusterTemplate(binDir_, initdb);
    if (made.empty() || run("cp -a " + made + " " + data) != 0 || !startServer()) {
        // pg_ctl gives up waiting after a minute; a server that came up late goes first.
        run(command("pg_ctl") + " -D " + data + " -m immediate stop > /dev/null 2>&1");
        std::error_code ec;
        // initdb refuses a folder that already has files in it, such as a copy that broke off
        // halfway.
        std::filesystem::remove_all(data, ec);
        if (run(initdb + " -D " + data + " > " + dir_ + "/initdb.log 2>&1") != 0) {
            reason_ = "initdb failed (see " + dir_ + "/initdb.log)";
            return;
        }
        if (!startServer()) {
            reason_ = "pg_ctl start failed (see " + dir_ + "/server.log)";
            return;
        }
    }
    // The host part is empty and the socket folder goes in as a parameter. newDatabase builds the
    // same form, and remakeDatabase relies on it to find the name between "@/" and "?".
    url_ = "postgresql://postgres@/postgres?host=" + socketDir_;
}

// Returns the start of a shell command, to which callers append arguments. For root it reads like
// "cd /tmp/vnh-pg-Ab12Cd && runuser -u nobody -- /usr/lib/postgresql/15/bin/pg_ctl"; for others it
// is just the program's path. The cd affects that one command, since run() starts a new shell each
// time.
std::string PostgresServer::command(const std::string& program) const {
    // As nobody, from the server's own folder: the test's working folder may
    // lie in a checkout only its owner may enter.
    return (runAs_.empty() ? "" : "cd " + dir_ + " && runuser -u " + runAs_ + " -- ") + binDir_ + "/" + program;
}

// Fast mode drops the clients and rolls back their open transactions before the server stops. The
// data and socket folders stay the same, so URLs handed out earlier are valid again afterwards.
bool PostgresServer::restart() {
    if (url_.empty()) return false;
    return run(command("pg_ctl") + " -w -D " + dir_ + "/data -l " + dir_ + "/server.log -m fast -o \"" + options_ +
               "\" restart > /dev/null 2>&1") == 0;
}

// url_ stays set, so start() can bring the same cluster back. The destructor will then ask for
// another stop, whose failure does no harm.
bool PostgresServer::stop() {
    if (url_.empty()) return false;
    return run(command("pg_ctl") + " -w -D " + dir_ + "/data -m fast stop > /dev/null 2>&1") == 0;
}

bool PostgresServer::start() {
    if (url_.empty()) return false;
    return run(command("pg_ctl") + " -w -D " + dir_ + "/data -l " + dir_ + "/server.log -o \"" + options_ +
               "\" start > /dev/null 2>&1") == 0;
}

// Stops the server's processes without ending them: clients keep their open connections, but
// nothing answers. The pids go into frozen_, the postmaster first, for thaw() to wake.
bool PostgresServer::freeze() {
    if (url_.empty()) return false;
    // The first line of postmaster.pid is the postmaster's process id. It is stopped before its
    // children, so that it can't fork new ones during the search.
    std::ifstream pidFile(dir_ + "/data/postmaster.pid");
    int postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0 || kill(postmaster, SIGSTOP) != 0) return false;
    frozen_ = {postmaster};
    // Its children, until a look finds none not stopped yet (one may have
    // been forking as the postmaster stopped).
    for (bool found = true; found;) {
        found = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            // Entries of /proc that are not purely digits are not processes.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            // A process may end between the listing and this read; it is passed over.
            if (!std::getline(stat, line)) continue;
            // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
            const size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            // For "812 (postgres: a) b) S 790 ..." the rest is " S 790 ...", which gives state S
            // and parent 790. Cutting at the first parenthesis would read "b)" instead.
            std::istringstream rest(line.substr(close + 1));
            char state = 0;
            int parent = 0;
            rest >> state >> parent;
            const int pid = std::stoi(name);
            // Passes over processes that are not direct children of the postmaster, and children
            // stopped on an earlier round. Without the second test the loop would find the same
            // ones forever.
            if (parent != postmaster || std::find(frozen_.begin(), frozen_.end(), pid) != frozen_.end()) continue;
            if (kill(pid, SIGSTOP) == 0) frozen_.push_back(pid);
            // Set even if the signal failed because the child had just ended, which costs one more
            // round. The loop ends after a full round that met no new child.
            found = true;
        }
    }
    return true;
}

// Does nothing when frozen_ is empty, so it may be called without a freeze, as the destructor
// does.
void PostgresServer::thaw() {
    // The children first, so that the postmaster finds them running.
    for (auto pid = frozen_.rbegin(); pid != frozen_.rend(); ++pid) kill(*pid, SIGCONT);
    frozen_.clear();
}

// A stopped process doesn't act on a request to shut down until it is continued, hence thaw()
// first. Immediate mode skips the final checkpoint, which would be wasted on a folder about to be
// deleted. The folder goes even when the server never came up.
PostgresServer::~PostgresServer() {
    thaw();
    if (!url_.empty()) {
        run(command("pg_ctl") + " -w -D " + dir_ + "/data -m immediate stop > /dev/null 2>&1");
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

// The process id and a running counter make the name: process 4211 at count 3 gets gs4211_3. A
// failed attempt uses up its number and returns an empty string.
std::string PostgresServer::newDatabase() {
    std::string name = "gs" + std::to_string(getpid()) + "_" + std::to_string(++counter_);
    std::string psql = binDir_ + "/psql -q -h " + socketDir_ + " -U postgres -d postgres -c 'CREATE DATABASE " + name +
                       "' > /dev/null 2>&1";
    if (run(psql) != 0) return {};
    return "postgresql://postgres@/" + name + "?host=" + socketDir_;
}

bool PostgresServer::remakeDatabase(const std::string& url) {
    const size_t from = url.find("@/"), to = url.find('?');
    if (url_.empty() || from == std::string::npos || to == std::string::npos) return false;
    const std::string name = url.substr(from + 2, to - from - 2);
    return run(binDir_ + "/psql -q -h " + socketDir_ + " -U postgres -d postgres -c 'DROP DATABASE " + name +
               " WITH (FORCE)' -c 'CREATE DATABASE " + name + "' > /dev/null 2>&1") == 0;
}

const char* storageName(StorageKind kind) { return kind == StorageKind::SQLite ? "SQLite" : "PostgreSQL"; }

// Null means that PostgreSQL is not available or would not create a database; location is then
// left untouched. For SQLite the postgres argument is ignored, and two calls with the same folder
// open the same file, whereas each PostgreSQL call gets a database of its own.
std::shared_ptr<platform::gamekit::SqlDatabase> makeDatabase(StorageKind kind, testsupport::TempDir& dir,
                                                             std::string* location,
                                                             const platform::gamekit::SqlLimits& limits,
                                                             PostgresServer* postgres) {
    std::string where;
    if (kind == StorageKind::SQLite) {
        where = dir.path() + "/service.sqlite";
    } else {
        PostgresServer& server = postgres ? *postgres : PostgresServer::shared();
        if (!server.available()) return nullptr;
        where = server.newDatabase();
        if (where.empty()) return nullptr;
    }
    if (location) *location = where;
    return platform::gamekit::openSqlDatabase(where, limits);
}

}  // namespace gamekittest

#include <errno.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <signal.h>
#include <sys/wait.h>

namespace gamekittest {

// Returns once the service has named its address, or after failToStart has reported why it did
// not. A softFileLimit of 0 or less leaves the file limit as inherited.
ServiceProcess::ServiceProcess(const std::string& location, const std::vector<std::string>& extra,
                               long softFileLimit) {
    int fds[2];
    if (pipe(fds) != 0) return;
    // Port 0 lets the kernel pick a free port, so services of parallel tests don't collide; the
    // real one is read from the output below.
    std::vector<std::string> words = {VNH_EXPEDITIONS_BINARY, "game-service", "--listen", "127.0.0.1:0", "--db", location};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;  // made before fork: the child only calls exec
    // The pointers lead into the strings of words, which must not change or grow from here to
    // execv.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies must not leave its service behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (softFileLimit > 0) {
            // The hard limit is read first and handed back unchanged; just the soft one moves.
            rlimit files{};
            getrlimit(RLIMIT_NOFILE, &files);
            files.rlim_cur = rlim_t(softFileLimit);
            setrlimit(RLIMIT_NOFILE, &files);
        }
        // Standard output goes into the pipe; standard error stays the test's own, which is what
        // failToStart's message tells the reader.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and buffered output that the
        // child copied from the test. The 127 turns up in failToStart's message as "exited with
        // status 127".
        _exit(127);
    }
    // With the parent's copy of the writing end still open, read would never report the end of
    // output when the service dies, and the loop would sit out its full 120 s.
    close(fds[1]);
    out_ = fds[0];
    // It says what it registered, then names the address: "game-service:
    // listening on http://127.0.0.1:PORT". The guard only ends a start that
    // hangs; a loaded machine may take its time over the registration.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string line;
    const char* ended = nullptr;
    while (url_.empty() && !ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        // One byte at a time, with a poll before each: the deadline holds even in the middle of a
        // line, and nothing after the address line is taken from the pipe.
        pollfd p{out_, POLLIN, 0};
        char c = 0;
        const int ready = left.count() > 0 ? poll(&p, 1, int(left.count())) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            ended = "named no address within 120 s";
        } else if (read(out_, &c, 1) != 1) {
            ended = "closed its output without naming an address";
        } else if (c != '\n') {
            line += c;
        } else {
            size_t at = line.find("listening on ");
            if (at != std::string::npos)
                url_ = line.substr(at + 13);
            else
                startLines_.push_back(line);
            line.clear();
        }
    }
    if (url_.empty()) failToStart(ended, line);
}

int ServiceProcess::port() const {
    return url_.empty() ? 0 : std::atoi(url_.substr(url_.rfind(':') + 1).c_str());
}

void ServiceProcess::failToStart(const char* what, const std::string& partialLine) {
    // A test that meets an empty url() says what the service did instead.
    int status = 0;
    // 0 means that the child still runs, so it is killed and then reaped. Otherwise this call has
    // already reaped it and filled status. "Ended by signal 9" in the message may thus be this
    // kill.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    // Marks the child as reaped, so that stop() and the destructor don't signal a process id that
    // may by now belong to another process.
    pid_ = -1;
    close(out_);
    out_ = -1;
    std::string said;
    for (const std::string& l : startLines_) said += "\n  " + l;
    if (!partialLine.empty()) said += "\n  " + partialLine;
    std::string how = WIFEXITED(status)     ? "exited with status " + std::to_string(WEXITSTATUS(status))
                      : WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                            : "ended";
    ADD_FAILURE() << "the game service " << what << "; it " << how << " (killed if it still ran); its output:"
                  << (said.empty() ? std::string(" none") : said) << "\n(its error output is in the test's own)";
}

// True just for a service that ended by itself with status 0 after SIGTERM; a second call returns
// false. The wait has no limit, and a process frozen with SIGSTOP does not act on SIGTERM until
// continued, so send SIGCONT first.
bool ServiceProcess::stop() {
    if (pid_ <= 0) return false;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    if (out_ >= 0) close(out_);
    out_ = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ServiceProcess::~ServiceProcess() { stop(); }

bool makeCertificate(const std::string& folder, std::string* certificate, std::string* key) {
    *certificate = folder + "/cert.pem";
    *key = folder + "/key.pem";
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext "
                          "subjectAltName=IP:127.0.0.1 -keyout " +
                          testsupport::shellQuoted(*key) + " -out " + testsupport::shellQuoted(*certificate) +
                          " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace gamekittest

namespace gamekittest {

// Waits for the sign-in by running the main run loop. The session is returned even if the sign-in
// failed or did not end in time; signedIn is what tells these apart.
std::shared_ptr<platform::gamekit::GameKitSession> signedInSession(const std::string& serviceFile,
                                                                   const std::string& name, bool* signedIn) {
    platform::gamekit::GameKitSession::Configuration c;
    c.service = serviceFile;
    c.playerName = name;
    auto session = platform::gamekit::GameKitSession::make(c);
    bool done = false, ok = false;
    session->localPlayer()->authenticateWithCompletionHandler([&](std::optional<platform::Error> e) {
        ok = !e;
        done = true;
    });
    const bool ended = platform::RunLoop::main().runUntil([&] { return done; }, 20);
    if (signedIn) *signedIn = ended && ok;
    return session;
}

// The scheme decides the connection: http or https goes over the network with the player's secret
// file, anything else is opened as an embedded service, which gets the name alone. Both players
// must sign in first, because each request needs the other's id.
bool makeFriends(const std::string& service, const ServicePlayer& first, const ServicePlayer& second) {
    const bool overHttp = service.rfind("http://", 0) == 0 || service.rfind("https://", 0) == 0;
    std::vector<std::shared_ptr<platform::gamekit::GameServiceConnection>> connections;
    std::vector<std::string> ids;
    for (const ServicePlayer* p : {&first, &second}) {
        connections.push_back(overHttp ? platform::gamekit::makeHttpConnection(service, p->name, p->secretFile)
                                       : platform::gamekit::makeEmbeddedConnection(service, p->name));
        auto account = connections.back()->signIn();
        if (!account.ok()) return false;
        ids.push_back(account.value->playerID);
    }
    const bool asked = connections[0]->requestFriend(ids[1]).ok() && connections[1]->requestFriend(ids[0]).ok();
    for (auto& c : connections) c->close();
    return asked;
}

// Blocks this thread on futures and turns no run loop, so the handlers must be able to arrive
// without one. Both sessions must be signed in already, since their player ids are read here.
bool makeFriends(platform::gamekit::GameKitSession& first, platform::gamekit::GameKitSession& second) {
    std::promise<std::optional<platform::Error>> asked[2];
    first.localPlayer()->sendFriendRequest(second.localPlayer()->playerID(), [&](auto e) { asked[0].set_value(e); });
    second.localPlayer()->sendFriendRequest(first.localPlayer()->playerID(), [&](auto e) { asked[1].set_value(e); });
    const bool ok = !asked[0].get_future().get();
    // The second future is waited for before ok is looked at. The other way round, a failed first
    // request would return at once and destroy the promises while the second handler may still use
    // them.
    return !asked[1].get_future().get() && ok;
}

// Works directly on the core, with no connection in between. A refusal is reported as a test
// failure, not returned.
void makeFriends(platform::gamekit::GameServiceCore& core, const std::string& firstID, const std::string& secondID) {
    EXPECT_TRUE(core.requestFriend(firstID, secondID).ok());
    EXPECT_TRUE(core.requestFriend(secondID, firstID).ok());
}

}  // namespace gamekittest

namespace gamekittest {

// Opens the database itself rather than asking a running service. The core lives just for this
// call, and the achievements differ in nothing but their id.
bool registerBoardsAndAchievements(const std::string& serviceFile, const std::vector<std::string>& boards,
                                   const std::vector<std::string>& achievements, const std::string& gameID) {
    platform::gamekit::ServiceGameDefinition game;
    game.gameID = gameID;
    for (const auto& board : boards) game.leaderboards.push_back({board, {}});
    for (const auto& id : achievements) game.achievements.push_back({id, 10, false, {}});
    platform::gamekit::GameServiceCore core(platform::gamekit::openSqlDatabase(serviceFile));
    return core.registerGame(game).ok();
}

}  // namespace gamekittest

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

namespace gamekittest {

// Linux lets a socket bind to any 127.x.x.x address, so a test can appear to the service as
// several clients. Failure doesn't throw; connected() tells.
RawConnection::RawConnection(int port, const std::string& from) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    // The port is chosen at connect, for this service's address and port: a
    // port bound at once would be one of the address's own, which thousands
    // of closed connections (each waiting out its TIME_WAIT) use up for every
    // test at that address.
    const int late = 1;
    ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &late, sizeof late);
    connected_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                 ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// True only if the whole string was taken. MSG_NOSIGNAL turns writing to a closed connection into
// an error instead of a SIGPIPE that would end the test.
bool RawConnection::send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Sends whole copies until at least total bytes are out: 4096 bytes with a total of 10000 makes
// three sends and returns 12288. A copy cut short ends the loop and is not counted. bytes must not
// be empty, or sent would never grow.
size_t RawConnection::sendRepeatedly(const std::string& bytes, size_t total) {
    size_t sent = 0;
    while (sent < total && send(bytes)) sent += bytes.size();
    return sent;
}

// Closes the sending direction alone: the server sees the end of the request while its answer can
// still be received.
void RawConnection::finishSending() { ::shutdown(fd_, SHUT_WR); }

// Returns after one complete answer, when the server closes, or when time is up, with whatever
// came until then. An answer without a Content-Length in exactly this spelling therefore lasts
// until one of the latter two.
std::string RawConnection::receive(double seconds) {
    std::string in;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        in.append(buffer, size_t(n));
        size_t end = in.find("\r\n\r\n");
        size_t length = in.find("Content-Length: ");
        // With the blank line found at 120 and a length of 35, the answer is complete at 120 + 4 +
        // 35 = 159 bytes. The 16 skips "Content-Length: ".
        if (end != std::string::npos && length != std::string::npos &&
            in.size() >= end + 4 + std::stoul(in.substr(length + 16)))
            break;
    }
    return in;
}

// Tells how the server ended the connection: 0 for an orderly close, -1 for a reset or other
// error, nullopt if it was still open when time ran out. Data that arrives meanwhile is thrown
// away.
std::optional<long> RawConnection::end(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        // The clamp keeps the wait at 0 ms once the deadline has passed; a negative timeout would
        // make poll wait without end.
        if (::poll(&p, 1, int(std::clamp<int64_t>(left.count(), 0, 50))) > 0) {
            char buffer[4096];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return long(n);
        } else if (left.count() <= 0) {
            return std::nullopt;
        }
    }
}

// Keeps count connections to the service open from one background thread. Without trickle each
// sends the header at once; with it, one byte about every 100 ms, so a 50-byte header takes some 5
// s. The thread works on its own copies of the address and the header.
HeldConnections::HeldConnections(int port, std::string from, int count, std::string header, bool trickle) {
    thread_ = std::thread([this, port, from = std::move(from), count, header = std::move(header), trickle] {
        std::vector<std::unique_ptr<RawConnection>> held(static_cast<size_t>(count));
        std::vector<size_t> sent(static_cast<size_t>(count), 0);
        std::vector<pollfd> watched(static_cast<size_t>(count));
        auto nextRound = std::chrono::steady_clock::now();
        while (!stopping_) {
            for (size_t i = 0; i < held.size(); ++i) {
                if (!held[i]) {
                    held[i] = std::make_unique<RawConnection>(port, from);
                    sent[i] = 0;
                    // Counts attempts, including those that did not connect, so the number rises
                    // above count as connections are replaced.
                    ++opened_;
                    if (!trickle && held[i]->send(header)) sent[i] = header.size();
                }
                // poll ignores an entry whose descriptor is -1; the loop below then drops that
                // connection, and the next pass tries again.
                watched[i] = {held[i]->connected() ? held[i]->descriptor() : -1, POLLIN, 0};
            }
            // What the server sends is dropped; a connection it closed is
            // made again at once, one that never came about a moment later.
            ::poll(watched.data(), watched.size(), trickle ? 100 : 5);
            for (size_t i = 0; i < held.size(); ++i) {
                char buffer[4096];
                // revents is also set for a hang-up or an error, where recv returns 0 or -1 at
                // once. Calling recv without it would block the thread, since the sockets are
                // blocking.
                if (watched[i].fd < 0 || (watched[i].revents && ::recv(watched[i].fd, buffer, sizeof buffer, 0) <= 0))
                    held[i].reset();
            }
            if (trickle && std::chrono::steady_clock::now() >= nextRound) {
                // Steps from the planned time, not from now, so a thread that fell behind catches
                // up by one byte per pass. sent[i] is the index of the next byte and stands still
                // once the header is out.
                nextRound += std::chrono::milliseconds(100);
                for (size_t i = 0; i < held.size(); ++i)
                    if (held[i] && sent[i] < header.size() && held[i]->send(header.substr(sent[i], 1))) ++sent[i];
            }
        }
    });
}

// The thread looks at the flag once per pass and poll waits 100 ms at most, so the join is
// normally short. The connections belong to the thread and close as it ends.
HeldConnections::~HeldConnections() {
    stopping_ = true;
    thread_.join();
}

}  // namespace gamekittest

namespace gamekittest {

// An empty token leaves the Authorization header out altogether. The length is counted in bytes,
// as HTTP wants, so text outside ASCII works.
std::string post(const std::string& call, const std::string& body, const std::string& token) {
    return "POST /v1/" + call + " HTTP/1.1\r\nHost: x\r\n" +
           (token.empty() ? std::string() : "Authorization: Bearer " + token + "\r\n") +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The secret follows from the name ("Ann" gives "Ann-secret"), so repeated calls with one name
// present the same credentials.
std::string signInRequest(const std::string& name) {
    return post("signin", platform::gamekit::api::json{{"name", name}, {"secret", name + "-secret"}}.dump());
}

// One connection per request. The result of send is passed over because a server may refuse and
// answer before it has taken the whole request. An empty string means no connection or no answer.
std::string exchange(int port, const std::string& from, const std::string& request, double seconds) {
    RawConnection c(port, from);
    if (!c.connected()) return {};
    c.send(request);
    return c.receive(seconds);
}

// "HTTP/1.1 404 Not Found" gives 404: the prefix is 9 characters and atoi stops at the space.
// Anything else, an empty answer included, gives 0.
int statusOf(const std::string& answer) {
    return answer.compare(0, 9, "HTTP/1.1 ") == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string headerOf(const std::string& answer, const std::string& name) {
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    // The leading line break ties the match to the start of a header line, so text inside another
    // header's value doesn't count. The name must match in case.
    size_t at = head.find("\r\n" + name + ": ");
    if (at == std::string::npos) return {};
    at += name.size() + 4;
    // The last header has no line break after it, as head ends before the blank line. find then
    // returns npos, and substr takes all that is left.
    return head.substr(at, head.find("\r\n", at) - at);
}

std::string messageIn(const std::string& answer) {
    size_t at = answer.find("\r\n\r\n");
    // The false turns exceptions off: a body that isn't JSON yields a discarded value instead of a
    // throw.
    auto body = platform::gamekit::api::json::parse(at == std::string::npos ? std::string() : answer.substr(at + 4),
                                                    nullptr, false);
    auto error = platform::gamekit::api::errorFromJson(body);
    return error ? error->message : std::string();
}

// A missing or malformed body comes back as a discarded value, for which is_object() is false.
// Check that before looking up keys, as matchIDs does.
platform::gamekit::api::json bodyOf(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    return platform::gamekit::api::json::parse(at == std::string::npos ? std::string() : answer.substr(at + 4), nullptr,
                                               false);
}

// An answer's status and body, or what came when it was no answer.
static std::string inBrief(const std::string& answer) {
    const size_t at = answer.find("\r\n\r\n");
    if (at == std::string::npos) return answer.empty() ? "(no answer)" : answer;
    return std::to_string(statusOf(answer)) + " " + answer.substr(at + 4);
}

ServiceLook::ServiceLook(std::string url, std::string name, std::string secretFile)
    : port_(std::atoi(url.substr(url.rfind(':') + 1).c_str())), name_(std::move(name)), secretFile_(std::move(secretFile)) {}

// nullopt means that the service gave no usable list, which is not the same as an empty one.
// lastAnswer_ keeps what came instead, for a test's message.
std::optional<std::vector<std::string>> ServiceLook::matchIDs() {
    using platform::gamekit::api::json;
    // The token the device keeps from its latest sign-in, else one of our
    // own (sign-ins from one address are few a minute: asked again later).
    if (token_.empty()) {
        // Read whenever token_ is empty, also after a 401 cleared it, so a token written to the
        // file since then is picked up. A missing file leaves token_ empty and leads on to the
        // sign-in.
        std::ifstream kept(secretFile_ + ".token");
        std::getline(kept, token_);
    }
    if (token_.empty()) {
        std::ifstream in(secretFile_);
        std::string secret;
        std::getline(in, secret);
        const std::string answer =
            exchange(port_, "127.0.0.1", post("signin", json{{"name", name_}, {"secret", secret}}.dump()));
        lastAnswer_ = "signin: " + inBrief(answer);
        const json session = bodyOf(answer);
        if (statusOf(answer) != 200 || !session.is_object() || !session.contains("token") || !session["token"].is_string())
            return std::nullopt;
        token_ = session["token"].get<std::string>();
    }
    const std::string answer = exchange(port_, "127.0.0.1", post("matches", "{}", token_));
    lastAnswer_ = "matches: " + inBrief(answer);
    // A token the service does not know (any more): the next look signs in.
    if (statusOf(answer) == 401) token_.clear();
    const auto list = bodyOf(answer);
    if (statusOf(answer) != 200 || !list.is_object() || !list.contains("matches") || !list["matches"].is_array())
        return std::nullopt;
    std::vector<std::string> ids;
    // Entries without a text matchID are passed over rather than failing the whole look.
    for (const auto& m : list["matches"])
        if (m.is_object() && m.contains("matchID") && m["matchID"].is_string()) ids.push_back(m["matchID"].get<std::string>());
    return ids;
}

// Holds a transaction open on a thread of its own, and returns once it is in place, so what the
// test does next is sure to meet it. On PostgreSQL the table lock in this mode blocks even plain
// reads. The database must outlive this object.
HeldMatches::HeldMatches(platform::gamekit::SqlDatabase& database, bool postgres) {
    holder_ = std::thread([&database, postgres, this] {
        database.transaction(true, [&](platform::gamekit::SqlTransaction& tx) {
            if (postgres) tx.query("LOCK TABLE gs_matches IN ACCESS EXCLUSIVE MODE");
            held_.set_value();
            // The transaction lasts as long as this function does not return, so waiting here is
            // what keeps the lock.
            release_.get_future().wait();
        });
    });
    held_.get_future().wait();
}

// After the join the transaction has ended and its locks are gone.
HeldMatches::~HeldMatches() {
    release();
    holder_.join();
}

// A promise may be set once, and the destructor calls this again after an explicit release, hence
// the flag. It just gives the signal; the transaction ends a little later, on the other thread.
void HeldMatches::release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
}

LockWaits::LockWaits(const std::string& location, platform::gamekit::SqlDatabase* watched) {
    // PostgreSQL is asked over a connection of its own, so it can show waits of any process, a
    // separate service included. Other storage has no such view, and the watched database reports
    // its waits through a listener.
    if (location.rfind("postgres", 0) == 0) {
        server_ = platform::gamekit::openSqlDatabase(location);
        return;
    }
    watched_ = watched;
    // The listener holds its own copy of the pointer to the counter and does not refer to this
    // object.
    if (watched_) watched_->setLockWaitListener([began = began_] { ++*began; });
}

// The watched database must still exist here, as its listener is taken away.
LockWaits::~LockWaits() {
    if (watched_) watched_->setLockWaitListener(nullptr);
}

// The two ways count differently. The listener's number is of waits begun since construction and
// never falls; PostgreSQL's is of sessions waiting at that moment, on any lock in the database,
// and falls again as they get it.
bool LockWaits::await(int n, double guardSeconds) {
    return testsupport::pollUntil(
        [&] {
            if (!server_) return began_->load() >= n;
            int64_t waiting = 0;
            // A new transaction for each look: PostgreSQL keeps its picture of the sessions for
            // the length of a transaction, so repeating the query inside one could show the same
            // count.
            server_->transaction(false, [&](platform::gamekit::SqlTransaction& tx) {
                waiting = platform::gamekit::sqlInt(
                    tx.query("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                             "wait_event_type = 'Lock'")
                        .at(0)
                        .at(0));
            });
            return waiting >= n;
        },
        guardSeconds);
}

// Asks for several quiet looks in a row, since a single one could fall into the gap between two
// pieces of work.
bool awaitQuiet(int pid) {
    return testsupport::pollUntilInARow([pid] { return testsupport::allThreadsSleeping(pid); }, 3, 20);
}

// Waits for quiet first, so that the stop doesn't catch the service in the middle of its work. why
// must not be null and is written on failure alone.
bool freezeOnceQuiet(int pid, std::string* why) {
    if (!awaitQuiet(pid)) {
        *why = "the service never went quiet";
        return false;
    }
    if (kill(pid, SIGSTOP) != 0) {
        *why = std::string("SIGSTOP: ") + std::strerror(errno);
        return false;
    }
    // kill returns before the threads have come to a halt, so the stop is confirmed here. If that
    // fails the signal has been sent all the same, and the caller still needs SIGCONT to let the
    // process go on.
    if (!testsupport::pollUntil([&] { return testsupport::allThreadsStopped(pid); }, 20)) {
        *why = "the service did not stop";
        return false;
    }
    return true;
}

// Hands the session a call whose work is to wait until release(), without touching the connection.
// The future is shared because a plain one can't be copied along with the function; that copy also
// spares the work any reference to this object.
HeldWorker::HeldWorker(platform::gamekit::GameKitSession& session) {
    std::shared_future<void> held = release_.get_future().share();
    session.perform<platform::gamekit::Done>(
        platform::gamekit::GameKitCall::LoadMatches, false,
        [held](platform::gamekit::GameServiceConnection&) {
            held.wait();
            return platform::gamekit::ServiceResult<platform::gamekit::Done>(platform::gamekit::Done{});
        },
        [](platform::gamekit::CallResult<platform::gamekit::Done>) {});
}

// Later calls do nothing, as setting a promise twice would throw. The held call then finishes with
// an ordinary success.
void HeldWorker::release() {
    if (released_) return;
    released_ = true;
    release_.set_value();
}

}  // namespace gamekittest
