// The loaded image list: images from the loader (the executable, libc, a
// library loaded and unloaded by the test), their build ids, address lookup,
// removal with readers, and program headers that lie.
#include <dlfcn.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashImageList.h"
#include "RZCrashToolSupport.h"
#include "support/TestSupport.h"

namespace {

// Checks the image list against two sources: the objects loaded in the test process, and an ELF
// image built in a buffer. A list starts empty and is filled by a refresh, which follows the
// loader, or by adding one image from its program headers; the shared list is already filled when
// first handed out. Lookups and walks run between a pair of mark_reading calls, and the records
// are compared with what readelf, the linker's command line or the buffer says.
std::string run(const std::string& command, int* status) { return rzcrashtest::runCommand(command, status); }

// Writes two lowercase digits per byte, as readelf prints a build id, so that the two can be
// compared as text.
std::string hex(const uint8_t* bytes, size_t length) {
    std::string out;
    // Two digits and the terminating null that snprintf writes.
    char two[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(two, sizeof two, "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// Reads the link to the running program. readlink adds no terminating null, so one byte of the
// buffer is kept back for it; on failure n is -1 and the result is an empty string.
std::string executablePath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    path[n > 0 ? n : 0] = 0;
    return path;
}

class RZCrashImageList : public ::testing::Test {
protected:
    // Each test gets a list of its own over the test process, so a removal in one test does not
    // reach the next.
    void SetUp() override { rzcrash_image_list_init(&list, rzcrash_task_self()); }
    void TearDown() override { rzcrash_image_list_destroy(&list); }
    // The reading mark is dropped before the record is returned, so use the result only until a
    // refresh or removal may take its image out. A test that needs it longer has to hold the mark
    // itself.
    rzcrash_image* find(uint64_t address) {
        rzcrash_image_list_mark_reading(&list, true);
        rzcrash_image* image = rzcrash_image_list_find_address(&list, address);
        rzcrash_image_list_mark_reading(&list, false);
        return image;
    }
    // Passing nullptr asks for the first record, and each record then leads to the next. One
    // reading mark covers the whole walk.
    std::vector<rzcrash_image*> all() {
        std::vector<rzcrash_image*> out;
        rzcrash_image_list_mark_reading(&list, true);
        for (rzcrash_image* image = rzcrash_image_list_next(&list, nullptr); image;
             image = rzcrash_image_list_next(&list, image))
            out.push_back(image);
        rzcrash_image_list_mark_reading(&list, false);
        return out;
    }
    rzcrash_image_list list{};
};

// Before the first refresh there are no records: walk, lookup and removal each have to cope with
// that.
TEST_F(RZCrashImageList, EmptyList) {
    EXPECT_EQ(rzcrash_image_list_next(&list, nullptr), nullptr);
    EXPECT_EQ(find(reinterpret_cast<uintptr_t>(&executablePath)), nullptr);
    rzcrash_image_list_remove(&list, 0x1000);
    EXPECT_TRUE(all().empty());
}

TEST_F(RZCrashImageList, ListsTheExecutableAndLibc) {
    size_t count = rzcrash_image_list_refresh(&list);
    EXPECT_EQ(count, all().size());
    // The executable, the C library and the dynamic loader already make three.
    EXPECT_GE(count, 3u);

    // The address of a function compiled into this test picks out the executable's own image.
    rzcrash_image* exe = find(reinterpret_cast<uintptr_t>(&executablePath));
    ASSERT_NE(exe, nullptr);
    EXPECT_EQ(exe->name, executablePath());
    EXPECT_EQ(memcmp(reinterpret_cast<const void*>(exe->header_address), ELFMAG, SELFMAG), 0)
        << "the base is the image's ELF header";
    EXPECT_EQ(exe->cpu_type, uint32_t(RZCRASH_CPU_TYPE_X86_64));
    EXPECT_EQ(exe->cpu_subtype, 3u);
    EXPECT_NE(exe->eh_frame_hdr_address, 0u);
    EXPECT_TRUE(rzcrash_image_contains_address(exe, exe->eh_frame_hdr_address));
    EXPECT_GE(exe->segment_count, 2u);

    int status = 0;
    // The build ID as binutils read it from the file.
    std::string notes = run("readelf -n " + testsupport::shellQuoted(executablePath()), &status);
    ASSERT_EQ(status, 0) << notes;
    size_t at = notes.find("Build ID: ");
    ASSERT_NE(at, std::string::npos) << notes;
    // "Build ID: " is 10 characters long, so the id starts at at + 10 and runs up to the first
    // character that is not a lowercase hex digit.
    std::string id = notes.substr(at + 10, notes.find_first_not_of("0123456789abcdef", at + 10) - at - 10);
    ASSERT_TRUE(exe->has_uuid);
    EXPECT_EQ(hex(exe->build_id, exe->build_id_length), id);
    // The uuid is the first 16 bytes of the build id, hence 32 digits of the text.
    EXPECT_EQ(hex(exe->uuid, 16), id.substr(0, 32));

    rzcrash_image* libc = find(reinterpret_cast<uintptr_t>(&gnu_get_libc_version));
    ASSERT_NE(libc, nullptr);
    EXPECT_NE(std::string(libc->name).find("libc.so"), std::string::npos) << libc->name;
    EXPECT_TRUE(libc->has_uuid);
    EXPECT_NE(libc, exe);

    // A second refresh adds nothing.
    EXPECT_EQ(rzcrash_image_list_refresh(&list), count);
    EXPECT_EQ(all().size(), count);
}

// An image covers a half-open range: the header address and the last byte belong to it, the
// address at header plus size does not.
TEST_F(RZCrashImageList, ImagesEndAtTheirLastSegment) {
    rzcrash_image_list_refresh(&list);
    rzcrash_image* exe = find(reinterpret_cast<uintptr_t>(&executablePath));
    ASSERT_NE(exe, nullptr);
    EXPECT_TRUE(rzcrash_image_contains_address(exe, exe->header_address));
    EXPECT_TRUE(rzcrash_image_contains_address(exe, exe->header_address + exe->size - 1));
    EXPECT_FALSE(rzcrash_image_contains_address(exe, exe->header_address + exe->size));
    EXPECT_FALSE(rzcrash_image_contains_address(exe, exe->header_address - 1));
    // ELF orders loadable segments by ascending address, so the end of the last one is the end of
    // the image.
    const rzcrash_image_segment& last = exe->segments[exe->segment_count - 1];
    EXPECT_EQ(exe->header_address + exe->size, last.address + last.size);
}

TEST_F(RZCrashImageList, LibrariesLoadedAndUnloadedLater) {
    testsupport::TempDir dir;
    const std::string folder = rzcrashtest::awkwardFolderIn(dir.path());
    std::string source = folder + "/later.c", library = folder + "/liblater.so";
    std::ofstream(source) << "int later_function(int x) { return x + 1; }\n";
    int status = 0;
    // The linker is given a fixed 20-byte build id, so the expected id, and the uuid cut from its
    // first 16 bytes, are known beforehand.
    std::string output = run("cc -shared -fPIC -Wl,--build-id=0x00112233445566778899aabbccddeeff0a0b0c0d -o " +
                                 testsupport::shellQuoted(library) + " " + testsupport::shellQuoted(source),
                             &status);
    if (status != 0) GTEST_SKIP() << "cannot build a shared library: " << output;

    rzcrash_image_list_refresh(&list);
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // Kept as a plain number because it is looked up again after dlclose, when the function must
    // no longer be called.
    uint64_t function = reinterpret_cast<uintptr_t>(dlsym(handle, "later_function"));
    EXPECT_EQ(find(function), nullptr) << "not listed before the refresh";

    rzcrash_image_list_refresh(&list);
    rzcrash_image* later = find(function);
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->name, library);
    ASSERT_TRUE(later->has_uuid);
    EXPECT_EQ(hex(later->build_id, later->build_id_length), "00112233445566778899aabbccddeeff0a0b0c0d");
    EXPECT_EQ(hex(later->uuid, 16), "00112233445566778899aabbccddeeff");

    // A reader that holds the record keeps it across the removal.
    rzcrash_image_list_mark_reading(&list, true);
    // Looked up directly, not through find(), which would end the reading before the removal
    // below.
    rzcrash_image* held = rzcrash_image_list_find_address(&list, function);
    dlclose(handle);
    rzcrash_image_list_refresh(&list);
    EXPECT_EQ(held->name, library);
    rzcrash_image_list_next(&list, held);  // walking on from a removed record is safe
    rzcrash_image_list_mark_reading(&list, false);
    EXPECT_EQ(find(function), nullptr) << "gone after the refresh";
}

TEST_F(RZCrashImageList, RemoveByHeaderAddress) {
    rzcrash_image_list_refresh(&list);
    std::vector<rzcrash_image*> before = all();
    rzcrash_image* libc = find(reinterpret_cast<uintptr_t>(&gnu_get_libc_version));
    ASSERT_NE(libc, nullptr);
    // One byte past the header still lies inside the image, so a lookup would match this address,
    // but a removal must not.
    rzcrash_image_list_remove(&list, libc->header_address + 1);
    EXPECT_EQ(all().size(), before.size()) << "only an exact header address removes";
    rzcrash_image_list_remove(&list, libc->header_address);
    EXPECT_EQ(all().size(), before.size() - 1);
    EXPECT_EQ(find(reinterpret_cast<uintptr_t>(&gnu_get_libc_version)), nullptr);
}

// An image assembled in a buffer: an ELF header, program headers and a note,
// read through a byte task so that nothing outside the buffer is touched.
struct FakeImage {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400, 0);
    // Virtual addresses in the program headers start at 0, so the buffer's address serves as the
    // load address. It holds as long as the vector is not resized.
    uint64_t base() const { return reinterpret_cast<uintptr_t>(bytes.data()); }
    // The table follows the 0x40-byte ELF header directly. Its four entries of 56 bytes end at
    // 0x120, before the ranges used at 0x180 and above.
    Elf64_Phdr* phdrs() { return reinterpret_cast<Elf64_Phdr*>(bytes.data() + 0x40); }
    FakeImage() {
        memcpy(bytes.data(), ELFMAG, SELFMAG);
        uint16_t machine = EM_AARCH64;
        // The header's own table offset and count stay zero, because the tests pass the table and
        // its length to rzcrash_image_list_add.
        memcpy(bytes.data() + offsetof(Elf64_Ehdr, e_machine), &machine, 2);
        Elf64_Phdr* ph = phdrs();
        ph[0] = Elf64_Phdr{PT_LOAD, PF_R | PF_X, 0, 0, 0, 0x200, 0x200, 0x1000};
        // The memory size, 0x180, is larger than the file size, 0x100. This tells apart an image
        // size taken from memory sizes and one taken from file sizes.
        ph[1] = Elf64_Phdr{PT_LOAD, PF_R | PF_W, 0x200, 0x200, 0x200, 0x100, 0x180, 0x1000};
        ph[2] = Elf64_Phdr{PT_NOTE, PF_R, 0x300, 0x300, 0x300, 0x20, 0x20, 4};
        ph[3] = Elf64_Phdr{PT_GNU_EH_FRAME, PF_R, 0x180, 0x180, 0x180, 0x40, 0x40, 4};
        // A 4-byte name and an 8-byte id. The note header takes 12 bytes, so the name, with its
        // null, sits at 0x30C and the id at 0x310.
        Elf64_Nhdr note{4, 8, NT_GNU_BUILD_ID};
        memcpy(bytes.data() + 0x300, &note, sizeof note);
        memcpy(bytes.data() + 0x30C, "GNU", 4);
        const uint8_t id[8] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4};
        memcpy(bytes.data() + 0x310, id, 8);
    }
};

