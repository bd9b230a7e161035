/*
 * Call frame section records. Positions are task addresses; every byte is
 * fetched through the section's view, so a record that lies about its length
 * or its strings ends in a status at the view's edge.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfSection.h"

/* Decodes call frame information from a section's view, in layers. At the bottom are sized
   integers and LEB128 numbers; on them rest encoded pointers, whose bases come from a pointer
   context, and the CIE and FDE records. rzcrash_dwarf_frame_reader_find_fde walks the records from
   a given offset, and for an FDE it decodes the CIE it refers to first, because that tells how the
   FDE's addresses are encoded. The opstream is a separate cursor over a bounded run of bytes, for
   callers that execute instructions or expressions. Results are plain values in the caller's
   structures. */
static uint64_t family_mask(bool m64) { return m64 ? UINT64_MAX : UINT32_MAX; }

/* ---- Plain values ------------------------------------------------------------------------- */

rzcrash_status rzcrash_dwarf_read_sized(const rzcrash_task_memory *mobj, const rzcrash_byte_order *byteorder,
                                        uint64_t task_address, uint64_t offset, uint32_t size, uint64_t *result) {
    /* The view takes signed offsets, so a larger value would turn negative in the cast and point
       before the address. */
    if (offset > INT64_MAX) return RZCRASH_STATUS_INVALID_ARGUMENT;
    int64_t at = (int64_t)offset;
    /* A failed read and a size other than 1, 2, 4 or 8 both leave through the bottom with
       INVALID_ARGUMENT, and *result is not written then. Smaller values are zero-extended; callers
       that need a sign add it themselves. */
    switch (size) {
        case 1: {
            uint8_t v;
            if (rzcrash_task_memory_read_u8(mobj, task_address, at, &v) != RZCRASH_STATUS_OK) break;
            *result = v;
            return RZCRASH_STATUS_OK;
        }
        case 2: {
            uint16_t v;
            if (rzcrash_task_memory_read_u16(mobj, byteorder, task_address, at, &v) != RZCRASH_STATUS_OK) break;
            *result = v;
            return RZCRASH_STATUS_OK;
        }
        case 4: {
            uint32_t v;
            if (rzcrash_task_memory_read_u32(mobj, byteorder, task_address, at, &v) != RZCRASH_STATUS_OK) break;
            *result = v;
            return RZCRASH_STATUS_OK;
        }
        case 8: {
            uint64_t v;
            if (rzcrash_task_memory_read_u64(mobj, byteorder, task_address, at, &v) != RZCRASH_STATUS_OK) break;
            *result = v;
            return RZCRASH_STATUS_OK;
        }
        default: break;
    }
    return RZCRASH_STATUS_INVALID_ARGUMENT;
}

/* LEB128 over bytes that next_byte hands out one at a time. */
typedef bool (*byte_source)(void *context, uint64_t index, uint8_t *byte);

/* Joins groups of seven bits, lowest first, until a byte without the 0x80 bit: 0x80 0x01 gives 0 +
   (1 << 7) = 128 with *size 2. The bytes come through next_byte, so one decoder serves both a view
   and an opstream. On failure neither output is written. */
static rzcrash_status read_leb128(byte_source next_byte, void *context, bool is_signed, uint64_t *result,
                                  uint64_t *size) {
    uint64_t value = 0;
    unsigned shift = 0;
    uint64_t count = 0;
    for (;;) {
        uint8_t byte;
        if (!next_byte(context, count, &byte)) return RZCRASH_STATUS_INVALID_ARGUMENT;
        count++;
        value |= (uint64_t)(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            /* Bit 0x40 of the last byte is the sign: the single byte 0x7F becomes 0x7F with all
               bits from 7 upwards set, which is -1. The shift is a multiple of 7, so the test
               admits at most 56, where the fill starts at bit 63; at 63 the fill would have to
               shift by 70, which is undefined. */
            if (is_signed && shift < 57 && (byte & 0x40) != 0) value |= UINT64_MAX << (shift + 7);
            break;
        }
        shift += 7;
        /* A tenth byte that still announces another one brings the shift to 70. Stopping here
           keeps the shift above defined and bounds the loop for input made of continuation bytes
           alone. */
        if (shift >= 64) return RZCRASH_STATUS_NOT_SUPPORTED;
    }
    *result = value;
    *size = count;
    return RZCRASH_STATUS_OK;
}

/* The context of view_byte: the place in a view where a LEB128 number starts. It borrows the view,
   which must stay valid during the decoding. */
typedef struct view_source {
    const rzcrash_task_memory *mobj;
    uint64_t address;
    uint64_t offset;
} view_source;

