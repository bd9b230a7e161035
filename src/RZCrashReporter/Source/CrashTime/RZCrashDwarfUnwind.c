/*
 * Call frame programs, their rule table and the DWARF frame reader.
 *
 * The rule table keeps 100 rule entries shared by six levels (the current
 * rules and up to five remembered states); each level finds its rules through
 * 14 hash chains. Everything is index-linked inside the one value, so the
 * table can live on a signal handler's stack.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfUnwind.h"

#include "RZCrashReporter/Source/CrashTime/RZCrashDwarfExpression.h"

/* ---- Rule table ------------------------------------------------------------------------- */

static rzcrash_dwarf_cfa_level *level_of(rzcrash_dwarf_cfa_state *state) { return &state->levels[state->current]; }

/* Read-only twin of level_of. Lookups and iteration go through it, so their results change as soon
   as state->current moves, a point that push has to work around. */
static const rzcrash_dwarf_cfa_level *const_level_of(const rzcrash_dwarf_cfa_state *state) {
    return &state->levels[state->current];
}

/* Empties a level without giving its entries back to the free list. A caller must already have
   released them, as pop does, or be about to rebuild the list, as init does. Otherwise the entries
   stay out of reach until the next init. */
static void clear_level(rzcrash_dwarf_cfa_level *level) {
    level->cfa.form = RZCRASH_DWARF_CFA_UNDEFINED;
    level->cfa.reg = 0;
    level->cfa.offset = 0;
    level->cfa.expression_address = 0;
    level->cfa.expression_length = 0;
    level->count = 0;
    for (int i = 0; i < RZCRASH_DWARF_CFA_BUCKETS; i++) level->buckets[i] = RZCRASH_DWARF_CFA_NONE;
}

/* Must run before any other call on the table, since the chains and the free list are plain
   indexes with no separate marker for an unset state. Afterwards level 0 is current and empty, and
   all entries are free. */
void rzcrash_dwarf_cfa_state_init(rzcrash_dwarf_cfa_state *state) {
    for (int i = 0; i < RZCRASH_DWARF_CFA_LEVELS; i++) clear_level(&state->levels[i]);
    /* Links the free list in index order, 0 to 1 to 2 and so on. The last entry gets the end
       marker, because the index after it would lie outside the array. */
    for (int i = 0; i < RZCRASH_DWARF_CFA_ENTRIES; i++) {
        state->entries[i].value = 0;
        state->entries[i].reg = 0;
        state->entries[i].type = 0;
        state->entries[i].next = (uint8_t)(i + 1 < RZCRASH_DWARF_CFA_ENTRIES ? i + 1 : RZCRASH_DWARF_CFA_NONE);
    }
    state->current = 0;
    state->free_head = 0;
}

/* Walks one hash chain of the current level. Registers that are equal modulo the bucket count
   share a chain: with 14 buckets, 3 and 17 both land in bucket 3, so the stored number must still
   be compared. A rule kept in a remembered level is not found here. */
static uint8_t find_entry(const rzcrash_dwarf_cfa_state *state, uint32_t reg) {
    uint8_t index = const_level_of(state)->buckets[reg % RZCRASH_DWARF_CFA_BUCKETS];
    while (index != RZCRASH_DWARF_CFA_NONE) {
        if (state->entries[index].reg == reg) return index;
        index = state->entries[index].next;
    }
    return RZCRASH_DWARF_CFA_NONE;
}

/* Replaces the rule of a register that already has one in this level, so a register appears at
   most once per chain and the count stays equal to the number of registers. A new register takes
   the head of the free list. False means the shared pool is empty, and the table is then
   unchanged. */
bool rzcrash_dwarf_cfa_state_set_rule(rzcrash_dwarf_cfa_state *state, uint32_t reg, uint32_t type, uint64_t value) {
    uint8_t index = find_entry(state, reg);
    if (index != RZCRASH_DWARF_CFA_NONE) {
        state->entries[index].type = type;
        state->entries[index].value = value;
        return true;
    }
    if (state->free_head == RZCRASH_DWARF_CFA_NONE) return false;
    index = state->free_head;
    rzcrash_dwarf_cfa_entry *entry = &state->entries[index];
    state->free_head = entry->next;
    entry->reg = reg;
    entry->type = type;
    entry->value = value;
    /* The entry still holds its free-list link. It has to be cut before the entry joins a chain,
       or a walk of that chain would run on into the free entries. */
    entry->next = RZCRASH_DWARF_CFA_NONE;

    rzcrash_dwarf_cfa_level *level = level_of(state);
    /* link points at the index to be changed, first the bucket head and then the next field of
       each entry. An empty bucket and a filled chain therefore need no separate cases, and new
       rules go to the tail. */
    uint8_t *link = &level->buckets[reg % RZCRASH_DWARF_CFA_BUCKETS];
    while (*link != RZCRASH_DWARF_CFA_NONE) link = &state->entries[*link].next;
    *link = index;
    level->count++;
    return true;
}

bool rzcrash_dwarf_cfa_state_get_rule(const rzcrash_dwarf_cfa_state *state, uint32_t reg, uint32_t *type,
                                      uint64_t *value) {
    /* False tells the caller that the register has no rule in the current level, and both outputs
       are then left untouched. */
    uint8_t index = find_entry(state, reg);
    if (index == RZCRASH_DWARF_CFA_NONE) return false;
    *type = state->entries[index].type;
    *value = state->entries[index].value;
    return true;
}

/* Unlinks the entry through a pointer to the index that names it, so the head of a chain is
   handled like its middle. The entry goes to the front of the free list and is the next one handed
   out. A register without a rule is ignored. */
void rzcrash_dwarf_cfa_state_remove_rule(rzcrash_dwarf_cfa_state *state, uint32_t reg) {
    rzcrash_dwarf_cfa_level *level = level_of(state);
    uint8_t *link = &level->buckets[reg % RZCRASH_DWARF_CFA_BUCKETS];
    while (*link != RZCRASH_DWARF_CFA_NONE) {
        uint8_t index = *link;
        if (state->entries[index].reg == reg) {
            *link = state->entries[index].next;
            state->entries[index].next = state->free_head;
            state->free_head = index;
            level->count--;
            return;
        }
        link = &state->entries[index].next;
    }
}

uint8_t rzcrash_dwarf_cfa_state_rule_count(const rzcrash_dwarf_cfa_state *state) {
    return const_level_of(state)->count;
}

/* Only the form, register and offset are written. Expression fields from an earlier rule may
   remain, so readers must choose the fields by form. */
