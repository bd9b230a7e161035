#include "platform/gamekit/service/GameServiceServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceRateLimiter.h"
#include "platform/gamekit/service/GameServiceRequestReader.h"

namespace platform::gamekit {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// The message of a refusal's body, for the log.
std::string messageOf(const std::string& body) {
    auto j = api::json::parse(body, nullptr, false);
    if (auto error = api::errorFromJson(j)) return error->message;
    return body.substr(0, 100);
}

api::Reply busyReply(const std::string& message, int retryAfter) {
    return {503, api::toJson(GameServiceError{GameServiceErrorCommunicationsFailure, message, 0}).dump(),
            std::max(1, retryAfter)};
}

// An answer after which its connection closes, as one piece of text: what the
// service sends in one go where it has no time for more (a connection turned
// away with no room left, thousands of long polls answered as it stops).
std::string closingAnswer(const char* status, const std::string& body, int retryAfter = 0) {
    return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: application/json\r\n" +
           (retryAfter > 0 ? "Retry-After: " + std::to_string(retryAfter) + "\r\n" : std::string()) +
           "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The answer to a long poll: the events after `after`, and the last one's number.
std::string eventsBody(const std::vector<ServiceEvent>& events, int64_t after) {
    api::json list = api::json::array();
    int64_t last = after;
    for (const auto& e : events) {
        list.push_back(api::toJson(e));
        last = std::max(last, e.seq);
    }
    return api::json{{"events", list}, {"last", last}}.dump();
}

api::Reply rateLimitedReply(const std::string& message, double retryAfter) {
    return {429,
            api::toJson(GameServiceError{GameServiceErrorCommunicationsFailure, message, kGameServiceRateLimitCode})
                .dump(),
            std::max(1, int(std::ceil(std::min(retryAfter, 86400.0))))};
}

// A connection holds no buffer while its call runs or waits, or between
// requests: the first read of a request takes a small one, which grows only
// for a large request. Ten thousand waiting long polls then hold next to
// nothing of their own.
constexpr size_t kFirstReadSize = 1024;
constexpr size_t kReadSize = 16 * 1024;
// Once this many connections fewer are open than at their peak (and at most
// half as many), the memory they used is handed back to the system: freed
// memory stays with the process otherwise, long after a crowd has left.
constexpr size_t kCrowdThatLeft = 1000;

}  // namespace

double jitteredPollWait(double wait, double share) {
    if (wait <= 0 || share <= 0) return wait;
    thread_local std::minstd_rand random(std::random_device{}());
    return wait * (1 - std::min(share, 1.0) * std::uniform_real_distribution<double>(0, 1)(random));
}

class Connection;

// What the connections share: the core, the workers, the limits, the long
// polls waiting for their players, and the bookkeeping that lets stop() end
// everything within a second.
//
// Connections and handlers point at it plainly: it owns them all (through the
// event loop and the workers) and outlives them.
struct GameServiceServer::Impl {
    Impl(std::shared_ptr<GameServiceCore> core, Options options)
        : core(std::move(core)),
          options(std::move(options)),
          signIns(this->options.signInBurst, this->options.signInsPerSecond),
          deviceSignIns(this->options.signInBurst, this->options.signInsPerSecond),
          accounts(this->options.accountBurst, this->options.accountsPerSecond),
          logLines(30, 1) {}

    std::shared_ptr<GameServiceCore> core;
    Options options;
    std::optional<ssl::context> tls;
    std::atomic<bool> stopping{false};
    int port = 0;
    size_t maxConnections = 0;
    bool limitsPerAddress() const { return options.maxConnectionsPerAddress > 0; }

    // Every connection; those admitted also by address (how many, and which
    // have not shown a token yet) and, once they showed one, by player. Each
    // queue lists its connections oldest first. Guarded by connectionsMutex,
    // as are the connections' slots in them.
    using Queue = std::list<std::weak_ptr<Connection>>;
    struct AddressCount {
        size_t total = 0;
        Queue unauthenticated;
    };
    std::mutex connectionsMutex;
    std::condition_variable connectionsGone;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    size_t mostConnections = 0;  // since the memory was last handed back
    std::unordered_map<std::string, AddressCount> addresses;
    std::unordered_map<std::string, Queue> players;
    std::atomic<int> refusing{0};  // refused connections still answering

    // Long polls waiting, by player, and a generation per player (plus one for
    // all) that grows with every change announced; guarded by waitMutex.
    std::mutex waitMutex;
    std::map<std::string, std::set<std::shared_ptr<Connection>>> waiting;
    std::unordered_map<std::string, uint64_t> generations;
    uint64_t allGeneration = 0;

    GameServiceRateLimiter signIns, deviceSignIns, accounts, logLines;

    // Sign-ins waiting for the hashing threads, in two lanes: devices the
    // player signed in from before go first, so that neither a flood of new
    // accounts nor strangers' guesses keep an owner waiting. Each hashing
    // thread's task takes the next one.
    struct SignInLanes {
        std::mutex mutex;
        std::deque<std::function<void()>> knownDevices, others;
    } signInLanes;
    // False when its lane is full.
    bool queueSignIn(bool knownDevice, std::function<void()> task);

    uint64_t generation(const std::string& player) {
        std::lock_guard<std::mutex> lock(waitMutex);
        auto it = generations.find(player);
        return allGeneration + (it == generations.end() ? 0 : it->second);
    }
    void changed(const std::string& topic);

    // A new connection: counted for its address, when the address has room
    // (or a quiet connection of the address makes room: it goes into
    // `evicted`, to be closed). False, with why, when not.
    bool admit(const std::shared_ptr<Connection>& c, std::string* why, std::vector<std::shared_ptr<Connection>>* evicted);
    // A connection showed the player's token for the first time: it counts
    // for the player from now on, if he has room (or a quiet connection of
    // his makes room).
    bool bindToPlayer(const std::shared_ptr<Connection>& c, const std::string& player,
                      std::vector<std::shared_ptr<Connection>>* evicted);
    // Known, but not counted for any address or player (a refused one).
    void track(const std::shared_ptr<Connection>& c);
    void forget(Connection* c);
    // A connection is quiet again (its answer is on the way, the next request
    // not begun): it goes to the end of its queue, which lists the quiet ones
    // quiet longest first.
    void quietAgain(Connection& c);
    // When a crowd has left: hands the memory it used back to the system.
    void giveBackMemory();
    // Drops the generations of players no poll waits for (one for each
    // player ever told of a change, else).
    void forgetGenerationsOfThoseGone();
    // A line for the log, but only so many a second for one address.
    void log(const std::string& key, const std::string& line);

