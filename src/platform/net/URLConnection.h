// URLConnection: one HTTP(S) request carried out by libcurl on the network
// thread, its events handed back on the main run loop: the response head,
// body chunks as they arrive, then either the end of loading or a failure.
//
// What the transfer does: the request's method, header fields and body; the
// body decompressed as libcurl offers (gzip, deflate; a request's own
// "Accept-Encoding" field chooses what is offered); redirects followed, only
// between http and https, at most 16, unless the request says not to follow
// them; TLS peers and host names verified (against the system's certificates,
// or those of setTrustedCertificateFile); the request's timeout as an idle
// limit (connecting, or no byte for that long), never as a limit on a long
// transfer that keeps moving. HTTP error statuses
// are answers, not failures. Failures are errors of kURLErrorDomain with the
// platform's codes and the failing URL in the user info.
//
// Threads: start, cancel and the handlers are main thread only. After cancel()
// (or the last event) no handler runs, and the handlers are released on the
// main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Error.h"
#include "platform/net/URLRequest.h"

namespace platform::net {

inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// Codes as the phone platform numbers them.
namespace URLError {
inline constexpr long Unknown = -1;
inline constexpr long Cancelled = -999;
inline constexpr long BadURL = -1000;
inline constexpr long TimedOut = -1001;
inline constexpr long UnsupportedURL = -1002;
inline constexpr long CannotFindHost = -1003;
inline constexpr long CannotConnectToHost = -1004;
inline constexpr long NetworkConnectionLost = -1005;
inline constexpr long HTTPTooManyRedirects = -1007;
inline constexpr long BadServerResponse = -1011;
inline constexpr long CannotDecodeContentData = -1016;
inline constexpr long SecureConnectionFailed = -1200;
inline constexpr long ServerCertificateUntrusted = -1202;
}  // namespace URLError

class URLConnection : public std::enable_shared_from_this<URLConnection> {
public:
    struct Handlers {
        std::function<void(URLConnection&, const HTTPURLResponse&)> didReceiveResponse;
        std::function<void(URLConnection&, const Bytes&)> didReceiveData;
        std::function<void(URLConnection&, const Error&)> didFailWithError;
        std::function<void(URLConnection&)> didFinishLoading;
    };
    using Completion =
        std::function<void(const std::optional<HTTPURLResponse>& response, const Bytes& data, const std::optional<Error>& error)>;

    // Starts the transfer at once. The connection keeps itself alive until it
    // has ended or been cancelled.
    static std::shared_ptr<URLConnection> start(URLRequest request, Handlers handlers);
    // The whole answer in one call on the main run loop: the response (none
    // when no response head arrived), the body, and the error of a failure.
    static std::shared_ptr<URLConnection> sendAsynchronousRequest(URLRequest request, Completion completion);

    void cancel();
    const URLRequest& originalRequest() const { return request_; }

    // The certificates that TLS peers are verified against from now on, a PEM
    // file in place of the system's (for a service with a certificate of its
    // own); empty: the system's again. Any thread.
    static void setTrustedCertificateFile(std::string path);
    bool isFinished() const { return ended_; }

    URLConnection(const URLConnection&) = delete;
    URLConnection& operator=(const URLConnection&) = delete;
    ~URLConnection();

    // Used by the network thread.
    struct Access;

private:
    URLConnection(URLRequest request, Handlers handlers);
    void deliverResponse(const HTTPURLResponse& response);
    void deliverData(const Bytes& data);
    void deliverFailure(const Error& error);
    void deliverFinish();
    // Ends the connection: no handler runs after this; they die outside the call.
    void end();

    URLRequest request_;
    Handlers handlers_;
    uint64_t transferId_ = 0;
    bool ended_ = false;
};

}  // namespace platform::net
