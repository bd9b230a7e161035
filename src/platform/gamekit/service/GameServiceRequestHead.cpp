/*
 * Turns a parsed request head into a call and its token, or into a ready JSON refusal, and turns
 * parser errors into answers. The checks go from target to method to token, and the first to fail
 * ends the reading. The token is only cut out of its header here; whose it is gets looked up
 * later, on a worker.
 */
#include "platform/gamekit/service/GameServiceRequestHead.h"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace platform::gamekit::front {

namespace http = boost::beast::http;
namespace net = boost::asio;

namespace {

api::Reply refusal(int status, long code, const std::string& message) {
    return {status, api::toJson(GameServiceError{code, message, 0}).dump()};
}

}  // namespace

void limitParser(RequestParser& parser) {
    parser.header_limit(kMaxHeaderSize);
    parser.body_limit(api::kMaxRequestBodySize);
}

RequestHead readRequestHead(const http::request<http::string_body>& request) {
    RequestHead head;
    std::string target(request.target());
    const std::string prefix = "/v1/";
    // A target shorter than the prefix simply compares unequal, so the call stays empty and is
    // refused below.
    if (target.compare(0, prefix.size(), prefix) == 0) head.call = target.substr(prefix.size());
    bool wellFormed = !head.call.empty() && head.call.size() <= 40 &&
                      head.call.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
    if (!wellFormed) {
        // The log names a refused request by its call, so the target's start is kept, cut to 60
        // bytes.
        head.call = target.substr(0, 60);
        head.refusal = refusal(404, GameServiceErrorInvalidParameter, "no such call");
        return head;
    }
    if (request.method() != http::verb::post) {
        head.refusal = refusal(405, GameServiceErrorInvalidParameter, "calls are POST");
        return head;
    }
    // Read before sign-in returns, since a sign-in has a body too that its client may hold back.
    head.expectsContinue = boost::beast::iequals(request[http::field::expect], "100-continue");
    if (head.call == "signin") return head;
    std::string authorization(request[http::field::authorization]);
    const std::string bearer = "Bearer ";
    // The scheme with nothing after it counts as no token, so a call that passes here has a token
    // that is not empty.
    if (authorization.compare(0, bearer.size(), bearer) != 0 || authorization.size() == bearer.size()) {
        head.refusal = refusal(401, GameServiceErrorNotAuthenticated, "not signed in");
        return head;
    }
    head.token = authorization.substr(bearer.size());
    return head;
}

std::optional<api::Reply> refusalForReadError(const boost::beast::error_code& ec) {
    if (ec == http::error::body_limit) return refusal(413, GameServiceErrorMatchDataTooLarge, "request too large");
    if (ec == http::error::header_limit)
        return refusal(431, GameServiceErrorInvalidParameter, "request header too large");
    // These must be sorted out before the last line, which answers whatever is left with a 400.
    // `partial_message` is what the parser reports when the input ends in the middle of a request.
    if (ec == boost::beast::error::timeout || ec == http::error::end_of_stream || ec == http::error::partial_message ||
        ec == net::error::eof || ec == net::error::connection_reset || ec == net::error::operation_aborted ||
        ec == net::ssl::error::stream_truncated)
        return std::nullopt;
    return refusal(400, GameServiceErrorInvalidParameter, "malformed request: " + ec.message());
}

}  // namespace platform::gamekit::front
