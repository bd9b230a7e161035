/*
 * Compact unwind tables. The section is searched in place: a first-level
 * index by function offset, then a regular or compressed second-level page,
 * each by binary search over keys read through the view.
 */
#include "RZCrashReporter/Source/Mach/RZCrashCompactUnwind.h"

/* Finds the compact unwind encoding that covers a code offset, decodes it into an entry and uses
   that entry to rebuild the caller's registers from stack memory. The step function runs the whole
   path for a Mach-O image: map the section, init the reader, find the encoding, decode it, apply
   it, release the section. The reader borrows the section view, so the view must outlive it.
   Nothing is kept between calls; the results live in structures that the caller supplies. */
#define CPU_X86 7u
#define CPU_X86_64 0x01000007u
#define CPU_ARM64 0x0100000Cu

#define MODE_MASK 0x0F000000u

/* Copied byte by byte because the section's address need not be a multiple of four. The value is
   taken in the host's byte order. */
static uint32_t word_at(const uint8_t *p) {
    uint32_t v;
    rzcrash_memcpy(&v, p, 4);
    return v;
}

static uint16_t half_at(const uint8_t *p) {
    uint16_t v;
    rzcrash_memcpy(&v, p, 2);
    return v;
}

/* The processor is checked before the section is touched. The reader stores the mobj pointer
   rather than a copy, and find_entry maps through it later, so it must stay valid as long as the
   reader is used. */
