// The Mach exception server's message handling, kept as plain code; the
// receiving thread exists only on a Mach kernel (see the header).
#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionServer.h"

#include <cerrno>

#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"

namespace {

// Each mask is 1 shifted by the exception type, the same bit that a port registration's mask is
// tested for: bad access, type 1, gives 0x2 and guard, type 12, gives 0x1000.
constexpr uint32_t kMaskBadAccess = 1u << RZCRASH_EXC_BAD_ACCESS;
constexpr uint32_t kMaskBadInstruction = 1u << RZCRASH_EXC_BAD_INSTRUCTION;
constexpr uint32_t kMaskArithmetic = 1u << RZCRASH_EXC_ARITHMETIC;
constexpr uint32_t kMaskSoftware = 1u << RZCRASH_EXC_SOFTWARE;
constexpr uint32_t kMaskBreakpoint = 1u << RZCRASH_EXC_BREAKPOINT;
constexpr uint32_t kMaskGuard = 1u << RZCRASH_EXC_GUARD;

// The NDR record of this host: little-endian integers, ASCII, IEEE floats.
constexpr uint8_t kNDRRecord[8] = {0, 0, 0, 0, 1, 0, 0, 0};

// Stores the value byte by byte in host order, so the buffer needs no alignment. There is no
// bounds check: the caller guarantees four bytes at the offset.
void write_u32(uint8_t* message, size_t offset, uint32_t value) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    for (size_t i = 0; i < 4; i++) message[offset + i] = bytes[i];
}

}  // namespace

// The base set has bits 1, 2, 3, 5 and 6, which is 0x6E. From major 13 on the guard bit joins it,
// giving 0x106E; a major of 12 still yields 0x6E.
uint32_t rzcrash_mach_exception_mask_for_darwin_major(uint64_t darwin_major) {
    uint32_t mask = kMaskBadAccess | kMaskBadInstruction | kMaskArithmetic | kMaskSoftware | kMaskBreakpoint;
    if (darwin_major >= 13) mask |= kMaskGuard;
    return mask;
}

// Copies bytes instead of casting the pointer, because a received message is a plain byte buffer.
// The size is not known here, so callers check it before reading a field.
uint32_t rzcrash_mach_msg_read_u32(const uint8_t* message, size_t offset) {
    uint32_t value;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
    for (size_t i = 0; i < 4; i++) bytes[i] = message[offset + i];
    return value;
}

// Code 0 is read from bytes 68 to 75 and code 1 from bytes 76 to 83.
uint64_t rzcrash_mach_request_code(const uint8_t* request, uint32_t index) {
    // Codes sit at offset 68, so they are only 4-byte aligned.
    uint64_t value;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&value);
    const uint8_t* src = request + RZCRASH_MACH_REQUEST_CODES_OFFSET + size_t(index) * 8;
    for (size_t i = 0; i < 8; i++) bytes[i] = src[i];
    return value;
}

// Reads only header fields of the request, so it also works for a request cut off right after its
// 24-byte header. Header, NDR record and result (24 + 8 + 4) fill all 36 bytes, leaving nothing
// uninitialised in the reply.
void rzcrash_mach_exception_reply_init(const uint8_t* request, rzcrash_kern_return_t result,
                                       uint8_t reply[RZCRASH_MACH_REPLY_SIZE]) {
    uint32_t bits = rzcrash_mach_msg_read_u32(request, RZCRASH_MACH_MSG_BITS_OFFSET);
    // The mask also drops the complex-message flag in the top bit, as the reply carries no port
    // descriptors.
    write_u32(reply, RZCRASH_MACH_MSG_BITS_OFFSET, bits & 0xFFu);  // remote disposition only
    write_u32(reply, RZCRASH_MACH_MSG_SIZE_OFFSET, RZCRASH_MACH_REPLY_SIZE);
    write_u32(reply, RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET,
              rzcrash_mach_msg_read_u32(request, RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET));
    write_u32(reply, RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET, 0);
    write_u32(reply, RZCRASH_MACH_MSG_VOUCHER_OFFSET, 0);
    // The kernel matches an answer to its request by this id: request 2405 is answered with 2505.
    write_u32(reply, RZCRASH_MACH_MSG_ID_OFFSET,
              rzcrash_mach_msg_read_u32(request, RZCRASH_MACH_MSG_ID_OFFSET) + RZCRASH_MACH_REPLY_ID_OFFSET);
    for (size_t i = 0; i < sizeof kNDRRecord; i++) reply[RZCRASH_MACH_MSG_HEADER_SIZE + i] = kNDRRecord[i];
    write_u32(reply, RZCRASH_MACH_MSG_HEADER_SIZE + sizeof kNDRRecord, static_cast<uint32_t>(result));
}

