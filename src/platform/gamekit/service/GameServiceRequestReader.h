// Reads one request off a connection's bytes for the game service's HTTP
// front, within one byte budget per request: what the client sends besides
// the body (the head, chunk sizes with their leading zeros, chunk extensions,
// the trailer) may add up to kMaxRequestOverhead bytes, and no single piece
// of it may need more than kMaxBufferedBytes buffered at once. The body has
// its own limit (api::kMaxRequestBodySize). A request past either is refused
// with an answer as soon as the excess is seen, so a client holds at most
// about the body limit plus the budget, whatever it sends; nothing the parser
// throws leaves the reader (a field too large for the parser's storage, no
// memory): the request is refused instead.
//
// The server feeds it what arrives; the framing's fuzz target feeds it raw
// bytes. One request per reader; one thread at a time.
#pragma once

#include <boost/asio/buffer.hpp>

#include <optional>

#include "platform/gamekit/service/GameServiceRequestHead.h"

namespace platform::gamekit::front {

inline constexpr size_t kMaxRequestOverhead = 32 * 1024;
inline constexpr size_t kMaxBufferedBytes = kMaxRequestOverhead + 1024;

class RequestReader {
public:
    RequestReader();

    enum class Progress {
        NeedMore,  // feed it more (from the first unused byte on)
        HeadDone,  // the head is read whole: look at it, then call readBody()
        Done,      // the request is read whole
        Failed,    // refused (refusal()) or unreadable (the client went away)
    };

    // Takes what it can of `bytes` (the unused bytes of earlier calls first,
    // then what arrived since); `*used` says how many the caller may drop.
    Progress put(boost::asio::const_buffer bytes, size_t* used);
    // The client closed its side: whatever was missing will not come.
    Progress putEof();
    // After HeadDone: the body follows.
    void readBody();

    // After Failed: the answer to send before closing, or none when the
    // client went away or fell silent.
    const std::optional<api::Reply>& refusal() const { return refusal_; }
    RequestParser& parser() { return parser_; }
    // Bytes taken so far that were not body.
    size_t overhead() const;

private:
    Progress fail(std::optional<api::Reply> refusal);
    bool stageDone() const;

    RequestParser parser_;
    bool body_ = false;
    bool failed_ = false;
    size_t taken_ = 0;
    std::optional<api::Reply> refusal_;
};

}  // namespace platform::gamekit::front
