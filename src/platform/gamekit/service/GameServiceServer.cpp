#include "platform/gamekit/service/GameServiceServer.h"

#include <httplib.h>

#include <chrono>

#include "platform/gamekit/service/GameServiceApi.h"

namespace platform::gamekit {

namespace {

void send(httplib::Response& response, const api::Reply& reply) {
    response.status = reply.status;
    response.set_content(reply.body, "application/json");
}

std::optional<std::string> bearerToken(const httplib::Request& request) {
    auto header = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return header.substr(prefix.size());
}

}  // namespace

GameServiceServer::GameServiceServer(std::shared_ptr<GameServiceCore> core, Options options)
    : core_(std::move(core)), options_(std::move(options)) {}

GameServiceServer::~GameServiceServer() { stop(); }

bool GameServiceServer::isSecure() const { return !options_.certificateFile.empty() && !options_.keyFile.empty(); }

bool GameServiceServer::start(std::string* error) {
    if (isSecure()) {
        auto secure = std::make_unique<httplib::SSLServer>(options_.certificateFile.c_str(), options_.keyFile.c_str());
        if (!secure->is_valid()) {
            if (error) *error = "cannot use the certificate or key";
            return false;
        }
        server_ = std::move(secure);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    int threads = options_.threads;
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    server_->set_payload_max_length(api::kMaxRequestBodySize);
    // Small answers must not wait for the peer's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    server_->set_read_timeout(10, 0);
    server_->set_write_timeout(10, 0);
    server_->set_keep_alive_timeout(60);
    server_->set_keep_alive_max_count(100000);
    installRoutes();
    if (options_.port == 0)
        port_ = server_->bind_to_any_port(options_.host.c_str());
    else
        port_ = server_->bind_to_port(options_.host.c_str(), options_.port) ? options_.port : -1;
    if (port_ <= 0) {
        if (error) *error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens from the bind on: early connections wait in its backlog.
    return true;
}

void GameServiceServer::stop() {
    if (!server_) return;
    stopping_ = true;
    core_->database().wakeWaiters();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

void GameServiceServer::installRoutes() {
    // Nothing a request holds may end the service: whatever escapes is a
    // failed call.
    server_->set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        send(response, {500, api::toJson(GameServiceError{GameServiceErrorUnknown, "internal error", 0}).dump()});
    });
    server_->Post("/v1/signin", [this](const httplib::Request& request, httplib::Response& response) {
        send(response, api::handleSignIn(*core_, request.body));
    });
    server_->Post(R"(/v1/([a-z-]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::string call = request.matches[1];
        auto token = bearerToken(request);
        if (!token) {
            send(response, api::errorReply({GameServiceErrorNotAuthenticated, "not signed in", 0}));
            return;
        }
        auto player = core_->playerForToken(*token);
        if (!player.ok()) {
            send(response, api::errorReply(*player.error));
            return;
        }
        if (call != "events") {
            send(response, api::handle(*core_, *player.value, call, request.body));
            return;
        }
        GameServiceError error;
        auto parsed = api::parseEventsRequest(request.body, &error);
        if (!parsed) {
            send(response, api::errorReply(error));
            return;
        }
        auto [after, wait] = *parsed;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait);
        SqlDatabase& db = core_->database();
        for (;;) {
            uint64_t generation = db.changeGeneration(*player.value);
            auto events = core_->fetchEvents(*player.value, after);
            if (!events.ok()) {
                send(response, api::errorReply(*events.error));
                return;
            }
            double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (!events.value->empty() || left <= 0 || stopping_) {
                api::json list = api::json::array();
                int64_t last = after;
                for (const auto& e : *events.value) {
                    list.push_back(api::toJson(e));
                    last = std::max(last, e.seq);
                }
                send(response, {200, api::json{{"events", list}, {"last", last}}.dump()});
                return;
            }
            db.waitForChange(*player.value, generation, left);
        }
    });
}

}  // namespace platform::gamekit
