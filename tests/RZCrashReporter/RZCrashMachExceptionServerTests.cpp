/*
 * Feeds hand-built Mach messages to the exception server's handler and checks its verdict, the
 * callback's arguments and the reply bytes. A request is assembled in a byte vector at the
 * header's offsets, and its local port decides whether the handler treats it as an exception or as
 * a notification. The fixture wires the server to a callback that stores what it receives in a
 * Seen object, so a count of 0 shows that a message was stopped earlier. The remaining tests cover
 * the stop message, the exception mask per Darwin version and the refusal to start on this
 * platform.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionServer.h"

namespace {

// Copies in host byte order with memcpy, which needs no alignment. The vector is not grown, so
// offset plus 4 must lie inside it.
void put32(std::vector<uint8_t>& m, size_t offset, uint32_t v) { std::memcpy(m.data() + offset, &v, 4); }
void put64(std::vector<uint8_t>& m, size_t offset, uint64_t v) { std::memcpy(m.data() + offset, &v, 8); }

// Builds a complete request first and applies a nonzero size last. A shortened message therefore
// still declares its full length in the header, and the handler has to go by the length passed to
// it.
std::vector<uint8_t> request(uint32_t localPort, int32_t type, std::vector<uint64_t> codes, size_t size = 0) {
    size_t full = RZCRASH_MACH_REQUEST_CODES_OFFSET + codes.size() * 8;
    // With few or no codes the buffer is still as long as the fixed part, so the field writes
    // below stay inside it.
    std::vector<uint8_t> m(std::max(full, size_t(RZCRASH_MACH_REQUEST_MIN_SIZE)), 0);
    put32(m, RZCRASH_MACH_MSG_BITS_OFFSET, 0x80001112);  // complex, remote 18, local 17
    put32(m, RZCRASH_MACH_MSG_SIZE_OFFSET, uint32_t(m.size()));
    put32(m, RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET, 77);
    put32(m, RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET, localPort);
    put32(m, RZCRASH_MACH_MSG_ID_OFFSET, 2405);
    put32(m, RZCRASH_MACH_REQUEST_DESCRIPTOR_COUNT_OFFSET, 2);
    put32(m, RZCRASH_MACH_REQUEST_THREAD_OFFSET, 901);
    put32(m, RZCRASH_MACH_REQUEST_TASK_OFFSET, 902);
    put32(m, RZCRASH_MACH_REQUEST_EXCEPTION_OFFSET, uint32_t(type));
    put32(m, RZCRASH_MACH_REQUEST_CODE_COUNT_OFFSET, uint32_t(codes.size()));
    for (size_t i = 0; i < codes.size(); i++) put64(m, RZCRASH_MACH_REQUEST_CODES_OFFSET + i * 8, codes[i]);
    if (size != 0) m.resize(size);
    return m;
}

struct Seen {
    int calls = 0;
    uint32_t task = 0, thread = 0;
    int32_t type = 0;
    std::vector<uint64_t> codes;
};

// The codes are copied because the pointer belongs to the caller. The other fields keep the latest
// call, while calls adds up.
rzcrash_kern_return_t recordingCallback(uint32_t task, uint32_t thread, int32_t type, const uint64_t* codes,
                                        uint32_t count, void* context) {
    Seen& seen = *static_cast<Seen*>(context);
    seen.calls++;
    seen.task = task;
    seen.thread = thread;
    seen.type = type;
    seen.codes.assign(codes, codes + count);
    return RZCRASH_KERN_SUCCESS;
}

// Port 10 takes exceptions and port 11 takes notifications; a test picks one through the request's
// local port.
struct ServerFixture : testing::Test {
    Seen seen;
    rzcrash_exception_server_context server{};
    uint8_t reply[RZCRASH_MACH_REPLY_SIZE];
    void SetUp() override {
        server.server_port = 10;
        server.notify_port = 11;
        server.callback = recordingCallback;
        server.context = &seen;
        // Filling the reply with 0xEE exposes fields the handler leaves unwritten, since the zeros
        // expected below cannot come from the buffer itself.
        std::memset(reply, 0xEE, sizeof reply);
    }
    uint32_t replyField(size_t offset) const { return rzcrash_mach_msg_read_u32(reply, offset); }
};

TEST_F(ServerFixture, ExceptionGoesToTheCallbackAndItsResultIsAnswered) {
    auto m = request(10, RZCRASH_EXC_BAD_ACCESS, {1, 0x10});
    ASSERT_EQ(rzcrash_mach_exception_server_handle(&server, m.data(), m.size(), reply), RZCRASH_MACH_SERVER_SEND_REPLY);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.task, 902u);
    EXPECT_EQ(seen.thread, 901u);
    EXPECT_EQ(seen.type, RZCRASH_EXC_BAD_ACCESS);
    EXPECT_EQ(seen.codes, (std::vector<uint64_t>{1, 0x10}));

    // Of the request's 0x80001112 the low byte 0x12 stays. The size 36 is a 24-byte header, 8
    // bytes of data format and a 4-byte result, and the reply id is the request id plus 100.
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_BITS_OFFSET), 0x12u) << "only the remote disposition";
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_SIZE_OFFSET), 36u);
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET), 77u);
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET), 0u);
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_VOUCHER_OFFSET), 0u);
    EXPECT_EQ(replyField(RZCRASH_MACH_MSG_ID_OFFSET), 2505u);
    const uint8_t ndr[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(reply + 24, ndr, 8), 0);
    EXPECT_EQ(replyField(32), uint32_t(RZCRASH_KERN_SUCCESS));
}

TEST_F(ServerFixture, MalformedRequestsNeverReachTheCallback) {
    // Shorter than the fixed part: answered with a failure.
    auto shortMessage = request(10, RZCRASH_EXC_BAD_ACCESS, {1, 0x10}, 60);
    ASSERT_EQ(rzcrash_mach_exception_server_handle(&server, shortMessage.data(), shortMessage.size(), reply),
              RZCRASH_MACH_SERVER_SEND_REPLY);
    EXPECT_EQ(replyField(32), uint32_t(RZCRASH_KERN_FAILURE));

    // Codes that run past the message: dropped without an answer, also when the
    // count would wrap a 32-bit size computation.
    for (uint32_t count : {3u, 0x20000001u}) {
        // The message holds 16 bytes of codes. A count of 3 needs 24; 0x20000001 times 8 is
        // 0x100000008, which cut to 32 bits is 8 and would seem to fit.
        auto m = request(10, RZCRASH_EXC_BAD_ACCESS, {1, 0x10});
        put32(m, RZCRASH_MACH_REQUEST_CODE_COUNT_OFFSET, count);
        EXPECT_EQ(rzcrash_mach_exception_server_handle(&server, m.data(), m.size(), reply),
                  RZCRASH_MACH_SERVER_RECEIVE_AGAIN);
    }
    EXPECT_EQ(seen.calls, 0);
}

TEST_F(ServerFixture, NotifyPortCarriesOnlyTheNoSendersNoticeAndTheStop) {
    // The id is overwritten after building, so the handler sees a notification id on the notify
    // port.
    auto noSenders = request(11, 0, {});
    put32(noSenders, RZCRASH_MACH_MSG_ID_OFFSET, RZCRASH_MACH_NOTIFY_NO_SENDERS);
    EXPECT_EQ(rzcrash_mach_exception_server_handle(&server, noSenders.data(), noSenders.size(), reply),
              RZCRASH_MACH_SERVER_RECEIVE_AGAIN);

    uint8_t stop[RZCRASH_MACH_STOP_MESSAGE_SIZE];
    rzcrash_mach_exception_stop_message_init(11, stop);
    EXPECT_EQ(rzcrash_mach_msg_read_u32(stop, RZCRASH_MACH_MSG_BITS_OFFSET), 0x1513u);
    EXPECT_EQ(rzcrash_mach_msg_read_u32(stop, RZCRASH_MACH_MSG_SIZE_OFFSET), 24u);
    EXPECT_EQ(rzcrash_mach_msg_read_u32(stop, RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET), 11u);
    EXPECT_EQ(rzcrash_mach_msg_read_u32(stop, RZCRASH_MACH_MSG_ID_OFFSET), 0xDEADBEEFu);

    // As received, the stop message arrives on the notify port.
    std::vector<uint8_t> received(stop, stop + sizeof stop);
    // The sender names the notify port as remote, but a receiver finds it in the local field,
    // which is what the handler looks at.
    put32(received, RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET, 11);
    EXPECT_EQ(rzcrash_mach_exception_server_handle(&server, received.data(), received.size(), reply),
              RZCRASH_MACH_SERVER_RECEIVE_AGAIN)
        << "a stop nobody asked for is ignored";
    // The same bytes now stop the server, so both the message and the flag are needed.
    server.should_stop = 1;
    EXPECT_EQ(rzcrash_mach_exception_server_handle(&server, received.data(), received.size(), reply),
              RZCRASH_MACH_SERVER_STOP);
    EXPECT_EQ(seen.calls, 0);
}

TEST(RZCrashMachExceptionServer, MaskAddsGuardExceptionsFromDarwin13) {
    // 0x106E is 0x6E plus 0x1000, the bit of guard exceptions.
    EXPECT_EQ(rzcrash_mach_exception_mask_for_darwin_major(12), 0x6Eu);
    EXPECT_EQ(rzcrash_mach_exception_mask_for_darwin_major(13), 0x106Eu);
}

TEST(RZCrashMachExceptionServer, CannotStartOnThisPlatform) {
    platform::Error error;
    // No server object comes back, so the error filled in through the pointer is the caller's one
    // source for the reason.
    EXPECT_EQ(BITRZCrashMachExceptionServer::initWithCallBack(recordingCallback, nullptr, &error), nullptr);
    
    EXPECT_EQ(error.domain, "RZCrashReporterErrorDomain");
    EXPECT_EQ(error.code, 1);
}

}  // namespace
