// The game service behind HTTP (or HTTPS): POST /v1/<call> with JSON bodies
// (see GameServiceApi.h), a bearer token on every call but sign-in, and a long
// poll for events that answers at once when something is there and otherwise
// waits until a commit concerns its player (this process's, another process's
// on the same SQLite file, or any process's on the same PostgreSQL database)
// or the wait runs out. It keeps no state beyond the database.
//
// Connections are served from an event loop (Boost.Beast on Boost.Asio), so
// neither a kept-alive connection nor a waiting long poll holds a thread; the
// calls themselves run on a pool of workers, since the database blocks, and
// sign-ins (whose secrets are hashed slowly on purpose) on a small pool of
// their own. No single client may end the process, hold more than a bounded
// amount of memory, or take more than its share of the service:
//
// - Each request is read within one byte budget (GameServiceRequestReader.h),
//   its head and its body each by a deadline; its token is checked before its
//   body is read. Whatever is thrown while a connection is served ends that
//   connection only (with a 500 where an answer can still be given: the
//   fault is the service's, and the client may try again).
// - Connections are counted by address and by player. A connection that has
//   not shown a valid token yet gets a fair time (its grace) to send its
//   request before it may be closed to make room: a TLS handshake or a slow
//   link takes a while. An address keeps a number of such connections as long
//   as they like; past that, each newcomer is let in and closes the one of
//   them quiet longest, once that one's grace is over, whether it said nothing
//   or left its header unfinished. So a client that holds or churns
//   connections at an address many players share (a NAT) crowds out none of
//   their newcomers, and at the address's limit the quiet longest makes room.
//   Once a connection shows a token it counts for its player instead, so many
//   players behind one address each get their share, and a player's
//   connection quiet longest makes room for his newest.
// - Sign-ins and new accounts are rate-limited per address. A device the
//   player signed in from before (it shows the token it got then) is limited
//   per player instead and goes ahead of the other sign-ins waiting for the
//   hashing threads; of each kind only a few may wait, the others are refused.
// - A call that waited too long for a worker is refused rather than run late.
// - Refusals that may be tried again (503, 429) say when in Retry-After, and
//   carry a body; a refused connection is closed cleanly (what the client
//   still sends is read and dropped for a moment, so that no reset takes the
//   answer with it).
// - Refused and failed calls are logged one line each, but only so many a
//   second for one address.
//
// start/stop from one thread.
#pragma once

#include <functional>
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
        int workers = 16;        // threads that run the calls on the database
        int signInWorkers = 2;   // threads that run sign-ins (hash secrets)
        int maxSignInsWaiting = 32;  // sign-ins queued for them, of known devices and of the rest each; more are
                                     // refused (503)
        double queueSeconds = 5;     // a call that waited longer for a worker is refused (503)
        int ioThreads = 2;       // threads that serve the connections
        int maxConnections = 0;  // 0: as many as the process's file limit leaves room for
        // Limits per address; 0 switches off every limit per address
        // (connections, sign-ins, new accounts), as behind a proxy that
        // hides the clients' addresses.
        int maxConnectionsPerAddress = 4096;
        int maxUnauthenticatedPerAddress = 256;  // connections that have not shown a token yet and may stay quiet
        double graceSeconds = 5;  // such a connection is closed to make room no sooner after it opened (or was
                                  // last answered), but at the address's limit
        int maxConnectionsPerPlayer = 16;        // 0: no limit
        double signInBurst = 20, signInsPerSecond = 1;            // per address (a known device: per player)
        double accountBurst = 10, accountsPerSecond = 1.0 / 60;  // new accounts per address
        int retryAfterSeconds = 2;  // what a busy service's refusals say
        int maxRefusing = 256;      // refused connections answered at once; past that they are only closed
        double handshakeAndHeaderSeconds = 10;  // a TLS handshake; a request's header once it began; the next
                                                // request on a connection that has not shown a token yet
        double bodySeconds = 10;
        double idleSeconds = 60;  // a kept-alive connection between requests
        double writeSeconds = 10;
        double lingerSeconds = 2;  // a refused request still arriving is dropped this long before the close,
                                   // so that a reset does not take the answer with it
        double pollJitter = 0.2;   // a long poll waits up to this share less than it asked, so that many
                                   // polls begun together do not renew together ever after
        int backlog = 4096;
        // On stop, the calls in flight have this long to finish; then the
        // waits of those left for the database end (SqlDatabase::stopWaiting,
        // for good) and they are answered 503 at once.
        double drainSeconds = 0.5;
        // Called on the service's thread when a long poll begins to wait for
        // a change: tests make a change only once someone waits for it.
        std::function<void()> pollWaits;
        // Called on the service's thread when a sign-in begins to wait for a
        // hashing thread (`knownDevice`: in the lane of devices the player
        // used before): tests let the hashing go on only once it waits.
        std::function<void(bool knownDevice)> signInWaits;
        // Called on a worker once the memory a crowd of connections left
        // behind was handed back: tests go on only once it was.
        std::function<void()> memoryGivenBack;
    };
    GameServiceServer(std::shared_ptr<GameServiceCore> core, Options options);
    ~GameServiceServer();

    // Binds and serves on threads of its own. False with a reason when it cannot.
    bool start(std::string* error);
    int port() const;
    bool isSecure() const;
    // Stops taking connections, closes the idle ones and those still sending
    // a request, answers the waiting long polls at once and lets the calls in
    // flight finish (those still waiting on a stalled database after
    // drainSeconds are answered 503 then); returns when all is done.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// A long poll's wait: up to `share` of it shorter, at random, so that polls
// begun together (after a restart, say) do not renew together ever after.
double jitteredPollWait(double wait, double share);

}  // namespace platform::gamekit