void rzcrash_dwarf_cfa_state_set_cfa_register(rzcrash_dwarf_cfa_state *state, uint32_t reg, uint64_t offset) {
    rzcrash_dwarf_cfa_rule *cfa = &level_of(state)->cfa;
    cfa->form = RZCRASH_DWARF_CFA_REGISTER;
    cfa->reg = reg;
    cfa->offset = offset;
}

/* Keeps the signed offset as its two's complement bits in the unsigned field. Adding it modulo the
   address width then gives the same sum as a signed addition, which is how the apply step uses it
   for both register forms. */
void rzcrash_dwarf_cfa_state_set_cfa_register_signed(rzcrash_dwarf_cfa_state *state, uint32_t reg, int64_t offset) {
    rzcrash_dwarf_cfa_rule *cfa = &level_of(state)->cfa;
    cfa->form = RZCRASH_DWARF_CFA_REGISTER_SIGNED;
    cfa->reg = reg;
    cfa->offset = (uint64_t)offset;
}

void rzcrash_dwarf_cfa_state_set_cfa_expression(rzcrash_dwarf_cfa_state *state, uint64_t address, uint64_t length) {
    rzcrash_dwarf_cfa_rule *cfa = &level_of(state)->cfa;
    cfa->form = RZCRASH_DWARF_CFA_EXPRESSION;
    cfa->expression_address = address;
    cfa->expression_length = length;
}

/* Hands out a copy, so changing the result does not change the table. An opcode that edits the
   rule in place has to reach into the level itself. */
rzcrash_dwarf_cfa_rule rzcrash_dwarf_cfa_state_get_cfa(const rzcrash_dwarf_cfa_state *state) {
    return const_level_of(state)->cfa;
}

/* The iterator keeps a pointer to the table and reads the buckets of whichever level is current at
   each step. The table must outlive it and, while it runs, must be at the level where it started. */
void rzcrash_dwarf_cfa_state_iterator_init(rzcrash_dwarf_cfa_state_iterator *it, const rzcrash_dwarf_cfa_state *state) {
    it->state = state;
    it->bucket = 0;
    it->entry = const_level_of(state)->buckets[0];
}

bool rzcrash_dwarf_cfa_state_iterator_next(rzcrash_dwarf_cfa_state_iterator *it, uint32_t *reg, uint32_t *type,
                                           uint64_t *value) {
    /* Skips empty buckets and moves to the next one when a chain ends. Rules come out in bucket
       order and not in register order: with 14 buckets, register 14 (bucket 0) precedes register
       1. */
    while (it->entry == RZCRASH_DWARF_CFA_NONE) {
        if (++it->bucket >= RZCRASH_DWARF_CFA_BUCKETS) return false;
        it->entry = const_level_of(it->state)->buckets[it->bucket];
    }
    const rzcrash_dwarf_cfa_entry *entry = &it->state->entries[it->entry];
    *reg = entry->reg;
    *type = entry->type;
    *value = entry->value;
    /* The successor is stored before the caller sees the rule, so the next call does not need to
       look at the returned entry again. */
    it->entry = entry->next;
    return true;
}

/* Remembers the current rules by copying them, CFA rule included, into the next level, which
   becomes current. Both copies draw on the one pool: with 100 entries and 30 rules in use at level
   0, two pushes leave 10 free and a third is refused. Refusal happens before any change, so the
   table stays usable. */
bool rzcrash_dwarf_cfa_state_push(rzcrash_dwarf_cfa_state *state) {
    if (state->current + 1 >= RZCRASH_DWARF_CFA_LEVELS) return false;
    uint32_t free_count = 0;
    /* Counts the free entries up front so that the copy below cannot run dry halfway. The bound on
       the count ends the walk even if the list were ever linked into a ring. */
    for (uint8_t i = state->free_head; i != RZCRASH_DWARF_CFA_NONE && free_count <= RZCRASH_DWARF_CFA_ENTRIES;
         i = state->entries[i].next)
        free_count++;
    if (free_count < level_of(state)->count) return false;

    rzcrash_dwarf_cfa_state_iterator it;
    rzcrash_dwarf_cfa_state_iterator_init(&it, state);
    rzcrash_dwarf_cfa_rule cfa = level_of(state)->cfa;
    /* Iterate the level below while filling the new one: the iterator reads
     * the old level's chains, which the new level's inserts do not touch. */
    uint8_t below = state->current;
    /* The new level is cleared before use so that its buckets hold end markers. The CFA rule was
       saved in a local beforehand, because level_of now names the new level. */
    state->current++;
    clear_level(level_of(state));
    level_of(state)->cfa = cfa;
    uint32_t reg, type;
    uint64_t value;
    for (;;) {
        /* The iterator follows the current level, so the index is switched down for each read and
           up again for each insert. Without the switch it would read buckets of the level being
           filled. */
        state->current = below;
        bool more = rzcrash_dwarf_cfa_state_iterator_next(&it, &reg, &type, &value);
        state->current = (uint8_t)(below + 1);
        if (!more) break;
        /* The result needs no check: the free entries were counted against the number of rules
           above, and each register occurs once. */
        rzcrash_dwarf_cfa_state_set_rule(state, reg, type, value);
    }
    return true;
}

/* Drops the current level and makes the remembered one below current again, including its CFA
   rule. Level 0 has nothing beneath it, so a restore without a matching remember returns false. */
bool rzcrash_dwarf_cfa_state_pop(rzcrash_dwarf_cfa_state *state) {
    if (state->current == 0) return false;
    rzcrash_dwarf_cfa_level *level = level_of(state);
    for (int b = 0; b < RZCRASH_DWARF_CFA_BUCKETS; b++) {
        uint8_t index = level->buckets[b];
        while (index != RZCRASH_DWARF_CFA_NONE) {
            /* The next index is read first, because the following line reuses that field for the
               free list and the rest of the chain would be lost. */
            uint8_t next = state->entries[index].next;
            state->entries[index].next = state->free_head;
            state->free_head = index;
            index = next;
        }
    }
    clear_level(level);
    state->current--;
    return true;
}

/* ---- Program ------------------------------------------------------------------------------ */

static bool copy_rules(rzcrash_dwarf_cfa_state *destination, const rzcrash_dwarf_cfa_state *source) {
    /* Copies the current level of the source into level 0 of a fresh table. Remembered levels and
       the CFA rule are not copied, as the evaluator uses the copy just to look up register rules. */
    rzcrash_dwarf_cfa_state_init(destination);
    rzcrash_dwarf_cfa_state_iterator it;
    rzcrash_dwarf_cfa_state_iterator_init(&it, source);
    uint32_t reg, type;
    uint64_t value;
    while (rzcrash_dwarf_cfa_state_iterator_next(&it, &reg, &type, &value))
        if (!rzcrash_dwarf_cfa_state_set_rule(destination, reg, type, value)) return false;
    return true;
}