TEST_F(RZCrashImageList, ImageFromProgramHeaders) {
    FakeImage fake;
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, fake.bytes.data(), fake.bytes.size());
    // A separate list is needed, since the fixture's one reads from the process and not from the
    // byte task.
    rzcrash_image_list bytesList{};
    rzcrash_image_list_init(&bytesList, &task);
    ASSERT_EQ(rzcrash_image_list_add(&bytesList, fake.base(), fake.phdrs(), 4, "fake.so"), 0u);
    rzcrash_image* image = rzcrash_image_list_next(&bytesList, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->header_address, fake.base());
    // The last loadable segment starts at 0x200 and takes 0x180 bytes in memory: 0x200 + 0x180 =
    // 0x380.
    EXPECT_EQ(image->size, 0x380u);
    EXPECT_EQ(image->cpu_type, uint32_t(RZCRASH_CPU_TYPE_ARM64));
    EXPECT_EQ(image->eh_frame_hdr_address, fake.base() + 0x180);
    EXPECT_EQ(image->eh_frame_hdr_size, 0x40u);
    // Only the two PT_LOAD entries become segments; the note supplies the build id and the fourth
    // entry the eh_frame_hdr range.
    ASSERT_EQ(image->segment_count, 2u);
    EXPECT_EQ(image->segments[1].address, fake.base() + 0x200);
    EXPECT_EQ(image->segments[1].flags, uint32_t(PF_R | PF_W));
    ASSERT_TRUE(image->has_uuid);
    EXPECT_EQ(hex(image->build_id, image->build_id_length), "deadbeef01020304");
    EXPECT_EQ(hex(image->uuid, 16), "deadbeef010203040000000000000000") << "a short build id is zero-padded";
    EXPECT_STREQ(image->name, "fake.so");
    rzcrash_image_list_destroy(&bytesList);
}

