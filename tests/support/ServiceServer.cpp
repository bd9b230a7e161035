/*
 * Runs an HTTP or TLS server on the loopback address so that client code can be tested against
 * real connections. A request is recorded first and then stalled, cut short, trickled, given to a
 * registered handler or answered by the built-in service, in that order of precedence. Requests
 * are handled on the server library's threads while the test sets up behaviour and waits on its
 * own, so mutex_ guards the shared tables and changed_ wakes the waiters. Behaviour is looked up
 * when a request arrives, so it has to be registered before the client sends.
 */
#include "support/ServiceServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <strings.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <regex>
#include <stdexcept>

namespace testsupport {

// Header names are compared without regard to case, as HTTP requires; if a name is repeated, the
// first value is returned.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return std::nullopt;
}

// The pointer leads into this request's own parts, so it is valid only as long as the request
// lives and its parts are not changed.
const FormPart* RecordedRequest::part(const std::string& name) const {
    for (const auto& p : parts)
        if (p.name == name) return &p;
    return nullptr;
}

std::string gzipCompress(const std::string& text) {
    z_stream stream{};
    // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place
    // of its own format.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // The buffer is sized for the worst case up front, so that a single deflate call can finish
    // the stream.
    std::string out(deflateBound(&stream, text.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = uInt(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Only Z_STREAM_END means the whole text was written. The check comes after deflateEnd so that
    // zlib's state is released on failure too.
    if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
    return out;
}

namespace {

// A fresh key and a self-signed certificate for 127.0.0.1, valid for a day;
// the certificate is also written, as PEM, into a new temporary file.
std::unique_ptr<httplib::Server> makeSelfSignedServer(std::string* certificateFile) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("cannot make a test certificate");
    // Version numbers count from zero in the encoding, so 2 means X.509 v3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Starting a minute in the past keeps the certificate valid for a clock that runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Naming the subject as its own issuer is what makes this self-signed. The signature covers
    // all the fields, so it has to come after the last of them is set.
    X509_set_issuer_name(certificate, name);
    X509_sign(certificate, key, EVP_sha256());
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder ? folder : "/tmp") + "/service-server-XXXXXX";
    // mkstemp replaces the X characters in place, so path holds the real file name only after this
    // call.
    int fd = mkstemp(path.data());
    FILE* pem = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (pem == nullptr || PEM_write_X509(pem, certificate) != 1) throw std::runtime_error("cannot write the certificate");
    std::fclose(pem);
    *certificateFile = path;
    auto server = std::make_unique<httplib::SSLServer>(certificate, key);
    // The server's TLS context holds its own references to the certificate and key, so these calls
    // only give up the local ones.
    X509_free(certificate);
    EVP_PKEY_free(key);
    if (!server->is_valid()) throw std::runtime_error("the TLS stand-in cannot start");
    return server;
}

}  // namespace

// The certificate's path is written into certificateFile_ while server_ is being initialised, so
// that member has to be declared ahead of server_. The constructor returns with the port bound and
// the listening thread started, so baseURL can be used right away.
ServiceServer::ServiceServer(Transport transport)
    : server_(transport == Transport::SelfSignedTLS ? makeSelfSignedServer(&certificateFile_)
                                                    : std::make_unique<httplib::Server>()),
      transport_(transport) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        RecordedRequest r;
        r.arrived = std::chrono::steady_clock::now();
        r.method = req.method;
        r.path = req.path;
        r.target = req.target;
        r.query.insert(req.params.begin(), req.params.end());
        r.headers.assign(req.headers.begin(), req.headers.end());
        r.body = req.body;
        for (const auto& [name, file] : req.files)
            r.parts.push_back(FormPart{file.name, file.filename, file.content_type, file.content});
        // Recording comes before any stall or drop, so waitForRequests also counts requests that
        // never get a full answer. A copy is passed because r is still needed below.
        record(r);

        // Behaviour is matched on the exact method and path; the query string plays no part.
        const auto key = std::make_pair(r.method, r.path);
        Handler route;
        std::optional<std::pair<size_t, size_t>> drop;
        std::optional<std::pair<size_t, double>> trickle;
        {
            // The settings are copied out under the lock and used after it is released, so a slow
            // reply or a handler that calls back into this object does not block on mutex_.
            std::unique_lock lock(mutex_);
            if (stalls_.count(key)) {
                ++stalled_;
                changed_.notify_all();
                // The wait gives up the mutex while it sleeps, so other requests go on being
                // served. Once released_ is set, later requests to a stalled path pass straight
                // through to the 503.
                changed_.wait(lock, [this] { return released_; });
                --stalled_;
                res.status = 503;
                return;
            }
            if (auto it = drops_.find(key); it != drops_.end()) drop = it->second;
            if (auto it = trickles_.find(key); it != trickles_.end()) trickle = it->second;
            if (auto it = routes_.find(key); it != routes_.end()) route = it->second;
        }
        if (drop) {
            auto [length, sent] = *drop;
            // The full length is announced but the body stops early. With length 100 and sent 40,
            // the first call writes 40 bytes and the second, at offset 40, returns false, which
            // breaks off the connection with 60 bytes outstanding.
            res.set_content_provider(length, "text/plain",
                                     [length = length, sent = sent](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= sent || offset >= length) return false;
                                         std::string chunk(sent - offset, 'x');
                                         sink.write(chunk.data(), chunk.size());
                                         return true;
                                     });
            return;
        }
        if (trickle) {
            auto [count, interval] = *trickle;
            // Of a type the server library does not compress (which would hold the trickle back).
            res.set_chunked_content_provider(
                "application/octet-stream", [count = count, interval = interval](size_t offset, httplib::DataSink& sink) {
                    // The offset grows by one with each byte written, so it doubles as the
                    // counter. With count 3 and interval 0.5, bytes leave after about 0.5, 1.0 and
                    // 1.5 s.
                    if (offset >= count) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(std::chrono::duration<double>(interval));
                    sink.write("t", 1);
                    return true;
                });
            return;
        }
        // A registered handler takes the place of the built-in service for its method and path.
        // The lock is no longer held here, as serviceReply takes it itself.
        Reply reply = route ? route(r) : serviceReply(r);
        res.status = reply.status;
        for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
        std::string body = reply.body;
        auto offered = r.header("Accept-Encoding");
        std::string contentType = reply.contentType;
        // A client that did not offer gzip gets the plain body, even when the reply asks for
        // compression.
        if (reply.gzip && offered && offered->find("gzip") != std::string::npos) {
            body = gzipCompress(body);
            res.set_header("Content-Encoding", "gzip");
            // A type the server library never compresses a second time.
            contentType = "application/octet-stream";
        }
        res.set_content(body, contentType.c_str());
    };
    // One request per connection: a connection kept alive would hold the
    // server's shutdown for its keep-alive time.
    server_->set_keep_alive_max_count(1);
    const char* any = "(.*)";
    server_->Get(any, handler);
    server_->Post(any, handler);
    server_->Put(any, handler);
    server_->Delete(any, handler);
    server_->Patch(any, handler);
    server_->Options(any, handler);

    // Binding happens before the thread starts, so port_ is settled before another thread runs and
    // a failure can be thrown to the caller.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("the stand-in service cannot bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // The socket listens already; wait only until stop() would find the server
    // running, so that stopping it never races its start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stalled handlers must be released first, since the server's thread cannot end while one of them
