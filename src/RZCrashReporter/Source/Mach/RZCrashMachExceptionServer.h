/*
 * The Mach exception server's messages and its per-message decisions.
 *
 * On a Mach kernel a detached thread receives exception requests on its own
 * port, hands each to a crash callback and answers the kernel with the
 * callback's result. This platform has no Mach exception ports, so the thread
 * itself does not exist here; what is kept, as plain code, is the part that
 * carries meaning: the byte layouts of the request, the reply and the stop
 * message, the handling of one received message, and the exception mask the
 * reporter asks for. BITRZCrashMachExceptionServer therefore refuses to start
 * on this platform, and the reporter's Mach mode fails to enable.
 *
 * The C functions are crash-time safe: stack and caller memory only.
 */
#ifndef RZCRASH_MACH_EXCEPTION_SERVER_H
#define RZCRASH_MACH_EXCEPTION_SERVER_H

#include <stddef.h>
#include <stdint.h>

#include "RZCrashReporter/Source/Mach/RZCrashMachExceptionPortSet.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Byte layout of an exception request (mach_exception_raise, 64-bit codes). */
enum {
    RZCRASH_MACH_MSG_BITS_OFFSET = 0,
    RZCRASH_MACH_MSG_SIZE_OFFSET = 4,
    RZCRASH_MACH_MSG_REMOTE_PORT_OFFSET = 8,
    RZCRASH_MACH_MSG_LOCAL_PORT_OFFSET = 12,
    RZCRASH_MACH_MSG_VOUCHER_OFFSET = 16,
    RZCRASH_MACH_MSG_ID_OFFSET = 20,
    RZCRASH_MACH_MSG_HEADER_SIZE = 24,
    RZCRASH_MACH_REQUEST_DESCRIPTOR_COUNT_OFFSET = 24,
    RZCRASH_MACH_REQUEST_THREAD_OFFSET = 28,
    RZCRASH_MACH_REQUEST_TASK_OFFSET = 40,
    RZCRASH_MACH_REQUEST_NDR_OFFSET = 52,
    RZCRASH_MACH_REQUEST_EXCEPTION_OFFSET = 60,
    RZCRASH_MACH_REQUEST_CODE_COUNT_OFFSET = 64,
    RZCRASH_MACH_REQUEST_CODES_OFFSET = 68,
    /* The smallest request the server looks into (its fixed part). */
    RZCRASH_MACH_REQUEST_MIN_SIZE = 76,
    RZCRASH_MACH_REPLY_SIZE = 36,
    RZCRASH_MACH_STOP_MESSAGE_SIZE = 24,
};

/* Message ids and header bits of the server's own traffic. */
#define RZCRASH_MACH_NOTIFY_NO_SENDERS 70u
#define RZCRASH_MACH_STOP_MESSAGE_ID 0xDEADBEEFu
#define RZCRASH_MACH_MSG_TYPE_COPY_SEND 19u
#define RZCRASH_MACH_MSG_TYPE_MAKE_SEND_ONCE 21u
#define RZCRASH_MACH_REPLY_ID_OFFSET 100u

/* The exception mask the reporter registers: with guard exceptions from Darwin 13 on. */
uint32_t rzcrash_mach_exception_mask_for_darwin_major(uint64_t darwin_major);

/* The crash callback: (task, thread, type, codes, code count, context) → kernel return code. */
typedef rzcrash_kern_return_t (*rzcrash_mach_exception_callback)(uint32_t task, uint32_t thread,
                                                                 int32_t exception_type, const uint64_t *codes,
                                                                 uint32_t code_count, void *context);

/* The server's fixed state as the message handling sees it. */
typedef struct rzcrash_exception_server_context {
    uint32_t server_thread;
    uint32_t server_port;
    uint32_t notify_port;
    uint32_t port_set;
    rzcrash_mach_exception_callback callback;
    void *context;
    volatile uint32_t should_stop;
} rzcrash_exception_server_context;

/* What the server loop does after one received message. */
typedef enum rzcrash_mach_server_action {
    RZCRASH_MACH_SERVER_RECEIVE_AGAIN = 0, /* nothing to answer (a no-senders notice, a malformed request) */
    RZCRASH_MACH_SERVER_SEND_REPLY = 1,    /* send the reply that was built */
    RZCRASH_MACH_SERVER_STOP = 2,          /* the stop message: end the thread */
} rzcrash_mach_server_action;

/*
 * Handles one received message of `size` bytes: a message on the notify port
 * is the stop message (acted on only while should_stop is set) or a
 * no-senders notice (ignored); a request shorter than its fixed part is
 * answered KERN_FAILURE; one whose codes run past the message is dropped;
 * any other goes to the callback and its result is answered. The reply,
 * RZCRASH_MACH_REPLY_SIZE bytes, is built into `reply`.
 */
rzcrash_mach_server_action rzcrash_mach_exception_server_handle(const rzcrash_exception_server_context *server,
                                                                const uint8_t *message, size_t size,
                                                                uint8_t reply[RZCRASH_MACH_REPLY_SIZE]);

/* Builds the reply to `request` carrying `result` (RZCRASH_MACH_REPLY_SIZE bytes). */
void rzcrash_mach_exception_reply_init(const uint8_t *request, rzcrash_kern_return_t result,
                                       uint8_t reply[RZCRASH_MACH_REPLY_SIZE]);

/* Builds the stop message sent to the notify port (RZCRASH_MACH_STOP_MESSAGE_SIZE bytes). */
void rzcrash_mach_exception_stop_message_init(uint32_t notify_port, uint8_t message[RZCRASH_MACH_STOP_MESSAGE_SIZE]);

/* A 32-bit field of a message, in host order (messages never leave the host). */
uint32_t rzcrash_mach_msg_read_u32(const uint8_t *message, size_t offset);
/* Code `index` of a request whose code count has been checked. */
uint64_t rzcrash_mach_request_code(const uint8_t *request, uint32_t index);

#ifdef __cplusplus
}

#include <memory>
#include <optional>

#include "platform/base/Error.h"

/*
 * The Mach exception server. It cannot run on this platform: creation fails
 * with RZCrashReporterErrorDomain code 1 and an underlying POSIX ENOTSUP.
 */
class BITRZCrashMachExceptionServer {
public:
    static std::shared_ptr<BITRZCrashMachExceptionServer> initWithCallBack(rzcrash_mach_exception_callback callback,
                                                                          void* context,
                                                                          platform::Error* error);

private:
    BITRZCrashMachExceptionServer() = default;
};
#endif

#endif
