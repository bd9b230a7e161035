/*
 * Runs HTTP requests through libcurl and hands their events to the main thread.
 * URLConnection::start wraps a request in a Transfer and queues it with the Engine, whose single
 * network thread configures an easy handle, drives it on the shared multi handle and collects the
 * result. The libcurl callbacks and the completion step post events through Access to the main
 * queue, where the deliver methods drop them once the connection has ended. The lists of queued
 * adds and cancels, guarded by a mutex, are how other threads reach the network thread.
 */
#include "platform/net/URLConnection.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>
#include <strings.h>
#include <vector>

#include "platform/base/Dispatch.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SharedLibrary.h"

namespace platform::net {
namespace {

// libcurl, opened with the first transfer rather than at the program's start:
// most runs never touch the network (the SDK's default server is a name that
// is answered without it), and the library brings a score of others.
struct Curl {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_multi_init) multi_init = nullptr;
    decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&curl_multi_perform) multi_perform = nullptr;
    decltype(&curl_multi_info_read) multi_info_read = nullptr;
    decltype(&curl_multi_poll) multi_poll = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
    // Why it cannot be used ("" when it can).
    std::string error;
};

const Curl& curl() {
    // The initialiser runs once even when threads race to it, and the table is never deleted, so
    // the reference stays valid for the life of the process.
    static const Curl* loaded = [] {
        static SharedLibrary library("libcurl.so.4");
        auto* c = new Curl();
// For global_init this looks up "curl_global_init" and gives it the type declared in the library's
// own header.
#define VNH_CURL_FUNCTION(name) c->name = library.function<decltype(c->name)>("curl_" #name)
        VNH_CURL_FUNCTION(global_init);
        VNH_CURL_FUNCTION(multi_init);
        VNH_CURL_FUNCTION(multi_wakeup);
        VNH_CURL_FUNCTION(multi_add_handle);
        VNH_CURL_FUNCTION(multi_remove_handle);
        VNH_CURL_FUNCTION(multi_perform);
        VNH_CURL_FUNCTION(multi_info_read);
        VNH_CURL_FUNCTION(multi_poll);
        VNH_CURL_FUNCTION(easy_init);
        VNH_CURL_FUNCTION(easy_cleanup);
        VNH_CURL_FUNCTION(easy_setopt);
        VNH_CURL_FUNCTION(easy_getinfo);
        VNH_CURL_FUNCTION(easy_strerror);
        VNH_CURL_FUNCTION(slist_append);
        VNH_CURL_FUNCTION(slist_free_all);
#undef VNH_CURL_FUNCTION
        c->error = library.error();
        return c;
    }();
    return *loaded;
}

}  // namespace

// Each closure holds a shared_ptr, which keeps the connection alive until its event has run, even
// if the caller has dropped it. Being nested in URLConnection is what lets this struct call the
// private deliver methods.
struct URLConnection::Access {
    static void response(const std::shared_ptr<URLConnection>& c, HTTPURLResponse r) {
        dispatchAsyncMain([c, r = std::move(r)] { c->deliverResponse(r); });
    }
    static void data(const std::shared_ptr<URLConnection>& c, Bytes d) {
        dispatchAsyncMain([c, d = std::move(d)] { c->deliverData(d); });
    }
    static void failure(const std::shared_ptr<URLConnection>& c, Error e) {
        dispatchAsyncMain([c, e = std::move(e)] { c->deliverFailure(e); });
    }
    static void finish(const std::shared_ptr<URLConnection>& c) {
        dispatchAsyncMain([c] { c->deliverFinish(); });
    }
};

namespace {

using Access = URLConnection::Access;

// One transfer on the network thread. Everything in it belongs to that thread
// once it has been handed over.
struct Transfer {
    uint64_t id = 0;
    std::shared_ptr<URLConnection> connection;
    URLRequest request;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    HeaderFields responseHeaders;
    bool responseDelivered = false;
    std::string trustedCertificates;

