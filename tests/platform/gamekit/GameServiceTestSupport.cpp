#include "GameServiceTestSupport.h"

#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace gamekittest {

namespace {

std::string findPostgresBin() {
    for (const char* dir : {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
        if (access((std::string(dir) + "/initdb").c_str(), X_OK) == 0) return dir;
    return {};
}

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

PostgresServer& PostgresServer::shared() {
    static PostgresServer server;
    return server;
}

PostgresServer::PostgresServer() {
    binDir_ = findPostgresBin();
    if (binDir_.empty()) {
        reason_ = "PostgreSQL's server programs (initdb, pg_ctl) are not installed; scripts/setup installs postgresql-15";
        return;
    }
    char pattern[] = "/tmp/vnh-pg-XXXXXX";
    dir_ = mkdtemp(pattern);
    socketDir_ = dir_ + "/socket";
    std::filesystem::create_directories(socketDir_);
    if (getuid() == 0) {
        // initdb refuses to run as root: the server runs as nobody, in a
        // folder that nobody owns.
        runAs_ = "nobody";
        run("chown -R nobody " + dir_);
        chmod(dir_.c_str(), 0755);
    }
    std::string data = dir_ + "/data";
    if (run(command("initdb") + " -A trust -U postgres -D " + data + " > " + dir_ + "/initdb.log 2>&1") != 0) {
        reason_ = "initdb failed (see " + dir_ + "/initdb.log)";
        return;
    }
    options_ = "-c listen_addresses='' -c unix_socket_directories=" + socketDir_ +
               " -c fsync=off -c max_connections=300 -c max_pred_locks_per_transaction=256";
    if (run(command("pg_ctl") + " -w -D " + data + " -l " + dir_ + "/server.log -o \"" + options_ +
            "\" start > /dev/null 2>&1") != 0) {
        reason_ = "pg_ctl start failed (see " + dir_ + "/server.log)";
        return;
    }
    url_ = "postgresql://postgres@/postgres?host=" + socketDir_;
}

std::string PostgresServer::command(const std::string& program) const {
    // As nobody, from the server's own folder: the test's working folder may
    // lie in a checkout only its owner may enter.
    return (runAs_.empty() ? "" : "cd " + dir_ + " && runuser -u " + runAs_ + " -- ") + binDir_ + "/" + program;
}

bool PostgresServer::restart() {
    if (url_.empty()) return false;
    return run(command("pg_ctl") + " -w -D " + dir_ + "/data -l " + dir_ + "/server.log -m fast -o \"" + options_ +
               "\" restart > /dev/null 2>&1") == 0;
}

PostgresServer::~PostgresServer() {
    if (!url_.empty()) {
        run(command("pg_ctl") + " -w -D " + dir_ + "/data -m immediate stop > /dev/null 2>&1");
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
}

std::string PostgresServer::newDatabase() {
    std::string name = "gs" + std::to_string(getpid()) + "_" + std::to_string(++counter_);
    std::string psql = binDir_ + "/psql -q -h " + socketDir_ + " -U postgres -d postgres -c 'CREATE DATABASE " + name +
                       "' > /dev/null 2>&1";
    if (run(psql) != 0) return {};
    return "postgresql://postgres@/" + name + "?host=" + socketDir_;
}

const char* storageName(StorageKind kind) { return kind == StorageKind::SQLite ? "SQLite" : "PostgreSQL"; }

std::shared_ptr<platform::gamekit::SqlDatabase> makeDatabase(StorageKind kind, testsupport::TempDir& dir,
                                                             std::string* location) {
    std::string where;
    if (kind == StorageKind::SQLite) {
        where = dir.path() + "/service.sqlite";
    } else {
        auto& server = PostgresServer::shared();
        if (!server.available()) return nullptr;
        where = server.newDatabase();
        if (where.empty()) return nullptr;
    }
    if (location) *location = where;
    return platform::gamekit::openSqlDatabase(where);
}

}  // namespace gamekittest

#include <poll.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>

namespace gamekittest {

ServiceProcess::ServiceProcess(const std::string& location, const std::vector<std::string>& extra) {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> words = {VNH_EXPEDITIONS_BINARY, "game-service", "--listen", "127.0.0.1:0", "--db", location};
    words.insert(words.end(), extra.begin(), extra.end());
    std::vector<char*> argv;  // made before fork: the child only calls exec
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies must not leave its service behind.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    out_ = fds[0];
    // It says what it registered, then names the address: "game-service:
    // listening on http://127.0.0.1:PORT".
    for (int lines = 0; lines < 10 && url_.empty(); ++lines) {
        std::string line;
        char c = 0;
        while (c != '\n') {
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0 || read(out_, &c, 1) != 1) return;
            if (c != '\n') line += c;
        }
        size_t at = line.find("listening on ");
        if (at != std::string::npos)
            url_ = line.substr(at + 13);
        else
            startLines_.push_back(line);
    }
}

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
                          *key + " -out " + *certificate + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace gamekittest

namespace gamekittest {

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

}  // namespace gamekittest
