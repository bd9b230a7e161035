// The Mach-O reader on arbitrary bytes. The bytes are the whole task: any read
// outside them is a fault the sanitizers report, any hang a timeout.
//
// An image is a header and a list of load commands, then the bytes the
// commands point into. Byte mutations rarely keep ncmds, sizeofcmds and the
// commands' sizes in step, so the custom mutator works on that list: it
// mutates one command, adds a segment with sections (names the reader looks
// for, offsets into the image), a UUID or a symbol table command, copies,
// drops or reorders commands, flips the byte order or the width, and now and
// then lets the header's counts disagree with the list. It writes the header's
// counts from the list otherwise.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Mach/RZCrashMachOImage.h"
#include "support/FuzzDefaults.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

struct Image {
    bool m64 = true;
    bool swapped = false;  // big-endian fields
    std::string header;    // the header's bytes after the magic, as they are (counts rewritten)
    std::vector<std::string> commands;
    std::string rest;      // what follows the commands
};

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

uint32_t read32(const std::string& s, size_t at, bool swapped) {
    uint32_t v = 0;
    if (at + 4 <= s.size()) std::memcpy(&v, s.data() + at, 4);
    return swapped ? swap32(v) : v;
}

void write32(std::string& s, size_t at, uint32_t v, bool swapped) {
    if (swapped) v = swap32(v);
    if (s.size() < at + 4) s.resize(at + 4);
    std::memcpy(&s[at], &v, 4);
}

void write64(std::string& s, size_t at, uint64_t v, bool swapped) {
    if (swapped) v = __builtin_bswap64(v);
    if (s.size() < at + 8) s.resize(at + 8);
    std::memcpy(&s[at], &v, 8);
}