    // The easy handle goes first because it still refers to the header list. A transfer that never
    // began has neither, so destroying it does not load libcurl.
    ~Transfer() {
        if (easy) curl().easy_cleanup(easy);
        if (headerList) curl().slist_free_all(headerList);
    }
};

std::mutex trustMutex;
std::string& trustedCertificatePath() {
    static std::string* path = new std::string();
    return *path;
}

std::string trustedCertificateFile() {
    std::lock_guard lock(trustMutex);
    return trustedCertificatePath();
}

// Called for each body chunk and once more on success. A response without a body gets here only
// through the latter, and the flag silences the repeats.
void deliverResponseOnce(Transfer& t) {
    if (t.responseDelivered) return;
    t.responseDelivered = true;
    HTTPURLResponse response;
    long status = 0;
    curl().easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    char* url = nullptr;
    curl().easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &url);
    response.statusCode = status;
    response.url = url ? url : t.request.url;
    response.headerFields = t.responseHeaders;
    Access::response(t.connection, std::move(response));
}

size_t onHeader(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // Every response (an interim 100, a redirect that is followed, the final
    // one) starts with its status line: only the last one's fields count.
    applyResponseHeadLine(std::string_view(buffer, size * count), t.responseHeaders);
    // Anything but the full byte count would make libcurl abort the transfer.
    return size * count;
}

size_t onBody(char* buffer, size_t size, size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    deliverResponseOnce(t);
    size_t n = size * count;
    // Copied because libcurl's buffer is only valid during the callback, while the event runs
    // later on the main thread.
    if (n > 0) Access::data(t.connection, Bytes(buffer, buffer + n));
    return n;
}

struct ErrorMapping {
    CURLcode code;
    long urlError;
    const char* description;
};

