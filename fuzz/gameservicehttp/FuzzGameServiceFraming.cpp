// The game service's HTTP framing: raw bytes off a connection, read as the
// server reads them: requests one after another on a kept-alive connection,
// each head read and judged (call, method, token) before its body, bodies
// plain or chunked (with extensions, leading zeros and trailers) under the
// same limits. Whatever the bytes, a request is either refused with an
// answer or read whole within the limits, the reader never holds more than
// one request's budget besides the body, nothing escapes it as an exception,
// and a refused request ends the connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/gamekit/service/GameServiceRequestReader.h"
#include "support/FuzzDefaults.h"

using namespace platform::gamekit;
using front::RequestReader;

namespace {

// What the server keeps between reads, and how much more a read brings:
// pieces of varied size, so that every state of the parser meets a boundary.
struct Connection {
    const std::string& bytes;
    size_t at = 0;        // first byte not yet arrived
    std::string buffered;  // arrived, not yet used

    bool arrive() {
        if (at == bytes.size()) return false;
        size_t n = std::min(bytes.size() - at, size_t(1) + (at * 7 + buffered.size() * 3 + 13) % 4093);
        buffered.append(bytes, at, n);
        at += n;
        return true;
    }
};

// Feeds the reader until it is done with this stage; Failed or NeedMore
// (the bytes ended: the client went away) otherwise.
RequestReader::Progress feed(RequestReader& reader, Connection& c) {
    for (;;) {
        size_t used = 0;
        auto progress = reader.put(boost::asio::buffer(c.buffered), &used);
        if (used > c.buffered.size()) __builtin_trap();
        c.buffered.erase(0, used);
        if (progress == RequestReader::Progress::Failed) return progress;
        // Taken or waiting to be, what is not body stays within the budget.
        if (reader.overhead() > front::kMaxRequestOverhead) __builtin_trap();
        if (progress != RequestReader::Progress::NeedMore) return progress;
        if (reader.overhead() + c.buffered.size() > front::kMaxRequestOverhead) __builtin_trap();
        if (!c.arrive()) return reader.putEof();
    }
}

void checkRefusal(const RequestReader& reader) {
    if (reader.refusal() && (reader.refusal()->status < 400 || reader.refusal()->body.empty())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A request over the body limit needs more than the limit.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=262144"});
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Connection c{bytes, 0, {}};
    while (c.at < bytes.size() || !c.buffered.empty()) {
        RequestReader reader;
        auto progress = feed(reader, c);
        if (progress == RequestReader::Progress::Failed) return checkRefusal(reader), 0;
        if (progress != RequestReader::Progress::HeadDone) return 0;
        auto head = front::readRequestHead(reader.parser().get());
        if (head.refusal) {
            if (head.refusal->status < 400 || head.refusal->body.empty()) __builtin_trap();
            return 0;
        }
        if (head.call != "signin" && head.token.empty()) __builtin_trap();
        reader.readBody();
        progress = feed(reader, c);
        if (progress == RequestReader::Progress::Failed) return checkRefusal(reader), 0;
        if (progress != RequestReader::Progress::Done) return 0;
        // Read whole, within the limit.
        if (reader.parser().get().body().size() > api::kMaxRequestBodySize) __builtin_trap();
        if (!reader.parser().keep_alive()) return 0;
    }
    return 0;
}