rzcrash_status rzcrash_compact_unwind_reader_init(rzcrash_compact_unwind_reader *reader,
                                                  const rzcrash_task_memory *mobj, uint32_t cpu_type) {
    rzcrash_memset(reader, 0, sizeof(*reader));
    if (cpu_type != CPU_X86 && cpu_type != CPU_X86_64 && cpu_type != CPU_ARM64) return RZCRASH_STATUS_NOT_SUPPORTED;
    const uint8_t *p = (const uint8_t *)rzcrash_task_memory_remap(mobj, rzcrash_task_memory_task_address(mobj), 0,
                                                                  RZCRASH_UNWIND_HEADER_SIZE);
    if (p == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    rzcrash_memcpy(&reader->header, p, RZCRASH_UNWIND_HEADER_SIZE);
    if (reader->header.version != 1) return RZCRASH_STATUS_NOT_SUPPORTED;
    reader->mobj = mobj;
    reader->cpu_type = cpu_type;
    reader->byteorder = &rzcrash_byte_order_host;
    return RZCRASH_STATUS_OK;
}

/* The reader owns nothing: the section view belongs to the caller, who releases it. */
void rzcrash_compact_unwind_reader_free(rzcrash_compact_unwind_reader *reader) { (void)reader; }

/* Bytes of the section at offset, or null when they are not all inside. */
static const uint8_t *section_bytes(const rzcrash_compact_unwind_reader *reader, uint64_t offset, uint64_t length) {
    /* The remap call takes a signed offset, and a larger value would turn negative in the cast
       below. */
    if (offset > INT64_MAX) return NULL;
    return (const uint8_t *)rzcrash_task_memory_remap(reader->mobj, rzcrash_task_memory_task_address(reader->mobj),
                                                      (int64_t)offset, length);
}

/* The index of the greatest key not above target among count ascending keys
 * at base + i * stride (key = word + key_base), or -1. */
static int64_t search(const uint8_t *base, uint32_t count, uint32_t stride, uint32_t key_mask, uint32_t key_base,
                      uint32_t target) {
    /* Keys before low are at or below the target and keys from high on are above it, so low - 1 is
       the answer when the two meet. With keys 0x100, 0x200, 0x300 and target 0x250, low ends at 2
       and the result is 1. No keys, or a first key above the target, gives -1. */
    uint64_t low = 0, high = count;
    while (low < high) {
        uint64_t mid = low + (high - low) / 2;
        /* The mask removes the encoding index that compressed entries carry in their top byte, and
           key_base turns their page-relative offset into an image offset. Regular entries pass a
           full mask and a base of zero. */
        uint32_t key = (uint32_t)((word_at(base + mid * stride) & key_mask) + key_base);
        if (key <= target) low = mid + 1;
        else high = mid;
    }
    return (int64_t)low - 1;
}

/* Picks a second-level page through the first-level index, then a function within that page. The
   outputs are meaningful only when the status is OK, since a compressed page can set
   function_offset and still fail on its encoding. */
rzcrash_status rzcrash_compact_unwind_find_entry(const rzcrash_compact_unwind_reader *reader, uint32_t pc_offset,
                                                 uint32_t *function_offset, uint32_t *encoding) {
    const rzcrash_compact_unwind_header *h = &reader->header;
    /* The count is widened before the multiplication so that a huge value cannot wrap to a small
       length and pass the bounds check. The same is done for each table below. */
    const uint8_t *common = section_bytes(reader, h->common_encodings_offset, (uint64_t)h->common_encodings_count * 4);
    if (common == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    if (h->index_count == 0) return RZCRASH_STATUS_NOT_FOUND;
    uint32_t real = h->index_count - 1; /* the last entry only closes the list */
    const uint8_t *index = section_bytes(reader, h->index_offset, (uint64_t)real * 12);
    if (index == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    /* A lone closing entry leaves no range to search. */
    if (real < 1) return RZCRASH_STATUS_NOT_FOUND;

    int64_t first = search(index, real, 12, UINT32_MAX, 0, pc_offset);
    if (first < 0) return RZCRASH_STATUS_NOT_FOUND;
    const uint8_t *entry = index + first * 12;
    /* Kept for compressed pages, whose entries store offsets relative to this one. */
    uint32_t first_function = word_at(entry);
    uint32_t page_offset = word_at(entry + 4);

    /* Only the kind is mapped at first, because the size of the page header depends on it: 8 bytes
       for a regular page, 12 for a compressed one. */
    const uint8_t *page = section_bytes(reader, page_offset, 4);
    if (page == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
    uint32_t kind = word_at(page);
    /* A regular page holds 8-byte entries, the function offset followed by its full encoding. */
    if (kind == 2) {
        page = section_bytes(reader, page_offset, 8);
        if (page == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
        uint16_t entries_offset = half_at(page + 4), count = half_at(page + 6);
        const uint8_t *entries = section_bytes(reader, (uint64_t)page_offset + entries_offset, (uint64_t)count * 8);
        if (entries == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
        int64_t found = search(entries, count, 8, UINT32_MAX, 0, pc_offset);
        if (found < 0) return RZCRASH_STATUS_NOT_FOUND;
        *function_offset = word_at(entries + found * 8);
        *encoding = word_at(entries + found * 8 + 4);
        return RZCRASH_STATUS_OK;
    }
    /* A compressed page holds 4-byte entries: the low 24 bits are an offset from first_function
       and the top 8 bits an encoding index. With first_function 0x4000, an entry 0x02000120 means
       function 0x4120 and encoding index 2. */
    if (kind == 3) {
        page = section_bytes(reader, page_offset, 12);
        if (page == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
        uint16_t entries_offset = half_at(page + 4), count = half_at(page + 6);
        uint16_t encodings_offset = half_at(page + 8), encodings_count = half_at(page + 10);
        const uint8_t *entries = section_bytes(reader, (uint64_t)page_offset + entries_offset, (uint64_t)count * 4);
        if (entries == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
        int64_t found = search(entries, count, 4, 0x00FFFFFFu, first_function, pc_offset);
        if (found < 0) return RZCRASH_STATUS_NOT_FOUND;
        uint32_t packed = word_at(entries + found * 4);
        *function_offset = first_function + (packed & 0x00FFFFFFu);
        uint32_t encoding_index = packed >> 24;
        /* Indexes below the common count refer to the table shared by the section; the rest
           continue into the page's own table. With 3 common encodings, index 5 is local entry 2. */
        if (encoding_index < h->common_encodings_count) {
            *encoding = word_at(common + encoding_index * 4);
            return RZCRASH_STATUS_OK;
        }
        const uint8_t *encodings =
            section_bytes(reader, (uint64_t)page_offset + encodings_offset, (uint64_t)encodings_count * 4);
        if (encodings == NULL) return RZCRASH_STATUS_INVALID_ARGUMENT;
        uint32_t local = encoding_index - h->common_encodings_count;
        /* The mapping above covers just encodings_count words, so a larger index would read past
           it. */
        if (local >= encodings_count) return RZCRASH_STATUS_INVALID_ARGUMENT;
        *encoding = word_at(encodings + local * 4);
        return RZCRASH_STATUS_OK;
    }
    return RZCRASH_STATUS_INVALID_ARGUMENT;
}

/* ---- Encodings ------------------------------------------------------------------------------ */

/* Compact register codes 1..6 as generic numbers, x86-64 and x86. */
static const uint32_t x86_64_registers[7] = {RZCRASH_UNWIND_NO_REGISTER, 4, 13, 14, 15, 16, 1};
/* Seven entries let codes 0 to 6 index the tables directly. Code 0 marks a slot with no register,
   and code 6 is the frame pointer in both. */
static const uint32_t x86_registers[7] = {RZCRASH_UNWIND_NO_REGISTER, 6, 5, 4, 8, 7, 1};

/* The number is split into digits, each saying which of the registers still unused comes next. For
   count 3 and p 27 the digits are 1, 1 and 3: the second of 1 to 6 is 2, the second of 1, 3, 4, 5,
   6 is 3, and the fourth of 1, 4, 5, 6 is 6, so slots become 2, 3, 6. Slots must have room for
   count values. */
rzcrash_status rzcrash_compact_unwind_permutation_decode(uint32_t p, uint32_t count, uint32_t *slots) {
    uint32_t digits[6] = {0};
    switch (count) {
        case 0: return RZCRASH_STATUS_OK;
        case 1: digits[0] = p; break;
        case 2: digits[0] = p / 5; digits[1] = p % 5; break;
        case 3: digits[0] = p / 20; digits[1] = (p % 20) / 4; digits[2] = p % 4; break;
        case 4: digits[0] = p / 60; digits[1] = (p % 60) / 12; digits[2] = (p % 12) / 3; digits[3] = p % 3; break;
        case 5:
        case 6:
            /* Five and six registers share one layout: after five choices a single register is
               left, so the sixth digit is simply 0. */
            digits[0] = p / 120; digits[1] = (p % 120) / 24; digits[2] = (p % 24) / 6; digits[3] = (p % 6) / 2;
            digits[4] = p % 2;
            break;
        default: return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    bool taken[7] = {false};
    for (uint32_t i = 0; i < count; i++) {
        uint32_t seen = 0, chosen = 0;
        for (uint32_t value = 1; value <= 6; value++) {
            if (taken[value]) continue;
            /* The digit counts only untaken registers, so seen advances just for those. */
            if (seen++ == digits[i]) {
                chosen = value;
                break;
            }
        }
        /* Only the leading digit can be too large, as the others are remainders. With six
           registers, p 720 gives a leading digit of 6, which no register matches. */
        if (chosen == 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
        taken[chosen] = true;
        slots[i] = chosen;
    }
    return RZCRASH_STATUS_OK;
}

/* The inverse of the decoder, for distinct slots in 1 to 6. Each digit is the slot's rank among
   the registers not used before it: slots 2, 3, 6 give 1, 1, 3 and so 20 + 4 + 3 = 27. A count out
   of range returns 0, which is also the number of the ascending order. */
uint32_t rzcrash_compact_unwind_permutation_encode(const uint32_t *slots, uint32_t count) {
    uint32_t r[6] = {0};
    if (count < 1 || count > 6) return 0;
    for (uint32_t i = 0; i < count; i++) {
        uint32_t lower = 0;
        for (uint32_t j = 0; j < i; j++)
            if (slots[j] < slots[i]) lower++;
        r[i] = slots[i] - 1 - lower;
    }
    switch (count) {
        case 1: return r[0];
        case 2: return 5 * r[0] + r[1];
        case 3: return 20 * r[0] + 4 * r[1] + r[2];
        case 4: return 60 * r[0] + 12 * r[1] + 3 * r[2] + r[3];
        /* For six slots the last digit works out as 0, so it needs no term. */
        default: return 120 * r[0] + 24 * r[1] + 6 * r[2] + 2 * r[3] + r[4];
    }
}

/* Register fields need the explicit marker, because a zero left by the memset would be taken for a
   register number by the apply step. */
static void clear_entry(rzcrash_compact_unwind_entry *entry, uint32_t cpu_type) {
    rzcrash_memset(entry, 0, sizeof(*entry));
    entry->cpu_type = cpu_type;
    entry->return_address_register = RZCRASH_UNWIND_NO_REGISTER;
    for (int i = 0; i < RZCRASH_UNWIND_MAX_SAVED; i++) entry->saved_registers[i] = RZCRASH_UNWIND_NO_REGISTER;
}

/* The order of the table is the order of the saved words in memory, since apply reads entry i at
   base + i * w. Bits 0x10 and 0x01 together give 31, 30, 23, 22. Five bits with two registers each
   exactly fill RZCRASH_UNWIND_MAX_SAVED, so adding a pair means raising that limit. */
static void arm64_pairs(rzcrash_compact_unwind_entry *entry, uint32_t encoding) {
    static const struct { uint32_t bit, first, second; } pairs[] = {
        {0x10, 31, 30}, {0x08, 29, 28}, {0x04, 27, 26}, {0x02, 25, 24}, {0x01, 23, 22}};
    for (size_t i = 0; i < sizeof(pairs) / sizeof(pairs[0]); i++) {
        if (!(encoding & pairs[i].bit)) continue;
        entry->saved_registers[entry->saved_register_count++] = pairs[i].first;
        entry->saved_registers[entry->saved_register_count++] = pairs[i].second;
    }
}

/* The entry is cleared first and then filled according to the mode bits, whose meaning depends on
   the processor. After a failure the entry may be partly filled and must not be applied. */
rzcrash_status rzcrash_compact_unwind_entry_decode(rzcrash_compact_unwind_entry *entry, uint32_t cpu_type,
                                                   uint32_t encoding) {
    clear_entry(entry, cpu_type);
    uint32_t mode = encoding & MODE_MASK;
    if (cpu_type == CPU_ARM64) {
        switch (mode) {
            case 0x00000000: entry->type = RZCRASH_UNWIND_NONE; return RZCRASH_STATUS_OK;
            case 0x02000000:
                entry->type = RZCRASH_UNWIND_FRAMELESS_IMMEDIATE;
                /* The size is stored in units of 16 bytes: 0x02003000 holds 3, which is 48 bytes. */
                entry->stack_value = ((encoding >> 12) & 0xFFF) * 16;
                /* The return address is still in a register here, so apply takes it from the
                   thread state instead of the stack. */
                entry->return_address_register = 32;
                arm64_pairs(entry, encoding);
                return RZCRASH_STATUS_OK;
            case 0x03000000:
                entry->type = RZCRASH_UNWIND_DWARF;
                entry->stack_value = encoding & 0x00FFFFFF;
                return RZCRASH_STATUS_OK;
            case 0x04000000:
                entry->type = RZCRASH_UNWIND_FRAME;
                arm64_pairs(entry, encoding);
                /* Needs the count set by arm64_pairs. The registers lie directly below the frame
                   pointer: four of them give -32, kept as its unsigned wraparound so that adding
                   it to the frame pointer subtracts 32. */
                entry->stack_value = (uint64_t)(-8 * (int64_t)entry->saved_register_count);
                return RZCRASH_STATUS_OK;
            default: return RZCRASH_STATUS_NOT_SUPPORTED;
        }
    }
    if (cpu_type != CPU_X86_64 && cpu_type != CPU_X86) return RZCRASH_STATUS_NOT_SUPPORTED;
    const uint32_t *names = cpu_type == CPU_X86_64 ? x86_64_registers : x86_registers;
    const uint32_t w = cpu_type == CPU_X86_64 ? 8 : 4;
    switch (mode) {
        case 0x00000000: entry->type = RZCRASH_UNWIND_NONE; return RZCRASH_STATUS_OK;
        case 0x01000000: {
            entry->type = RZCRASH_UNWIND_FRAME;
            /* The offset counts words below the frame pointer: a field of 2 on x86-64 gives -16,
               stored in the same wrapped form as on ARM. */
            entry->stack_value = (uint64_t)(-(int64_t)w * (int64_t)((encoding >> 16) & 0xFF));
            uint32_t registers = encoding & 0x7FFF;
            /* Five 3-bit codes, lowest first. The loop ends once the remaining codes are all zero,
               but a zero between two registers keeps its place: 0x81 holds codes 1, 0, 2, so the
               second word is skipped and the third still belongs to register 13 on x86-64. */
            for (uint32_t i = 0; i < 5 && (registers >> (3 * i)) != 0; i++) {
                uint32_t code = (registers >> (3 * i)) & 7;
                /* The register tables end at code 6. */
                if (code == 7) return RZCRASH_STATUS_INVALID_ARGUMENT;
                entry->saved_registers[entry->saved_register_count++] = names[code];
            }
            return RZCRASH_STATUS_OK;
        }
        case 0x02000000:
        case 0x03000000: {
            /* The immediate form holds the stack size itself, in words: 5 means 40 bytes on
               x86-64. The indirect form holds the byte offset, within the function's code, of a
               32-bit size, plus an adjustment in words that apply adds to it. */
            entry->type = mode == 0x02000000 ? RZCRASH_UNWIND_FRAMELESS_IMMEDIATE : RZCRASH_UNWIND_FRAMELESS_INDIRECT;
            if (mode == 0x02000000) {
                entry->stack_value = ((encoding >> 16) & 0xFF) * w;
            } else {
                entry->stack_value = (encoding >> 16) & 0xFF;
                entry->stack_adjust = ((encoding >> 13) & 7) * w;
            }
            uint32_t count = (encoding >> 10) & 7;
            uint32_t slots[6];
            /* The field can hold 7, one more than slots has room for; the decoder refuses that
               count before writing anything. */
            rzcrash_status status = rzcrash_compact_unwind_permutation_decode(encoding & 0x3FF, count, slots);
            if (status != RZCRASH_STATUS_OK) return status;
            for (uint32_t i = 0; i < count; i++) entry->saved_registers[i] = names[slots[i]];
            entry->saved_register_count = count;
            return RZCRASH_STATUS_OK;
        }
        case 0x04000000:
            entry->type = RZCRASH_UNWIND_DWARF;
            entry->stack_value = encoding & 0x00FFFFFF;
            return RZCRASH_STATUS_OK;
        default: return RZCRASH_STATUS_NOT_SUPPORTED;
    }
}

void rzcrash_compact_unwind_entry_free(rzcrash_compact_unwind_entry *entry) { (void)entry; }
uint32_t rzcrash_compact_unwind_entry_type(const rzcrash_compact_unwind_entry *entry) { return entry->type; }
uint64_t rzcrash_compact_unwind_entry_stack_value(const rzcrash_compact_unwind_entry *entry) { return entry->stack_value; }
uint32_t rzcrash_compact_unwind_entry_stack_adjust(const rzcrash_compact_unwind_entry *entry) { return entry->stack_adjust; }
uint32_t rzcrash_compact_unwind_entry_return_register(const rzcrash_compact_unwind_entry *entry) {
    return entry->return_address_register;
}
uint32_t rzcrash_compact_unwind_entry_register_count(const rzcrash_compact_unwind_entry *entry) {
    return entry->saved_register_count;
}
/* The array must have room for register_count values. Slots without a register are copied too, as
   RZCRASH_UNWIND_NO_REGISTER. */
void rzcrash_compact_unwind_entry_registers(const rzcrash_compact_unwind_entry *entry, uint32_t *registers) {
    for (uint32_t i = 0; i < entry->saved_register_count; i++) registers[i] = entry->saved_registers[i];
}

/* ---- Apply ------------------------------------------------------------------------------------ */

static rzcrash_status read_word(const rzcrash_task *task, uint64_t address, size_t w, uint64_t *value) {
    /* A 4-byte word is zero-extended, so callers work with 64-bit values for either register size. */
    if (w == 8) return rzcrash_task_read_u64(task, &rzcrash_byte_order_host, address, 0, value);
    uint32_t word;
    rzcrash_status status = rzcrash_task_read_u32(task, &rzcrash_byte_order_host, address, 0, &word);
    *value = word;
    return status;
}

/* Computes the caller's stack pointer, frame pointer and return address according to the entry's
   type, and the base of the saved registers, which one shared loop then reads. The new frame is
   modified before the reads that can fail, so it is usable only when the status is OK. */
rzcrash_status rzcrash_compact_unwind_apply(const rzcrash_task *task, uint64_t function_start,
                                            const rzcrash_thread_state *current,
                                            const rzcrash_compact_unwind_entry *entry, rzcrash_thread_state *new_frame) {
    const size_t w = rzcrash_thread_state_greg_size(current);
    /* Must come before any register is set below. Values are always read from current, so changes
       to the new frame do not disturb the calculation. */
    rzcrash_thread_state_copy(new_frame, current);
    rzcrash_thread_state_clear_volatile(new_frame);
    uint64_t base;
    rzcrash_status status;
    switch (entry->type) {
        case RZCRASH_UNWIND_FRAME: {
            if (!rzcrash_thread_state_has_reg(current, RZCRASH_REG_FP)) return RZCRASH_STATUS_NOT_FOUND;
            uint64_t fp = rzcrash_thread_state_get_reg(current, RZCRASH_REG_FP);
            /* Refuses a frame pointer so high that the caller's stack pointer would wrap around. */
            if (fp + 2 * w < fp) return RZCRASH_STATUS_INVALID_ARGUMENT;
            uint64_t caller_fp, pc;
            /* The frame pointer addresses the caller's saved frame pointer, with the return
               address one word above it. With fp 0x1000 and 8-byte words, the reads are at 0x1000
               and 0x1008 and the caller's stack pointer is 0x1010. */
            if ((status = read_word(task, fp, w, &caller_fp)) != RZCRASH_STATUS_OK) return status;
            if ((status = read_word(task, fp + w, w, &pc)) != RZCRASH_STATUS_OK) return status;
            rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_SP, fp + 2 * w);
            rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_FP, caller_fp);
            rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, pc);
            /* The stack value is a wrapped negative number, so this sum moves down: 0x1000 with
               -16 gives 0xFF0. */
            base = fp + entry->stack_value;
            break;
        }
        case RZCRASH_UNWIND_FRAMELESS_IMMEDIATE:
        case RZCRASH_UNWIND_FRAMELESS_INDIRECT: {
            if (!rzcrash_thread_state_has_reg(current, RZCRASH_REG_SP)) return RZCRASH_STATUS_NOT_FOUND;
            uint64_t stack_size = entry->stack_value;
            /* The size was too large for the encoding, so it is read from the function's own
               instructions. This is why the function's start address is needed. */
            if (entry->type == RZCRASH_UNWIND_FRAMELESS_INDIRECT) {
                uint32_t size_in_code;
                status = rzcrash_task_read_u32(task, &rzcrash_byte_order_host, function_start,
                                               (int64_t)entry->stack_value, &size_in_code);
                if (status != RZCRASH_STATUS_OK) return status;
                stack_size = (uint32_t)(entry->stack_adjust + size_in_code);
            }
            /* Adding the frame's size yields the caller's stack pointer, from which the saved
               words are found by counting down. */
            uint64_t sp = rzcrash_thread_state_get_reg(current, RZCRASH_REG_SP) + stack_size;
            rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_SP, sp);
            uint64_t count = entry->saved_register_count;
            /* Without a return register the return address is the word just below the caller's
               stack pointer, and the saved registers lie below that. With sp 0x2000, 8-byte words
               and two registers, the return address is at 0x1FF8 and base is 0x1FE8. */
            if (entry->return_address_register == RZCRASH_UNWIND_NO_REGISTER) {
                uint64_t pc;
                if ((status = read_word(task, sp - w, w, &pc)) != RZCRASH_STATUS_OK) return status;
                rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, pc);
                base = sp - w - count * w;
            } else {
                if (!rzcrash_thread_state_has_reg(current, entry->return_address_register))
                    return RZCRASH_STATUS_NOT_FOUND;
                rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP,
                                             rzcrash_thread_state_get_reg(current, entry->return_address_register));
                /* No return address occupies the stack here, so the registers end directly at sp. */
                base = sp - count * w;
            }
            break;
        }
        default: return RZCRASH_STATUS_NOT_SUPPORTED;
    }
    /* The second bound protects the fixed array, since the entry comes from the caller and its
       count may not have been set by the decoder. */
    for (uint32_t i = 0; i < entry->saved_register_count && i < RZCRASH_UNWIND_MAX_SAVED; i++) {
        /* The slot is skipped, but its word still counts because the address is derived from i. */
        if (entry->saved_registers[i] == RZCRASH_UNWIND_NO_REGISTER) continue;
        uint64_t value;
        if ((status = read_word(task, base + i * w, w, &value)) != RZCRASH_STATUS_OK) return status;
        rzcrash_thread_state_set_reg(new_frame, entry->saved_registers[i], value);
    }
    return RZCRASH_STATUS_OK;
}

/* ---- Frame readers ------------------------------------------------------------------------------ */

rzcrash_frame_status rzcrash_compact_unwind_step(const rzcrash_task *task, const rzcrash_macho_image *image,
                                                 uint64_t lookup_pc, const rzcrash_thread_state *current,
                                                 rzcrash_thread_state *new_frame) {
    rzcrash_task_memory section;
    if (rzcrash_macho_image_map_section(image, "__TEXT", "__unwind_info", &section) != RZCRASH_STATUS_OK)
        return RZCRASH_FRAME_NOT_SUPPORTED;
    rzcrash_frame_status result;
    rzcrash_compact_unwind_reader reader;
    uint32_t function_offset, encoding;
    rzcrash_compact_unwind_entry entry;
    uint32_t cpu_type = rzcrash_macho_image_cpu_type(image);
    if (rzcrash_compact_unwind_reader_init(&reader, &section, cpu_type) != RZCRASH_STATUS_OK) {
        /* An unsupported processor or section version ends here as well as a header outside the
           view. */
        result = RZCRASH_FRAME_INVALID_ARGUMENT;
    } else if (lookup_pc < image->header_addr || lookup_pc - image->header_addr > UINT32_MAX ||
               rzcrash_compact_unwind_find_entry(&reader, (uint32_t)(lookup_pc - image->header_addr),
                                                 &function_offset, &encoding) != RZCRASH_STATUS_OK ||
               rzcrash_compact_unwind_entry_decode(&entry, cpu_type, encoding) != RZCRASH_STATUS_OK) {
        /* The pc is first checked to lie at most UINT32_MAX above the header, since the cast to 32
           bits would otherwise cut it to another function's offset. */
        result = RZCRASH_FRAME_NOT_SUPPORTED;
    } else if (entry.type == RZCRASH_UNWIND_NONE) {
        /* The range is known, but its encoding carries no unwind information. */
        result = RZCRASH_FRAME_NO_FRAME;
    } else if (image->header_addr + function_offset < image->header_addr) {
        result = RZCRASH_FRAME_INVALID_ARGUMENT;
    } else {
        /* The offset found is relative to the image header, while apply expects a task address.
           Its failures are all reported as one status. */
        result = rzcrash_compact_unwind_apply(task, image->header_addr + function_offset, current, &entry,
                                              new_frame) == RZCRASH_STATUS_OK
                     ? RZCRASH_FRAME_OK
                     : RZCRASH_FRAME_NO_FRAME;
    }
    /* Every path after a successful mapping arrives here. The reader points at the section, so it
       must not be used after this. */
    rzcrash_task_memory_free(&section);
    return result;
}

rzcrash_frame_status rzcrash_frame_read_compact_unwind(const rzcrash_task *task, rzcrash_image_list *image_list,
                                                       const rzcrash_thread_state *current,
                                                       const rzcrash_thread_state *previous,
                                                       rzcrash_thread_state *new_frame) {
    (void)task;
    (void)previous;
    (void)new_frame;
    /* A frame without an instruction pointer is told apart from one this reader has no data for. */
    if (!rzcrash_thread_state_has_reg(current, RZCRASH_REG_IP)) return RZCRASH_FRAME_BAD_FRAME;
    /* The loaded images are ELF images: none has an __unwind_info section.
     * Mach-O images are stepped through rzcrash_compact_unwind_step. */
    (void)image_list;
    return RZCRASH_FRAME_NOT_SUPPORTED;
}