    // Locked: the connection of `queue` quiet longest, when it has been
    // quiet for `quietFor` seconds at least. Every connection it looks at is
    // put in `held`, which the caller lets go only after connectionsMutex.
    std::shared_ptr<Connection> roomMaker(Queue& queue, double quietFor, std::vector<std::shared_ptr<Connection>>* held);
    // Locked: takes the connection out of its queue and its address's count.
    void uncount(Connection& c);

    // Declared last: destroyed first (the workers' tasks, then the loop's
    // handlers, with the connections they hold) while everything above is
    // still there.
    net::io_context io{std::max(1, options.ioThreads)};
    // Keeps the loop's threads serving until stop() is done with them: once
    // the acceptor is closed a quiet loop would otherwise run out of work and
    // leave what stop() still posts (the connections' ends) to nobody.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> keepServing;
    std::optional<tcp::acceptor> acceptor;
    size_t pooledSockets = 0;  // how many sockets the loop keeps records for (growSocketPool)
    std::optional<net::steady_timer> outsideChanges;
    std::vector<std::thread> ioThreads;
    net::thread_pool workers{size_t(std::max(1, options.workers))};
    net::thread_pool signInWorkers{size_t(std::max(1, options.signInWorkers))};
};

// One client connection, plain or TLS; everything on its strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Impl = GameServiceServer::Impl;
    enum class State { Idle, Receiving, Working, Waiting, Writing, Lingering, Closed };
    // What it is doing, as the bookkeeping of other threads sees it: a
    // connection waiting for a request, or (not yet authenticated) reading
    // its head, is quiet and may be closed to make room for another.
    enum class Phase { Busy, AwaitingRequest, ReadingHead };
    enum class Pool { None, Unauthenticated, Player };
    struct Slot {
        Pool pool = Pool::None;
        bool counted = false;  // in its address's total
        std::string player;
        Impl::Queue::iterator at;
    };

    const std::string address, key;
    std::atomic<Phase> phase{Phase::AwaitingRequest};
    // Since when it has waited for its request (from the clock's epoch): it
    // opened, or its last answer went out. A head begun since does not count:
    // a header left unfinished is as quiet as none.
    std::atomic<Clock::rep> quietSince{Clock::now().time_since_epoch().count()};
    Slot slot;  // guarded by Impl::connectionsMutex

private:
    // (Ahead of their first use: their return type is deduced.)
    // A handler that gets this connection and whose exceptions end only this
    // connection (with an answer where one can still be given). What a client
    // got wrong is refused by value long before (the reader, the head, the
    // fields of the body), so whatever is thrown here is the service's fault:
    // a 500, which a client may try again, never a 400, which tells it to
    // give the request up.
    template <class F>
    auto guarded(F f) {
        return [self = shared_from_this(), f = std::move(f)](auto&&... args) mutable {
            try {
                f(*self, std::forward<decltype(args)>(args)...);
            } catch (const std::exception& e) {
                self->fail(e.what());
            } catch (...) {
                self->fail("an exception of unknown kind");
            }
        };
    }

    template <class F>
    void onStrand(F f) {
        net::post(lowest().get_executor(), guarded(std::move(f)));
    }

    // Runs `work` on a worker of `pool`, then `then` with its result on this
    // connection's strand. A call that waited for a worker longer than the
    // service allows is refused instead of run.
    template <class Work, class Then>
    void onWorker(net::thread_pool& pool, Work work, Then then) {
        net::post(pool, workerTask(std::move(work), std::move(then)));
    }

    // What onWorker runs on the worker.
    template <class Work, class Then>
    auto workerTask(Work work, Then then) {
        const auto queued = Clock::now();
        return [self = shared_from_this(), work = std::move(work), then = std::move(then), queued]() mutable {
            // The pools' threads are started by the library: each gets its
            // signal stack at its first task.
            platform::installThreadSignalStack();
            Impl& impl = *self->impl_;
            if (Clock::now() - queued > seconds(impl.options.queueSeconds)) {
                return self->onStrand([](Connection& c) {
                    if (c.state_ != State::Working) return;
                    c.respond(busyReply("the service is busy; try again shortly", c.options().retryAfterSeconds));
                });
            }
            std::optional<decltype(work(impl))> result;
            std::string failure;
            try {
                result.emplace(work(impl));
            } catch (const std::exception& e) {
                failure = e.what();
            } catch (...) {
                failure = "an exception of unknown kind";
            }
            if (!result) return self->onStrand([failure](Connection& c) { c.fail("a call failed: " + failure); });
            // A connection closed meanwhile (made room, the server stops) has nobody to answer.
            self->onStrand([then = std::move(then), result = std::move(*result)](Connection& c) mutable {
                if (c.state_ == State::Working) then(c, std::move(result));
            });
        };
    }

public:
    Connection(Impl* impl, tcp::socket socket, std::string from)
        : address(std::move(from)),
          key(GameServiceRateLimiter::keyForAddress(address)),
          impl_(impl),
          buffer_(front::kMaxBufferedBytes + kReadSize),
          pollTimer_(socket.get_executor()) {
        if (impl_->tls)
            tls_.emplace(std::move(socket), *impl_->tls);
        else
            plain_.emplace(std::move(socket));
    }
    ~Connection() {
        if (refusing_) --impl_->refusing;
        impl_->forget(this);
    }