/* A register operand: it must fit in 32 bits. */
static rzcrash_status read_register(rzcrash_dwarf_opstream *stream, uint32_t *reg) {
    uint64_t value;
    /* The two failures stay distinct: a number that cannot be read from the stream is an invalid
       program, while a readable number above 32 bits is merely one this table cannot hold. */
    if (!rzcrash_dwarf_opstream_read_uleb128(stream, &value)) return RZCRASH_STATUS_INVALID_ARGUMENT;
    if (value > UINT32_MAX) return RZCRASH_STATUS_NOT_SUPPORTED;
    *reg = (uint32_t)value;
    return RZCRASH_STATUS_OK;
}

/* Returns from the enclosing function at once on a failed status. Code that must close something
   first keeps the status in a local instead, as eval_in_task does with its view. */
#define TRY(expr)                                   \
    do {                                            \
        rzcrash_status s_ = (expr);                 \
        if (s_ != RZCRASH_STATUS_OK) return s_;     \
    } while (0)
/* For conditions that a well-formed program satisfies, such as operands lying inside the stream. A
   failure leaves the enclosing function with the invalid-argument status. */
#define NEED(cond)                                                  \
    do {                                                            \
        if (!(cond)) return RZCRASH_STATUS_INVALID_ARGUMENT;        \
    } while (0)
/* Expects locals named state and mask where it is used. The value is cut to the width of the
   image, so a 32-bit offset of -16 is stored as 0xFFFFFFF0 and must go through family_signed
   before it is added as a 64-bit number. */
#define STORE(reg, type, value)                                                           \
    do {                                                                                  \
        if (!rzcrash_dwarf_cfa_state_set_rule(state, (reg), (type), (value) & mask))      \
            return RZCRASH_STATUS_NO_MEMORY;                                              \
    } while (0)

/* Runs one instruction stream against the table until the row that covers pc is complete. A pc of
   0 switches the early stop off and runs the whole stream. The table is changed in place, so after
   a failure it holds a partly applied program and should not be used. */