TEST_F(RZCrashImageList, LyingProgramHeadersAreRefusedOrIgnored) {
    struct Case {
        const char* what;
        // Applied to a freshly built image, so the cases do not add up. The lambdas capture
        // nothing, which lets them convert to a plain function pointer.
        void (*change)(FakeImage&);
        // The count handed to the list, whatever the table really holds: 40 entries of 56 bytes
        // are 2240 bytes, more than the 1024 in the buffer.
        uint32_t phnum;
        // With 0 the image is listed, even if its note is unusable; with any other status the list
        // stays empty.
        rzcrash_status status;
        bool hasUuid;
    } cases[] = {
        {"headers beyond the bytes", [](FakeImage&) {}, 40, 5, false},
        {"no loadable segment", [](FakeImage& f) { f.phdrs()[0].p_type = PT_NULL; f.phdrs()[1].p_type = PT_NULL; }, 4,
         5, false},
        {"note size beyond its segment", [](FakeImage& f) {
             // Name and type still match, so only the claimed length, far beyond the 0x20-byte
             // segment, can rule the id out.
             Elf64_Nhdr note{4, 0x7FFFFFFF, NT_GNU_BUILD_ID};
             memcpy(f.bytes.data() + 0x300, &note, sizeof note);
         }, 4, 0, false},
        {"note segment beyond the bytes", [](FakeImage& f) { f.phdrs()[2].p_vaddr = 0x100000; }, 4, 0, false},
        {"empty build id", [](FakeImage& f) {
             // Owner and type are right but the id has no bytes, which counts as having no uuid.
             Elf64_Nhdr note{4, 0, NT_GNU_BUILD_ID};
             memcpy(f.bytes.data() + 0x300, &note, sizeof note);
         }, 4, 0, false},
        {"build id of another owner", [](FakeImage& f) { memcpy(f.bytes.data() + 0x30C, "BSD", 4); }, 4, 0, false},
    };
    for (const auto& c : cases) {
        FakeImage fake;
        c.change(fake);
        rzcrash_task task;
        rzcrash_task_init_bytes(&task, fake.bytes.data(), fake.bytes.size());
        rzcrash_image_list bytesList{};
        rzcrash_image_list_init(&bytesList, &task);
        EXPECT_EQ(rzcrash_image_list_add(&bytesList, fake.base(), fake.phdrs(), c.phnum, "fake.so"), c.status)
            << c.what;
        rzcrash_image* image = rzcrash_image_list_next(&bytesList, nullptr);
        EXPECT_EQ(image != nullptr, c.status == 0) << c.what;
        if (image) {
            EXPECT_EQ(image->has_uuid, c.hasUuid) << c.what;
        }
        rzcrash_image_list_destroy(&bytesList);
    }
}

// The test never refreshes this list, so finding the C library in it shows that the first call
// filled it. Later calls return the same list.
TEST_F(RZCrashImageList, SharedListIsFilledOnFirstUse) {
    rzcrash_image_list* shared = rzcrash_shared_image_list();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(rzcrash_shared_image_list(), shared);
    // Marked by hand because find() works on the fixture's list, not on the shared one.
    rzcrash_image_list_mark_reading(shared, true);
    EXPECT_NE(rzcrash_image_list_find_address(shared, reinterpret_cast<uintptr_t>(&gnu_get_libc_version)), nullptr);
    rzcrash_image_list_mark_reading(shared, false);
}

}  // namespace