static bool view_byte(void *context, uint64_t index, uint8_t *byte) {
    view_source *source = (view_source *)context;
    uint64_t at = source->offset + index;
    /* Refuses a sum that wrapped round, and one that the view's signed offset cannot express. */
    if (at < source->offset || at > INT64_MAX) return false;
    return rzcrash_task_memory_read_u8(source->mobj, source->address, (int64_t)at, byte) == RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_dwarf_read_uleb128(const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          uint64_t *result, uint64_t *size) {
    view_source source = {mobj, task_address, offset};
    return read_leb128(view_byte, &source, false, result, size);
}

rzcrash_status rzcrash_dwarf_read_sleb128(const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          int64_t *result, uint64_t *size) {
    view_source source = {mobj, task_address, offset};
    uint64_t value;
    rzcrash_status status = read_leb128(view_byte, &source, true, &value, size);
    /* The output is assigned on success alone, since value is not set when the decoding fails. */
    if (status == RZCRASH_STATUS_OK) *result = (int64_t)value;
    return status;
}

/* Reads a number at a task address for which the caller has no view, by opening a temporary one
   there. The decoder takes ten bytes at most, so the window is far larger than a number needs. */
static rzcrash_status read_task_leb128(const rzcrash_task *task, uint64_t task_address, uint64_t offset,
                                       bool is_signed, uint64_t *result, uint64_t *size) {
    uint64_t address = task_address + offset;
    if (address < task_address) return RZCRASH_STATUS_INVALID_ARGUMENT;
    rzcrash_task_memory mobj;
    rzcrash_status status = rzcrash_task_memory_init(&mobj, task, address, 16384, false);
    if (status != RZCRASH_STATUS_OK) return status;
    /* The view was opened at the sum of address and offset, so the offset must not be added a
       second time. */
    view_source source = {&mobj, address, 0};
    status = read_leb128(view_byte, &source, is_signed, result, size);
    /* Runs whether or not the decoding succeeded, so the view is released on both ways out. */
    rzcrash_task_memory_free(&mobj);
    return status;
}

rzcrash_status rzcrash_dwarf_read_task_uleb128(const rzcrash_task *task, uint64_t task_address, uint64_t offset,
                                               uint64_t *result, uint64_t *size) {
    return read_task_leb128(task, task_address, offset, false, result, size);
}

rzcrash_status rzcrash_dwarf_read_task_sleb128(const rzcrash_task *task, uint64_t task_address, uint64_t offset,
                                               int64_t *result, uint64_t *size) {
    uint64_t value;
    rzcrash_status status = read_task_leb128(task, task_address, offset, true, &value, size);
    if (status == RZCRASH_STATUS_OK) *result = (int64_t)value;
    return status;
}

/* ---- Pointers ----------------------------------------------------------------------------- */

void rzcrash_dwarf_pointer_context_init(rzcrash_dwarf_pointer_context *context, const rzcrash_byte_order *byteorder,
                                        bool m64) {
    /* Clearing the structure marks all bases as not set, so this has to run before the setters;
       calling it later would drop what they stored. The byte order is kept as a pointer and must
       outlive the context. */
    rzcrash_memset(context, 0, sizeof(*context));
    context->byteorder = byteorder;
    context->m64 = m64;
}

/* Stores two addresses of the same section: where it lies in the task and the address it counts as
   having. Aligned pointers need both, since their padding is worked out on the second one. */
void rzcrash_dwarf_pointer_context_set_frame_section(rzcrash_dwarf_pointer_context *context,
                                                     uint64_t section_task_address, uint64_t section_address) {
    context->frame_section_set = true;
    context->frame_section_task_address = section_task_address;
    context->frame_section_address = section_address;
}

/* The flag is kept apart from the value so that a base of 0 can be set and still differ from none
   at all; the data and function bases work the same way. */
void rzcrash_dwarf_pointer_context_set_text_base(rzcrash_dwarf_pointer_context *context, uint64_t value) {
    context->text_base_set = true;
    context->text_base = value;
}

void rzcrash_dwarf_pointer_context_set_data_base(rzcrash_dwarf_pointer_context *context, uint64_t value) {
    context->data_base_set = true;
    context->data_base = value;
}

void rzcrash_dwarf_pointer_context_set_function_base(rzcrash_dwarf_pointer_context *context, uint64_t value) {
    context->function_base_set = true;
    context->function_base = value;
}

/* Copies the top bit of a narrow value upwards: 0xFFFE with 16 bits is flipped to 0x7FFE, and
   subtracting 0x8000 gives -2. The higher bits must be zero, as rzcrash_dwarf_read_sized leaves
   them. */
static uint64_t sign_extend(uint64_t value, unsigned bits) {
    uint64_t sign = 1ull << (bits - 1);
    return (value ^ sign) - sign;
}

/* An encoding byte has three parts: what the value is relative to, how it is stored, and whether
   the result is the address of the real pointer. They are applied in that order. *size counts the
   bytes taken at the field, padding included, so that the caller can step to the next one. A
   relative form whose base was not set gives NOT_SUPPORTED. */
rzcrash_status rzcrash_dwarf_read_pointer(const rzcrash_dwarf_pointer_context *context,
                                          const rzcrash_task_memory *mobj, uint64_t task_address, uint64_t offset,
                                          uint8_t encoding, uint64_t *result, uint64_t *size) {
    /* An omitted pointer occupies no bytes; the early return leaves both outputs unwritten. */
    if (encoding == RZCRASH_DW_EH_PE_OMIT) return RZCRASH_STATUS_NOT_FOUND;
    uint64_t mask = family_mask(context->m64);
    uint32_t pointer_size = context->m64 ? 8 : 4;
    *size = 0;

    uint64_t base = 0;
    switch (encoding & RZCRASH_DW_EH_PE_APPLICATION_MASK) {
        case RZCRASH_DW_EH_PE_ABSPTR: break;
        /* Relative to the address of the field itself, not of the record. A field at 0x2010 that
           holds the signed 4-byte value -16 points to 0x2000. */
        case RZCRASH_DW_EH_PE_PCREL: base = task_address + offset; break;
        case RZCRASH_DW_EH_PE_TEXTREL:
            if (!context->text_base_set) return RZCRASH_STATUS_NOT_SUPPORTED;
            base = context->text_base;
            break;
        case RZCRASH_DW_EH_PE_DATAREL:
            if (!context->data_base_set) return RZCRASH_STATUS_NOT_SUPPORTED;
            base = context->data_base;
            break;
        case RZCRASH_DW_EH_PE_FUNCREL:
            if (!context->function_base_set) return RZCRASH_STATUS_NOT_SUPPORTED;
            base = context->function_base;
            break;
        case RZCRASH_DW_EH_PE_ALIGNED: {
            if (!context->frame_section_set) return RZCRASH_STATUS_NOT_SUPPORTED;
            /* Moves the field from its task address to the section's own addressing before
               aligning, since the two may differ in their low bits. With the section in the task
               at 0x5003 and its own address 0x1000, a field at 0x5009 has position 0x1006; for
               8-byte pointers that leaves remainder 6 and a padding of 2. The outer remainder
               turns a padding of 8 into 0 for an aligned field. */
            uint64_t position = task_address + offset - context->frame_section_task_address +
                                context->frame_section_address;
            uint64_t padding = (pointer_size - (position % pointer_size)) % pointer_size;
            offset += padding;
            *size += padding;
            break;
        }
        default: return RZCRASH_STATUS_NOT_SUPPORTED;
    }

    uint64_t value = 0, used = 0;
    rzcrash_status status = RZCRASH_STATUS_OK;
    const rzcrash_byte_order *bo = context->byteorder;
    switch (encoding & RZCRASH_DW_EH_PE_FORMAT_MASK) {
        case RZCRASH_DW_EH_PE_PTR:
            used = pointer_size;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, pointer_size, &value);
            break;
        case RZCRASH_DW_EH_PE_ULEB128:
            status = rzcrash_dwarf_read_uleb128(mobj, task_address, offset, &value, &used);
            break;
        case RZCRASH_DW_EH_PE_UDATA2:
            used = 2;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 2, &value);
            break;
        case RZCRASH_DW_EH_PE_UDATA4:
            used = 4;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 4, &value);
            break;
        case RZCRASH_DW_EH_PE_UDATA8:
            used = 8;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 8, &value);
            break;
        case RZCRASH_DW_EH_PE_SLEB128: {
            int64_t s;
            status = rzcrash_dwarf_read_sleb128(mobj, task_address, offset, &s, &used);
            value = (uint64_t)s;
            break;
        }
        case RZCRASH_DW_EH_PE_SDATA2:
            used = 2;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 2, &value);
            /* The extension lets a negative distance be added to the base with plain unsigned
               arithmetic. The 8-byte form below fills the value already and needs none. */
            value = sign_extend(value, 16);
            break;
        case RZCRASH_DW_EH_PE_SDATA4:
            used = 4;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 4, &value);
            value = sign_extend(value, 32);
            break;
        case RZCRASH_DW_EH_PE_SDATA8:
            used = 8;
            status = rzcrash_dwarf_read_sized(mobj, bo, task_address, offset, 8, &value);
            break;
        default: return RZCRASH_STATUS_NOT_SUPPORTED;
    }
    if (status != RZCRASH_STATUS_OK) return status;
    *size += used;
    /* Wraps at the family's width, so in 32 bits a negative distance lands below the base instead
       of leaving high bits set. */
    uint64_t pointer = (base + value) & mask;

    if (encoding & RZCRASH_DW_EH_PE_INDIRECT) {
        /* The address may lie outside the section, so the word is read from the task and not
           through the view. Its bytes are not part of *size. */
        const rzcrash_task *task = rzcrash_task_memory_task(mobj);
        if (context->m64) {
            status = rzcrash_task_read_u64(task, bo, pointer, 0, &pointer);
        } else {
            uint32_t word;
            status = rzcrash_task_read_u32(task, bo, pointer, 0, &word);
            pointer = word;
        }
        if (status != RZCRASH_STATUS_OK) return status;
    }
    *result = pointer;
    return RZCRASH_STATUS_OK;
}

