#include "platform/gamekit/service/GameServiceServer.h"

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
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/base/Log.h"
#include "platform/base/ThreadSignalStack.h"
#include "platform/gamekit/service/GameServiceApi.h"
#include "platform/gamekit/service/GameServiceRequestHead.h"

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

}  // namespace

class Connection;

// What the connections share: the core, the workers, the limits, the long
// polls waiting for their players, and the bookkeeping that lets stop() end
// everything within a second.
//
// Connections and handlers point at it plainly: it owns them all (through the
// event loop and the workers) and outlives them.
struct GameServiceServer::Impl {
    Impl(std::shared_ptr<GameServiceCore> core, Options options)
        : core(std::move(core)), options(std::move(options)) {}

    std::shared_ptr<GameServiceCore> core;
    Options options;
    std::optional<ssl::context> tls;
    std::atomic<bool> stopping{false};
    int port = 0;
    size_t maxConnections = 0;

    // Connections by address; guarded by connectionsMutex.
    std::mutex connectionsMutex;
    std::condition_variable connectionsGone;
    std::unordered_map<Connection*, std::weak_ptr<Connection>> connections;
    std::map<std::string, int> perAddress;

    // Long polls waiting, by player, and a generation per player (plus one for
    // all) that grows with every change announced; guarded by waitMutex.
    std::mutex waitMutex;
    std::map<std::string, std::set<std::shared_ptr<Connection>>> waiting;
    std::unordered_map<std::string, uint64_t> generations;
    uint64_t allGeneration = 0;

    // Refused connections are logged at most once a second, with a count.
    std::mutex refusedMutex;
    Clock::time_point lastRefusedLog{};
    int refusedSinceLog = 0;

    uint64_t generation(const std::string& player) {
        std::lock_guard<std::mutex> lock(waitMutex);
        auto it = generations.find(player);
        return allGeneration + (it == generations.end() ? 0 : it->second);
    }
    void changed(const std::string& topic);
    bool admit(const std::string& address, std::string* why);
    void forget(Connection* connection, const std::string& address);
    void logRefusedConnection(const std::string& address, const std::string& why);

    // Declared last: destroyed first (the workers' tasks, then the loop's
    // handlers, with the connections they hold) while everything above is
    // still there.
    net::io_context io{std::max(1, options.ioThreads)};
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> outsideChanges;
    std::vector<std::thread> ioThreads;
    net::thread_pool workers{size_t(std::max(1, options.workers))};
};

// One client connection, plain or TLS; everything on its strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Impl = GameServiceServer::Impl;
    enum class State { Idle, Receiving, Working, Waiting, Writing, Lingering, Closed };

    Connection(Impl* impl, tcp::socket socket, std::string address)
        : impl_(impl), address_(std::move(address)), pollTimer_(socket.get_executor()) {
        if (impl_->tls)
            tls_.emplace(std::move(socket), *impl_->tls);
        else
            plain_.emplace(std::move(socket));
    }
    ~Connection() { impl_->forget(this, address_); }

    void start() {
        if (!tls_) return awaitRequest();
        state_ = State::Receiving;
        lowest().expires_after(seconds(impl_->options.handshakeAndHeaderSeconds));
        tls_->async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->close();
            self->awaitRequest();
        });
    }

    // From any thread: the server stops.
    void stopNow() {
        net::post(lowest().get_executor(), [self = shared_from_this()] {
            switch (self->state_) {
            case State::Idle:
            case State::Receiving:
            case State::Lingering: self->close(); break;
            case State::Waiting: self->wake(); break;
            default: break;  // finishes its call, then closes
            }
        });
    }

    // From any thread: a change for the player this long poll waits for.
    void wake() {
        net::post(lowest().get_executor(), [self = shared_from_this()] {
            if (self->state_ != State::Waiting) return;
            self->stopWaiting();
            self->fetchEvents();
        });
    }