rzcrash_status rzcrash_dwarf_cfa_program_eval(rzcrash_dwarf_cfa_state *state, const rzcrash_task_memory *mobj,
                                              uint64_t pc, uint64_t initial_location,
                                              const rzcrash_dwarf_cie_info *cie,
                                              const rzcrash_dwarf_pointer_context *context,
                                              const rzcrash_byte_order *byteorder, bool m64,
                                              uint64_t section_address, uint64_t instructions_offset,
                                              uint64_t instructions_length) {
    const uint64_t mask = m64 ? UINT64_MAX : UINT32_MAX;
    /* Snapshot of the register rules on entry, which the restore opcodes go back to. For an FDE
       program the table must therefore already hold the result of the CIE program. It has to be
       taken before the first instruction changes the table. */
    rzcrash_dwarf_cfa_state initial;
    if (!copy_rules(&initial, state)) return RZCRASH_STATUS_NO_MEMORY;

    uint8_t set_loc_encoding = 0;
    /* The location opcode uses the pointer encoding of the CIE when there is one. Otherwise the
       encoding stays 0, a plain pointer of the image's width. */
    if (cie->has_augmentation_data && cie->has_pointer_encoding && context != NULL)
        set_loc_encoding = cie->pointer_encoding;
    rzcrash_dwarf_pointer_context absolute;
    /* Without a context from the caller, one with no bases set stands in, so the pointer reader
       has a byte order and a width to work with. */
    if (context == NULL) {
        rzcrash_dwarf_pointer_context_init(&absolute, byteorder, m64);
        context = &absolute;
    }

    uint64_t program = section_address + instructions_offset;
    /* A sum smaller than one of its terms has wrapped around, so the offset cannot belong to this
       section. */
    if (program < section_address) return RZCRASH_STATUS_INVALID_ARGUMENT;
    rzcrash_dwarf_opstream stream;
    TRY(rzcrash_dwarf_opstream_init(&stream, mobj, byteorder, program, 0, instructions_length));

    const uint64_t caf = cie->code_alignment_factor;
    const int64_t daf = cie->data_alignment_factor;
    uint64_t location = initial_location & mask;
    /* The row being built starts at location. If pc lies before it, no instruction of this stream
       applies and the table is left as it came in. */
    if (pc != 0 && pc < location) return RZCRASH_STATUS_OK;

    while (!rzcrash_dwarf_opstream_at_end(&stream)) {
        uint8_t opcode;
        NEED(rzcrash_dwarf_opstream_read_u8(&stream, &opcode));
        /* The top two bits select one of three compact opcodes that carry their operand in the low
           six bits. When those two bits are zero, the whole byte is the opcode. For example, 0x86
           splits into 0x80 and register 6. */
        uint8_t primary = opcode & 0xC0, operand = opcode & 0x3F;
        uint32_t reg, reg2;
        uint64_t u;
        int64_t s;
        uint32_t type;
        uint64_t value;
        if (primary == 0x40) {
            /* The advance is scaled by the code alignment factor: 0x44 with a factor of 4 moves
               location by 16. The mask makes a 32-bit location wrap at 32 bits. */
            location = (location + operand * caf) & mask;
        } else if (primary == 0x80) {
            NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
            /* The factored offset is multiplied as unsigned, which wraps instead of overflowing.
               With an operand of 2 and a data alignment factor of -8, the stored bits are those of
               -16, meaning saved at CFA - 16. */
            STORE(operand, RZCRASH_DWARF_RULE_OFFSET, ((uint64_t)u * (uint64_t)daf));
        } else if (primary == 0xC0) {
            /* Restores the rule the register had on entry. If it had none then, the present rule
               has to be removed, or a rule set by this program would survive the restore. */
            if (rzcrash_dwarf_cfa_state_get_rule(&initial, operand, &type, &value)) STORE(operand, type, value);
            else rzcrash_dwarf_cfa_state_remove_rule(state, operand);
        } else {
            switch (opcode) {
                case 0x00: break;
                case 0x01: {
                    /* With a segment size other than zero the operand is not a bare address, and
                       this reader handles no segment part. */
                    if (cie->segment_size != 0) return RZCRASH_STATUS_NOT_SUPPORTED;
                    uint64_t size;
                    /* The pointer is read from the section at the task address of the cursor, so
                       that position-relative encodings resolve correctly. This does not move the
                       stream, hence the separate skip by the number of bytes used. */
                    TRY(rzcrash_dwarf_read_pointer(context, mobj, rzcrash_dwarf_opstream_position(&stream), 0,
                                                   set_loc_encoding, &location, &size));
                    NEED(size <= INT64_MAX && rzcrash_dwarf_opstream_skip(&stream, (int64_t)size));
                    location &= mask;
                    break;
                }
                /* The three fixed-width advances differ just in operand size. The delta is
                   unsigned, so apart from wrapping they move location forward: a byte of 0x10 with
                   a factor of 4 adds 64. */
                case 0x02: { uint8_t d; NEED(rzcrash_dwarf_opstream_read_u8(&stream, &d)); location = (location + d * caf) & mask; break; }
                case 0x03: { uint16_t d; NEED(rzcrash_dwarf_opstream_read_u16(&stream, &d)); location = (location + d * caf) & mask; break; }
                case 0x04: { uint32_t d; NEED(rzcrash_dwarf_opstream_read_u32(&stream, &d)); location = (location + d * caf) & mask; break; }
                case 0x05:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    STORE(reg, RZCRASH_DWARF_RULE_OFFSET, ((uint64_t)u * (uint64_t)daf));
                    break;
                case 0x06:
                    TRY(read_register(&stream, &reg));
                    if (rzcrash_dwarf_cfa_state_get_rule(&initial, reg, &type, &value)) STORE(reg, type, value);
                    else rzcrash_dwarf_cfa_state_remove_rule(state, reg);
                    break;
                /* An undefined register is represented by having no rule, so the apply step does
                   not visit it. */
                case 0x07:
                    TRY(read_register(&stream, &reg));
                    rzcrash_dwarf_cfa_state_remove_rule(state, reg);
                    break;
                case 0x08:
                    TRY(read_register(&stream, &reg));
                    /* Unlike an undefined register, this one gets an explicit rule, which makes
                       the apply step copy its value from the current frame. The stored value has
                       no meaning here. */
                    STORE(reg, RZCRASH_DWARF_RULE_SAME_VALUE, 0);
                    break;
                case 0x09:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    reg2 = (uint32_t)u;
                    STORE(reg, RZCRASH_DWARF_RULE_REGISTER, reg2);
                    break;
                case 0x0A:
                    /* Refused when the levels or the shared entries run out. That is reported as
                       lack of room and not as a malformed program, since the program itself may be
                       valid. */
                    if (!rzcrash_dwarf_cfa_state_push(state)) return RZCRASH_STATUS_NO_MEMORY;
                    break;
                case 0x0B:
                    if (!rzcrash_dwarf_cfa_state_pop(state)) return RZCRASH_STATUS_INVALID_ARGUMENT;
                    break;
                case 0x0C:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    rzcrash_dwarf_cfa_state_set_cfa_register(state, reg, u & mask);
                    break;
                case 0x0D: {
                    TRY(read_register(&stream, &reg));
                    /* Changes the register in place and keeps both offset and form, so it needs a
                       register rule to start from. With an undefined or expression rule there is
                       no offset to keep, and the program is rejected. */
                    rzcrash_dwarf_cfa_rule *cfa = &state->levels[state->current].cfa;
                    NEED(cfa->form == RZCRASH_DWARF_CFA_REGISTER || cfa->form == RZCRASH_DWARF_CFA_REGISTER_SIGNED);
                    cfa->reg = reg;
                    break;
                }
                /* Both opcodes replace the offset and keep the register. 0x0E takes an unsigned
                   offset as it stands, while 0x13 takes a signed one scaled by the data alignment
                   factor: an operand of -2 with a factor of -8 gives 16. */
                case 0x0E: case 0x13: {
                    rzcrash_dwarf_cfa_rule cfa = rzcrash_dwarf_cfa_state_get_cfa(state);
                    if (opcode == 0x0E) {
                        NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    } else {
                        NEED(rzcrash_dwarf_opstream_read_sleb128(&stream, &s));
                    }
                    NEED(cfa.form == RZCRASH_DWARF_CFA_REGISTER || cfa.form == RZCRASH_DWARF_CFA_REGISTER_SIGNED);
                    if (opcode == 0x0E) rzcrash_dwarf_cfa_state_set_cfa_register(state, cfa.reg, u & mask);
                    else rzcrash_dwarf_cfa_state_set_cfa_register_signed(state, cfa.reg, (int64_t)(((uint64_t)s * (uint64_t)daf) & mask));
                    break;
                }
                case 0x0F: {
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    /* The position is taken after the length has been read, so it names the first
                       byte of the expression. The skip then proves that the block ends inside the
                       stream, and the length is kept next to the address. */
                    uint64_t block = rzcrash_dwarf_opstream_position(&stream);
                    NEED(u <= INT64_MAX && rzcrash_dwarf_opstream_skip(&stream, (int64_t)u));
                    rzcrash_dwarf_cfa_state_set_cfa_expression(state, block, u);
                    break;
                }
                case 0x10: case 0x16: {
                    TRY(read_register(&stream, &reg));
                    /* Here the position is taken before the length is read. A rule has room for
                       one value, so it points at the length prefix, and the apply step reads that
                       length again from the task. Reading and skipping the block here checks its
                       bounds and moves the cursor past it. */
                    uint64_t at = rzcrash_dwarf_opstream_position(&stream);
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    NEED(u <= INT64_MAX && rzcrash_dwarf_opstream_skip(&stream, (int64_t)u));
                    if (!rzcrash_dwarf_cfa_state_set_rule(
                            state, reg, opcode == 0x10 ? RZCRASH_DWARF_RULE_EXPRESSION : RZCRASH_DWARF_RULE_VAL_EXPRESSION, at))
                        return RZCRASH_STATUS_NO_MEMORY;
                    break;
                }
                case 0x11:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_sleb128(&stream, &s));
                    STORE(reg, RZCRASH_DWARF_RULE_OFFSET, ((uint64_t)s * (uint64_t)daf));
                    break;
                case 0x12:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_sleb128(&stream, &s));
                    rzcrash_dwarf_cfa_state_set_cfa_register_signed(state, reg, (int64_t)(((uint64_t)s * (uint64_t)daf) & mask));
                    break;
                case 0x14:
                    /* Same arithmetic as the offset rules, but the register's value is CFA + N
                       itself and not the word stored at that address. */
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_uleb128(&stream, &u));
                    STORE(reg, RZCRASH_DWARF_RULE_VAL_OFFSET, ((uint64_t)u * (uint64_t)daf));
                    break;
                case 0x15:
                    TRY(read_register(&stream, &reg));
                    NEED(rzcrash_dwarf_opstream_read_sleb128(&stream, &s));
                    STORE(reg, RZCRASH_DWARF_RULE_VAL_OFFSET, ((uint64_t)s * (uint64_t)daf));
                    break;
                /* The operand length of an unknown opcode is unknown too, so there is no way to
                   step over it and continue. */
                default: return RZCRASH_STATUS_NOT_SUPPORTED;
            }
        }
        /* The row is complete once location has moved past pc. With a start of 0x1000 and pc
           0x1005, an advance of 4 continues and a further advance of 4, to 0x1008, stops before
           the later rules are applied. */
        if (pc != 0 && pc < location) return RZCRASH_STATUS_OK;
    }
    return RZCRASH_STATUS_OK;
}