/* ---- Opstream ----------------------------------------------------------------------------- */

rzcrash_status rzcrash_dwarf_opstream_init(rzcrash_dwarf_opstream *stream, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *byteorder, uint64_t section_address,
                                           uint64_t offset, uint64_t length) {
    /* rzcrash_dwarf_opstream_skip computes positions in signed 64 bits, so a longer stream could
       not be expressed there. */
    if (length > INT64_MAX) return RZCRASH_STATUS_INVALID_ARGUMENT;
    uint64_t start = section_address + offset;
    if (start < section_address) return RZCRASH_STATUS_INVALID_ARGUMENT;
    uint64_t end = start + length;
    if (end < start) return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* The whole range is resolved to local memory once, and later reads compare against local_end
       without asking the view again. The stream copies no bytes and keeps pointers to the view and
       the byte order, so both must outlive it. */
    const uint8_t *local = (const uint8_t *)rzcrash_task_memory_remap(mobj, start, 0, length);
    if (local == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    stream->mobj = mobj;
    stream->byteorder = byteorder;
    stream->task_start = start;
    stream->task_end = end;
    stream->local_start = local;
    stream->local_end = local + length;
    stream->cursor = local;
    return RZCRASH_STATUS_OK;
}

/* Compares the bytes left with the length, which avoids forming a pointer past the end. A refused
   read does not move the cursor. The copy also makes values at odd addresses readable. */
static bool take(rzcrash_dwarf_opstream *stream, void *out, size_t length) {
    if ((size_t)(stream->local_end - stream->cursor) < length) return false;
    rzcrash_memcpy(out, stream->cursor, length);
    stream->cursor += length;
    return true;
}

bool rzcrash_dwarf_opstream_read_u8(rzcrash_dwarf_opstream *stream, uint8_t *result) {
    return take(stream, result, 1);
}

bool rzcrash_dwarf_opstream_read_u16(rzcrash_dwarf_opstream *stream, uint16_t *result) {
    if (!take(stream, result, 2)) return false;
    *result = stream->byteorder->swap16(*result);
    return true;
}

bool rzcrash_dwarf_opstream_read_u32(rzcrash_dwarf_opstream *stream, uint32_t *result) {
    if (!take(stream, result, 4)) return false;
    *result = stream->byteorder->swap32(*result);
    return true;
}

bool rzcrash_dwarf_opstream_read_u64(rzcrash_dwarf_opstream *stream, uint64_t *result) {
    if (!take(stream, result, 8)) return false;
    *result = stream->byteorder->swap64(*result);
    return true;
}

/* Counts from the cursor without moving it. The LEB128 readers advance the cursor after a whole
   number was decoded, so a number cut off by the end of the stream leaves it where it was. */
static bool stream_byte(void *context, uint64_t index, uint8_t *byte) {
    rzcrash_dwarf_opstream *stream = (rzcrash_dwarf_opstream *)context;
    if (index >= (uint64_t)(stream->local_end - stream->cursor)) return false;
    *byte = stream->cursor[index];
    return true;
}

bool rzcrash_dwarf_opstream_read_uleb128(rzcrash_dwarf_opstream *stream, uint64_t *result) {
    uint64_t size;
    if (read_leb128(stream_byte, stream, false, result, &size) != RZCRASH_STATUS_OK) return false;
    stream->cursor += size;
    return true;
}

bool rzcrash_dwarf_opstream_read_sleb128(rzcrash_dwarf_opstream *stream, int64_t *result) {
    uint64_t size, value;
    if (read_leb128(stream_byte, stream, true, &value, &size) != RZCRASH_STATUS_OK) return false;
    stream->cursor += size;
    *result = (int64_t)value;
    return true;
}

bool rzcrash_dwarf_opstream_skip(rzcrash_dwarf_opstream *stream, int64_t delta) {
    int64_t position = (int64_t)(stream->cursor - stream->local_start);
    int64_t length = (int64_t)(stream->local_end - stream->local_start);
    /* Tests the distance before the pointer is changed. With 10 bytes and the cursor at 4,
       distances from -4 to 6 are allowed; the last one lands on the end, which counts as finished
       and not as an error. */
    if (delta < -position || delta > length - position) return false;
    stream->cursor += delta;
    return true;
}

bool rzcrash_dwarf_opstream_at_end(const rzcrash_dwarf_opstream *stream) {
    return stream->cursor >= stream->local_end;
}

/* Translates the cursor back to a task address, that of the next unread byte, as needed for a
   value relative to its own place. */
uint64_t rzcrash_dwarf_opstream_position(const rzcrash_dwarf_opstream *stream) {
    return stream->task_start + (uint64_t)(stream->cursor - stream->local_start);
}

/* ---- Records ------------------------------------------------------------------------------ */

/* The length field at address: the length, the header size (4 or 12) and the
 * offset size (4 or 8). */
static rzcrash_status read_length(const rzcrash_task_memory *mobj, const rzcrash_byte_order *bo, uint64_t address,
                                  uint64_t *length, uint32_t *header_size, uint32_t *offset_size) {
    uint64_t value;
    if (rzcrash_dwarf_read_sized(mobj, bo, address, 0, 4, &value) != RZCRASH_STATUS_OK)
        return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* This one value is an escape: the real length follows in 8 bytes, and offsets in the record
       are then 8 bytes wide as well. The length counts what comes after the header, so the caller
       adds header_size to reach the next record. */
    if (value == 0xFFFFFFFFu) {
        if (rzcrash_dwarf_read_sized(mobj, bo, address, 4, 8, &value) != RZCRASH_STATUS_OK)
            return RZCRASH_STATUS_INVALID_ARGUMENT;
        *header_size = 12;
        *offset_size = 8;
    } else {
        *header_size = 4;
        *offset_size = 4;
    }
    *length = value;
    return RZCRASH_STATUS_OK;
}

/* The two section formats mark a CIE differently: eh_frame with 0, debug_frame with all bits set
   in the width of the record's offsets. A value of 0xFFFFFFFF in a record with 8-byte offsets is
   therefore an ordinary CIE reference. */
static bool is_cie_id(uint64_t id, uint32_t offset_size, bool debug_frame) {
    if (!debug_frame) return id == 0;
    return offset_size == 4 ? id == 0xFFFFFFFFu : id == UINT64_MAX;
}

/* The structure owns nothing, so there is nothing to release; the same holds for the FDE
   counterpart. */
void rzcrash_dwarf_cie_info_free(rzcrash_dwarf_cie_info *cie) { (void)cie; }

/* The offset counts from the start of the section's view, not from the record, so it can go to
   rzcrash_dwarf_opstream_init together with the view's task address. */
uint64_t rzcrash_dwarf_cie_info_instructions_offset(const rzcrash_dwarf_cie_info *cie) {
    return cie->initial_instructions_offset;
}

uint64_t rzcrash_dwarf_cie_info_instructions_length(const rzcrash_dwarf_cie_info *cie) {
    return cie->initial_instructions_length;
}

/* Leads LEB128 reads through the view while counting the position. */
#define READ_ULEB(out)                                                                              \
    do {                                                                                            \
        uint64_t used_;                                                                             \
        rzcrash_status s_ = rzcrash_dwarf_read_uleb128(mobj, address, position, (out), &used_);     \
        if (s_ != RZCRASH_STATUS_OK) return s_;                                                     \
        position += used_;                                                                          \
    } while (0)

/* Like READ_ULEB, it uses the locals mobj, address and position of the function around it, and
   this one bo as well; on failure it returns from that function. It fits only where no clean-up is
   pending. */
#define READ_BYTE(out)                                                                              \
    do {                                                                                            \
        uint64_t value_;                                                                            \
        if (rzcrash_dwarf_read_sized(mobj, bo, address, position, 1, &value_) != RZCRASH_STATUS_OK) \
            return RZCRASH_STATUS_INVALID_ARGUMENT;                                                 \
        *(out) = (uint8_t)value_;                                                                   \
        position += 1;                                                                              \
    } while (0)

/* Decodes the CIE at a task address. The record is cleared first, so fields that it does not carry
   read as zero or false. position counts from the start of the record, length header included. A
   failure may leave the structure partly filled; it is valid after OK alone. */
rzcrash_status rzcrash_dwarf_cie_info_init(rzcrash_dwarf_cie_info *cie, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *bo,
                                           const rzcrash_dwarf_pointer_context *context, uint64_t address) {
    rzcrash_memset(cie, 0, sizeof(*cie));
    uint64_t section_start = rzcrash_task_memory_task_address(mobj);
    if (address < section_start) return RZCRASH_STATUS_INVALID_ARGUMENT;
    uint32_t header_size, offset_size;
    rzcrash_status status = read_length(mobj, bo, address, &cie->length, &header_size, &offset_size);
    if (status != RZCRASH_STATUS_OK) return status;
    cie->body_offset = address + header_size - section_start;
    if (rzcrash_dwarf_read_sized(mobj, bo, address, header_size, offset_size, &cie->id) != RZCRASH_STATUS_OK)
        return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* The caller does not say which section format this is, so the marks of both are accepted, the
       all-ones one in the width of the record's offsets. */
    if (!(cie->id == 0 || (offset_size == 4 && cie->id == 0xFFFFFFFFu) || (offset_size == 8 && cie->id == UINT64_MAX)))
        return RZCRASH_STATUS_INVALID_ARGUMENT;

    uint64_t position = header_size + offset_size;
    READ_BYTE(&cie->version);
    /* Leaves versions 1, 3 and 4; the layout read below is the one of these versions. */
    if (cie->version == 0 || cie->version == 2 || cie->version > 4) return RZCRASH_STATUS_INVALID_ARGUMENT;

    uint8_t first;
    READ_BYTE(&first);
    /* The string is passed over now and interpreted later: its letters describe data that lies
       behind the alignment factors and the return address register, which have to be read first. */
    uint64_t augmentation = position; /* the characters after the first */
    if (first == 'z') {
        cie->has_augmentation_data = true;
        for (;;) {
            uint8_t c;
            READ_BYTE(&c);
            if (c == 0) break;
        }
    } else if (first != 0) {
        /* Without a leading z the record does not state how long its extra data is, so the fields
           after the string could not be located. */
        return RZCRASH_STATUS_NOT_SUPPORTED;
    }

    /* These two bytes exist from version 4 on; reading them in an older record would shift all
       later fields. */
    if (cie->version == 4) {
        READ_BYTE(&cie->address_size);
        READ_BYTE(&cie->segment_size);
    }
    READ_ULEB(&cie->code_alignment_factor);
    {
        uint64_t used;
        status = rzcrash_dwarf_read_sleb128(mobj, address, position, &cie->data_alignment_factor, &used);
        if (status != RZCRASH_STATUS_OK) return status;
        position += used;
    }
    READ_ULEB(&cie->return_address_register);

    if (cie->has_augmentation_data) {
        uint64_t data_length;
        READ_ULEB(&data_length);
        /* The stated length, not the letters, decides where the instructions begin, so a letter
           unknown here does not stop the record from being read. */
        uint64_t data_end = position + data_length;
        if (data_end < position) return RZCRASH_STATUS_INVALID_ARGUMENT;
        /* Letters and data are walked side by side, at over the string and position over the data.
           For zPLR with a 4-byte personality pointer, P takes 1 + 4 bytes, L and R one each, 7 in
           all. S takes none. The closing zero ends the loop, and so does an unknown letter, since
           the size of its data is not known. */
        for (uint64_t at = augmentation;; at++) {
            uint64_t c;
            if (rzcrash_dwarf_read_sized(mobj, bo, address, at, 1, &c) != RZCRASH_STATUS_OK)
                return RZCRASH_STATUS_INVALID_ARGUMENT;
            if (c == 'L') {
                READ_BYTE(&cie->lsda_encoding);
                cie->has_lsda_encoding = true;
            } else if (c == 'P') {
                uint8_t encoding;
                READ_BYTE(&encoding);
                uint64_t used;
                /* The address of the record and the position go in separately, because a pointer
                   relative to its own place needs their sum as base. */
                status = rzcrash_dwarf_read_pointer(context, mobj, address, position, encoding,
                                                    &cie->personality_address, &used);
                if (status != RZCRASH_STATUS_OK) return status;
                position += used;
                cie->has_personality = true;
            } else if (c == 'R') {
                READ_BYTE(&cie->pointer_encoding);
                cie->has_pointer_encoding = true;
            } else if (c == 'S') {
                cie->signal_frame = true;
            } else {
                break;
            }
        }
        position = data_end;
    }

    /* The record's length does not count its header, so the header is taken off before comparing.
       With length 20, a 4-byte header and position 17, 13 bytes are consumed and 7 bytes of
       instructions remain. The check keeps the subtraction below from wrapping. */
    uint64_t consumed = position - header_size;
    if (consumed > cie->length) return RZCRASH_STATUS_INVALID_ARGUMENT;
    cie->initial_instructions_offset = cie->body_offset + consumed;
    cie->initial_instructions_length = cie->length - consumed;
    return RZCRASH_STATUS_OK;
}

void rzcrash_dwarf_fde_info_free(rzcrash_dwarf_fde_info *fde) { (void)fde; }

uint64_t rzcrash_dwarf_fde_info_instructions_offset(const rzcrash_dwarf_fde_info *fde) {
    return fde->instructions_offset;
}

uint64_t rzcrash_dwarf_fde_info_instructions_length(const rzcrash_dwarf_fde_info *fde) {
    return fde->instructions_length;
}

/* Decodes the FDE at a task address together with the CIE it names, and gives the range of code it
   covers as pc_start up to but not including pc_end. The CIE is decoded again for each FDE and not
   kept; cie_offset lets the caller read it anew. */
rzcrash_status rzcrash_dwarf_fde_info_init(rzcrash_dwarf_fde_info *fde, const rzcrash_task_memory *mobj,
                                           const rzcrash_byte_order *bo, uint64_t address, bool debug_frame,
                                           bool m64) {
    rzcrash_memset(fde, 0, sizeof(*fde));
    uint64_t mask = family_mask(m64);
    uint64_t section_start = rzcrash_task_memory_task_address(mobj);
    if (address < section_start) return RZCRASH_STATUS_INVALID_ARGUMENT;
    uint32_t header_size, offset_size;
    rzcrash_status status = read_length(mobj, bo, address, &fde->length, &header_size, &offset_size);
    if (status != RZCRASH_STATUS_OK) return status;
    fde->body_offset = address + header_size - section_start;
    uint64_t cie_pointer;
    if (rzcrash_dwarf_read_sized(mobj, bo, address, header_size, offset_size, &cie_pointer) != RZCRASH_STATUS_OK)
        return RZCRASH_STATUS_INVALID_ARGUMENT;

    uint64_t cie_address;
    /* In eh_frame the reference is a distance back from the reference field itself: an FDE at
       0x1018 with a 4-byte header has the field at 0x101C, and a value of 0x1C leads to the CIE at
       0x1000. In debug_frame it is an offset from the start of the section. */
    if (!debug_frame) {
        uint64_t id_address = address + header_size;
        if (cie_pointer > id_address) return RZCRASH_STATUS_INVALID_ARGUMENT;
        cie_address = id_address - cie_pointer;
    } else {
        if ((int64_t)cie_pointer < 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
        cie_address = section_start + cie_pointer;
        if (cie_address < section_start) return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    /* The backward distance may be valid as a number and still lead to a place before the section. */
    if (cie_address < section_start) return RZCRASH_STATUS_INVALID_ARGUMENT;
    fde->cie_offset = cie_address - section_start;

    rzcrash_dwarf_pointer_context context;
    /* The context gets byte order and width but no bases, so of the relative encodings the one
       based on the field's own address can be resolved here; those that need a set base end in
       NOT_SUPPORTED. */
    rzcrash_dwarf_pointer_context_init(&context, bo, m64);
    rzcrash_dwarf_cie_info cie;
    status = rzcrash_dwarf_cie_info_init(&cie, mobj, bo, &context, cie_address);
    if (status != RZCRASH_STATUS_OK) return status;

    /* Without an R in the CIE's augmentation, addresses are stored as plain absolute pointers,
       which is encoding 0. */
    uint8_t encoding = (cie.has_augmentation_data && cie.has_pointer_encoding) ? cie.pointer_encoding : 0;
    uint64_t position = header_size + offset_size, used;
    status = rzcrash_dwarf_read_pointer(&context, mobj, address, position, encoding, &fde->pc_start, &used);
    if (status != RZCRASH_STATUS_OK) return status;
    position += used;
    uint64_t range;
    /* The second field is a length, not an address: it is stored in the same format as the start,
       but no base may be added and no indirection followed, so those bits are masked off. */
    status = rzcrash_dwarf_read_pointer(&context, mobj, address, position, encoding & RZCRASH_DW_EH_PE_FORMAT_MASK,
                                        &range, &used);
    if (status != RZCRASH_STATUS_OK) return status;
    position += used;
    fde->pc_end = (fde->pc_start + range) & mask;
    /* Catches a range that wraps at the top of the address space: in 32 bits, 0xFFFFFFF0 plus 0x20
       gives 0x10. An empty range passes and matches no address in the search. */
    if (fde->pc_end < fde->pc_start) return RZCRASH_STATUS_INVALID_ARGUMENT;

    if (cie.has_augmentation_data) {
        uint64_t data_length;
        /* The extra data is stepped over without being read; only its length matters for finding
           the instructions. */
        READ_ULEB(&data_length);
        position += data_length;
        if (position < data_length) return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    uint64_t instructions = address + position;
    if (instructions < address) return RZCRASH_STATUS_INVALID_ARGUMENT;
    fde->instructions_offset = instructions - section_start;
    /* Both offsets count from the section start, so their difference is what the record has used
       after its length field. It has to fit into the stated length, or the instruction length
       would wrap. */
    uint64_t consumed = fde->instructions_offset - fde->body_offset;
    if (consumed > fde->length) return RZCRASH_STATUS_INVALID_ARGUMENT;
    fde->instructions_length = fde->length - consumed;
    return RZCRASH_STATUS_OK;
}

/* ---- Search ------------------------------------------------------------------------------- */

rzcrash_status rzcrash_dwarf_frame_reader_init(rzcrash_dwarf_frame_reader *reader, const rzcrash_task_memory *mobj,
                                               const rzcrash_byte_order *byteorder, bool m64, bool debug_frame) {
    /* Keeps the pointers it is given, so the view and the byte order must live as long as the
       reader. */
    reader->mobj = mobj;
    reader->byteorder = byteorder;
    reader->m64 = m64;
    reader->debug_frame = debug_frame;
    return RZCRASH_STATUS_OK;
}

/* Walks the records one after another from offset, which must be the start of a record, and stops
   at the first FDE that covers pc. Each FDE tried is decoded into *fde, so its content means
   something after OK alone. A record that cannot be decoded ends the search with its status, even
   if a later one would match. */
rzcrash_status rzcrash_dwarf_frame_reader_find_fde(const rzcrash_dwarf_frame_reader *reader, uint64_t offset,
                                                   uint64_t pc, rzcrash_dwarf_fde_info *fde) {
    const rzcrash_task_memory *mobj = reader->mobj;
    uint64_t start = rzcrash_task_memory_task_address(mobj);
    uint64_t end = start + rzcrash_task_memory_length(mobj);
    uint64_t cursor = start + offset;
    if (cursor < start || cursor >= end) return RZCRASH_STATUS_INVALID_ARGUMENT;
    for (;;) {
        uint64_t length;
        uint32_t header_size, offset_size;
        if (read_length(mobj, reader->byteorder, cursor, &length, &header_size, &offset_size) != RZCRASH_STATUS_OK)
            return RZCRASH_STATUS_INVALID_ARGUMENT;
        /* A length of zero is the terminator of the section, so what may follow it is not
           searched. */
        if (length == 0) return RZCRASH_STATUS_NOT_FOUND;
        uint64_t next = cursor + header_size + length;
        /* Guards against a length so large that the sum wraps, which would send the walk backwards
           and possibly round for ever. A record at 0x1000 with a 4-byte header and length 0x14 is
           followed by one at 0x1018. */
        if (next <= cursor) return RZCRASH_STATUS_INVALID_ARGUMENT;
        uint64_t id;
        if (rzcrash_dwarf_read_sized(mobj, reader->byteorder, cursor, header_size, offset_size, &id) !=
            RZCRASH_STATUS_OK)
            return RZCRASH_STATUS_INVALID_ARGUMENT;
        if (!is_cie_id(id, offset_size, reader->debug_frame)) {
            rzcrash_status status =
                rzcrash_dwarf_fde_info_init(fde, mobj, reader->byteorder, cursor, reader->debug_frame, reader->m64);
            if (status != RZCRASH_STATUS_OK) return status;
            /* pc_start and pc_end were cut to the family's width, so pc has to be cut the same way
               before it is compared. */
            uint64_t p = reader->m64 ? pc : (pc & UINT32_MAX);
            if (fde->pc_start <= p && p < fde->pc_end) return RZCRASH_STATUS_OK;
        }
        cursor = next;
        /* A section without a terminator simply ends here, and this counts as not found and not as
           damage. */
        if (cursor >= end) return RZCRASH_STATUS_NOT_FOUND;
    }
}
