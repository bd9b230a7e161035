// The game service behind HTTP (or HTTPS): POST /v1/<call> with JSON bodies
// (see GameServiceApi.h), a bearer token on every call but sign-in, and a long
// poll for events that answers at once when something is there and otherwise
// waits until a commit concerns its player (this process's, another process's
// on the same SQLite file, or any process's on the same PostgreSQL database)
// or the wait runs out. It keeps no state beyond the database.
//
// Connections are served from an event loop (Boost.Beast on Boost.Asio), so
// neither a kept-alive connection nor a waiting long poll holds a thread; the
// calls themselves run on a pool of workers, since the database blocks. Every
// body, chunked or not, is refused beyond its limit before it is read, and a
// call's token is checked before its body is read. A request's header has a
// deadline of its own once its first byte came, its body another; a quiet
// kept-alive connection is closed after a while; each address may hold only
// so many connections. Refused and failed calls are logged one line each.
//
// start/stop from one thread.
#pragma once

#include <memory>
#include <string>

#include "platform/gamekit/service/GameServiceCore.h"

namespace platform::gamekit {

class GameServiceServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: an ephemeral port
        std::string certificateFile, keyFile;  // both given: HTTPS
        int workers = 16;    // threads that run the calls on the database
        int ioThreads = 2;   // threads that serve the connections
        int maxConnections = 0;             // 0: as many as the process's file limit leaves room for
        int maxConnectionsPerAddress = 256;  // 0: no limit (behind a proxy every client has its address)
        double handshakeAndHeaderSeconds = 10;  // a TLS handshake; a request's header once it began
        double bodySeconds = 10;
        double idleSeconds = 60;  // a kept-alive connection between requests
        double writeSeconds = 10;
        double lingerSeconds = 2;  // a refused request still arriving is dropped this long before the close,
                                   // so that a reset does not take the answer with it
        int backlog = 4096;
    };
    GameServiceServer(std::shared_ptr<GameServiceCore> core, Options options);
    ~GameServiceServer();

    // Binds and serves on threads of its own. False with a reason when it cannot.
    bool start(std::string* error);
    int port() const;
    bool isSecure() const;
    // Stops taking connections, closes the idle ones and those still sending
    // a request, answers the waiting long polls at once and lets the calls in
    // flight finish; returns when all is done.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace platform::gamekit