/* ---- Apply -------------------------------------------------------------------------------- */

/* A value of the family's width in its zero-extended form, read as signed. */
static int64_t family_signed(uint64_t value, bool m64) {
    /* In a 32-bit image 0xFFFFFFF0 becomes -16. In a 64-bit image the same bits are the positive
       number 4294967280, so the width flag must match the one the rule was stored with. */
    return m64 ? (int64_t)value : (int64_t)(int32_t)(uint32_t)value;
}

/* Evaluates an expression whose bytes lie in the task's memory, through a view opened just for the
   call. The initial values seed the evaluation: none for a CFA expression, the CFA itself for a
   register rule. */
static rzcrash_status eval_in_task(const rzcrash_task *task, const rzcrash_thread_state *frame,
                                   const rzcrash_byte_order *bo, bool m64, uint64_t address, uint64_t length,
                                   const uint64_t *initial, uint32_t initial_count, uint64_t *result) {
    if (length == 0) {
        /* An empty program still yields its initial value (or nothing). */
        if (initial_count == 0) return RZCRASH_STATUS_INVALID_ARGUMENT;
        *result = initial[initial_count - 1];
        return RZCRASH_STATUS_OK;
    }
    rzcrash_task_memory mobj;
    TRY(rzcrash_task_memory_init(&mobj, task, address, length, true));
    /* The status is held in a local so that the view is freed on failure as well as on success. */
    rzcrash_status status =
        rzcrash_dwarf_expression_eval(&mobj, task, frame, bo, m64, address, 0, length, initial, initial_count, result);
    rzcrash_task_memory_free(&mobj);
    return status;
}

static rzcrash_status read_word(const rzcrash_task *task, const rzcrash_byte_order *bo, uint64_t address,
                                size_t w, uint64_t *value) {
    /* Reads a saved register of the image's width. A 4-byte word is zero-extended, the form in
       which the rest of this code keeps 32-bit values. */
    if (w == 8) return rzcrash_task_read_u64(task, bo, address, 0, value);
    uint32_t word;
    rzcrash_status status = rzcrash_task_read_u32(task, bo, address, 0, &word);
    *value = word;
    return status;
}

/* A view of [CFA + lowest N, CFA + highest N + w) over the offset rules;
 * false when there are fewer than two such rules or the range is not all
 * readable (each value is then read on its own). */
static bool saved_register_window(const rzcrash_dwarf_cfa_state *state, const rzcrash_task *task, uint64_t cfa,
                                  bool m64, size_t w, rzcrash_task_memory *view) {
    rzcrash_dwarf_cfa_state_iterator it;
    rzcrash_dwarf_cfa_state_iterator_init(&it, state);
    uint32_t reg, type, count = 0;
    uint64_t value;
    int64_t low = 0, high = 0;
    while (rzcrash_dwarf_cfa_state_iterator_next(&it, &reg, &type, &value)) {
        if (type != RZCRASH_DWARF_RULE_OFFSET) continue;
        int64_t n = family_signed(value, m64);
        /* The first offset rule sets both ends. Starting the comparison from the zeros above would
           stretch the range up to the CFA even when no register is saved there. */
        if (count == 0 || n < low) low = n;
        if (count == 0 || n > high) high = n;
        count++;
    }
    /* A single value gains nothing from a shared view, and a wide spread would map much memory for
       a few words. The subtraction is unsigned because the distance between two extreme signed
       offsets can overflow. */
    if (count < 2 || (uint64_t)high - (uint64_t)low > 4096) return false;
    uint64_t start;
    if (!rzcrash_address_add_offset(cfa, low, &start)) return false;
    /* The width is added because high is where the last value starts. Offsets from -48 to -8 with
       8-byte registers give 48 bytes, ending exactly at the CFA. */
    return rzcrash_task_memory_init(view, task, start, (uint64_t)high - (uint64_t)low + w, true) == RZCRASH_STATUS_OK;
}

/* False is not fatal to the caller: it means that this address could not be served from the shared
   view, and the word is then read from the task directly. */
static bool read_saved(const rzcrash_task_memory *view, const rzcrash_byte_order *bo, uint64_t address, size_t w,
                       uint64_t *value) {
    if (w == 8) return rzcrash_task_memory_read_u64(view, bo, address, 0, value) == RZCRASH_STATUS_OK;
    uint32_t word;
    if (rzcrash_task_memory_read_u32(view, bo, address, 0, &word) != RZCRASH_STATUS_OK) return false;
    *value = word;
    return true;
}

/* Computes the CFA from the current frame, then evaluates the register rules into new_frame. Rules
   read registers from current and not from new_frame, so the order in which they are visited does
   not affect their inputs. On failure new_frame may be partly filled and must not be used. */