bool parse(const uint8_t* data, size_t size, Image& image) {
    if (size < 28) return false;
    uint32_t magic;
    std::memcpy(&magic, data, 4);
    switch (magic) {
        case RZCRASH_MH_MAGIC: image = Image{.m64 = false, .swapped = false}; break;
        case RZCRASH_MH_MAGIC_64: image = Image{.m64 = true, .swapped = false}; break;
        case RZCRASH_MH_CIGAM: image = Image{.m64 = false, .swapped = true}; break;
        case RZCRASH_MH_CIGAM_64: image = Image{.m64 = true, .swapped = true}; break;
        default: return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const size_t headerSize = image.m64 ? 32 : 28;
    if (size < headerSize) return false;
    image.header = bytes.substr(4, headerSize - 4);
    const uint32_t ncmds = read32(bytes, 16, image.swapped);
    const size_t end = std::min<size_t>(size, headerSize + read32(bytes, 20, image.swapped));
    size_t at = headerSize;
    for (uint32_t i = 0; i < ncmds && at + 8 <= end; ++i) {
        const size_t cmdsize = read32(bytes, at + 4, image.swapped);
        if (cmdsize < 8 || at + cmdsize > end) break;
        image.commands.push_back(bytes.substr(at, cmdsize));
        at += cmdsize;
    }
    image.rest = bytes.substr(at);
    return true;
}

std::string serialize(const Image& image, bool honestCounts) {
    std::string out(4, '\0');
    const uint32_t magic = image.m64 ? (image.swapped ? RZCRASH_MH_CIGAM_64 : RZCRASH_MH_MAGIC_64)
                                     : (image.swapped ? RZCRASH_MH_CIGAM : RZCRASH_MH_MAGIC);
    std::memcpy(&out[0], &magic, 4);
    std::string header = image.header;
    header.resize(image.m64 ? 28 : 24);
    out += header;
    std::string commands;
    for (const std::string& c : image.commands) commands += c;
    if (honestCounts) {
        write32(out, 16, uint32_t(image.commands.size()), image.swapped);
        write32(out, 20, uint32_t(commands.size()), image.swapped);
    }
    return out + commands + image.rest;
}

const char* const kSegments[] = {"__TEXT", "__DATA", "__LINKEDIT", "__DATA_CONST", "__PAGEZERO"};
const char* const kSections[] = {"__text", "__eh_frame", "__unwind_info", "__const", "__cstring", "__data", "__objc_const"};

// A segment command of the image's width, with sections whose offsets fall
// into (or just past) the image.
std::string segment(const Image& image, std::mt19937& random, size_t imageSize) {
    const bool m64 = image.m64;
    const bool sw = image.swapped;
    const uint32_t nsects = random() % 4;
    const size_t size = (m64 ? RZCRASH_SEGMENT_COMMAND_64_SIZE : RZCRASH_SEGMENT_COMMAND_SIZE) +
                        nsects * (m64 ? RZCRASH_SECTION_64_SIZE : RZCRASH_SECTION_SIZE);
    std::string c(size, '\0');
    write32(c, 0, m64 ? RZCRASH_LC_SEGMENT_64 : RZCRASH_LC_SEGMENT, sw);
    write32(c, 4, uint32_t(size), sw);
    const char* name = kSegments[random() % std::size(kSegments)];
    std::memcpy(&c[8], name, std::strlen(name));
    auto offset = [&] { return uint64_t(random() % (imageSize + 64)); };
    const uint64_t vmaddr = random() % 2 ? 0x100000000ull : 0;
    const uint64_t fileoff = random() % 3 ? 0 : offset();
    const uint64_t filesize = random() % 2 ? imageSize : offset();
    if (m64) {
        write64(c, 24, vmaddr, sw);
        write64(c, 32, filesize, sw);
        write64(c, 40, fileoff, sw);
        write64(c, 48, filesize, sw);
        write32(c, 64, nsects, sw);
    } else {
        write32(c, 24, uint32_t(vmaddr), sw);
        write32(c, 28, uint32_t(filesize), sw);
        write32(c, 32, uint32_t(fileoff), sw);
        write32(c, 36, uint32_t(filesize), sw);
        write32(c, 48, nsects, sw);
    }
    size_t at = m64 ? RZCRASH_SEGMENT_COMMAND_64_SIZE : RZCRASH_SEGMENT_COMMAND_SIZE;
    for (uint32_t i = 0; i < nsects; ++i) {
        const char* section = kSections[random() % std::size(kSections)];
        std::memcpy(&c[at], section, std::strlen(section));
        std::memcpy(&c[at + 16], name, std::strlen(name));
        const uint64_t addr = vmaddr + offset();
        const uint64_t length = random() % 256;
        if (m64) {
            write64(c, at + 32, addr, sw);
            write64(c, at + 40, length, sw);
            write32(c, at + 48, uint32_t(addr - vmaddr), sw);
        } else {
            write32(c, at + 32, uint32_t(addr), sw);
            write32(c, at + 36, uint32_t(length), sw);
            write32(c, at + 40, uint32_t(addr - vmaddr), sw);
        }
        at += m64 ? RZCRASH_SECTION_64_SIZE : RZCRASH_SECTION_SIZE;
    }
    return c;
}

std::string otherCommand(const Image& image, std::mt19937& random) {
    static const uint32_t kinds[] = {RZCRASH_LC_UUID, RZCRASH_LC_SYMTAB, RZCRASH_LC_DYSYMTAB, 0xd, 0x80000022u, 0x26};
    const uint32_t kind = kinds[random() % std::size(kinds)];
    const size_t size = kind == RZCRASH_LC_UUID ? RZCRASH_UUID_COMMAND_SIZE : 8 + 4 * (random() % 12);
    std::string c(size, '\0');
    for (size_t i = 8; i < size; ++i) c[i] = char(random());
    write32(c, 0, kind, image.swapped);
    write32(c, 4, uint32_t(size), image.swapped);
    return c;
}

std::string mutated(const std::string& bytes, size_t room) {
    std::string out = bytes;
    out.resize(bytes.size() + room);
    out.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(out.data()), bytes.size(), out.size()));
    return out;
}