    // From the accepting handler: served from now on.
    void start() {
        onStrand([](Connection& self) {
            if (!self.tls_) return self.awaitRequest();
            self.state_ = State::Receiving;
            self.lowest().expires_after(seconds(self.impl_->options.handshakeAndHeaderSeconds));
            self.tls_->async_handshake(ssl::stream_base::server, self.guarded([](Connection& self, beast::error_code ec) {
                if (ec) return self.close();
                self.awaitRequest();
            }));
        });
    }

    // From the accepting handler: turned away at the door, it says so, then
    // closes cleanly.
    void refuse(api::Reply reply) {
        refusing_ = true;  // counted in the service's refusing ones until it is gone
        onStrand([reply = std::move(reply)](Connection& self) mutable {
            self.keepAlive_ = false;
            self.call_ = "connection";
            if (!self.tls_) return self.respond(std::move(reply));
            self.state_ = State::Receiving;
            self.lowest().expires_after(seconds(self.impl_->options.handshakeAndHeaderSeconds));
            self.tls_->async_handshake(
                ssl::stream_base::server,
                self.guarded([reply = std::move(reply)](Connection& self, beast::error_code ec) mutable {
                    if (ec) return self.close();
                    self.respond(std::move(reply));
                }));
        });
    }

    // Turned away with no room left even to answer.
    void abandon() {
        static const std::string kBusy = closingAnswer(
            "503 Service Unavailable", busyReply("the service is busy; try again shortly", 5).body, 5);
        sendAtOnceAndClose(kBusy);
    }

    // From any thread: closed to make room for another connection (once the
    // answer it is being sent, if any, is out).
    void evict() {
        onStrand([](Connection& self) {
            if (self.state_ == State::Closed) return;
            self.note("closed a quiet connection from " + self.address + " to make room for a newer one");
            // A call chosen while quiet may have begun since: its answer goes out first.
            if (self.state_ == State::Working || self.state_ == State::Writing)
                self.closeAfterWrite_ = true;
            else
                self.close();
        });
    }

    // From any thread: the server stops.
    void stopNow() {
        onStrand([](Connection& self) {
            switch (self.state_) {
            case State::Idle:
            case State::Receiving:
            case State::Lingering: self.close(); break;
            case State::Waiting:
                // Nothing came for its player since it read last (it would
                // have been woken): answered at once, without reading again,
                // and in one go, for thousands may be waiting.
                self.stopWaiting();
                if (self.tls_) return self.answerEvents({});
                self.sendAtOnceAndClose(closingAnswer("200 OK", eventsBody({}, self.after_)));
                break;
            default: break;  // finishes its call, then closes
            }
        });
    }