rzcrash_status rzcrash_dwarf_cfa_state_apply(const rzcrash_dwarf_cfa_state *state, const rzcrash_task *task,
                                             const rzcrash_dwarf_cie_info *cie,
                                             const rzcrash_thread_state *current, const rzcrash_byte_order *bo,
                                             rzcrash_thread_state *new_frame) {
    /* The register size of the thread state decides the width of all arithmetic here, so it has to
       agree with the width used when the program was evaluated. */
    const size_t w = rzcrash_thread_state_greg_size(current);
    const bool m64 = w == 8;
    const uint64_t mask = m64 ? UINT64_MAX : UINT32_MAX;
    rzcrash_thread_state_copy(new_frame, current);
    rzcrash_thread_state_clear_volatile(new_frame);

    uint64_t cfa_value;
    rzcrash_dwarf_cfa_rule cfa = rzcrash_dwarf_cfa_state_get_cfa(state);
    switch (cfa.form) {
        case RZCRASH_DWARF_CFA_REGISTER:
        case RZCRASH_DWARF_CFA_REGISTER_SIGNED: {
            uint32_t regnum;
            /* A DWARF number without a counterpart in this thread state is not supported, while a
               known register whose value is missing is reported as not found. */
            if (!rzcrash_thread_state_dwarf_to_reg(current, cfa.reg, &regnum)) return RZCRASH_STATUS_NOT_SUPPORTED;
            if (!rzcrash_thread_state_has_reg(current, regnum)) return RZCRASH_STATUS_NOT_FOUND;
            /* The mask brings a negative 32-bit offset back into range: 0x1000 + 0xFFFFFFF8 is
               0x100000FF8, cut to 0xFF8, which is 0x1000 - 8. */
            cfa_value = (rzcrash_thread_state_get_reg(current, regnum) + cfa.offset) & mask;
            break;
        }
        case RZCRASH_DWARF_CFA_EXPRESSION:
            TRY(eval_in_task(task, current, bo, m64, cfa.expression_address, cfa.expression_length, NULL, 0,
                             &cfa_value));
            break;
        /* A table whose program never defined the CFA ends here, since the offset rules below have
           nothing to start from. */
        default: return RZCRASH_STATUS_INVALID_ARGUMENT;
    }
    /* The caller's stack pointer is taken to be the CFA. It is set before the rules run, so an
       explicit rule for the stack pointer replaces it. */
    rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_SP, cfa_value);

    uint32_t ra_regnum = 0;
    bool ra_mapped = rzcrash_thread_state_dwarf_to_reg(current, cie->return_address_register, &ra_regnum);

    /* The registers saved at CFA + N usually lie together: one view of their
     * range costs one readability probe instead of a kernel read each. */
    rzcrash_task_memory saved;
    bool have_saved = saved_register_window(state, task, cfa_value, m64, w, &saved);

    rzcrash_dwarf_cfa_state_iterator it;
    rzcrash_dwarf_cfa_state_iterator_init(&it, state);
    uint32_t dwarf_reg, type;
    uint64_t rule_value;
    while (rzcrash_dwarf_cfa_state_iterator_next(&it, &dwarf_reg, &type, &rule_value)) {
        uint32_t regnum;
        if (!rzcrash_thread_state_dwarf_to_reg(current, dwarf_reg, &regnum)) {
            /* The return address column may be a number that stands for no real register. Its
               value then goes to the instruction pointer, whereas an unmapped number elsewhere
               makes the table unusable. */
            if (dwarf_reg != cie->return_address_register) return RZCRASH_STATUS_INVALID_ARGUMENT;
            regnum = RZCRASH_REG_IP;
        }
        uint64_t value;
        switch (type) {
            case RZCRASH_DWARF_RULE_OFFSET: {
                uint64_t address = (cfa_value + (uint64_t)family_signed(rule_value, m64)) & mask;
                /* Tries the shared view first and falls back to a read of its own, so a failed or
                   missing view costs speed but not the register. */
                if (!(have_saved && read_saved(&saved, bo, address, w, &value)))
                    TRY(read_word(task, bo, address, w, &value));
                break;
            }
            case RZCRASH_DWARF_RULE_VAL_OFFSET:
                value = (cfa_value + (uint64_t)family_signed(rule_value, m64)) & mask;
                break;
            case RZCRASH_DWARF_RULE_REGISTER: {
                uint32_t source;
                if (!rzcrash_thread_state_dwarf_to_reg(current, rule_value, &source))
                    return RZCRASH_STATUS_INVALID_ARGUMENT;
                /* The source must be present in the current frame. Otherwise a meaningless number
                   would be passed on as the caller's register. */
                if (!rzcrash_thread_state_has_reg(current, source)) return RZCRASH_STATUS_NOT_FOUND;
                value = rzcrash_thread_state_get_reg(current, source);
                break;
            }
            case RZCRASH_DWARF_RULE_EXPRESSION:
            case RZCRASH_DWARF_RULE_VAL_EXPRESSION: {
                uint64_t length, used;
                /* The rule value is the address of the length prefix, as stored by opcodes 0x10
                   and 0x16. The expression starts after the bytes that the prefix used: a one-byte
                   length at 0x2000 puts the program at 0x2001. */
                TRY(rzcrash_dwarf_read_task_uleb128(task, rule_value, 0, &length, &used));
                uint64_t program = rule_value + used;
                if (program < rule_value) return RZCRASH_STATUS_INVALID_ARGUMENT;
                uint64_t result;
                TRY(eval_in_task(task, current, bo, m64, program, length, &cfa_value, 1, &result));
                /* Both kinds run the expression with the CFA as its initial value. For the first
                   the result is the address where the register was saved, for the second it is the
                   register's value. */
                if (type == RZCRASH_DWARF_RULE_EXPRESSION) TRY(read_word(task, bo, result, w, &value));
                else value = result;
                break;
            }
            case RZCRASH_DWARF_RULE_SAME_VALUE:
                if (!rzcrash_thread_state_has_reg(current, regnum)) return RZCRASH_STATUS_NOT_FOUND;
                value = rzcrash_thread_state_get_reg(current, regnum);
                break;
            /* A type without a case here sets nothing, and the register stays as it was prepared
               before the loop. */
            default: continue;
        }
        rzcrash_thread_state_set_reg(new_frame, regnum, value);
        /* When the return address column is an ordinary register, such as a link register, its
           recovered value serves twice: as that register and as the caller's pc. */
        if (dwarf_reg == cie->return_address_register && ra_mapped && ra_regnum != RZCRASH_REG_IP)
            rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, value);
    }

    /* Views hold nothing to release; freeing keeps every init paired. */
    if (have_saved) rzcrash_task_memory_free(&saved);
    if (rzcrash_thread_state_has_reg(new_frame, RZCRASH_REG_IP)) return RZCRASH_STATUS_OK;
    /* A return address left in its register (a link register) is the caller's
     * pc. Where the return address column is the pc itself, no rule for it
     * means the outermost frame: taking the current pc would repeat this
     * frame for ever. */
    if (ra_mapped && ra_regnum != RZCRASH_REG_IP && rzcrash_thread_state_has_reg(current, ra_regnum)) {
        rzcrash_thread_state_set_reg(new_frame, RZCRASH_REG_IP, rzcrash_thread_state_get_reg(current, ra_regnum));
        return RZCRASH_STATUS_OK;
    }
    /* No pc could be recovered, so the step fails and does not hand out a frame without one. */
    return RZCRASH_STATUS_INVALID_ARGUMENT;
}

/* ---- Frame readers ------------------------------------------------------------------------ */