void mutate(Image& image, std::mt19937& random, size_t imageSize) {
    const size_t n = image.commands.size();
    switch (random() % 10) {
        case 0:
        case 1:
            if (n) {  // a command's fields, its header kept whole
                std::string& c = image.commands[random() % n];
                if (c.size() > 8) {
                    std::string body = c.substr(8);
                    LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(body.data()), body.size(), body.size());
                    c.replace(8, body.size(), body);
                }
                break;
            }
            [[fallthrough]];
        case 2: image.commands.insert(image.commands.begin() + (n ? random() % (n + 1) : 0), segment(image, random, imageSize)); break;
        case 3: image.commands.insert(image.commands.begin() + (n ? random() % (n + 1) : 0), otherCommand(image, random)); break;
        case 4:
            if (n) image.commands.push_back(image.commands[random() % n]);
            break;
        case 5:
            if (n) image.commands.erase(image.commands.begin() + random() % n);
            break;
        case 6:
            if (n > 1) std::swap(image.commands[random() % n], image.commands[random() % n]);
            break;
        case 7:
            // The other byte order (the commands' kinds and sizes follow; their
            // other fields stay as they were) or width.
            if (random() % 2) {
                image.swapped = !image.swapped;
                for (std::string& c : image.commands)
                    for (size_t at = 0; at < 8; at += 4) write32(c, at, swap32(read32(c, at, false)), false);
            } else {
                image.m64 = !image.m64;
            }
            break;
        case 8: image.rest = mutated(image.rest, 256); break;
        default:
            if (n) {  // a command's size, so that it overlaps the next or the end
                std::string& c = image.commands[random() % n];
                write32(c, 4, uint32_t(random() % (c.size() + 64)), image.swapped);
            }
            break;
    }
}

void touch(const rzcrash_task_memory& mobj) {
    const auto* p = static_cast<const volatile uint8_t*>(
        rzcrash_task_memory_remap(&mobj, rzcrash_task_memory_task_address(&mobj), 0, rzcrash_task_memory_length(&mobj)));
    if (p == nullptr) return;
    uint8_t sum = 0;
    for (uint64_t i = 0; i < rzcrash_task_memory_length(&mobj); i++) sum = uint8_t(sum + p[i]);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Real images run to several KiB of commands and sections.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=32768"});
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    Image image;
    if (random() % 8 == 0 || !parse(data, size, image)) return LLVMFuzzerMutate(data, size, maxSize);
    const int steps = 1 + int(random() % 3);
    for (int i = 0; i < steps; ++i) mutate(image, random, size);
    const std::string out = serialize(image, random() % 16 != 0);
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A private copy, so that the task ends exactly where the input ends.
    std::vector<uint8_t> bytes(data, data + size);
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
    uint64_t base = reinterpret_cast<uintptr_t>(bytes.data());

    rzcrash_macho_image image;
    if (rzcrash_macho_image_init(&image, &task, "fuzz", base) != RZCRASH_STATUS_OK) return 0;

    int commands = 0;
    for (const rzcrash_load_command* cmd = rzcrash_macho_image_next_command(&image, nullptr); cmd != nullptr;
         cmd = rzcrash_macho_image_next_command(&image, cmd)) {
        if (++commands > 100000) __builtin_trap();  // the walk must end
    }

    const char* segments[] = {"__TEXT", "__DATA", "__LINKEDIT", "__DATA_CONST"};
    const char* sections[] = {"__text", "__eh_frame", "__unwind_info", "__const", "__cstring", "__data", "__objc_const"};
    for (const char* segment : segments) {
        rzcrash_macho_segment_map map;
        if (rzcrash_macho_image_map_segment(&image, segment, &map) == RZCRASH_STATUS_OK) {
            touch(map.mobj);
            rzcrash_macho_image_map_free(&map);
        }
        for (const char* section : sections) {
            rzcrash_task_memory mobj;
            if (rzcrash_macho_image_map_section(&image, segment, section, &mobj) != RZCRASH_STATUS_OK) continue;
            touch(mobj);
            // Strings starting anywhere in the section run to a NUL or to the
            // end of the input.
            rzcrash_macho_string string;
            rzcrash_macho_string_init(&string, &image, rzcrash_task_memory_task_address(&mobj));
            uint64_t length;
            const char* pointer;
            if (rzcrash_macho_string_length(&string, &length) == RZCRASH_STATUS_OK &&
                rzcrash_macho_string_pointer(&string, &pointer) == RZCRASH_STATUS_OK && length > 0) {
                if (strlen(pointer) != length) __builtin_trap();
            }
            rzcrash_macho_string_free(&string);
            rzcrash_task_memory_free(&mobj);
        }
    }
    uint8_t uuid[16];
    rzcrash_macho_image_uuid(&image, uuid);
    rzcrash_macho_image_contains_address(&image, base + size / 2);
    rzcrash_macho_image_free(&image);
    return 0;
}