    // From any thread: a change for the player this long poll waits for.
    void wake() {
        onStrand([](Connection& self) {
            if (self.state_ == State::Waiting) self.endWait();
        });
    }

private:
    const GameServiceServer::Options& options() const { return impl_->options; }
    beast::tcp_stream& lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }

    template <class F>
    void withStream(F f) {
        if (tls_)
            f(*tls_);
        else
            f(*plain_);
    }

    void note(const std::string& line) { impl_->log(key, line); }

    // Something was thrown while this connection was served: it is closed,
    // after a 500 when a request is still waiting for an answer; one line says why.
    void fail(const std::string& what) {
        note("closed " + address + " after an internal error: " + what);
        if (failing_ || state_ == State::Writing || state_ == State::Lingering || state_ == State::Closed)
            return close();
        failing_ = true;
        try {
            if (state_ == State::Waiting) stopWaiting();
            respondAndClose(500, api::toJson(GameServiceError{GameServiceErrorUnknown, "internal error", 0}).dump());
        } catch (...) {
            close();
        }
    }

    // --- Reading a request ---

    // Waits for the next request. A kept-alive connection may be quiet for a
    // while; one that has not shown a token yet only as long as a header may take.
    void awaitRequest() {
        if (impl_->stopping) return close();
        reader_.emplace();
        requestComplete_ = false;
        call_.clear();
        player_.clear();
        if (buffer_.size() == 0) buffer_.shrink_to_fit();
        phase = Phase::AwaitingRequest;
        if (buffer_.size() > 0) {
            beginHead();
            return pump();
        }
        state_ = State::Idle;
        lowest().expires_after(
            seconds(authenticated_ ? options().idleSeconds : options().handshakeAndHeaderSeconds));
        readSome();
    }

    // The first byte of a request came: its header has a deadline of its own.
    void beginHead() {
        state_ = State::Receiving;
        phase = authenticated_ ? Phase::Busy : Phase::ReadingHead;
        lowest().expires_after(seconds(options().handshakeAndHeaderSeconds));
    }

    void readSome() {
        size_t room = buffer_.max_size() - buffer_.size();
        if (room == 0) return close();  // the reader refuses long before
        withStream([&](auto& stream) {
            stream.async_read_some(buffer_.prepare(std::min(room, buffer_.capacity() == 0 ? kFirstReadSize : kReadSize)),
                                   guarded([](Connection& self, beast::error_code ec, size_t n) { self.onRead(ec, n); }));
        });
    }

    void onRead(beast::error_code ec, size_t n) {
        if (state_ == State::Closed) return;
        if (ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
            if (state_ == State::Idle) return close();
            return onProgress(reader_->putEof());
        }
        if (ec) {
            if (ec == beast::error::timeout && state_ == State::Receiving)
                note("closed " + address + ": the request's " +
                     (reader_->parser().is_header_done() ? "body" : "header") + " did not arrive in time");
            return close();
        }
        buffer_.commit(n);
        if (state_ == State::Idle) beginHead();
        pump();
    }

    void pump() {
        size_t used = 0;
        auto progress = reader_->put(buffer_.data(), &used);
        buffer_.consume(used);
        onProgress(progress);
    }

    void onProgress(front::RequestReader::Progress progress) {
        using Progress = front::RequestReader::Progress;
        switch (progress) {
        case Progress::NeedMore: return readSome();
        case Progress::HeadDone: return onHeader();
        case Progress::Done: return dispatch();
        case Progress::Failed:
            if (reader_->refusal()) return respondAndClose(*reader_->refusal());
            return close();
        }
    }

    void onHeader() {
        phase = Phase::Busy;
        auto head = front::readRequestHead(reader_->parser().get());
        call_ = head.call;
        expectsContinue_ = head.expectsContinue;
        if (head.refusal) return respondAndClose(*head.refusal);
        // A sign-in is limited once its body showed whether it comes from a
        // device the player used before.
        if (call_ == "signin") return readBody();
        // The token is checked before a byte of the body is read.
        state_ = State::Working;
        onWorker(impl_->workers, [token = head.token](Impl& impl) { return impl.core->playerForToken(token); },
                 [](Connection& self, ServiceResult<std::string> player) {
                     if (!player.ok()) return self.respondAndClose(api::errorReply(*player.error));
                     self.player_ = *player.value;
                     if (!self.authenticated_) {
                         std::vector<std::shared_ptr<Connection>> evicted;
                         bool room = self.impl_->bindToPlayer(self.shared_from_this(), self.player_, &evicted);
                         for (auto& c : evicted) c->evict();
                         if (!room)
                             return self.respondAndClose(busyReply("too many connections for this player; close some",
                                                                   self.options().retryAfterSeconds));
                         self.authenticated_ = true;
                     }
                     self.readBody();
                 });
    }

    void readBody() {
        reader_->readBody();
        state_ = State::Receiving;
        lowest().expires_after(seconds(options().bodySeconds));
        if (!expectsContinue_ || reader_->parser().is_done()) return pump();
        auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
        lowest().expires_after(seconds(options().writeSeconds));
        withStream([&](auto& stream) {
            http::async_write(stream, *interim, guarded([interim](Connection& self, beast::error_code ec, size_t) {
                                  if (ec) return self.close();
                                  self.lowest().expires_after(seconds(self.options().bodySeconds));
                                  self.pump();
                              }));
        });
    }

    void dispatch() {
        state_ = State::Working;
        phase = Phase::Busy;
        auto& message = reader_->parser().get();
        std::string body = std::move(message.body());
        keepAlive_ = message.keep_alive();
        requestComplete_ = true;
        reader_.reset();  // its head and trailer are not needed any more
        if (buffer_.size() == 0) buffer_.shrink_to_fit();  // nor its buffer, while the call runs or waits
        if (call_ == "signin") return signIn(std::move(body));
        if (call_ == "events") {
            GameServiceError error;
            auto parsed = api::parseEventsRequest(body, &error);
            if (!parsed) return respond(api::errorReply(error));
            after_ = parsed->first;
            deadline_ = Clock::now() + seconds(jitteredPollWait(parsed->second, options().pollJitter));
            return fetchEvents();
        }
        onWorker(impl_->workers,
                 [body = std::move(body), player = player_, call = call_](Impl& impl) {
                     return api::handle(*impl.core, player, call, body);
                 },
                 [](Connection& self, api::Reply reply) { self.respond(std::move(reply)); });
    }

    // --- Sign-in ---

    // A device that shows the token of an earlier sign-in of the account is
    // limited per player rather than per address, and waits in a lane of its
    // own: behind an address that guesses secrets or makes accounts by the
    // hundred, the owner still signs in.
    void signIn(std::string body) {
        auto device = api::signInDevice(body);
        if (!device) return limitSignIn(std::move(body), "");
        onWorker(impl_->workers,
                 [device = std::move(*device)](Impl& impl) { return impl.core->knownDevice(device.name, device.token); },
                 [body = std::move(body)](Connection& self, ServiceResult<std::string> player) mutable {
                     // Whose device it is cannot be told while the storage is
                     // out of reach: that is said, rather than refusing the
                     // owner as one of his address's guessers.
                     if (!player.ok()) return self.respond(api::errorReply(*player.error));
                     self.limitSignIn(std::move(body), *player.value);
                 });
    }

    // `knownDevice`: the player whose device it is ("" when it is none).
    void limitSignIn(std::string body, const std::string& knownDevice) {
        if (impl_->limitsPerAddress()) {
            auto verdict = knownDevice.empty() ? impl_->signIns.take(key) : impl_->deviceSignIns.take(knownDevice);
            if (!verdict.allowed)
                return respondAndClose(rateLimitedReply(knownDevice.empty()
                                                    ? "too many sign-ins from this address; try again later"
                                                    : "too many sign-ins of this player; try again later",
                                                verdict.retryAfterSeconds));
        }
        // Like every call, one that waited too long for a thread is refused
        // rather than run late: behind sign-ins that each wait for a
        // storage that does not answer, the last would wait for them all.
        auto task = workerTask(
            [body = std::move(body), address = address, key = key](Impl& impl) {
                std::optional<double> refusedFor;
                std::function<bool()> mayCreateAccount;
                if (impl.limitsPerAddress())
                    mayCreateAccount = [&] {
                        auto verdict = impl.accounts.take(key);
                        if (!verdict.allowed) refusedFor = verdict.retryAfterSeconds;
                        return verdict.allowed;
                    };
                auto reply = api::handleSignIn(*impl.core, body, address, mayCreateAccount);
                if (refusedFor) reply.retryAfter = std::max(1, int(std::ceil(std::min(*refusedFor, 86400.0))));
                return reply;
            },
            [](Connection& self, api::Reply reply) { self.respond(std::move(reply)); });
        if (!impl_->queueSignIn(!knownDevice.empty(), std::move(task)))
            return respond(busyReply("too many sign-ins at once; try again shortly", options().retryAfterSeconds));
        if (options().signInWaits) options().signInWaits(!knownDevice.empty());
    }

    // --- The long poll ---

    void fetchEvents() {
        state_ = State::Working;
        uint64_t seen = impl_->generation(player_);
        onWorker(impl_->workers,
                 [player = player_, after = after_](Impl& impl) { return impl.core->fetchEvents(player, after); },
                 [seen](Connection& self, ServiceResult<std::vector<ServiceEvent>> events) {
                     self.onEvents(std::move(events), seen);
                 });
    }

    void onEvents(ServiceResult<std::vector<ServiceEvent>> events, uint64_t seen) {
        if (!events.ok()) {
            // The database is away for a moment (a restart, a lost connection):
            // the poll waits on and reads again rather than failing.
            bool storage = events.error->code == GameServiceErrorCommunicationsFailure && !events.error->underlyingCode;
            if (!storage || impl_->stopping || Clock::now() + std::chrono::milliseconds(250) >= deadline_)
                return respond(api::errorReply(*events.error));
            state_ = State::Working;
            pollTimer_.expires_after(std::chrono::milliseconds(250));
            pollTimer_.async_wait(guarded([](Connection& self, beast::error_code ec) {
                if (ec || self.state_ != State::Working) return;
                self.fetchEvents();
            }));
            return;
        }
        if (!events.value->empty() || Clock::now() >= deadline_ || impl_->stopping) return answerEvents(*events.value);
        // Nothing yet: wait for a change announced for the player, unless one
        // came while the events were read.
        bool unchanged;
        {
            std::lock_guard<std::mutex> lock(impl_->waitMutex);
            auto it = impl_->generations.find(player_);
            unchanged = seen == impl_->allGeneration + (it == impl_->generations.end() ? 0 : it->second);
            if (unchanged) impl_->waiting[player_].insert(shared_from_this());
        }
        if (!unchanged) return fetchEvents();
        state_ = State::Waiting;
        lowest().expires_never();
        pollTimer_.expires_at(deadline_);
        pollTimer_.async_wait(guarded([](Connection& self, beast::error_code ec) {
            if (ec || self.state_ != State::Waiting) return;
            self.endWait();
        }));
        // A client that goes away while it waits is let go of at once.
        lowest().socket().async_wait(tcp::socket::wait_read, guarded([](Connection& self, beast::error_code ec) {
                                         if (ec || self.state_ != State::Waiting) return;
                                         char c;
                                         if (::recv(self.lowest().socket().native_handle(), &c, 1,
                                                    MSG_PEEK | MSG_DONTWAIT) == 0)
                                             self.close();
                                     }));
        if (options().pollWaits) options().pollWaits();
        if (impl_->stopping) stopNow();
    }

    void answerEvents(const std::vector<ServiceEvent>& events) { respond({200, eventsBody(events, after_)}); }

    // The wait is over (a change, the deadline): read again.
    void endWait() {
        stopWaiting();
        fetchEvents();
    }

    void stopWaiting() {
        state_ = State::Working;
        pollTimer_.cancel();
        std::lock_guard<std::mutex> lock(impl_->waitMutex);
        auto it = impl_->waiting.find(player_);
        if (it == impl_->waiting.end()) return;
        it->second.erase(shared_from_this());
        if (it->second.empty()) impl_->waiting.erase(it);
    }

    // --- Answers ---

    void respondAndClose(const api::Reply& reply) {
        keepAlive_ = false;
        respond(reply);
    }
    void respondAndClose(int status, const std::string& body) { respondAndClose(api::Reply{status, body}); }

    void respond(api::Reply reply) {
        if (reply.status >= 400 && !failing_) {
            std::string what = call_.empty() ? std::string("request") : call_;
            note((reply.status >= 500 && !refusing_ ? "failed " : "refused ") + what + " from " + address + ": " +
                 std::to_string(reply.status) + " " + messageOf(reply.body));
        }
        // Answered before the request was read whole: what follows of it
        // cannot be told from a next request, so the connection ends.
        bool keepAlive = keepAlive_ && requestComplete_ && !impl_->stopping;
        auto response = std::make_shared<http::response<http::string_body>>(http::status(reply.status), 11);
        response->set(http::field::content_type, "application/json");
        if (reply.retryAfter > 0) response->set(http::field::retry_after, std::to_string(reply.retryAfter));
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
        state_ = State::Writing;
        // With its answer on the way and nothing else to do, a kept-alive
        // connection is as quiet as one waiting for its next request.
        phase = keepAlive ? Phase::AwaitingRequest : Phase::Busy;
        if (keepAlive) impl_->quietAgain(*this);
        lowest().expires_after(seconds(options().writeSeconds));
        withStream([&](auto& stream) {
            http::async_write(stream, *response,
                              guarded([response, keepAlive](Connection& self, beast::error_code ec, size_t) {
                                  if (ec || self.closeAfterWrite_) return self.close();
                                  if (!keepAlive) return self.closeAfterAnswer();
                                  self.awaitRequest();
                              }));
        });
    }

    // A request refused before it was read whole may still be arriving (and
    // a connection refused at the door may have sent one): closing at once
    // would reset the connection, and the reset takes the answer with it
    // before the client reads it. So the service says no more, reads and
    // drops what still comes for a moment, then closes.
    void closeAfterAnswer() {
        if ((requestComplete_ && !refusing_) || impl_->stopping) return close();
        state_ = State::Lingering;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().expires_after(seconds(options().lingerSeconds));
        dropped_.resize(16 * 1024);
        dropIncoming();
    }

    void dropIncoming() {
        lowest().async_read_some(net::buffer(dropped_), guarded([](Connection& self, beast::error_code ec, size_t) {
                                     if (ec || self.state_ != State::Lingering) return self.close();
                                     self.dropIncoming();
                                 }));
    }

    // A plain connection is told in one go what fits its socket (one over
    // TLS nothing), then closed.
    void sendAtOnceAndClose(const std::string& answer) {
        if (!tls_)
            (void)::send(lowest().socket().native_handle(), answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        close();
    }

    void close() {
        if (state_ == State::Closed) return;
        if (state_ == State::Waiting) stopWaiting();
        state_ = State::Closed;
        phase = Phase::Busy;
        pollTimer_.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    Impl* impl_;
    std::optional<beast::tcp_stream> plain_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
    beast::flat_buffer buffer_;
    std::vector<char> dropped_;
    std::optional<front::RequestReader> reader_;
    net::steady_timer pollTimer_;
    State state_ = State::Idle;
    std::string call_, player_;
    bool keepAlive_ = true, expectsContinue_ = false, requestComplete_ = false;
    bool authenticated_ = false;  // it showed a token: counts for its player
    bool refusing_ = false, failing_ = false, closeAfterWrite_ = false;
    int64_t after_ = 0;
    Clock::time_point deadline_;
};

void GameServiceServer::Impl::changed(const std::string& topic) {
    std::vector<std::shared_ptr<Connection>> toWake;
    {
        std::lock_guard<std::mutex> lock(waitMutex);
        if (topic.empty()) {
            ++allGeneration;
            for (auto& [player, set] : waiting) toWake.insert(toWake.end(), set.begin(), set.end());
        } else {
            ++generations[topic];
            auto it = waiting.find(topic);
            if (it != waiting.end()) toWake.assign(it->second.begin(), it->second.end());
        }
    }
    for (auto& c : toWake) c->wake();
}

std::shared_ptr<Connection> GameServiceServer::Impl::roomMaker(Queue& queue, double quietFor,
                                                           std::vector<std::shared_ptr<Connection>>* held) {
    // The queue lists the quiet ones in the order they fell quiet (each goes
    // to its end when it does): the first quiet one has been quiet longest.
    const auto settled = (Clock::now() - seconds(quietFor)).time_since_epoch().count();
    for (auto& weak : queue) {
        auto c = weak.lock();
        if (!c) continue;
        // Kept beyond the caller's lock: were this the last owner, the
        // connection's end would take that lock again on this thread.
        held->push_back(c);
        if (c->phase.load() == Connection::Phase::Busy) continue;
        return c->quietSince.load() <= settled ? c : nullptr;
    }
    return nullptr;
}

void GameServiceServer::Impl::uncount(Connection& c) {
    auto& slot = c.slot;
    if (slot.pool == Connection::Pool::Unauthenticated) {
        addresses[c.key].unauthenticated.erase(slot.at);
    } else if (slot.pool == Connection::Pool::Player) {
        players[slot.player].erase(slot.at);
    }
    slot.pool = Connection::Pool::None;
    if (slot.counted) {
        --addresses[c.key].total;
        slot.counted = false;
    }
}

bool GameServiceServer::Impl::admit(const std::shared_ptr<Connection>& c, std::string* why,
                                    std::vector<std::shared_ptr<Connection>>* evicted) {
    std::vector<std::shared_ptr<Connection>> held;  // released after the lock
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (connections.size() >= maxConnections) {
        *why = "the service holds as many connections as it can";
        return false;
    }
    if (limitsPerAddress()) {
        auto& at = addresses[c->key];
        std::shared_ptr<Connection> room;
        if (at.total >= size_t(options.maxConnectionsPerAddress)) {
            // The address is full: the one quiet longest goes, however young.
            room = roomMaker(at.unauthenticated, 0, &held);
            if (!room) {
                *why = "too many connections from this address";
                if (at.total == 0 && at.unauthenticated.empty()) addresses.erase(c->key);
                return false;
            }
        } else if (at.unauthenticated.size() >= size_t(std::max(0, options.maxUnauthenticatedPerAddress))) {
            // The newcomer comes in and gets its grace; one that had its own makes room.
            room = roomMaker(at.unauthenticated, options.graceSeconds, &held);
        }
        if (room) {
            uncount(*room);
            evicted->push_back(std::move(room));
        }
        ++at.total;
        c->slot.counted = true;
        c->slot.pool = Connection::Pool::Unauthenticated;
        c->slot.at = at.unauthenticated.insert(at.unauthenticated.end(), c);
    }
    connections[c.get()] = c;
    mostConnections = std::max(mostConnections, connections.size());
    return true;
}

bool GameServiceServer::Impl::bindToPlayer(const std::shared_ptr<Connection>& c, const std::string& player,
                                           std::vector<std::shared_ptr<Connection>>* evicted) {
    std::vector<std::shared_ptr<Connection>> held;  // released after the lock
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (c->slot.pool == Connection::Pool::Unauthenticated) {
        addresses[c->key].unauthenticated.erase(c->slot.at);
        c->slot.pool = Connection::Pool::None;
    }
    auto& queue = players[player];
    if (options.maxConnectionsPerPlayer > 0 && queue.size() >= size_t(options.maxConnectionsPerPlayer)) {
        auto room = roomMaker(queue, 0, &held);
        if (!room) {
            if (queue.empty()) players.erase(player);
            return false;
        }
        uncount(*room);
        evicted->push_back(std::move(room));
    }
    c->slot.pool = Connection::Pool::Player;
    c->slot.player = player;
    c->slot.at = queue.insert(queue.end(), c);
    return true;
}

void GameServiceServer::Impl::track(const std::shared_ptr<Connection>& c) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections[c.get()] = c;
    mostConnections = std::max(mostConnections, connections.size());
}