rzcrash_frame_status rzcrash_dwarf_unwind_fde(const rzcrash_task *task, const rzcrash_task_memory *section,
                                              const rzcrash_byte_order *bo, bool m64,
                                              const rzcrash_dwarf_fde_info *fde, uint64_t lookup_pc,
                                              const rzcrash_thread_state *current, rzcrash_thread_state *new_frame) {
    /* The CIE and instruction offsets in the records count from this address, so section must be
       the same view the FDE was parsed from. */
    uint64_t section_address = rzcrash_task_memory_task_address(section);
    rzcrash_dwarf_pointer_context context;
    rzcrash_dwarf_pointer_context_init(&context, bo, m64);
    rzcrash_dwarf_cie_info cie;
    /* The context has no text, data or function base. A CIE whose pointers need one fails to
       parse, and the frame is reported as not supported. */
    if (rzcrash_dwarf_cie_info_init(&cie, section, bo, &context, section_address + fde->cie_offset) !=
        RZCRASH_STATUS_OK)
        return RZCRASH_FRAME_NOT_SUPPORTED;

    uint64_t pc = m64 ? lookup_pc : (lookup_pc & UINT32_MAX);
    rzcrash_dwarf_cfa_state state;
    rzcrash_dwarf_cfa_state_init(&state);
    /* The order matters: the CIE program fills the table first, and the FDE program then takes
       that result as its snapshot for the restore opcodes. The short-circuit keeps the second from
       running when the first fails. */
    if (rzcrash_dwarf_cfa_program_eval(&state, section, pc, fde->pc_start, &cie, &context, bo, m64, section_address,
                                       cie.initial_instructions_offset,
                                       cie.initial_instructions_length) != RZCRASH_STATUS_OK ||
        rzcrash_dwarf_cfa_program_eval(&state, section, pc, fde->pc_start, &cie, &context, bo, m64, section_address,
                                       fde->instructions_offset, fde->instructions_length) != RZCRASH_STATUS_OK)
        return RZCRASH_FRAME_NOT_SUPPORTED;
    /* From here on the unwind data was understood but gave no caller, which is why the result
       differs from the failures above. */
    if (rzcrash_dwarf_cfa_state_apply(&state, task, &cie, current, bo, new_frame) != RZCRASH_STATUS_OK)
        return RZCRASH_FRAME_NO_FRAME;
    return RZCRASH_FRAME_OK;
}

rzcrash_frame_status rzcrash_dwarf_unwind_macho(const rzcrash_task *task, const rzcrash_macho_image *image,
                                                uint64_t lookup_pc, const rzcrash_thread_state *current,
                                                rzcrash_thread_state *new_frame) {
    rzcrash_task_memory section;
    bool debug_frame = false;
    /* The exception-handling section is preferred, and the debug section is tried when the first
       cannot be mapped. The flag must follow the choice, because the record parser treats the two
       formats differently. */
    if (rzcrash_macho_image_map_section(image, "__TEXT", "__eh_frame", &section) != RZCRASH_STATUS_OK) {
        if (rzcrash_macho_image_map_section(image, "__DWARF", "__debug_frame", &section) != RZCRASH_STATUS_OK)
            return RZCRASH_FRAME_NO_FRAME;
        debug_frame = true;
    }
    const rzcrash_byte_order *bo = rzcrash_macho_image_byte_order(image);
    rzcrash_dwarf_frame_reader reader;
    rzcrash_dwarf_frame_reader_init(&reader, &section, bo, image->m64, debug_frame);
    rzcrash_dwarf_fde_info fde;
    rzcrash_frame_status result = RZCRASH_FRAME_NOT_SUPPORTED;
    if (rzcrash_dwarf_frame_reader_find_fde(&reader, 0, lookup_pc, &fde) == RZCRASH_STATUS_OK)
        result = rzcrash_dwarf_unwind_fde(task, &section, bo, image->m64, &fde, lookup_pc, current, new_frame);
    /* The section is released last, since both the record search and the unwinding read through
       it. This point is reached whether or not a record was found. */
    rzcrash_task_memory_free(&section);
    return result;
}

/* The loaded segment that holds address: the .eh_frame view runs to its end
 * (the header tells where the section starts, not how long it is). */
static bool segment_end(const rzcrash_image *image, uint64_t address, uint64_t *end) {
    /* The test subtracts before comparing, so a segment near the top of the address space cannot
       overflow the check. The end is exclusive, and a segment of size 0 matches no address. */
    for (uint32_t i = 0; i < image->segment_count; i++) {
        const rzcrash_image_segment *seg = &image->segments[i];
        if (address >= seg->address && address - seg->address < seg->size) {
            *end = seg->address + seg->size;
            return true;
        }
    }
    return false;
}

/* .eh_frame_hdr: version 1, three encodings, the .eh_frame pointer, the FDE
 * count, then (initial location, FDE address) pairs sorted by location. */
