// How the game service's HTTP front reads a request off the wire: the limits
// its parser holds a client to, what a request's head asks for (which call,
// with which token) and the answer to a request that cannot be read. The
// server reads every request this way; the framing's fuzz target too.
//
// Any thread.
#pragma once

// Boost 1.74's Asio uses std::exchange without including its header.
#include <utility>

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <optional>
#include <string>

#include "platform/gamekit/service/GameServiceApi.h"

namespace platform::gamekit::front {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

inline constexpr size_t kMaxHeaderSize = 16 * 1024;

// A fresh parser for the next request, with the header and body limits set:
// a body over the limit, chunked or not, fails before it is buffered.
void limitParser(RequestParser& parser);

struct RequestHead {
    std::string call;   // "signin", "end-turn", ...; the target's start when it names no call
    std::string token;  // the bearer token; empty for sign-in
    bool expectsContinue = false;
    // Set when the head alone is refused; the connection closes after it.
    std::optional<api::Reply> refusal;
};

// What a request's head asks for, once the parser has read it whole.
RequestHead readRequestHead(const boost::beast::http::request<boost::beast::http::string_body>& request);

// The answer to a request the parser could not read (nothing for a client
// that went away or fell silent: that connection is only closed).
std::optional<api::Reply> refusalForReadError(const boost::beast::error_code& error);

}  // namespace platform::gamekit::front