void GameServiceServer::Impl::quietAgain(Connection& c) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    c.quietSince = Clock::now().time_since_epoch().count();
    auto& slot = c.slot;
    if (slot.pool == Connection::Pool::Unauthenticated) {
        auto& queue = addresses[c.key].unauthenticated;
        queue.splice(queue.end(), queue, slot.at);
    } else if (slot.pool == Connection::Pool::Player) {
        auto& queue = players[slot.player];
        queue.splice(queue.end(), queue, slot.at);
    }
}

bool GameServiceServer::Impl::queueSignIn(bool knownDevice, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(signInLanes.mutex);
        auto& lane = knownDevice ? signInLanes.knownDevices : signInLanes.others;
        if (lane.size() >= size_t(std::max(0, options.maxSignInsWaiting))) return false;
        lane.push_back(std::move(task));
    }
    net::post(signInWorkers, [this] {
        std::function<void()> next;
        {
            std::lock_guard<std::mutex> lock(signInLanes.mutex);
            auto& lane = signInLanes.knownDevices.empty() ? signInLanes.others : signInLanes.knownDevices;
            if (lane.empty()) return;
            next = std::move(lane.front());
            lane.pop_front();
        }
        next();
    });
    return true;
}

void GameServiceServer::Impl::giveBackMemory() {
    {
        std::lock_guard<std::mutex> lock(connectionsMutex);
        const size_t open = connections.size();
        if (mostConnections < open + kCrowdThatLeft || open > mostConnections / 2) return;
        mostConnections = open;
        // Tables sized for the crowd keep their buckets otherwise.
        connections.rehash(0);
        addresses.rehash(0);
        players.rehash(0);
    }
    // Off the event loop: it walks the whole heap.
    net::post(workers, [this] {
        platform::installThreadSignalStack();
        forgetGenerationsOfThoseGone();
        core->database().releaseMemory();
        malloc_trim(0);
        if (options.memoryGivenBack) options.memoryGivenBack();
    });
}