private:
    beast::tcp_stream& lowest() { return tls_ ? beast::get_lowest_layer(*tls_) : *plain_; }

    template <class F>
    void withStream(F f) {
        if (tls_)
            f(*tls_);
        else
            f(*plain_);
    }

    // Waits for the first byte of the next request without a deadline for its
    // header: a kept-alive connection may be quiet for a while.
    void awaitRequest() {
        if (impl_->stopping) return close();
        parser_.emplace();
        front::limitParser(*parser_);
        call_.clear();
        player_.clear();
        if (buffer_.size() > 0) return readHeader();
        state_ = State::Idle;
        lowest().expires_after(seconds(impl_->options.idleSeconds));
        withStream([&](auto& stream) {
            stream.async_read_some(buffer_.prepare(4096),
                                   [self = shared_from_this()](beast::error_code ec, size_t n) {
                                       if (ec) return self->close();
                                       self->buffer_.commit(n);
                                       self->readHeader();
                                   });
        });
    }

    void readHeader() {
        state_ = State::Receiving;
        lowest().expires_after(seconds(impl_->options.handshakeAndHeaderSeconds));
        withStream([&](auto& stream) {
            http::async_read_header(stream, buffer_, *parser_,
                                    [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
        });
    }

    // Refuses what the parser found wrong, at once and without reading on.
    void refuseReadError(beast::error_code ec, const char* part) {
        if (auto refusal = front::refusalForReadError(ec)) return respondAndClose(*refusal);
        if (ec == beast::error::timeout)
            logLine(std::string("closed ") + address_ + ": the request's " + part + " did not arrive in time");
        close();
    }

    void onHeader(beast::error_code ec) {
        if (ec) return refuseReadError(ec, "header");
        auto head = front::readRequestHead(parser_->get());
        call_ = head.call;
        expectsContinue_ = head.expectsContinue;
        if (head.refusal) return respondAndClose(*head.refusal);
        if (call_ == "signin") return continueAndReadBody();
        // The token is checked before a byte of the body is read.
        state_ = State::Working;
        onWorker([token = head.token](Impl& impl) { return impl.core->playerForToken(token); },
                 [](Connection& self, ServiceResult<std::string> player) {
                     if (!player.ok()) return self.respondAndClose(api::errorReply(*player.error));
                     self.player_ = *player.value;
                     self.continueAndReadBody();
                 });
    }

    void continueAndReadBody() {
        if (parser_->is_done()) return dispatch();
        state_ = State::Receiving;
        if (expectsContinue_) {
            auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            lowest().expires_after(seconds(impl_->options.writeSeconds));
            withStream([&](auto& stream) {
                http::async_write(stream, *interim,
                                  [self = shared_from_this(), interim](beast::error_code ec, size_t) {
                                      if (ec) return self->close();
                                      self->readBody();
                                  });
            });
            return;
        }
        readBody();
    }

    void readBody() {
        lowest().expires_after(seconds(impl_->options.bodySeconds));
        withStream([&](auto& stream) {
            http::async_read(stream, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec) return self->refuseReadError(ec, "body");
                self->dispatch();
            });
        });
    }

    void dispatch() {
        state_ = State::Working;
        body_ = std::move(parser_->get().body());
        keepAlive_ = parser_->get().keep_alive();
        if (call_ == "signin") {
            return onWorker(
                [body = body_, address = address_](Impl& impl) { return api::handleSignIn(*impl.core, body, address); },
                [](Connection& self, api::Reply reply) { self.respond(std::move(reply)); });
        }
        if (call_ == "events") {
            GameServiceError error;
            auto parsed = api::parseEventsRequest(body_, &error);
            if (!parsed) return respond(api::errorReply(error));
            after_ = parsed->first;
            deadline_ = Clock::now() + seconds(parsed->second);
            return fetchEvents();
        }
        onWorker([body = body_, player = player_, call = call_](
                     Impl& impl) { return api::handle(*impl.core, player, call, body); },
                 [](Connection& self, api::Reply reply) { self.respond(std::move(reply)); });
    }

    // --- The long poll ---

    void fetchEvents() {
        state_ = State::Working;
        uint64_t seen = impl_->generation(player_);
        onWorker([player = player_, after = after_](Impl& impl) { return impl.core->fetchEvents(player, after); },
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
            pollTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (ec || self->state_ != State::Working) return;
                self->fetchEvents();
            });
            return;
        }
        if (!events.value->empty() || Clock::now() >= deadline_ || impl_->stopping) {
            api::json list = api::json::array();
            int64_t last = after_;
            for (const auto& e : *events.value) {
                list.push_back(api::toJson(e));
                last = std::max(last, e.seq);
            }
            return respond({200, api::json{{"events", list}, {"last", last}}.dump()});
        }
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
        pollTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->state_ != State::Waiting) return;
            self->stopWaiting();
            self->fetchEvents();
        });
        // A client that goes away while it waits is let go of at once.
        lowest().socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            if (ec || self->state_ != State::Waiting) return;
            char c;
            if (::recv(self->lowest().socket().native_handle(), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
                self->stopWaiting();
                self->close();
            }
        });
        if (impl_->stopping) stopNow();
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

    // Runs `work` on a worker, then `then` with its result on this connection's strand.
    template <class Work, class Then>
    void onWorker(Work work, Then then) {
        net::post(impl_->workers, [self = shared_from_this(), work = std::move(work), then = std::move(then)]() mutable {
            // The pool's threads are started by the library: each gets its
            // signal stack at its first task.
            platform::installThreadSignalStack();
            auto result = work(*self->impl_);
            net::post(self->lowest().get_executor(),
                      [self, then = std::move(then), result = std::move(result)]() mutable {
                          then(*self, std::move(result));
                      });
        });
    }

    void respondAndClose(const api::Reply& reply) { respondAndClose(reply.status, reply.body); }
    void respondAndClose(int status, const std::string& body) {
        keepAlive_ = false;
        respond({status, body});
    }

    void respond(api::Reply reply) {
        if (reply.status >= 400) {
            std::string what = call_.empty() ? std::string("request") : call_;
            logLine((reply.status >= 500 ? "failed " : "refused ") + what + " from " + address_ + ": " +
                    std::to_string(reply.status) + " " + messageOf(reply.body));
        }
        bool keepAlive = keepAlive_ && !impl_->stopping;
        auto response = std::make_shared<http::response<http::string_body>>(http::status(reply.status), 11);
        response->set(http::field::content_type, "application/json");
        response->body() = std::move(reply.body);
        response->keep_alive(keepAlive);
        response->prepare_payload();
        state_ = State::Writing;
        lowest().expires_after(seconds(impl_->options.writeSeconds));
        withStream([&](auto& stream) {
            http::async_write(stream, *response,
                              [self = shared_from_this(), response, keepAlive](beast::error_code ec, size_t) {
                                  if (ec) return self->close();
                                  if (!keepAlive) return self->closeAfterAnswer();
                                  self->awaitRequest();
                              });
        });
    }

    // A request refused before it was read whole may still be arriving:
    // closing at once would reset the connection, and the reset takes the
    // answer with it before the client reads it. So the service says no
    // more, reads and drops what still comes for a moment, then closes.
    void closeAfterAnswer() {
        if (!parser_ || parser_->is_done() || impl_->stopping) return close();
        state_ = State::Lingering;
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ignored);
        lowest().expires_after(seconds(impl_->options.lingerSeconds));
        dropped_.resize(64 * 1024);
        dropIncoming();
    }

    void dropIncoming() {
        lowest().async_read_some(net::buffer(dropped_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec || self->state_ != State::Lingering) return self->close();
            self->dropIncoming();
        });
    }

    void close() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        pollTimer_.cancel();
        beast::error_code ignored;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ignored);
        lowest().close();
    }

    static void logLine(const std::string& line) { platform::log("game service: " + line); }

    Impl* impl_;
    std::string address_;
    std::optional<beast::tcp_stream> plain_;
    std::optional<beast::ssl_stream<beast::tcp_stream>> tls_;
    beast::flat_buffer buffer_;
    std::vector<char> dropped_;
    std::optional<front::RequestParser> parser_;
    net::steady_timer pollTimer_;
    State state_ = State::Idle;
    std::string call_, player_, body_;
    bool keepAlive_ = true, expectsContinue_ = false;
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