constexpr ErrorMapping kErrorMappings[] = {
    {CURLE_OPERATION_TIMEDOUT, URLError::TimedOut, "The request timed out."},
    {CURLE_COULDNT_RESOLVE_HOST, URLError::CannotFindHost, "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_RESOLVE_PROXY, URLError::CannotFindHost, "A server with the specified hostname could not be found."},
    {CURLE_COULDNT_CONNECT, URLError::CannotConnectToHost, "Could not connect to the server."},
    {CURLE_GOT_NOTHING, URLError::NetworkConnectionLost, "The network connection was lost."},
    {CURLE_RECV_ERROR, URLError::NetworkConnectionLost, "The network connection was lost."},
    {CURLE_SEND_ERROR, URLError::NetworkConnectionLost, "The network connection was lost."},
    {CURLE_PARTIAL_FILE, URLError::NetworkConnectionLost, "The network connection was lost."},
    {CURLE_TOO_MANY_REDIRECTS, URLError::HTTPTooManyRedirects, "too many HTTP redirects"},
    {CURLE_UNSUPPORTED_PROTOCOL, URLError::UnsupportedURL, "unsupported URL"},
    {CURLE_URL_MALFORMAT, URLError::BadURL, "bad URL"},
    {CURLE_WEIRD_SERVER_REPLY, URLError::BadServerResponse, "The server returned a bad response."},
    {CURLE_BAD_CONTENT_ENCODING, URLError::CannotDecodeContentData, "cannot decode raw data"},
    {CURLE_PEER_FAILED_VERIFICATION, URLError::ServerCertificateUntrusted,
     "The certificate for this server is invalid."},
    {CURLE_SSL_CONNECT_ERROR, URLError::SecureConnectionFailed,
     "An SSL error has occurred and a secure connection to the server cannot be made."},
};

Error errorFor(CURLcode code, const std::string& url, const char* detail) {
    // Stays for codes outside the table: CURLE_FAILED_INIT, which add() passes, is reported as
    // Unknown (-1).
    long urlError = URLError::Unknown;
    std::string description = "An unknown error occurred.";
    for (const auto& m : kErrorMappings) {
        if (m.code != code) continue;
        urlError = m.urlError;
        description = m.description;
    }
    Dictionary info{{kLocalizedDescriptionKey, description}, {kURLErrorFailingURLStringErrorKey, url}};
    std::string reason = detail && *detail ? detail : curl().easy_strerror ? curl().easy_strerror(code) : "";
    info["NSUnderlyingErrorDescription"] = reason;
    return Error(kURLErrorDomain, urlError, Value(std::move(info)));
}

// The network thread: one libcurl multi handle serving every transfer.
class Engine {
public:
    static Engine& shared() {
        // Never torn down: the thread serves until the process ends.
        static Engine* engine = new Engine();
        return *engine;
    }

    void add(std::unique_ptr<Transfer> transfer) {
        if (!multi_) {
            // Without the library no transfer can run: each fails as it comes.
            Access::failure(transfer->connection,
                            errorFor(CURLE_FAILED_INIT, transfer->request.url, ("no HTTP client: " + curl().error).c_str()));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            adds_.push_back(std::move(transfer));
        }
        // Interrupts multi_poll, so the new transfer need not wait out its one-second timeout;
        // this multi call may be made from another thread.
        curl().multi_wakeup(multi_);
    }

    void cancel(uint64_t id) {
        if (!multi_) return;
        {
            std::lock_guard lock(mutex_);
            cancels_.push_back(id);
        }
        curl().multi_wakeup(multi_);
    }

private:
    Engine() {
        if (!curl().error.empty()) return;
        curl().global_init(CURL_GLOBAL_DEFAULT);
        // Set before the loop is queued, since run() uses it without a lock.
        multi_ = curl().multi_init();
        // A dispatch queue's thread, so that it gets what every queue thread
        // gets at its start (the crash reporter's signal stack).
        queue_ = new dispatch::SerialQueue("net.curl");
        queue_->async([this] { run(); });
    }

    void run() {
        for (;;) {
            std::vector<std::unique_ptr<Transfer>> adds;
            std::vector<uint64_t> cancels;
            {
                // The lists are swapped out so that the lock is not held while transfers are set
                // up and callbacks run; add() and cancel() wait for the swap at most.
                std::lock_guard lock(mutex_);
                adds.swap(adds_);
                cancels.swap(cancels_);
            }
            // Adds come before cancels: a transfer started and cancelled between two passes is in
            // both lists, and the cancel has to find it in running_. The other way round it would
            // run on with nobody to stop it.
            for (auto& t : adds) begin(std::move(t));
            for (uint64_t id : cancels) {
                auto it = running_.find(id);
                if (it == running_.end()) continue;
                // Erasing destroys the Transfer and its easy handle, which must have left the
                // multi handle by then.
                curl().multi_remove_handle(multi_, it->second->easy);
                running_.erase(it);
            }
            int stillRunning = 0;
            curl().multi_perform(multi_, &stillRunning);
            int left = 0;
            while (CURLMsg* msg = curl().multi_info_read(multi_, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl().easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
                // Read before the handle is removed, because removal invalidates msg.
                CURLcode result = msg->data.result;
                curl().multi_remove_handle(multi_, msg->easy_handle);
                auto it = running_.find(raw->id);
                if (it == running_.end()) continue;
                std::unique_ptr<Transfer> t = std::move(it->second);
                running_.erase(it);
                complete(*t, result);
            }
            // Sleeps until there is socket activity, a wakeup or one second has passed. It waits
            // even with no transfer running, so an idle loop does not spin.
            curl().multi_poll(multi_, nullptr, 0, 1000, nullptr);
        }
    }

    void begin(std::unique_ptr<Transfer> t) {
        const URLRequest& r = t->request;
        CURL* e = curl().easy_init();
        t->easy = e;
        // The Transfer's address stays the same when its unique_ptr moves into running_, so
        // libcurl can keep this pointer and the callback pointers below.
        curl().easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl().easy_setopt(e, CURLOPT_URL, r.url.c_str());
        // Keeps libcurl from using signals for timeouts, which does not suit a program with
        // several threads.
        curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followsRedirects ? 1L : 0L);
        // A seventeenth redirect ends in CURLE_TOO_MANY_REDIRECTS, reported as
        // HTTPTooManyRedirects.
        curl().easy_setopt(e, CURLOPT_MAXREDIRS, 16L);
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        t->trustedCertificates = trustedCertificateFile();
        if (!t->trustedCertificates.empty()) curl().easy_setopt(e, CURLOPT_CAINFO, t->trustedCertificates.c_str());
        // Idle limits only: connecting, and then at least one byte a second over
        // the interval; a slow transfer that keeps moving is never cut.
        double timeout = r.timeoutInterval > 0 ? r.timeoutInterval : URLRequest::kDefaultTimeoutInterval;
        curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(timeout * 1000));
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // This option takes whole seconds, so the interval is rounded up: 2.5 gives 2500 ms for
        // connecting and 3 s for idling. Rounding down could reach 0, which switches the check
        // off.
        curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, std::max(1L, long(std::ceil(timeout))));
        // Compression is libcurl's to offer and undo; a request's own field only
        // says which encodings to offer.
        auto acceptEncoding = r.valueForHTTPHeaderField("Accept-Encoding");
        curl().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, acceptEncoding ? acceptEncoding->c_str() : "");
        for (const auto& [name, value] : r.headerFields) {
            if (strcasecmp(name.c_str(), "Accept-Encoding") == 0) continue;
            // This is libcurl's notation: "X-Flag;" sends the field with no value, whereas
            // "X-Flag:" would remove it.
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            t->headerList = curl().slist_append(t->headerList, line.c_str());
        }
        // No "Expect: 100-continue" round trip before a body.
        t->headerList = curl().slist_append(t->headerList, "Expect:");
        // libcurl does not copy the list, so the Transfer keeps it until the handle is gone.
        curl().easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);

        const std::string& method = r.httpMethod;
        const Bytes* body = r.httpBody ? &*r.httpBody : nullptr;
        if (method == "GET") {
            curl().easy_setopt(e, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl().easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else {
            // CURLOPT_POST is what makes libcurl send a body, and the method name is replaced
            // afterwards: a PUT with 3 bytes is set up as a POST of size 3, then renamed PUT. A
            // DELETE without a body skips this block and gets only the name.
            if (method == "POST" || body) {
                curl().easy_setopt(e, CURLOPT_POST, 1L);
                curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body ? body->size() : 0));
                // libcurl reads straight from the request's bytes, which live as long as the
                // Transfer. The pointer is not left null for an empty body, since libcurl would
                // then ask a read callback for data.
                curl().easy_setopt(e, CURLOPT_POSTFIELDS, body && !body->empty() ? (const char*)body->data() : "");
            }
            if (method != "POST") curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
        }
        curl().easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
        curl().easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
        curl().easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        // libcurl writes its message into this buffer while the transfer runs. A std::map does not
        // move its elements, so the address holds while other entries come and go. Zeroing it lets
        // errorFor tell that no message was written.
        errorBuffers_[t->id].fill(0);
        curl().easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffers_[t->id].data());

        curl().multi_add_handle(multi_, e);
        uint64_t id = t->id;
        running_[id] = std::move(t);
    }

    // HTTP error statuses such as 404 arrive with CURLE_OK and so end in finish. A failure may
    // follow a response and data that were already delivered.
    void complete(Transfer& t, CURLcode result) {
        std::array<char, CURL_ERROR_SIZE> detail = errorBuffers_[t.id];
        errorBuffers_.erase(t.id);
        if (result == CURLE_OK) {
            deliverResponseOnce(t);
            Access::finish(t.connection);
        } else {
            Access::failure(t.connection, errorFor(result, t.request.url, detail.data()));
        }
    }

    CURLM* multi_ = nullptr;
    dispatch::SerialQueue* queue_ = nullptr;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Transfer>> adds_;
    std::vector<uint64_t> cancels_;
    // Network thread only.
    std::map<uint64_t, std::unique_ptr<Transfer>> running_;
    std::map<uint64_t, std::array<char, CURL_ERROR_SIZE>> errorBuffers_;
};

