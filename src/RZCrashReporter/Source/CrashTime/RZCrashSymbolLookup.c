/*
 * Nearest-symbol lookup. Both sources offer candidates to one record; the
 * higher start address wins and, on equal addresses, the first offered stays.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashSymbolLookup.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include "RZCrashReporter/Source/Mach/RZCrashMachOSymtab.h"
#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

/* Finds the function that starts nearest at or below a code address and hands its start address
   and name to a callback. For an ELF image the lookup searches the dynamic symbols in memory, then
   the full symbol table in the image's file; for a Mach-O image it leaves the search to the Mach-O
   reader. Each search reports through offer into a candidate on the lookup's own stack, and finish
   turns that into one callback or an error status. The cache is accepted but holds nothing between
   lookups, so each one searches afresh. */
rzcrash_status rzcrash_symbol_cache_init(rzcrash_symbol_cache *cache) {
    cache->unused = 0;
    return RZCRASH_STATUS_OK;
}

void rzcrash_symbol_cache_free(rzcrash_symbol_cache *cache) { (void)cache; }

static void offer(rzcrash_symbol_candidate *candidate, uint64_t start, const char *name, size_t max_length) {
    /* On a tie the earlier name stays, so a function present in both ELF tables at one address
       keeps its .dynsym name. */
    if (candidate->found && candidate->start_address >= start) return;
    size_t n = 0;
    /* Stops at the NUL, at max_length or one byte short of the record's buffer, so a long name is
       cut and the terminator below still fits. */
    while (n < max_length && n < RZCRASH_SYMBOL_NAME_SIZE - 1 && name[n] != 0) {
        candidate->name[n] = name[n];
        n++;
    }
    candidate->name[n] = 0;
    candidate->found = true;
    candidate->start_address = start;
}

/* Code symbols only: a frame's pc lies in a function. */
static bool is_code_symbol(const Elf64_Sym *sym) {
    unsigned type = ELF64_ST_TYPE(sym->st_info);
    /* Undefined entries are imports whose code lies in another image, and a zero value gives no
       usable start. Without the type test a data symbol just below the pc could hide the function. */
    return sym->st_shndx != SHN_UNDEF && sym->st_value != 0 && (type == STT_FUNC || type == STT_GNU_IFUNC);
}

/* ---- .dynsym, in memory ------------------------------------------------------------------ */

/* Number of .dynsym entries from the hash table (the table does not say). */
static bool dynamic_symbol_count(const rzcrash_task *task, uint64_t hash, uint64_t gnu_hash, uint64_t *count) {
    /* The second word of a DT_HASH table, nchain, equals the number of symbols, so one read is
       enough. This is tried first because the GNU table needs a walk. */
    if (hash != 0) {
        uint32_t nchain;
        if (rzcrash_task_read(task, hash, 4, &nchain, 4) != RZCRASH_STATUS_OK) return false;
        *count = nchain;
        return true;
    }
    if (gnu_hash == 0) return false;
    uint32_t header[4]; /* nbuckets, symoffset, bloom size, shift */
    if (rzcrash_task_read(task, gnu_hash, 0, header, sizeof(header)) != RZCRASH_STATUS_OK) return false;
    /* The buckets follow the 16-byte header and the bloom filter, whose words are 8 bytes in a
       64-bit image. With a bloom size of 2 they start at gnu_hash + 32. */
    uint64_t buckets = gnu_hash + 16 + (uint64_t)header[2] * 8;
    uint32_t highest = 0;
    rzcrash_task_memory view;
    if (header[0] == 0 || rzcrash_task_memory_init(&view, task, buckets, (uint64_t)header[0] * 4, true) != 0)
        return false;
    const uint32_t *bucket = (const uint32_t *)rzcrash_task_memory_remap(&view, buckets, 0, (uint64_t)header[0] * 4);
    for (uint32_t i = 0; bucket != NULL && i < header[0]; i++)
        if (bucket[i] > highest) highest = bucket[i];
    rzcrash_task_memory_free(&view);
    /* Empty buckets hold 0. When no bucket reaches symoffset nothing is hashed, and only the
       symbols before symoffset are counted. */
    if (highest < header[1]) {
        *count = header[1];
        return true;
    }
    uint64_t chains = buckets + (uint64_t)header[0] * 4;
    /* A bucket holds the index of its chain's first symbol, so the table's last symbol ends the
       chain with the highest start. Chain words begin at symoffset, and a set low bit marks the
       end of a chain. With symoffset 1 and highest bucket 5, the walk starts at chain word 4; if
       the word for symbol 7 has the bit set, the count is 8. The limit of 1 << 24 stops a walk
       through a damaged table. */
    for (uint64_t index = highest; index < (1u << 24); index++) {
        uint32_t h;
        if (rzcrash_task_read(task, chains, (int64_t)((index - header[1]) * 4), &h, 4) != RZCRASH_STATUS_OK)
            return false;
        if (h & 1) {
            *count = index + 1;
            return true;
        }
    }
    return false;
}