void GameServiceServer::Impl::forgetGenerationsOfThoseGone() {
    std::lock_guard<std::mutex> lock(waitMutex);
    // A poll compares the generation it saw before reading with the one after:
    // every generation must grow past any seen before, or a change made while
    // it read could go unnoticed. Those forgotten fall back to the common one,
    // which grows past the highest of them.
    uint64_t highest = 0;
    for (auto it = generations.begin(); it != generations.end();) {
        if (waiting.count(it->first)) {
            ++it;
            continue;
        }
        highest = std::max(highest, it->second);
        it = generations.erase(it);
    }
    allGeneration += highest + 1;
    generations.rehash(0);
}

void GameServiceServer::Impl::forget(Connection* c) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(c);
    const auto pool = c->slot.pool;
    const std::string player = c->slot.player;
    const bool counted = c->slot.counted;
    uncount(*c);
    if (pool == Connection::Pool::Player) {
        auto it = players.find(player);
        if (it != players.end() && it->second.empty()) players.erase(it);
    }
    if (pool == Connection::Pool::Unauthenticated || counted) {
        auto it = addresses.find(c->key);
        if (it != addresses.end() && it->second.total == 0 && it->second.unauthenticated.empty()) addresses.erase(it);
    }
    if (connections.empty()) connectionsGone.notify_all();
}

