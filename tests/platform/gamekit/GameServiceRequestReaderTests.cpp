// What a client may send besides a body (head, chunk sizes with leading
// zeros, chunk extensions, the trailer) is held to one budget per request:
// whatever it sends, the reader refuses once the budget is spent, before it
// has taken in much more, and nothing it is fed makes it throw. Requests that
// keep within it are read as before.
#include <gtest/gtest.h>

#include <functional>

#include "platform/gamekit/service/GameServiceRequestReader.h"

using namespace platform::gamekit;
using front::RequestReader;

namespace {

constexpr size_t kPiece = 4096;  // what one read brings

struct Outcome {
    RequestReader::Progress progress = RequestReader::Progress::NeedMore;
    int status = 0;          // of the refusal, if any
    size_t fed = 0;          // bytes handed to the reader by then
    std::string body;        // when read whole
};

// Feeds a request as the server does: what arrived, a piece at a time, with
// the bytes the reader left unused kept in front. `source` makes the bytes
// from the given offset on (empty: the client stops sending); `eof` says
// whether the client then closes.
Outcome read(const std::function<std::string(size_t at)>& source, bool eof = false) {
    RequestReader reader;
    std::string buffered;
    Outcome out;
    bool body = false;
    // Far past any budget: a reader that still wants more holds it all.
    while (out.fed < (8u << 20)) {
        std::string more = source(out.fed);
        if (more.empty()) {
            if (!eof) return out;
            out.progress = reader.putEof();
        } else {
            out.fed += more.size();
            buffered += more;
            size_t used = 0;
            out.progress = reader.put(boost::asio::buffer(buffered), &used);
            buffered.erase(0, used);
        }
        if (out.progress == RequestReader::Progress::HeadDone && !body) {
            body = true;
            reader.readBody();
            size_t used = 0;
            out.progress = reader.put(boost::asio::buffer(buffered), &used);
            buffered.erase(0, used);
        }
        if (out.progress == RequestReader::Progress::Done) {
            out.body = reader.parser().get().body();
            return out;
        }
        if (out.progress == RequestReader::Progress::Failed) {
            if (reader.refusal()) out.status = reader.refusal()->status;
            return out;
        }
        if (more.empty()) return out;
    }
    return out;
}

// A request that begins with `prefix` and then sends `filler` for ever (or
// until `limit` bytes), a piece at a time.
std::function<std::string(size_t)> endless(const std::string& prefix, const std::string& filler,
                                           size_t limit = size_t(-1), const std::string& suffix = "") {
    return [=](size_t at) {
        std::string out;
        while (out.size() < kPiece && at + out.size() < limit) {
            size_t pos = at + out.size();
            if (pos < prefix.size())
                out += prefix.substr(pos, kPiece - out.size());
            else
                out += filler[(pos - prefix.size()) % filler.size()];
        }
        if (at + out.size() >= limit && at < limit + suffix.size()) out += suffix;
        return out;
    };
}

std::function<std::string(size_t)> whole(const std::string& request) {
    return [request](size_t at) { return at < request.size() ? request.substr(at, kPiece) : std::string(); };
}

const std::string kChunkedHead = "POST /v1/signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(GameServiceRequestReader, WhatIsNotBodyIsHeldToOneBudgetPerRequest) {
    const std::string oneChunk = kChunkedHead + "2\r\n{}\r\n0\r\n";
    struct Case {
        const char* name;
        std::function<std::string(size_t)> source;
        int status;
    } cases[] = {
        {"a trailer field of 65,600 bytes", whole(oneChunk + "X: " + std::string(65600, 'a') + "\r\n\r\n"), 431},
        {"a trailer field of 70,000 bytes", whole(oneChunk + "X: " + std::string(70000, 'a') + "\r\n\r\n"), 431},
        {"a trailer field of a megabyte", endless(oneChunk + "X: ", "a", 1 << 20, "\r\n\r\n"), 431},
        {"a trailer field just under the parser's 64 KiB", whole(oneChunk + "X: " + std::string(65000, 'a') + "\r\n\r\n"), 431},
        {"a trailer of endless short fields", endless(oneChunk, "Y: b\r\n"), 431},
        {"an endless chunk extension", endless(kChunkedHead + "1;", "e"), 431},
        {"endless leading zeros in a chunk size", endless(kChunkedHead, "0"), 431},
        {"an extension on every small chunk", endless(kChunkedHead, "1;" + std::string(1000, 'e') + "\r\nx\r\n"), 431},
        {"a header without end", endless("POST /v1/signin HTTP/1.1\r\nX: ", "x"), 431},
        {"a body over the limit", endless(kChunkedHead, "4000\r\n" + std::string(0x4000, '[') + "\r\n"), 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(c.source);
        EXPECT_EQ(out.progress, RequestReader::Progress::Failed);
        EXPECT_EQ(out.status, c.status);
        // Refused once the budget (or the body's limit) is spent, within one more read.
        EXPECT_LE(out.fed, api::kMaxRequestBodySize + front::kMaxRequestOverhead + kPiece);
        if (c.status == 431) {
            EXPECT_LE(out.fed, front::kMaxRequestOverhead + 1024 + 2 * kPiece);
        }
    }
}

TEST(GameServiceRequestReader, RequestsWithinTheBudgetAreReadWhole) {
    const std::string body = R"({"name":"alice","secret":"alice-secret"})";
    struct Case {
        const char* name;
        std::string request;
        std::string body;
    } cases[] = {
        {"a plain body", "POST /v1/signin HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n" + body,
         body},
        {"chunks with extensions, leading zeros and a trailer",
         kChunkedHead + "0005;a=b\r\n" + body.substr(0, 5) + "\r\n" + "00" + [&] {
             char hex[16];
             std::snprintf(hex, sizeof hex, "%zx", body.size() - 5);
             return std::string(hex);
         }() + ";ext\r\n" + body.substr(5) + "\r\n0\r\nX-Check: " + std::string(1000, 'c') + "\r\n\r\n",
         body},
        {"a body at the limit in large chunks", [] {
             std::string r = kChunkedHead;
             for (int i = 0; i < 12; ++i) r += "4000\r\n" + std::string(0x4000, '[') + "\r\n";
             return r + "0\r\n\r\n";
         }(),
         std::string(api::kMaxRequestBodySize, '[')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome out = read(whole(c.request));
        ASSERT_EQ(out.progress, RequestReader::Progress::Done) << out.status;
        EXPECT_EQ(out.body, c.body);
    }
}

TEST(GameServiceRequestReader, AClientThatGoesAwayMidRequestIsNotAnswered) {
    for (const std::string& part : {std::string("POST /v1/sig"), kChunkedHead + "10\r\n{\"na", kChunkedHead + "0\r\nX: y"}) {
        SCOPED_TRACE(part);
        const Outcome out = read(whole(part), true);
        EXPECT_EQ(out.progress, RequestReader::Progress::Failed);
        EXPECT_EQ(out.status, 0);
    }
}

}  // namespace