static void search_dynsym(const rzcrash_task *task, const rzcrash_image *image, uint64_t pc,
                          rzcrash_symbol_candidate *candidate) {
    Elf64_Ehdr ehdr;
    if (rzcrash_task_read(task, image->header_address, 0, &ehdr, sizeof(ehdr)) != RZCRASH_STATUS_OK) return;
    if (ehdr.e_ident[EI_MAG0] != ELFMAG0 || ehdr.e_ident[EI_MAG1] != ELFMAG1 ||
        ehdr.e_ident[EI_CLASS] != ELFCLASS64 || ehdr.e_phentsize != sizeof(Elf64_Phdr))
        return;
    uint64_t dynamic = 0, dynamic_size = 0;
    /* The entry size was checked above, so stepping by sizeof(ph) is right. The cap of 128 bounds
       the work when the header is damaged; the 4096-entry cap on the dynamic section below does
       the same. */
    for (uint32_t i = 0; i < ehdr.e_phnum && i < 128; i++) {
        Elf64_Phdr ph;
        if (rzcrash_task_read(task, image->header_address, (int64_t)(ehdr.e_phoff + i * sizeof(ph)), &ph,
                              sizeof(ph)) != RZCRASH_STATUS_OK)
            return;
        if (ph.p_type == PT_DYNAMIC) {
            dynamic = image->load_bias + ph.p_vaddr;
            dynamic_size = ph.p_memsz;
        }
    }
    if (dynamic == 0) return;

    uint64_t symtab = 0, strtab = 0, strsz = 0, hash = 0, gnu_hash = 0;
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic_size && at < 4096 * sizeof(Elf64_Dyn);
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn dyn;
        if (rzcrash_task_read(task, dynamic, (int64_t)at, &dyn, sizeof(dyn)) != RZCRASH_STATUS_OK) return;
        if (dyn.d_tag == DT_NULL) break;
        /* The loader relocates these in place for most images, not for all
         * (the vDSO): a value below the image is still an offset. */
        uint64_t value = dyn.d_un.d_ptr;
        /* With header and bias both at 0x7f0000000000, a value of 0x3c8 becomes 0x7f00000003c8,
           while 0x7f00000003c8 is kept as it is. DT_STRSZ below takes the raw value because it is
           a size, not an address. */
        uint64_t address = value < image->header_address ? value + image->load_bias : value;
        switch (dyn.d_tag) {
            case DT_SYMTAB: symtab = address; break;
            case DT_STRTAB: strtab = address; break;
            case DT_STRSZ: strsz = value; break;
            case DT_HASH: hash = address; break;
            case DT_GNU_HASH: gnu_hash = address; break;
            default: break;
        }
    }
    uint64_t count;
    if (symtab == 0 || strtab == 0 || strsz == 0 || !dynamic_symbol_count(task, hash, gnu_hash, &count) || count == 0)
        return;

    rzcrash_task_memory symbols, strings;
    if (rzcrash_task_memory_init(&symbols, task, symtab, count * sizeof(Elf64_Sym), false) != RZCRASH_STATUS_OK)
        return;
    if (rzcrash_task_memory_init(&strings, task, strtab, strsz, false) != RZCRASH_STATUS_OK) {
        rzcrash_task_memory_free(&symbols);
        return;
    }
    const Elf64_Sym *table = (const Elf64_Sym *)rzcrash_task_memory_remap(&symbols, symtab, 0, 0);
    /* The search goes by the length the view really has, not by the count asked for, so it stays
       inside the mapped entries. */
    uint64_t usable = rzcrash_task_memory_length(&symbols) / sizeof(Elf64_Sym);
    /* Symbol values are addresses before loading, so the bias comes off the pc once instead of
       being added to each symbol. For a relative pc of 0x1234, symbols at 0x1000, 0x1200 and
       0x1300 give 0x1200. The symbol's size is not compared, so a pc in a gap after a function
       still gets that function. */
    uint64_t relative = pc - image->load_bias;
    const Elf64_Sym *best = NULL;
    for (uint64_t i = 0; table != NULL && i < usable; i++) {
        Elf64_Sym sym;
        rzcrash_memcpy(&sym, &table[i], sizeof(sym));
        if (!is_code_symbol(&sym) || sym.st_value > relative) continue;
        if (best == NULL || best->st_value < sym.st_value) best = &table[i];
    }
    if (best != NULL) {
        const char *name = (const char *)rzcrash_task_memory_remap(&strings, strtab, (int64_t)best->st_name, 1);
        uint64_t room = name ? strtab + rzcrash_task_memory_length(&strings) - (strtab + best->st_name) : 0;
        uint64_t length = 0;
        while (length < room && name[length] != 0) length++;
        /* The remap vouched for one byte only, hence the scan for the NUL within the view. A name
           that runs to its end without one is dropped. */
        if (name != NULL && length < room) offer(candidate, image->load_bias + best->st_value, name, length);
    }
    rzcrash_task_memory_free(&strings);
    rzcrash_task_memory_free(&symbols);
}

