/*
 * Drives Beast's parser through one request in two stages, stopping after the head so that the
 * caller can judge it before the body is read. After HeadDone the caller calls readBody() and then
 * put() again, even with no new bytes. Both stages add to the same byte count, so the head and the
 * chunk framing share one budget. A failure is final: later calls return Failed and the first
 * refusal stays.
 */
#include "platform/gamekit/service/GameServiceRequestReader.h"

#include <boost/beast/http/error.hpp>

#include <new>
#include <stdexcept>

namespace platform::gamekit::front {

namespace http = boost::beast::http;

namespace {

api::Reply tooMuchBesidesTheBody(bool inTheHead) {
    return {431, api::toJson(GameServiceError{GameServiceErrorInvalidParameter,
                                              inTheHead ? "request header too large"
                                                        : "chunk framing or trailer too large",
                                              0})
                     .dump()};
}

}  // namespace

RequestReader::RequestReader() { limitParser(parser_); }

bool RequestReader::stageDone() const { return body_ ? parser_.is_done() : parser_.is_header_done(); }

size_t RequestReader::overhead() const {
    // Of 500 bytes taken with 300 of them in the body, 200 are overhead. Until the head is done,
    // everything taken counts.
    size_t body = parser_.is_header_done() ? parser_.get().body().size() : 0;
    return taken_ > body ? taken_ - body : 0;
}

void RequestReader::readBody() {
    body_ = true;
    // Without eager the parser stops at the end of the head, which is what makes the pause; from
    // here one put may run on through the body.
    parser_.eager(true);
}

RequestReader::Progress RequestReader::fail(std::optional<api::Reply> refusal) {
    failed_ = true;
    refusal_ = std::move(refusal);
    return Progress::Failed;
}

RequestReader::Progress RequestReader::put(boost::asio::const_buffer bytes, size_t* used) {
    *used = 0;
    if (failed_) return Progress::Failed;
    const char* data = static_cast<const char*>(bytes.data());
    const size_t size = bytes.size();
    for (;;) {
        // Checked before the input, so a request without a body is Done at once, and bytes of a
        // following request stay unused with the caller.
        if (stageDone()) return body_ ? Progress::Done : Progress::HeadDone;
        if (*used == size) return Progress::NeedMore;
        boost::beast::error_code ec;
        size_t n = 0;
        try {
            n = parser_.put(boost::asio::buffer(data + *used, size - *used), ec);
        } catch (const std::length_error&) {
            // A field longer than the parser can store (64 KiB).
            return fail(tooMuchBesidesTheBody(!parser_.is_header_done()));
        } catch (const std::exception&) {
            return fail(refusalForReadError(http::error::bad_field));
        }
        *used += n;
        taken_ += n;
        // Bytes the parser left unused are not in `taken_`, so they are added by hand: 30000 of
        // overhead with 3000 waiting is past 32768 and refused.
        if (ec == http::error::need_more) {
            // What waits for its end (a header, a chunk's size line, the
            // trailer) counts already: it is held in memory meanwhile.
            if (overhead() + (size - *used) > kMaxRequestOverhead || size - *used >= kMaxBufferedBytes)
                return fail(tooMuchBesidesTheBody(!parser_.is_header_done()));
            return Progress::NeedMore;
        }
        if (ec) return fail(refusalForReadError(ec));
        // Checked after each successful put, so that many small chunks add up to a refusal
        // although each alone is small.
        if (overhead() > kMaxRequestOverhead) return fail(tooMuchBesidesTheBody(!parser_.is_header_done()));
        // A put that took nothing and ended no stage would repeat forever with the same bytes.
        if (n == 0 && !stageDone()) return Progress::NeedMore;
    }
}

RequestReader::Progress RequestReader::putEof() {
    if (failed_) return Progress::Failed;
    // The parser must have had some input before put_eof; a client that closed without sending any
    // gets no answer.
    if (!parser_.got_some()) return fail(std::nullopt);
    boost::beast::error_code ec;
    parser_.put_eof(ec);
    if (ec) return fail(refusalForReadError(ec));
    if (stageDone()) return body_ ? Progress::Done : Progress::HeadDone;
    return fail(std::nullopt);
}

}  // namespace platform::gamekit::front
