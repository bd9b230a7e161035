/*
 * Maps the status of one frame step to a string literal, touching no memory or locks, so a crash
 * handler can call it.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashFrameReader.h"

const char *rzcrash_frame_status_message(rzcrash_frame_status status) {
    switch (status) {
        case RZCRASH_FRAME_OK: return "No error";
        case RZCRASH_FRAME_UNKNOWN: return "Unknown error";
        case RZCRASH_FRAME_NO_FRAME: return "No frames are available";
        case RZCRASH_FRAME_BAD_FRAME: return "Corrupted frame";
        case RZCRASH_FRAME_NOT_SUPPORTED: return "Operation not supported";
        case RZCRASH_FRAME_INVALID_ARGUMENT: return "Invalid argument";
        case RZCRASH_FRAME_INTERNAL: return "Internal error";
        case RZCRASH_FRAME_BAD_REGISTER: return "Invalid register";
        /* The parameter is a plain uint32_t, so compilers don't warn about an enum value without a
           case: a new status 8 would land here. */
        default: return "Unhandled error code";
    }
}