rzcrash_status rzcrash_dwarf_find_elf_fde(const rzcrash_task *task, const rzcrash_image *image, uint64_t pc,
                                          rzcrash_task_memory *section, rzcrash_dwarf_fde_info *fde) {
    if (image->eh_frame_hdr_address == 0 || image->eh_frame_hdr_size < 4) return RZCRASH_STATUS_NOT_FOUND;
    const rzcrash_byte_order *bo = &rzcrash_byte_order_host;
    const bool m64 = (image->cpu_type & RZCRASH_CPU_ARCH_ABI64) != 0;
    const uint64_t hdr = image->eh_frame_hdr_address;
    /* Linkers put .eh_frame right after its header in the same segment: one
     * view from the header to the segment's end serves both, so a step pays
     * for one readability probe instead of two. */
    uint64_t end, hdr_size = image->eh_frame_hdr_size;
    rzcrash_task_memory view;
    TRY(rzcrash_task_memory_init(&view, task, hdr, segment_end(image, hdr, &end) ? end - hdr : hdr_size, false));
    /* Should the view be shorter than the stated header, the size is lowered to match. The room
       for table entries computed below then stays within the mapped bytes. */
    if (hdr_size > rzcrash_task_memory_length(&view)) hdr_size = rzcrash_task_memory_length(&view);

    rzcrash_status status = RZCRASH_STATUS_INVALID_ARGUMENT;
    const uint8_t *p = (const uint8_t *)rzcrash_task_memory_remap(&view, hdr, 0, 4);
    if (p == NULL || p[0] != 1) goto fail;
    uint8_t encodings[4];
    /* After the version byte come the encodings of the .eh_frame pointer, the count and the table,
       at indexes 1, 2 and 3. */
    rzcrash_memcpy(encodings, p, 4);

    rzcrash_dwarf_pointer_context context;
    rzcrash_dwarf_pointer_context_init(&context, bo, m64);
    /* Data-relative pointers in this header count from the header's own start, so the base has to
       be set before the first pointer is read. */
    rzcrash_dwarf_pointer_context_set_data_base(&context, hdr);
    uint64_t eh_frame, count, used, position = 4;
    if ((status = rzcrash_dwarf_read_pointer(&context, &view, hdr, position, encodings[1], &eh_frame, &used)) !=
        RZCRASH_STATUS_OK)
        goto fail;
    position += used;
    uint64_t section_offset = 0;
    if (eh_frame >= hdr && eh_frame - hdr < rzcrash_task_memory_length(&view)) {
        *section = view;
        /* When the view is shared it starts at the header and not at .eh_frame. A linear scan has
           to skip this distance, or it would take the header bytes for a record. */
        section_offset = eh_frame - hdr;
    } else if (!segment_end(image, eh_frame, &end)) {
        status = RZCRASH_STATUS_INVALID_ARGUMENT;
        goto fail;
    } else if ((status = rzcrash_task_memory_init(section, task, eh_frame, end - eh_frame, false)) !=
               RZCRASH_STATUS_OK) {
        goto fail;
    }

    /* The sorted table when it is there in its usual form (4-byte entries
     * relative to the header); otherwise the records one by one. */
    bool table = rzcrash_dwarf_read_pointer(&context, &view, hdr, position, encodings[2], &count, &used) ==
                     RZCRASH_STATUS_OK &&
                 encodings[3] == (RZCRASH_DW_EH_PE_DATAREL | RZCRASH_DW_EH_PE_SDATA4);
    if (table) {
        position += used;
        const uint8_t *entries = (const uint8_t *)rzcrash_task_memory_remap(&view, hdr, (int64_t)position, 0);
        /* The count comes from the header, so it is limited to the 8-byte pairs that fit. With
           4-byte pointer and count fields the table starts at 12, and a 44-byte header has room
           for (44 - 12) / 8 = 4 entries. */
        uint64_t room = (entries != NULL && position <= hdr_size) ? (hdr_size - position) / 8 : 0;
        if (count > room) count = room;
        status = RZCRASH_STATUS_NOT_FOUND;
        uint64_t low = 0, high = count;
        /* Take starts of 0x10, 0x20 and 0x30 with pc 0x25. mid 1 is not above pc, so low becomes
           2; mid 2 is above it, so high becomes 2. low ends one past the match, which is entry 1.
           A low of 0 means pc precedes every entry. */
        while (low < high) { /* the last entry whose location is <= pc */
            uint64_t mid = low + (high - low) / 2;
            int32_t location;
            rzcrash_memcpy(&location, entries + mid * 8, 4);
            /* The 4-byte value is sign-extended before the addition, because code may lie below
               the header: 0x5000 with an entry of -0x4000 gives 0x1000. */
            if (hdr + (uint64_t)(int64_t)location <= pc) low = mid + 1;
            else high = mid;
        }
        if (low > 0) {
            int32_t fde_offset;
            rzcrash_memcpy(&fde_offset, entries + (low - 1) * 8 + 4, 4);
            uint64_t fde_address = hdr + (uint64_t)(int64_t)fde_offset;
            status = fde_address < eh_frame ? RZCRASH_STATUS_INVALID_ARGUMENT
                                            : rzcrash_dwarf_fde_info_init(fde, section, bo, fde_address, false, m64);
            /* The table holds just the start of each range. A pc in a gap after a function still
               selects that function's entry, so the end has to be checked against the record. */
            if (status == RZCRASH_STATUS_OK && !(fde->pc_start <= pc && pc < fde->pc_end))
                status = RZCRASH_STATUS_NOT_FOUND;
        }
    } else {
        rzcrash_dwarf_frame_reader reader;
        rzcrash_dwarf_frame_reader_init(&reader, section, bo, m64, false);
        /* The scan visits the records in order until one covers pc, so its cost grows with the
           section, unlike the table search. */
        status = rzcrash_dwarf_frame_reader_find_fde(&reader, section_offset, pc, fde);
    }
    if (status == RZCRASH_STATUS_OK) {
        /* On success the caller owns section and must free it. Equal start addresses mean that
           section is the header view itself, so it is not freed here. A separate header view is no
           longer needed and is. */
        if (section->task_address != view.task_address) rzcrash_task_memory_free(&view);
        return RZCRASH_STATUS_OK;
    }
    /* A separately opened section is freed here, while a shared one is left to the line below, so
       each view is freed once. */
    if (section->task_address != view.task_address) rzcrash_task_memory_free(section);

fail:
    rzcrash_task_memory_free(&view);
    return status;
}

/* Steps one frame by finding the image that holds the pc and then its record. Without an image, or
   when a header exists but yields no usable record, the result is not supported. An image with no
   .eh_frame_hdr at all gives no frame. */
rzcrash_frame_status rzcrash_frame_read_dwarf(const rzcrash_task *task, rzcrash_image_list *image_list,
                                              const rzcrash_thread_state *current,
                                              const rzcrash_thread_state *previous, rzcrash_thread_state *new_frame) {
    if (!rzcrash_thread_state_has_reg(current, RZCRASH_REG_IP)) return RZCRASH_FRAME_BAD_FRAME;
    uint64_t pc = rzcrash_thread_state_get_reg(current, RZCRASH_REG_IP);
    /* A caller's pc is a return address: look up the call instruction. */
    uint64_t lookup_pc = (previous != NULL && pc > 0) ? pc - 1 : pc;
    if (image_list == NULL) return RZCRASH_FRAME_NOT_SUPPORTED;

    /* The list is marked as being read for as long as the image pointer is in use. There is no
       return between this call and the matching one at the end, and a new early exit would have to
       clear the mark too. */
    rzcrash_image_list_mark_reading(image_list, true);
    rzcrash_frame_status result = RZCRASH_FRAME_NOT_SUPPORTED;
    rzcrash_image *image = rzcrash_image_list_find_address(image_list, lookup_pc);
    if (image != NULL) {
        rzcrash_task_memory section;
        rzcrash_dwarf_fde_info fde;
        rzcrash_status status = rzcrash_dwarf_find_elf_fde(task, image, lookup_pc, &section, &fde);
        if (status == RZCRASH_STATUS_OK) {
            bool m64 = (image->cpu_type & RZCRASH_CPU_ARCH_ABI64) != 0;
            result = rzcrash_dwarf_unwind_fde(task, &section, &rzcrash_byte_order_host, m64, &fde, lookup_pc,
                                              current, new_frame);
            /* The search passed ownership of the section to this function, and the unwinding above
               was its last reader. */
            rzcrash_task_memory_free(&section);
        } else if (image->eh_frame_hdr_address == 0) {
            result = RZCRASH_FRAME_NO_FRAME;
        }
    }
    rzcrash_image_list_mark_reading(image_list, false);
    return result;
}