// The host of a URL ("" when it has none that can be told).
std::string hostOf(const std::string& url) {
    auto scheme = url.find("://");
    if (scheme == std::string::npos) return "";
    auto start = scheme + 3;
    auto end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    // A bracketed IPv6 address is returned with any port, because its own colons would mislead the
    // cut below.
    if (!authority.empty() && authority[0] == '[') return authority;
    // From here "API.invalid.:80" loses its port, is lowered to "api.invalid." and drops the final
    // dot, giving the form "api.invalid" that isReservedInvalidName compares.
    if (auto colon = authority.find(':'); colon != std::string::npos) authority = authority.substr(0, colon);
    for (auto& c : authority) c = char(std::tolower((unsigned char)c));
    while (!authority.empty() && authority.back() == '.') authority.pop_back();
    return authority;
}

// Names under the reserved top-level domain "invalid" never resolve: they are
// answered here, without asking any name server.
bool isReservedInvalidName(const std::string& host) {
    // The suffix ".invalid" has 8 characters: "a.invalid" matches, while "notinvalid" lacks the
    // dot and does not.
    return host == "invalid" || (host.size() > 8 && host.compare(host.size() - 8, 8, ".invalid") == 0);
}

uint64_t nextTransferId() {
    // Starts at 1, so 0 remains the value of a connection that has no transfer yet.
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

URLConnection::URLConnection(URLRequest request, Handlers handlers)
    : request_(std::move(request)), handlers_(std::move(handlers)) {}

URLConnection::~URLConnection() = default;

void URLConnection::setTrustedCertificateFile(std::string path) {
    std::lock_guard lock(trustMutex);
    trustedCertificatePath() = std::move(path);
}

std::shared_ptr<URLConnection> URLConnection::start(URLRequest request, Handlers handlers) {
    std::shared_ptr<URLConnection> connection(new URLConnection(std::move(request), std::move(handlers)));
    auto transfer = std::make_unique<Transfer>();
    transfer->id = nextTransferId();
    transfer->connection = connection;
    transfer->request = connection->request_;
    connection->transferId_ = transfer->id;
    // Tested before Engine::shared(), so starting such a request neither loads libcurl nor starts
    // the thread. The failure is posted like any other event, and the caller has the connection
    // before its handler runs.
    if (isReservedInvalidName(hostOf(connection->request_.url))) {
        Access::failure(connection, errorFor(CURLE_COULDNT_RESOLVE_HOST, connection->request_.url,
                                             "reserved name that never resolves"));
        return connection;
    }
    Engine::shared().add(std::move(transfer));
    return connection;
}

std::shared_ptr<URLConnection> URLConnection::sendAsynchronousRequest(URLRequest request, Completion completion) {
    struct State {
        std::optional<HTTPURLResponse> response;
        Bytes data;
        Completion completion;
    };
    auto state = std::make_shared<State>();
    state->completion = std::move(completion);
    Handlers handlers;
    handlers.didReceiveResponse = [state](URLConnection&, const HTTPURLResponse& r) {
        state->response = r;
        state->data.clear();
    };
    handlers.didReceiveData = [state](URLConnection&, const Bytes& d) {
        state->data.insert(state->data.end(), d.begin(), d.end());
    };
    handlers.didFailWithError = [state](URLConnection&, const Error& e) {
        // A partly received body is dropped, but the response is passed on if one had arrived.
        if (state->completion) state->completion(state->response, Bytes(), e);
    };
    handlers.didFinishLoading = [state](URLConnection&) {
        if (state->completion) state->completion(state->response, state->data, std::nullopt);
    };
    return start(std::move(request), std::move(handlers));
}

// The network thread may already have posted events when this runs; end() sets ended_, so they are
// dropped on arrival. No handler is told of the cancel.
void URLConnection::cancel() {
    if (ended_) return;
    Engine::shared().cancel(transferId_);
    end();
}

void URLConnection::end() {
    ended_ = true;
    // The handlers are destroyed on return, after ended_ is set and handlers_ is reset: a captured
    // object whose destructor calls cancel() then finds the connection ended.
    Handlers dying = std::move(handlers_);
    handlers_ = Handlers();
}

void URLConnection::deliverResponse(const HTTPURLResponse& response) {
    if (ended_ || !handlers_.didReceiveResponse) return;
    // A copy: the handler may cancel, which releases the handlers.
    auto keep = shared_from_this();
    auto handler = handlers_.didReceiveResponse;
    handler(*this, response);
}

void URLConnection::deliverData(const Bytes& data) {
    if (ended_ || !handlers_.didReceiveData) return;
    auto keep = shared_from_this();
    auto handler = handlers_.didReceiveData;
    handler(*this, data);
}

void URLConnection::deliverFailure(const Error& error) {
    if (ended_) return;
    auto keep = shared_from_this();
    // Taken out before end() releases the handlers and called after it, so the handler already
    // sees isFinished() as true and a cancel() from it does nothing.
    auto handler = std::move(handlers_.didFailWithError);
    end();
    if (handler) handler(*this, error);
}

void URLConnection::deliverFinish() {
    if (ended_) return;
    auto keep = shared_from_this();
    auto handler = std::move(handlers_.didFinishLoading);
    end();
    if (handler) handler(*this);
}

}  // namespace platform::net
