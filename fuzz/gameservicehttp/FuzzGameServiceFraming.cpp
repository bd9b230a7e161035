// The game service's HTTP framing: raw bytes off a connection, read as the
// server reads them: requests one after another on a kept-alive connection,
// each head read and judged (call, method, token) before its body, bodies
// plain or chunked under the same limit. Whatever the bytes, a request is
// either refused with an answer or read whole within the limits, and a
// refused one ends the connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>

#include "platform/gamekit/service/GameServiceRequestHead.h"
#include "support/FuzzDefaults.h"

using namespace platform::gamekit;
namespace http = boost::beast::http;

namespace {

// Feeds the parser from `bytes` at `at` as a stream read does, until it wants
// no more for this stage; false on an error (set in `error`) or when the
// bytes end first (the client went away).
bool feed(front::RequestParser& parser, const std::string& bytes, size_t& at, bool header,
          boost::beast::error_code& error) {
    size_t arrived = 0;  // bytes after `at` the parser may see
    bool wantsMore = true;
    while (!(header ? parser.is_header_done() : parser.is_done())) {
        if (wantsMore) {
            if (at + arrived == bytes.size()) {
                parser.put_eof(error);
                return false;
            }
            // Reads return pieces of varied size, so that every state of the
            // parser meets a boundary.
            arrived += std::min(bytes.size() - at - arrived, size_t(1) + (at * 7 + arrived * 3 + 13) % 977);
        }
        size_t used = parser.put(boost::asio::buffer(bytes.data() + at, arrived), error);
        at += used;
        arrived -= used;
        wantsMore = used == 0 || arrived == 0;
        if (error == http::error::need_more) {
            error = {};
            wantsMore = true;
        } else if (error) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A request over the body limit needs more than the limit.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=262144"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at < bytes.size()) {
        front::RequestParser parser;
        front::limitParser(parser);
        boost::beast::error_code error;
        if (!feed(parser, bytes, at, true, error)) {
            if (error) {
                auto refusal = front::refusalForReadError(error);
                if (refusal && (refusal->status < 400 || refusal->body.empty())) __builtin_trap();
            }
            return 0;
        }
        auto head = front::readRequestHead(parser.get());
        if (head.refusal) {
            if (head.refusal->status < 400 || head.refusal->body.empty()) __builtin_trap();
            return 0;
        }
        if (head.call != "signin" && head.token.empty()) __builtin_trap();
        parser.eager(true);
        if (!feed(parser, bytes, at, false, error)) {
            if (error) front::refusalForReadError(error);
            return 0;
        }
        // Read whole, within the limit.
        if (parser.get().body().size() > api::kMaxRequestBodySize) __builtin_trap();
        if (!parser.keep_alive()) return 0;
    }
    return 0;
}