/* ---- .symtab, from the file ---------------------------------------------------------------- */

static bool read_at(int fd, void *buffer, size_t length, uint64_t offset) {
    size_t done = 0;
    /* pread may return fewer bytes than asked for, so the loop goes on from where it stopped. End
       of file counts as failure: the caller gets the whole range or false. */
    while (done < length) {
        ssize_t n = pread(fd, (uint8_t *)buffer + done, length - done, (off_t)(offset + done));
        if (n <= 0) return false;
        done += (size_t)n;
    }
    return true;
}

/* Both batches are arrays on the stack: 128 symbols of 24 bytes take 3 KiB, and 32 section headers
   of 64 bytes take 2 KiB. */
#define SYMBOL_BATCH 128
#define SECTION_BATCH 32

static void search_file_symtab(const rzcrash_image *image, uint64_t pc, rzcrash_symbol_candidate *candidate) {
    /* Only an absolute path can be opened as the image's file. For any other name the .dynsym
       result stands alone. */
    if (image->name == NULL || image->name[0] != '/') return;
    int fd = open(image->name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    Elf64_Ehdr ehdr;
    Elf64_Shdr symtab, strtab;
    rzcrash_memset(&symtab, 0, sizeof(symtab));
    rzcrash_memset(&strtab, 0, sizeof(strtab));
    bool have = false;
    if (read_at(fd, &ehdr, sizeof(ehdr), 0) && ehdr.e_ident[EI_MAG0] == ELFMAG0 && ehdr.e_ident[EI_MAG1] == ELFMAG1 &&
        ehdr.e_ident[EI_CLASS] == ELFCLASS64 && ehdr.e_shentsize == sizeof(Elf64_Shdr)) {
        /* Section headers in batches: one read instead of one per header. */
        Elf64_Shdr headers[SECTION_BATCH];
        /* With 70 sections the batches are 32, 32 and 6 headers. */
        for (uint32_t i = 0; i < ehdr.e_shnum && !have; i += SECTION_BATCH) {
            uint32_t n = ehdr.e_shnum - i < SECTION_BATCH ? ehdr.e_shnum - i : SECTION_BATCH;
            if (!read_at(fd, headers, n * sizeof(Elf64_Shdr), ehdr.e_shoff + (uint64_t)i * sizeof(Elf64_Shdr))) break;
            for (uint32_t j = 0; j < n && !have; j++) {
                if (headers[j].sh_type != SHT_SYMTAB || headers[j].sh_entsize != sizeof(Elf64_Sym)) continue;
                symtab = headers[j];
                /* sh_link is the section index of the table's strings. If it is out of range or
                   its header cannot be read, have stays false and the scan goes on to the next
                   symbol table. */
                have = symtab.sh_link < ehdr.e_shnum &&
                       read_at(fd, &strtab, sizeof(strtab),
                               ehdr.e_shoff + (uint64_t)symtab.sh_link * sizeof(Elf64_Shdr));
            }
        }
    }
    if (have) {
        uint64_t relative = pc - image->load_bias;
        uint64_t count = symtab.sh_size / sizeof(Elf64_Sym);
        bool found = false;
        Elf64_Sym best;
        rzcrash_memset(&best, 0, sizeof(best));
        Elf64_Sym batch[SYMBOL_BATCH];
        for (uint64_t i = 0; i < count; i += SYMBOL_BATCH) {
            uint64_t n = count - i < SYMBOL_BATCH ? count - i : SYMBOL_BATCH;
            /* A failed read ends the scan but keeps the best symbol found so far. */
            if (!read_at(fd, batch, n * sizeof(Elf64_Sym), symtab.sh_offset + i * sizeof(Elf64_Sym))) break;
            for (uint64_t j = 0; j < n; j++) {
                if (!is_code_symbol(&batch[j]) || batch[j].st_value > relative) continue;
                if (!found || best.st_value < batch[j].st_value) {
                    best = batch[j];
                    found = true;
                }
            }
        }
        char name[RZCRASH_SYMBOL_NAME_SIZE];
        if (found && best.st_name < strtab.sh_size) {
            uint64_t room = strtab.sh_size - best.st_name;
            size_t want = room < sizeof(name) ? (size_t)room : sizeof(name);
            if (read_at(fd, name, want, strtab.sh_offset + best.st_name)) {
                size_t length = 0;
                while (length < want && name[length] != 0) length++;
                /* A name cut by the buffer is kept (cut); one cut by the table is not. */
                if (length < want || want == sizeof(name))
                    offer(candidate, image->load_bias + best.st_value, name, length);
            }
        }
    }
    close(fd);
}

/* ---- Lookups ----------------------------------------------------------------------------------- */

static void clear_candidate(rzcrash_symbol_candidate *candidate) {
    candidate->found = false;
    candidate->name[0] = 0;
    candidate->start_address = 0;
}

/* A failure status is passed on before the candidate is looked at, and the callback runs once at
   most. The name it receives lies in the lookup's stack frame, so it must be copied to outlive the
   callback. RZCRASH_STATUS_INTERNAL covers a search that reported success without offering a
   symbol. */
static rzcrash_status finish(const rzcrash_symbol_candidate *candidate, rzcrash_status r1,
                             rzcrash_symbol_callback callback, void *context) {
    if (r1 != RZCRASH_STATUS_OK) return r1;
    if (!candidate->found) return RZCRASH_STATUS_INTERNAL;
    callback(candidate->start_address, candidate->name, context);
    return RZCRASH_STATUS_OK;
}

rzcrash_status rzcrash_symbol_lookup(const rzcrash_image *image, uint32_t strategy, rzcrash_symbol_cache *cache,
                                     uint64_t pc, rzcrash_symbol_callback callback, void *context) {
    (void)cache;
    rzcrash_symbol_candidate candidate;
    clear_candidate(&candidate);
    rzcrash_status r1 = RZCRASH_STATUS_NOT_FOUND;
    /* Without this strategy bit neither table is searched and the result is
       RZCRASH_STATUS_NOT_FOUND. With it both are searched even when the first finds something,
       since the file may hold a local function closer to the pc. */
    if (strategy & RZCRASH_SYMBOLICATE_SYMBOL_TABLE) {
        search_dynsym(rzcrash_task_self(), image, pc, &candidate);
        search_file_symtab(image, pc, &candidate);
        r1 = candidate.found ? RZCRASH_STATUS_OK : RZCRASH_STATUS_NOT_FOUND;
    }
    return finish(&candidate, r1, callback, context);
}

static void macho_candidate(uint64_t address, const char *name, void *context) {
    /* No length is known here, so the limit is the largest size_t and offer stops at the NUL or at
       its own buffer size. */
    offer((rzcrash_symbol_candidate *)context, address, name, (size_t)-1);
}

rzcrash_status rzcrash_symbol_lookup_macho(const rzcrash_macho_image *image, uint32_t strategy,
                                           rzcrash_symbol_cache *cache, uint64_t pc,
                                           rzcrash_symbol_callback callback, void *context) {
    (void)cache;
    rzcrash_symbol_candidate candidate;
    clear_candidate(&candidate);
    rzcrash_status r1 = RZCRASH_STATUS_NOT_FOUND;
    /* Here the status comes from the Mach-O reader itself, not from candidate.found as in the ELF
       lookup; finish checks that the two agree. */
    if (strategy & RZCRASH_SYMBOLICATE_SYMBOL_TABLE)
        r1 = rzcrash_macho_find_symbol_by_pc(image, pc, macho_candidate, &candidate);
    return finish(&candidate, r1, callback, context);
}
