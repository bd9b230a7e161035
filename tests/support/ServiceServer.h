// A stand-in for the remote crash, feedback and distribution service, on
// 127.0.0.1 at an ephemeral port, for tests of the SDK's requests. It records
// every request (method, path, query, header fields, body, and the parsed
// parts of a multipart form), answers the service's endpoints, answers routes
// that a test sets, and misbehaves on request: it can stall before answering
// until released, or drop the connection partway through a body.
//
// The service's endpoints:
//   POST api/3/apps/<id>/integration  201 the first time for a known app,
//                                     200 after that, 400 for an unknown app.
//
// Any thread; the server serves on threads of its own until destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace testsupport {

struct FormPart {
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    // The request target as it was sent (path and query, still escaped).
    std::string target;
    std::multimap<std::string, std::string> query;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body as sent; empty for a multipart form (see parts).
    std::string body;
    std::vector<FormPart> parts;
    // When the whole request had come, before the answer.
    std::chrono::steady_clock::time_point arrived;

    // The first header field of the name (any case).
    std::optional<std::string> header(const std::string& name) const;
    const FormPart* part(const std::string& name) const;
};

struct Reply {
    Reply() = default;
    Reply(int s, std::string b, std::string type = "text/plain",
          std::vector<std::pair<std::string, std::string>> fields = {})
        : status(s), body(std::move(b)), contentType(std::move(type)), headers(std::move(fields)) {}

    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent gzip-compressed (Content-Encoding: gzip, type application/octet-stream)
    // when the request offers gzip. (Text answers may be compressed by the
    // server library itself when the client offers it.)
    bool gzip = false;
};

class ServiceServer {
public:
    using Handler = std::function<Reply(const RecordedRequest&)>;
    // Plain HTTP, or HTTPS with a self-signed certificate for 127.0.0.1 (which
    // a client that verifies its peers must refuse).
    enum class Transport { Plain, SelfSignedTLS };

    explicit ServiceServer(Transport transport = Transport::Plain);
    ~ServiceServer();

    int port() const { return port_; }
    // With TLS: a PEM file of the server's certificate, for a client to trust.
    const std::string& certificateFile() const { return certificateFile_; }
    // "http://127.0.0.1:<port>/" (https with TLS)
    std::string baseURL() const;
    std::string urlFor(const std::string& path) const;

    // An app the service knows.
    void addApp(const std::string& appIdentifier);
    // A route of the test's own (exact path, "/" first), ahead of the service's;
    // set again, it takes the place of the one before.
    void on(const std::string& method, const std::string& path, Handler handler);
    // Requests to the path wait, answerless, until releaseStalls() (or the end).
    void stallOn(const std::string& method, const std::string& path);
    void releaseStalls();
    // Requests to the path get a head promising `length` bytes, then `sent` of
    // them, then the connection closes.
    void dropOn(const std::string& method, const std::string& path, size_t length, size_t sent);

    // Requests to the path get `count` bytes, one every `interval` seconds.
    void trickleOn(const std::string& method, const std::string& path, size_t count, double interval);

    std::vector<RecordedRequest> requests() const;
    // Forgets the requests recorded so far (a table's next case).
    void clearRequests();
    // Waits until at least count requests have come in (false after timeout).
    bool waitForRequests(size_t count, double timeoutSeconds = 20.0) const;
    // Waits until a request is stalled on the server.
    bool waitForStalledRequest(double timeoutSeconds = 20.0) const;
    // Requests stalled now (for waiting while the main run loop is served).
    size_t stalledRequestCount() const;

    ServiceServer(const ServiceServer&) = delete;
    ServiceServer& operator=(const ServiceServer&) = delete;

private:
    struct Route;
    void record(RecordedRequest request);
    Reply serviceReply(const RecordedRequest& request);

    std::string certificateFile_;
    std::unique_ptr<httplib::Server> server_;
    Transport transport_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RecordedRequest> requests_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    std::set<std::pair<std::string, std::string>> stalls_;
    std::map<std::pair<std::string, std::string>, std::pair<size_t, size_t>> drops_;
    std::map<std::pair<std::string, std::string>, std::pair<size_t, double>> trickles_;
    std::set<std::string> apps_;
    std::set<std::string> pingedApps_;
    size_t stalled_ = 0;
    bool released_ = false;
};

// gzip bytes of the text (tests of compressed answers).
std::string gzipCompress(const std::string& text);

}  // namespace testsupport
