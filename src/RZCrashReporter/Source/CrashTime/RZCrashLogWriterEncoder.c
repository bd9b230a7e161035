/*
 * Protocol-buffer field encoding for the crash log writer. Everything is
 * encoded into a small stack buffer and handed to the output file in one
 * write (two for strings and bytes, whose payload is written from where it
 * lies), so the writer's many tiny fields cost few system calls.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashLogWriterEncoder.h"

#include <stdlib.h>

/* A tag is at most 10 bytes (a 64-bit varint), a value at most 10. */
enum { RZCRASH_PACK_BUFFER_SIZE = 20 };

enum {
    WIRE_VARINT = 0,
    WIRE_FIXED64 = 1,
    WIRE_LENGTH_DELIMITED = 2,
    WIRE_FIXED32 = 5,
};

static size_t varint32(uint32_t value, uint8_t *out) {
    size_t n = 0;
    while (value >= 0x80) {
        out[n++] = (uint8_t)(value | 0x80);
        value >>= 7;
    }
    out[n++] = (uint8_t)value;
    return n;
}

static size_t varint64(uint64_t value, uint8_t *out) {
    size_t n = 0;
    while (value >= 0x80) {
        out[n++] = (uint8_t)(value | 0x80);
        value >>= 7;
    }
    out[n++] = (uint8_t)value;
    return n;
}

static uint32_t zigzag32(int32_t value) {
    return value < 0 ? ((uint32_t)(-(value + 1)) << 1) + 1u : (uint32_t)value << 1;
}

static uint64_t zigzag64(int64_t value) {
    return value < 0 ? ((uint64_t)(-(value + 1)) << 1) + 1u : (uint64_t)value << 1;
}

/* Little-endian copy of a 4- or 8-byte value, whatever the host's order. */
static size_t fixed(const void *value, size_t width, uint8_t *out) {
    uint64_t bits = 0;
    if (width == 4) {
        uint32_t v;
        const uint8_t *src = (const uint8_t *)value;
        uint8_t *dst = (uint8_t *)&v;
        for (size_t i = 0; i < 4; i++) dst[i] = src[i];
        bits = v;
    } else {
        const uint8_t *src = (const uint8_t *)value;
        uint8_t *dst = (uint8_t *)&bits;
        for (size_t i = 0; i < 8; i++) dst[i] = src[i];
    }
    for (size_t i = 0; i < width; i++) out[i] = (uint8_t)(bits >> (8 * i));
    return width;
}

static size_t tag(uint32_t field_id, unsigned wire_type, uint8_t *out) {
    size_t n;
    if (field_id < (1u << 29))
        n = varint32(field_id << 3, out);
    else
        n = varint64((uint64_t)field_id << 3, out);
    out[0] |= (uint8_t)wire_type;
    return n;
}

static size_t cstring_length(const char *s) {
    size_t n = 0;
    while (s[n] != '\0') n++;
    return n;
}

size_t rzcrash_writer_pack(rzcrash_output_file *file, uint32_t field_id, ProtobufCType type, const void *value) {
    uint8_t buffer[RZCRASH_PACK_BUFFER_SIZE];
    size_t used = 0;
    const void *payload = NULL;
    size_t payload_length = 0;

    switch (type) {
    case PROTOBUF_C_TYPE_INT32:
        used = tag(field_id, WIRE_VARINT, buffer);
        /* Negative values go out sign-extended to 64 bits, as every protobuf reader expects. */
        used += varint64((uint64_t)(int64_t)*(const int32_t *)value, buffer + used);
        break;
    case PROTOBUF_C_TYPE_SINT32:
        used = tag(field_id, WIRE_VARINT, buffer);
        used += varint32(zigzag32(*(const int32_t *)value), buffer + used);
        break;
    case PROTOBUF_C_TYPE_SFIXED32:
    case PROTOBUF_C_TYPE_FIXED32:
    case PROTOBUF_C_TYPE_FLOAT:
        used = tag(field_id, WIRE_FIXED32, buffer);
        used += fixed(value, 4, buffer + used);
        break;
    case PROTOBUF_C_TYPE_INT64:
    case PROTOBUF_C_TYPE_UINT64:
        used = tag(field_id, WIRE_VARINT, buffer);
        used += varint64(*(const uint64_t *)value, buffer + used);
        break;
    case PROTOBUF_C_TYPE_SINT64:
        used = tag(field_id, WIRE_VARINT, buffer);
        used += varint64(zigzag64(*(const int64_t *)value), buffer + used);
        break;
    case PROTOBUF_C_TYPE_SFIXED64:
    case PROTOBUF_C_TYPE_FIXED64:
    case PROTOBUF_C_TYPE_DOUBLE:
        used = tag(field_id, WIRE_FIXED64, buffer);
        used += fixed(value, 8, buffer + used);
        break;
    case PROTOBUF_C_TYPE_UINT32:
        used = tag(field_id, WIRE_VARINT, buffer);
        used += varint32(*(const uint32_t *)value, buffer + used);
        break;
    case PROTOBUF_C_TYPE_BOOL:
        used = tag(field_id, WIRE_VARINT, buffer);
        buffer[used++] = *(const uint8_t *)value;
        break;
    case PROTOBUF_C_TYPE_ENUM:
        used = tag(field_id, WIRE_VARINT, buffer);
        used += varint32((uint32_t)*(const int32_t *)value, buffer + used);
        break;
    case PROTOBUF_C_TYPE_STRING:
        payload = value;
        payload_length = cstring_length((const char *)value);
        used = tag(field_id, WIRE_LENGTH_DELIMITED, buffer);
        used += varint32((uint32_t)payload_length, buffer + used);
        break;
    case PROTOBUF_C_TYPE_BYTES: {
        const ProtobufCBinaryData *bytes = (const ProtobufCBinaryData *)value;
        payload = bytes->data;
        payload_length = bytes->len;
        used = tag(field_id, WIRE_LENGTH_DELIMITED, buffer);
        used += varint32((uint32_t)payload_length, buffer + used);
        break;
    }
    case PROTOBUF_C_TYPE_MESSAGE:
        used = tag(field_id, WIRE_LENGTH_DELIMITED, buffer);
        used += varint32(*(const uint32_t *)value, buffer + used);
        break;
    default:
        /* A type the writer never uses: a programming error, not a crash-time condition. */
        abort();
    }

    if (file != NULL) {
        rzcrash_output_file_write(file, buffer, used);
        if (payload_length > 0) rzcrash_output_file_write(file, payload, payload_length);
    }
    return used + payload_length;
}
