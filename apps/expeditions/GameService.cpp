// `expeditions game-service --listen HOST:PORT --db LOCATION`: runs the game
// service's rules behind HTTP (HTTPS with --tls-cert and --tls-key) on a SQLite
// file or a PostgreSQL database (a postgresql:// URL). It keeps nothing but the
// database, so several of them may serve one PostgreSQL database side by side.
// At start it configures the database for the game, from the app bundle's
// tables: its achievements and leaderboards in every language (the same
// configuration again writes nothing). Stops on SIGINT or SIGTERM within a
// second: the calls in flight finish (those still waiting on a stalled
// database after half a second with 503), idle connections are closed,
// waiting long polls answered.
#include "GameService.h"
#include "Usage.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/base/Bundle.h"
#include "platform/gamekit/service/GameServiceCore.h"
#include "platform/gamekit/service/GameServiceServer.h"
#include "players/VNHGameServiceDefinition.h"

using namespace platform::gamekit;

namespace {

void usage(FILE* out) { std::fputs(kGameServiceUsage, out); }

// Configures the database for the game; false, with the reason said, when it cannot.
bool registerTheGame(GameServiceCore& core) {
    std::string why;
    const auto game = VNHGameServiceDefinition(platform::Bundle::main(), &why);
    if (!game) {
        std::fprintf(stderr, "game-service: cannot read the game's achievements: %s\n", why.c_str());
        return false;
    }
    const auto registered = core.registerGame(*game);
    if (!registered.ok()) {
        std::fprintf(stderr, "game-service: cannot register %s: %s\n", game->gameID.c_str(),
                     registered.error->message.c_str());
        return false;
    }
    std::printf("game-service: %s %s: %zu achievements, %zu leaderboards\n",
                *registered.value ? "registered" : "already registered", game->gameID.c_str(),
                game->achievements.size(), game->leaderboards.size());
    return true;
}

}  // namespace

int runGameService(int argc, char** argv) {
    std::string listen, location, certificate, key, perAddress;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) return false;
            into = argv[++i];
            return true;
        };
        bool ok = true;
        if (arg == "--listen")
            ok = value(listen);
        else if (arg == "--db")
            ok = value(location);
        else if (arg == "--tls-cert")
            ok = value(certificate);
        else if (arg == "--tls-key")
            ok = value(key);
        else if (arg == "--max-connections-per-address")
            ok = value(perAddress);
        else if (arg == "--help" || arg == "-h")
            return usage(stdout), 0;
        else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "game-service: bad argument '%s'\n\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    size_t colon = listen.rfind(':');
    if (listen.empty() || location.empty() || colon == std::string::npos || certificate.empty() != key.empty()) {
        usage(stderr);
        return 2;
    }
    GameServiceServer::Options options;
    options.host = listen.substr(0, colon);
    try {
        options.port = std::stoi(listen.substr(colon + 1));
    } catch (...) {
        options.port = -1;
    }
    if (options.port < 0 || options.port > 65535) {
        std::fprintf(stderr, "game-service: bad port in '%s'\n", listen.c_str());
        return 2;
    }
    options.certificateFile = certificate;
    options.keyFile = key;
    if (!perAddress.empty()) {
        char* end = nullptr;
        long n = std::strtol(perAddress.c_str(), &end, 10);
        if (*end || n < 0 || n > 1000000) {
            std::fprintf(stderr, "game-service: bad --max-connections-per-address '%s'\n", perAddress.c_str());
            return 2;
        }
        options.maxConnectionsPerAddress = int(n);
    }

    // Every connection is a file: the soft limit goes up to the hard one, as
    // servers do, so that the connection cap follows what the system allows.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // The signals are taken by sigwait below, never by the serving threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::shared_ptr<GameServiceCore> core;
    try {
        core = std::make_shared<GameServiceCore>(openSqlDatabase(location));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "game-service: cannot open the database: %s\n", e.what());
        return 1;
    }
    if (!registerTheGame(*core)) return 1;
    GameServiceServer server(core, options);
    std::string error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "game-service: %s\n", error.c_str());
        return 1;
    }
    std::printf("game-service: listening on %s://%s:%d\n", server.isSecure() ? "https" : "http", options.host.c_str(),
                server.port());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    std::printf("game-service: stopping\n");
    std::fflush(stdout);
    // The calls in flight finish; those that still wait on a stalled
    // database after a moment are answered 503 then, not when their time for
    // it is up seconds later.
    server.stop();
    return 0;
}
