/*
 * The protocol-buffer field encoder of the crash log writer: one field (tag
 * and value) at a time, written to an output file or only measured.
 *
 * The crash log is streamed, never buffered: to write a submessage the writer
 * first runs its section writer with no file to learn the length, packs the
 * tag and length, then runs the section writer again with the file. So every
 * caller must get exactly the same size with and without a file.
 *
 * Crash time: no allocation, no locks, no shared state.
 */
#ifndef RZCRASH_LOG_WRITER_ENCODER_H
#define RZCRASH_LOG_WRITER_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <protobuf-c/protobuf-c.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Encodes field `field_id` of protobuf-c type `type` and returns its size in
 * bytes; with a null file nothing is written. What `value` points at depends
 * on the type: int32/sint32/sfixed32/enum an int32_t; int64/sint64/sfixed64 an
 * int64_t; uint32/fixed32 a uint32_t; uint64/fixed64 a uint64_t; float and
 * double their C types; bool one byte written as it is; string a
 * NUL-terminated string; bytes a ProtobufCBinaryData; message the uint32_t
 * length of the submessage, whose fields the caller writes next. Repeated
 * fields are one call per element (nothing is packed). A type above
 * PROTOBUF_C_TYPE_MESSAGE aborts the process.
 */
size_t rzcrash_writer_pack(rzcrash_output_file *file, uint32_t field_id, ProtobufCType type, const void *value);

#ifdef __cplusplus
}
#endif

#endif