// The message is a bare header. Its bits come to 19 | (21 << 8) = 0x1513, and its id is the one
// the handler compares before it stops.
void rzcrash_mach_exception_stop_message_init(uint32_t notify_port, uint8_t message[RZCRASH_MACH_STOP_MESSAGE_SIZE]) {
    write_u32(message, RZCRASH_MACH_MSG_BITS_OFFSET,
              RZCRASH_MACH_MSG_TYPE_COPY_SEND | (RZCRASH_MACH_MSG_TYPE_MAKE_SEND_ONCE << 8));
    write_u32(message, RZCRASH_MACH_MSG_SIZE_OFFSET, RZCRASH_MACH_STOP_MESSAGE_SIZE);
    write_u32(message, RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET, notify_port);
    write_u32(message, RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET, 0);
    write_u32(message, RZCRASH_MACH_MSG_VOUCHER_OFFSET, 0);
    write_u32(message, RZCRASH_MACH_MSG_ID_OFFSET, RZCRASH_MACH_STOP_MESSAGE_ID);
}

rzcrash_mach_server_action rzcrash_mach_exception_server_handle(const rzcrash_exception_server_context* server,
                                                                const uint8_t* message, size_t size,
                                                                uint8_t reply[RZCRASH_MACH_REPLY_SIZE]) {
    // Without a whole header neither the ports nor the id can be read, so there is nobody to
    // answer.
    if (size < RZCRASH_MACH_MSG_HEADER_SIZE) return RZCRASH_MACH_SERVER_RECEIVE_AGAIN;
    uint32_t local_port = rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET);
    uint32_t id = rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_MSG_ID_OFFSET);
    // This test must come before the minimum request size: a stop message has only 24 bytes and
    // would otherwise be answered as a failed request.
    if (local_port == server->notify_port) {
        if (id == RZCRASH_MACH_STOP_MESSAGE_ID && server->should_stop != 0) return RZCRASH_MACH_SERVER_STOP;
        return RZCRASH_MACH_SERVER_RECEIVE_AGAIN;  // the no-senders notice, or a stop not asked for
    }
    if (size < RZCRASH_MACH_REQUEST_MIN_SIZE) {
        rzcrash_mach_exception_reply_init(message, RZCRASH_KERN_FAILURE, reply);
        return RZCRASH_MACH_SERVER_SEND_REPLY;
    }
    // The count is message data and is checked against the bytes received. An 84-byte message has
    // 84 - 68 = 16 bytes for codes, so a count of 2 passes and 3 is dropped. The subtraction
    // cannot go below zero, since size is at least 76 here.
    uint32_t code_count = rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_REQUEST_CODE_COUNT_OFFSET);
    // Counted in 64 bits: a huge count must not wrap into a small size.
    if (uint64_t(code_count) * 8 > uint64_t(size) - RZCRASH_MACH_REQUEST_CODES_OFFSET)
        return RZCRASH_MACH_SERVER_RECEIVE_AGAIN;

    uint64_t codes[RZCRASH_MACH_FORWARD_CODES_MAX];
    // Caps the copy at the stack array's 16 entries. With 20 codes the callback gets the first 16
    // and a count of 16.
    uint32_t copied = code_count < RZCRASH_MACH_FORWARD_CODES_MAX ? code_count : RZCRASH_MACH_FORWARD_CODES_MAX;
    for (uint32_t i = 0; i < copied; i++) codes[i] = rzcrash_mach_request_code(message, i);

    uint32_t thread = rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_REQUEST_THREAD_OFFSET);
    uint32_t task = rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_REQUEST_TASK_OFFSET);
    int32_t type = static_cast<int32_t>(rzcrash_mach_msg_read_u32(message, RZCRASH_MACH_REQUEST_EXCEPTION_OFFSET));
    // Stays in force when no callback is set, so the kernel is told the exception was not handled.
    rzcrash_kern_return_t result = RZCRASH_KERN_FAILURE;
    if (server->callback != nullptr) result = server->callback(task, thread, type, codes, copied, server->context);
    rzcrash_mach_exception_reply_init(message, result, reply);
    return RZCRASH_MACH_SERVER_SEND_REPLY;
}

std::shared_ptr<BITRZCrashMachExceptionServer> BITRZCrashMachExceptionServer::initWithCallBack(
    rzcrash_mach_exception_callback /*callback*/, void* /*context*/, platform::Error* error) {
    // No Mach exception ports on this platform: the server cannot receive anything.
    rzcrash_set_posix_error(error, ENOTSUP, "Failed to allocate exception server's port");
    return nullptr;
}
