/*
 * Turns a method, a path and parameters into a URLRequest, wraps it in a BITHTTPOperation and puts
 * that on a queue made on demand. The GET and POST entry points share this one route and differ
 * only in the method name. Cancelling has no table of its own: it walks the queue and compares
 * each operation's URL with one built afresh from the current base URL. The multipart pieces are
 * assembled as raw bytes by static helpers that touch no client state.
 */
#include "sdk/BITRazereAppClient.h"

#include "platform/base/Format.h"

using platform::Bytes;
using platform::net::URLRequest;

namespace {

void append(Bytes& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// Characters that may not stand in a URL as they are; everything else of the
// path (its slashes and a "?" with a query too) is kept.
bool needsEscaping(unsigned char c) {
    // "%" is not listed, so a path that already holds "%20" passes through unchanged instead of
    // becoming "%2520".
    return c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
}

}  // namespace

BITRazereAppClient::BITRazereAppClient(std::string baseURL) : baseURL_(std::move(baseURL)) {}

BITRazereAppClient::~BITRazereAppClient() {
    // The check keeps the destructor from making a queue just to search it, since cancelling goes
    // through operationQueue(). With neither path nor method given, each HTTP operation on the
    // queue matches, including those on a queue handed in by setOperationQueue.
    if (queue_) cancelOperationsWithPath(std::nullopt, std::nullopt);
}

std::shared_ptr<platform::OperationQueue> BITRazereAppClient::operationQueue() {
    if (!queue_) {
        queue_ = platform::OperationQueue::create();
        // The limit is set only on a queue made here; one given through setOperationQueue keeps
        // its own.
        queue_->setMaxConcurrentOperationCount(1);
    }
    return queue_;
}

std::string BITRazereAppClient::urlForPath(const std::string& path) const {
    std::string url = baseURL_;
    size_t start = 0;
    while (start < path.size() && path[start] == '/') ++start;
    // A path that is empty or only slashes yields the base URL untouched. Otherwise exactly the
    // leading slashes are dropped and one separator is ensured: base "b/api" with "//apps/1 2"
    // gives "b/api/apps/1%202".
    if (start == path.size()) return url;
    if (url.empty() || url.back() != '/') url += '/';
    static const char* hex = "0123456789ABCDEF";
    for (size_t i = start; i < path.size(); ++i) {
        // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7f, so the table index
        // below stays valid; "é" in UTF-8 becomes "%C3%A9".
        unsigned char c = path[i];
        if (!needsEscaping(c)) {
            url += char(c);
            continue;
        }
        url += '%';
        url += hex[c >> 4];
        url += hex[c & 15];
    }
    return url;
}

URLRequest BITRazereAppClient::requestWithMethod(const std::string& method, const std::optional<std::string>& path,
                                                 const std::optional<Parameters>& parameters) const {
    std::string p = path.value_or("");
    URLRequest request(urlForPath(p));
    request.httpMethod = method;
    // Absent parameters leave any method without body or Content-type. An empty map is different:
    // a GET gains a bare "?", another method a body of just the closing delimiter.
    if (!parameters) return request;
    if (method == "GET") {
        // "apps" with a=1 becomes "apps?a=1", while "apps?x=1" becomes "apps?x=1&a=1".
        request.url += platform::format(p.find('?') == std::string::npos ? "?%@" : "&%@",
                                        queryStringFromParameters(*parameters));
        return request;
    }
    request.setValueForHTTPHeaderField(platform::format("multipart/form-data; boundary=%@", kBITMultipartBoundary),
                                       "Content-type");
    Bytes body;
    for (const auto& [key, value] : *parameters) {
        Bytes part = dataWithPostValue(value, key, kBITMultipartBoundary);
        body.insert(body.end(), part.begin(), part.end());
    }
    // Delimiters carry two dashes more than the boundary named in the header, and the last one two
    // more at its end: "------FOO--".
    append(body, platform::format("--%@--\r\n", kBITMultipartBoundary));
    request.httpBody = std::move(body);
    return request;
}

std::shared_ptr<BITHTTPOperation> BITRazereAppClient::operationWithURLRequest(URLRequest request,
                                                                              Completion completion) const {
    auto operation = BITHTTPOperation::operationWithRequest(std::move(request));
    operation->setCompletion(std::move(completion));
    return operation;
}

void BITRazereAppClient::getPath(const std::optional<std::string>& path, const std::optional<Parameters>& parameters,
                                 Completion completion) {
    enqeueHTTPOperation(operationWithURLRequest(requestWithMethod("GET", path, parameters), std::move(completion)));
}

void BITRazereAppClient::postPath(const std::optional<std::string>& path, const std::optional<Parameters>& parameters,
                                  Completion completion) {
    enqeueHTTPOperation(operationWithURLRequest(requestWithMethod("POST", path, parameters), std::move(completion)));
}

void BITRazereAppClient::enqeueHTTPOperation(std::shared_ptr<BITHTTPOperation> operation) {
    operationQueue()->addOperation(std::move(operation));
}

unsigned BITRazereAppClient::cancelOperationsWithPath(const std::optional<std::string>& path,
                                                      const std::optional<std::string>& method) {
    std::optional<std::string> pathURL;
    // Built by the same routine as the queued requests, so slashes and escaping agree. The
    // comparison covers the whole URL: a GET queued with parameters matches only if the path given
    // here includes its query.
    if (path) pathURL = requestWithMethod("GET", path, std::nullopt).url;
    unsigned count = 0;
    for (const auto& queued : operationQueue()->operations()) {
        // The queue can hold other kinds of operation; the cast passes over them.
        auto operation = std::dynamic_pointer_cast<BITHTTPOperation>(queued);
        if (!operation) continue;
        const URLRequest& request = operation->URLRequest();
        if (method && request.httpMethod != *method) continue;
        if (pathURL && request.url != *pathURL) continue;
        operation->cancel();
        ++count;
    }
    return count;
}

Bytes BITRazereAppClient::dataWithPostValue(const std::string& value, const std::string& key,
                                            const std::string& boundary) {
    return dataWithPostValue(Bytes(value.begin(), value.end()), key, "text", boundary, std::nullopt);
}

Bytes BITRazereAppClient::dataWithPostValue(const Bytes& value, const std::string& key, const std::string& contentType,
                                            const std::string& boundary, const std::optional<std::string>& filename) {
    Bytes part;
    append(part, platform::format("--%@\r\n", boundary));
    if (filename) {
        append(part, platform::format("Content-Disposition: form-data; name=\"%@\"; filename=\"%@\"\r\n", key,
                                      *filename));
        append(part, platform::format("Content-Type: %@\r\n", contentType));
        append(part, "Content-Transfer-Encoding: binary\r\n\r\n");
    } else {
        append(part, platform::format("Content-Disposition: form-data; name=\"%@\"\r\n", key));
        append(part, platform::format("Content-Type: %@\r\n\r\n", contentType));
    }
    // The value goes in as bytes rather than through format, so binary data with zero bytes
    // arrives whole. The blank line written just before, in either branch, is what ends the part's
    // headers.
    part.insert(part.end(), value.begin(), value.end());
    append(part, "\r\n");
    return part;
}

std::string BITRazereAppClient::queryStringFromParameters(const Parameters& parameters) {
    std::string query;
    for (const auto& [key, value] : parameters) {
        // A pair contributes at least its "=", so an empty query reliably means the first pair,
        // even when key and value are empty.
        query += query.empty() ? platform::format("%@=%@", key, value) : platform::format("&%@=%@", key, value);
    }
    return query;
}