bool GameServiceServer::Impl::admit(const std::string& address, std::string* why) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    if (connections.size() >= maxConnections) {
        *why = "the service holds as many connections as it can";
        return false;
    }
    int& count = perAddress[address];
    if (options.maxConnectionsPerAddress > 0 && count >= options.maxConnectionsPerAddress) {
        *why = "too many connections from this address";
        return false;
    }
    ++count;
    return true;
}

void GameServiceServer::Impl::forget(Connection* connection, const std::string& address) {
    std::lock_guard<std::mutex> lock(connectionsMutex);
    connections.erase(connection);
    auto it = perAddress.find(address);
    if (it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    if (connections.empty()) connectionsGone.notify_all();
}

void GameServiceServer::Impl::logRefusedConnection(const std::string& address, const std::string& why) {
    std::lock_guard<std::mutex> lock(refusedMutex);
    ++refusedSinceLog;
    auto now = Clock::now();
    if (now - lastRefusedLog < std::chrono::seconds(1)) return;
    platform::log("game service: refused " + std::to_string(refusedSinceLog) + " connection(s), the last from " +
                  address + ": " + why);
    refusedSinceLog = 0;
    lastRefusedLog = now;
}

namespace {

void accept(GameServiceServer::Impl* impl) {
    impl->acceptor->async_accept(net::make_strand(impl->io), [impl](beast::error_code ec, tcp::socket socket) {
        if (impl->stopping || !impl->acceptor->is_open()) return;
        if (ec) {
            // Out of file descriptors, most likely: try again a little later.
            auto timer = std::make_shared<net::steady_timer>(impl->io, std::chrono::milliseconds(50));
            timer->async_wait([impl, timer](beast::error_code) { accept(impl); });
            return;
        }
        beast::error_code addressError;
        auto endpoint = socket.remote_endpoint(addressError);
        std::string address = addressError ? std::string("unknown") : endpoint.address().to_string();
        std::string why;
        if (!impl->admit(address, &why)) {
            if (!impl->tls) {
                static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\n"
                                            "Content-Length: 0\r\nConnection: close\r\n\r\n";
                (void)::send(socket.native_handle(), kBusy, sizeof kBusy - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
            impl->logRefusedConnection(address, why);
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            socket.set_option(tcp::no_delay(true), addressError);
            auto connection = std::make_shared<Connection>(impl, std::move(socket), address);
            {
                std::lock_guard<std::mutex> lock(impl->connectionsMutex);
                impl->connections[connection.get()] = connection;
            }
            connection->start();
        }
        accept(impl);
    });
}

void lookForOutsideChanges(GameServiceServer::Impl* impl) {
    // Commits of other processes on a SQLite file announce themselves only
    // in its data_version, looked at a few times a second; the file's
    // housekeeping is done at the same pace, off the calls' path.
    impl->outsideChanges->expires_after(std::chrono::milliseconds(250));
    impl->outsideChanges->async_wait([impl](beast::error_code ec) {
        if (ec || impl->stopping) return;
        net::post(impl->workers, [impl] {
            platform::installThreadSignalStack();
            try {
                impl->core->database().checkForOutsideChanges();
                impl->core->database().tidyUp();
            } catch (const std::exception&) {
                // The next look tries again.
            }
        });
        lookForOutsideChanges(impl);
    });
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
    accept(&impl);
    lookForOutsideChanges(&impl);
    for (int i = 0; i < std::max(1, impl.options.ioThreads); ++i) impl.ioThreads.push_back(platform::startThread([&impl] { impl.io.run(); }));
    platform::log("game service: serving " + std::string(isSecure() ? "https" : "http") + " on " +
                  endpoint.address().to_string() + ":" + std::to_string(impl.port) + " (" +
                  std::to_string(impl.options.workers) + " workers, at most " + std::to_string(impl.maxConnections) +
                  " connections, " + std::to_string(impl.options.maxConnectionsPerAddress) + " an address)");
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
    open.clear();
    {
        std::unique_lock<std::mutex> lock(impl.connectionsMutex);
        impl.connectionsGone.wait_for(lock, std::chrono::seconds(3), [&] { return impl.connections.empty(); });
    }
    impl.core->database().setChangeListener(nullptr);
    impl.workers.join();
    impl.io.stop();
    for (auto& t : impl.ioThreads) t.join();
    platform::log("game service: stopped");
}

}  // namespace platform::gamekit