// still waits and the join would hang. The certificate file exists only for TLS, hence the check
// for an empty path.
ServiceServer::~ServiceServer() {
    releaseStalls();
    server_->stop();
    if (thread_.joinable()) thread_.join();
    if (!certificateFile_.empty()) unlink(certificateFile_.c_str());
}

std::string ServiceServer::baseURL() const {
    return (transport_ == Transport::SelfSignedTLS ? "https://127.0.0.1:" : "http://127.0.0.1:") +
           std::to_string(port_) + "/";
}

// The base already ends in a slash, so one leading slash is dropped: "/v1" and "v1" give the same
// URL.
std::string ServiceServer::urlFor(const std::string& path) const {
    return baseURL() + (path.rfind("/", 0) == 0 ? path.substr(1) : path);
}

void ServiceServer::addApp(const std::string& appIdentifier) {
    std::lock_guard lock(mutex_);
    apps_.insert(appIdentifier);
}

// Registering the same method and path again replaces the earlier handler.
void ServiceServer::on(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[{method, path}] = std::move(handler);
}

void ServiceServer::stallOn(const std::string& method, const std::string& path) {
    std::lock_guard lock(mutex_);
    stalls_.insert({method, path});
}

// This cannot be undone through the functions here: paths given to stallOn later are answered with
// 503 at once.
void ServiceServer::releaseStalls() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

void ServiceServer::dropOn(const std::string& method, const std::string& path, size_t length, size_t sent) {
    std::lock_guard lock(mutex_);
    drops_[{method, path}] = {length, sent};
}

void ServiceServer::record(RecordedRequest request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
    // All waiters are woken because changed_ serves several conditions, and waking just one might
    // pick a thread that waits for something else.
    changed_.notify_all();
}

void ServiceServer::trickleOn(const std::string& method, const std::string& path, size_t count, double interval) {
    std::lock_guard lock(mutex_);
    trickles_[{method, path}] = {count, interval};
}

// Returns a copy, so the caller can read it without the lock while new requests arrive.
std::vector<RecordedRequest> ServiceServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ServiceServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Counts what has arrived since the last clearRequests, so it returns true at once if enough is
// already there, and false when the time runs out first.
bool ServiceServer::waitForRequests(size_t count, double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                             [&] { return requests_.size() >= count; });
}

bool ServiceServer::waitForStalledRequest(double timeoutSeconds) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return stalled_ > 0; });
}

// The count falls again as released handlers move on to their 503.
size_t ServiceServer::stalledRequestCount() const {
    std::lock_guard lock(mutex_);
    return stalled_;
}

// For an app added with addApp the first POST gives 201 "created" and later ones 200 "known"; an
// app not added gives 400. clearRequests does not forget which apps have already posted.
Reply ServiceServer::serviceReply(const RecordedRequest& request) {
    static const std::regex integration("^/api/3/apps/([^/]+)/integration$");
    std::smatch match;
    if (request.method == "POST" && std::regex_match(request.path, match, integration)) {
        std::lock_guard lock(mutex_);
        std::string app = match[1];
        if (!apps_.count(app)) return Reply{400, "unknown app"};
        bool first = pingedApps_.insert(app).second;
        return Reply{first ? 201 : 200, first ? "created" : "known"};
    }
    return Reply{404, "not found"};
}

}  // namespace testsupport
