// The game service behind HTTP (or HTTPS): POST /v1/<call> with JSON bodies
// (see GameServiceApi.h), a bearer token on every call but sign-in, and a long
// poll for events that answers at once when something is there and otherwise
// waits until a commit wakes it (this process's, another process's on the same
// SQLite file, or any process's on the same PostgreSQL database) or the wait
// runs out. It keeps no state beyond the database.
//
// start/stop from one thread; requests are served on a pool of threads.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/gamekit/service/GameServiceCore.h"

namespace httplib {
class Server;
}

namespace platform::gamekit {

class GameServiceServer {
public:
    struct Options {
        std::string host = "127.0.0.1";
        int port = 0;  // 0: an ephemeral port
        std::string certificateFile, keyFile;  // both given: HTTPS
        int threads = 256;
    };
    GameServiceServer(std::shared_ptr<GameServiceCore> core, Options options);
    ~GameServiceServer();

    // Binds and serves on a thread of its own. False with a reason when it cannot.
    bool start(std::string* error);
    int port() const { return port_; }
    bool isSecure() const;
    // Stops serving and wakes the long polls; returns when the serving thread ended.
    void stop();

private:
    void installRoutes();
    std::shared_ptr<GameServiceCore> core_;
    Options options_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
};

}  // namespace platform::gamekit