void GameServiceServer::Impl::log(const std::string& key, const std::string& line) {
    auto verdict = logLines.take(key);
    if (!verdict.allowed) return;
    platform::log("game service: " + line +
                  (verdict.refusedBefore ? " (" + std::to_string(verdict.refusedBefore) +
                                               " more lines for this address were left out)"
                                         : std::string()));
}

namespace {

void takeConnection(GameServiceServer::Impl* impl, tcp::socket socket) {
    beast::error_code error;
    auto endpoint = socket.remote_endpoint(error);
    std::string address = error ? std::string("unknown") : endpoint.address().to_string();
    socket.set_option(tcp::no_delay(true), error);
    auto connection = std::make_shared<Connection>(impl, std::move(socket), address);
    std::string why;
    std::vector<std::shared_ptr<Connection>> evicted;
    if (impl->admit(connection, &why, &evicted)) {
        for (auto& c : evicted) c->evict();
        return connection->start();
    }
    if (impl->refusing.fetch_add(1) < impl->options.maxRefusing) {
        impl->track(connection);
        return connection->refuse(busyReply(why, impl->options.retryAfterSeconds));
    }
    --impl->refusing;
    impl->log(connection->key, "refused connection from " + address + ": " + why + " (closed at once)");
    connection->abandon();
}

// The event loop keeps a record of every socket it ever served, pooled for
// the next one, and makes a new one only when the pool has none left. Made one
// connection at a time, those records lie among the connections' own memory,
// and when a crowd leaves they keep nearly every page of it from going back to
// the system. So once a few hundred connections are open the pool grows in
// batches, ahead of the connections: opening and closing many sockets in a
// row makes their records together. A batch takes a sixteenth of the files
// the service may hold, for a moment. (Accepting on a thread of their own
// would part the records too, but takes connections faster than the loop can
// serve them: a flood of connections then crowds out the players.)
constexpr size_t kSocketPoolBatch = 1024;

void growSocketPool(GameServiceServer::Impl* impl) {
    size_t open = 0;
    {
        std::lock_guard<std::mutex> lock(impl->connectionsMutex);
        open = impl->connections.size();
    }
    if (open < kSocketPoolBatch / 4 || open + kSocketPoolBatch / 4 < impl->pooledSockets) return;
    const size_t size = std::min(kSocketPoolBatch, impl->maxConnections / 16);
    std::vector<tcp::socket> batch;
    batch.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        beast::error_code ec;
        batch.emplace_back(impl->io);
        batch.back().open(tcp::v4(), ec);
        if (ec) break;  // out of files: the pool grows no further for now
    }
    impl->pooledSockets += batch.size();
}

void accept(GameServiceServer::Impl* impl) {
    impl->acceptor->async_accept(net::make_strand(impl->io), [impl](beast::error_code ec, tcp::socket socket) {
        if (impl->stopping || !impl->acceptor->is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: try again a little later.
            auto timer = std::make_shared<net::steady_timer>(impl->io, std::chrono::milliseconds(50));
            timer->async_wait([impl, timer](beast::error_code) { accept(impl); });
            return;
        }
        // Not handed to a program the host process starts.
        ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC);
        try {
            takeConnection(impl, std::move(socket));
            growSocketPool(impl);
        } catch (const std::exception& e) {
            platform::log(std::string("game service: a connection could not be taken: ") + e.what());
        }
        accept(impl);
    });
}

void lookForOutsideChanges(GameServiceServer::Impl* impl) {
    // Commits of other processes on a SQLite file announce themselves only
    // in its data_version, looked at a few times a second; the file's
    // housekeeping is done at the same pace, off the calls' path, and so is
    // the process's (memory a crowd left behind).
    impl->outsideChanges->expires_after(std::chrono::milliseconds(250));
    impl->outsideChanges->async_wait([impl](beast::error_code ec) {
        if (ec || impl->stopping) return;
        net::post(impl->workers, [impl] {
            platform::installThreadSignalStack();
            try {
                impl->core->database().checkForOutsideChanges();
                impl->core->database().tidyUp();
            } catch (...) {
                // The next look tries again.
            }
        });
        impl->giveBackMemory();
        lookForOutsideChanges(impl);
    });
}

// Serves an event loop until it stops; whatever a handler throws past its
// connection is logged and the loop goes on.
void serve(net::io_context& io) {
    for (;;) {
        try {
            io.run();
            return;
        } catch (const std::exception& e) {
            platform::log(std::string("game service: a handler failed: ") + e.what());
        } catch (...) {
            platform::log("game service: a handler failed");
        }
    }
}

size_t connectionLimitFromFiles() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 100000;
    // Room for the database, the log and the listening socket.
    return limit.rlim_cur > 128 ? size_t(limit.rlim_cur - 64) : 64;
}

}  // namespace

GameServiceServer::GameServiceServer(std::shared_ptr<GameServiceCore> core, Options options)
    : impl_(std::make_shared<Impl>(std::move(core), std::move(options))) {}

GameServiceServer::~GameServiceServer() { stop(); }

bool GameServiceServer::isSecure() const {
    return !impl_->options.certificateFile.empty() && !impl_->options.keyFile.empty();
}

int GameServiceServer::port() const { return impl_->port; }

bool GameServiceServer::start(std::string* error) {
    auto& impl = *impl_;
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (isSecure()) {
        impl.tls.emplace(ssl::context::tls_server);
        beast::error_code ec;
        impl.tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                              ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        impl.tls->use_certificate_chain_file(impl.options.certificateFile, ec);
        if (!ec) impl.tls->use_private_key_file(impl.options.keyFile, ssl::context::pem, ec);
        if (ec) return fail("cannot use the certificate or key: " + ec.message());
    }
    impl.maxConnections = impl.options.maxConnections > 0 ? size_t(impl.options.maxConnections)
                                                          : connectionLimitFromFiles();
    beast::error_code ec;
    tcp::resolver resolver(impl.io);
    auto endpoints = resolver.resolve(impl.options.host, std::to_string(impl.options.port),
                                      tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    std::string where = impl.options.host + ":" + std::to_string(impl.options.port);
    if (ec || endpoints.empty()) return fail("cannot listen on " + where + ": " + ec.message());
    tcp::endpoint endpoint = *endpoints.begin();
    impl.acceptor.emplace(impl.io);
    impl.acceptor->open(endpoint.protocol(), ec);
    // A program the host process starts (a service in a test or an app
    // process) must not keep the port after the service stops.
    if (!ec) ::fcntl(impl.acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
    if (!ec) impl.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl.acceptor->bind(endpoint, ec);
    if (!ec) impl.acceptor->listen(impl.options.backlog, ec);
    if (ec) {
        impl.acceptor.reset();
        return fail("cannot listen on " + where + ": " + ec.message());
    }
    impl.port = impl.acceptor->local_endpoint().port();
    impl.core->database().setChangeListener([weak = std::weak_ptr<Impl>(impl_)](const std::string& topic) {
        if (auto impl = weak.lock()) impl->changed(topic);
    });
    impl.outsideChanges.emplace(impl.io);
    impl.keepServing.emplace(impl.io.get_executor());
    accept(&impl);
    lookForOutsideChanges(&impl);
    for (int i = 0; i < std::max(1, impl.options.ioThreads); ++i)
        impl.ioThreads.push_back(platform::startThread([&impl] { serve(impl.io); }));
    const auto& o = impl.options;
    platform::log("game service: serving " + std::string(isSecure() ? "https" : "http") + " on " +
                  endpoint.address().to_string() + ":" + std::to_string(impl.port) + " (" +
                  std::to_string(o.workers) + " workers and " + std::to_string(o.signInWorkers) +
                  " for sign-ins, at most " + std::to_string(impl.maxConnections) + " connections, " +
                  (impl.limitsPerAddress() ? std::to_string(o.maxConnectionsPerAddress) + " an address (" +
                                                 std::to_string(o.maxUnauthenticatedPerAddress) + " not signed in), "
                                           : std::string("no limits per address, ")) +
                  std::to_string(o.maxConnectionsPerPlayer) + " a player)");
    return true;
}

void GameServiceServer::stop() {
    auto& impl = *impl_;
    if (impl.ioThreads.empty() || impl.stopping.exchange(true)) return;
    // No new connections; the idle ones and those still sending go, the long
    // polls answer, and the calls in flight finish and close their connections.
    net::post(impl.io, [&impl] {
        beast::error_code ignored;
        if (impl.acceptor) impl.acceptor->close(ignored);
        if (impl.outsideChanges) impl.outsideChanges->cancel();
    });
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard<std::mutex> lock(impl.connectionsMutex);
        for (auto& [raw, weak] : impl.connections)
            if (auto c = weak.lock()) open.push_back(std::move(c));
    }
    platform::log("game service: stopping; " + std::to_string(open.size()) + " connection(s) open");
    for (auto& c : open) c->stopNow();
    // Answering and closing thousands of connections is the loop's work, and
    // nothing else is left to do: every core lends a hand.
    std::vector<std::thread> helpers;
    const int cores = int(std::thread::hardware_concurrency());
    if (open.size() > 100)
        for (int i = int(impl.ioThreads.size()); i < cores; ++i)
            helpers.push_back(platform::startThread([&impl] { serve(impl.io); }));
    open.clear();
    {
        // A healthy call (a commit waiting for its answer) finishes within
        // the drain; one that waits on a stalled database would take its
        // full limits, seconds: its wait ends, and it is answered 503.
        const auto gone = [&] { return impl.connections.empty(); };
        std::unique_lock<std::mutex> lock(impl.connectionsMutex);
        if (!impl.connectionsGone.wait_for(lock, std::chrono::duration<double>(impl.options.drainSeconds), gone)) {
            lock.unlock();
            impl.core->database().stopWaiting();
            lock.lock();
            impl.connectionsGone.wait_for(lock, std::chrono::seconds(3), gone);
        }
    }
    impl.core->database().setChangeListener(nullptr);
    impl.signInWorkers.join();
    impl.workers.join();
    impl.keepServing.reset();
    impl.io.stop();
    for (auto& t : impl.ioThreads) t.join();
    for (auto& t : helpers) t.join();
    platform::log("game service: stopped");
}

}  // namespace platform::gamekit
