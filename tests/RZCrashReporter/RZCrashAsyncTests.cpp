// Crash-time building blocks: statuses, byte order, reads that never fault,
// the offset check, string helpers, write_all and the buffered output file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <setjmp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

namespace {

// Codes 0 to 9 each have a text of their own; 10 is the first code past them and shares the
// fallback text with 0xFFFFFFFF. Giving a new status the value 10 means changing that row. The
// read tests below compare with bare numbers, and this table is the key to them.
TEST(RZCrashAsync, StatusMessages) {
    struct Case {
        rzcrash_status status;
        const char* text;
    } cases[] = {
        {0, "No error"},
        {1, "Unknown error"},
        {2, "Output file can not be opened (or written to)"},
        {3, "No memory available"},
        {4, "Operation not supported"},
        {5, "Invalid argument"},
        {6, "Internal error"},
        {7, "Access denied"},
        {8, "Not found"},
        {9, "The input data is in an unknown or invalid format."},
        {10, "Unhandled error code"},
        {0xFFFFFFFF, "Unhandled error code"},
    };
    for (const auto& c : cases) EXPECT_STREQ(rzcrash_status_message(c.status), c.text) << c.status;
}

TEST(RZCrashAsync, ByteOrders) {
    EXPECT_EQ(rzcrash_byte_order_host.swap16(0x1234), 0x1234);
    EXPECT_EQ(rzcrash_byte_order_host.swap32(0x12345678u), 0x12345678u);
    EXPECT_EQ(rzcrash_byte_order_host.swap64(0x0102030405060708ull), 0x0102030405060708ull);
    EXPECT_EQ(rzcrash_byte_order_reversed.swap16(0x1234), 0x3412);
    EXPECT_EQ(rzcrash_byte_order_reversed.swap32(0x12345678u), 0x78563412u);
    EXPECT_EQ(rzcrash_byte_order_reversed.swap64(0x0102030405060708ull), 0x0807060504030201ull);
}

// The sum must not wrap at either end: 100 with -101 would go below zero and is refused, while
// UINT64_MAX - 4 with 4 lands exactly on UINT64_MAX and is accepted. INT64_MIN is tried because
// its magnitude, 2^63, does not fit in int64_t, so negating the offset in signed arithmetic would
// overflow.
TEST(RZCrashAsync, AddressAddOffset) {
    struct Case {
        uint64_t base;
        int64_t offset;
        bool ok;
        uint64_t sum;
    } cases[] = {
        {100, 5, true, 105},
        {100, -100, true, 0},
        {100, -101, false, 0},
        {UINT64_MAX - 4, 4, true, UINT64_MAX},
        {UINT64_MAX - 4, 5, false, 0},
        {0, INT64_MIN, false, 0},
        {UINT64_MAX, INT64_MIN, true, UINT64_MAX - (uint64_t(1) << 63)},
        {7, 0, true, 7},
    };
    for (const auto& c : cases) {
        // No expected sum equals 0xDEAD, so a call that reports success without storing its result
        // fails the comparison.
        uint64_t result = 0xDEAD;
        EXPECT_EQ(rzcrash_address_add_offset(c.base, c.offset, &result), c.ok) << c.base << " " << c.offset;
        if (c.ok) {
            EXPECT_EQ(result, c.sum);
        }
        // With a null result pointer the call is a pure range check and must give the same answer.
        EXPECT_EQ(rzcrash_address_add_offset(c.base, c.offset, nullptr), c.ok);
    }
}

TEST(RZCrashAsync, ReadsOwnMemoryAndConvertsByteOrder) {
    const uint8_t bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    uint64_t address = reinterpret_cast<uintptr_t>(bytes);
    const rzcrash_task* self = rzcrash_task_self();

    uint8_t b = 0;
    ASSERT_EQ(rzcrash_task_read_u8(self, address, 7, &b), 0u);
    EXPECT_EQ(b, 0x08);
    uint16_t h = 0;
    // Base and offset are added before the read: address + 2 - 2 is the first byte. The bytes 01
    // 02 load as 0x0201 on a little-endian host, and the reversed order turns that into 0x0102.
    ASSERT_EQ(rzcrash_task_read_u16(self, &rzcrash_byte_order_reversed, address + 2, -2, &h), 0u);
    EXPECT_EQ(h, 0x0102);
    uint32_t w = 0;
    // The host order swaps nothing, so 05 06 07 08 gives 0x08070605. This expectation holds on
    // little-endian hosts only.
    ASSERT_EQ(rzcrash_task_read_u32(self, &rzcrash_byte_order_host, address, 4, &w), 0u);
    EXPECT_EQ(w, 0x08070605u);
    uint64_t q = 0;
    ASSERT_EQ(rzcrash_task_read_u64(self, &rzcrash_byte_order_reversed, address, 0, &q), 0u);
    EXPECT_EQ(q, 0x0102030405060708ull);
}

// Three adjacent pages give the three outcomes: the first stays readable, the second is mapped
// without access (status 7) and the third is unmapped again (status 8). The checks on the third
// page need that hole to stay empty until they have run.
TEST(RZCrashAsync, ReadsOfBadMemoryFailWithoutFaulting) {
    long page = sysconf(_SC_PAGESIZE);
    auto* region = static_cast<uint8_t*>(mmap(nullptr, page * 3, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED);
    region[page - 1] = 0x5A;
    ASSERT_EQ(mprotect(region + page, page, PROT_NONE), 0);
    ASSERT_EQ(munmap(region + 2 * page, page), 0);
    const rzcrash_task* self = rzcrash_task_self();
    uint64_t base = reinterpret_cast<uintptr_t>(region);
    uint8_t buffer[16];

    EXPECT_EQ(rzcrash_task_read(self, base + page, 0, buffer, 1), 7u) << "protected page";
    EXPECT_EQ(rzcrash_task_read(self, base + 2 * page, 0, buffer, 1), 8u) << "unmapped page";
    // Four of the eight bytes are readable and four are not. The read fails as a whole, with the
    // status of the page it ran into, instead of reporting a short success.
    EXPECT_EQ(rzcrash_task_read(self, base + page - 4, 0, buffer, 8), 7u) << "read running into a protected page";
    EXPECT_EQ(rzcrash_task_read(self, 0, 0, buffer, 4), 8u) << "null page";
    // The raw read reports the same two conditions in its own result codes, not as statuses 8 and
    // 7.
    EXPECT_EQ(rzcrash_task_read_raw(self, base + 2 * page, buffer, 1), RZCRASH_READ_INVALID_ADDRESS);
    EXPECT_EQ(rzcrash_task_read_raw(self, base + page, buffer, 1), RZCRASH_READ_PROTECTION_FAILURE);
    ASSERT_EQ(rzcrash_task_read(self, base + page - 1, 0, buffer, 1), 0u);
    EXPECT_EQ(buffer[0], 0x5A);

    // The target address itself does not exist: refused before any read.
    EXPECT_EQ(rzcrash_task_read(self, UINT64_MAX - 3, 8, buffer, 8), 3u);
    EXPECT_EQ(rzcrash_task_read(self, 4, -8, buffer, 8), 3u);
    // Only two pages are left to release. Naming the third again could unmap something that has
    // since been placed there.
    munmap(region, page * 2);
}

// The task covers the seven bytes 1 to 7; the 9 on each side is real memory that could be read
// without a fault. Only the task's own range check can refuse it, so an off-by-one error shows up
// as a wrong status.
TEST(RZCrashAsync, ByteTaskReadsOnlyItsBytes) {
    std::vector<uint8_t> storage = {9, 1, 2, 3, 4, 5, 6, 7, 9};
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, storage.data() + 1, 7);
    uint64_t base = reinterpret_cast<uintptr_t>(storage.data() + 1);
    uint8_t out[8] = {};
    EXPECT_EQ(rzcrash_task_read(&task, base, 0, out, 7), 0u);
    EXPECT_EQ(out[6], 7);
    EXPECT_EQ(rzcrash_task_read(&task, base, 1, out, 7), 8u) << "one byte past the end";
    EXPECT_EQ(rzcrash_task_read(&task, base, -1, out, 1), 8u) << "one byte before the start";
    // A zero-length read is valid at the address just past the last byte, as with an end pointer;
    // one address further on, a one-byte read is refused.
    EXPECT_EQ(rzcrash_task_read(&task, base + 7, 0, out, 0), 0u) << "an empty read at the end";
    EXPECT_EQ(rzcrash_task_read(&task, base + 8, 0, out, 1), 8u);
}

TEST(RZCrashAsync, StringHelpers) {
    EXPECT_EQ(rzcrash_strcmp("abc", "abc"), 0);
    EXPECT_LT(rzcrash_strcmp("abc", "abd"), 0);
    // Compared as signed chars, \xff would be -1 and sort below \x01, which is the opposite
    // result.
    EXPECT_GT(rzcrash_strcmp("ab\xff", "ab\x01"), 0) << "bytes compare unsigned";
    EXPECT_GT(rzcrash_strcmp("abc", "ab"), 0);
    EXPECT_EQ(rzcrash_strncmp("abcX", "abcY", 3), 0);
    EXPECT_NE(rzcrash_strncmp("abcX", "abcY", 4), 0);
    EXPECT_EQ(rzcrash_strncmp("a", "b", 0), 0);
    EXPECT_EQ(rzcrash_strncmp("ab", "ab", 10), 0) << "stops at the terminator";
    EXPECT_EQ(rzcrash_strlen("hello"), 5u);

    char buffer[8];
    EXPECT_EQ(rzcrash_memset(buffer, 'x', 7), buffer);
    buffer[7] = 0;
    EXPECT_STREQ(buffer, "xxxxxxx");
    rzcrash_memcpy(buffer, "abc", 3);
    EXPECT_STREQ(buffer, "abcxxxx");
}

// The capacity includes the terminator, so 123456 in 4 bytes becomes "123". The return value
// counts the characters stored, 3 here, and not the length the full number would need as snprintf
// does. INT64_MIN checks that the sign is handled without negating a value that has no positive
// counterpart.
TEST(RZCrashAsync, FormatInt) {
    struct Case {
        int64_t value;
        size_t capacity;
        const char* text;
    } cases[] = {
        {0, 12, "0"},
        {42, 12, "42"},
        {-7, 12, "-7"},
        {INT32_MIN, 12, "-2147483648"},
        {INT64_MIN, 24, "-9223372036854775808"},
        {123456, 4, "123"},
    };
    for (const auto& c : cases) {
        char buffer[32];
        size_t n = rzcrash_format_int(buffer, c.capacity, c.value);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(n, strlen(c.text));
    }
}

// A pipe whose read end the test drains.
struct Pipe {
    // A value of -1 marks an end the destructor must leave alone. A test that hands an end to
    // something that closes it has to store -1 here, or the number is closed a second time.
    int fds[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe(fds), 0); }
    ~Pipe() {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    std::string drain() {
        std::string out;
        char buffer[4096];
        // The write end is still open while draining, so a blocking read on the emptied pipe would
        // wait forever. Without blocking, read returns -1 and the loop ends. Tests write and drain
        // on one thread, so whatever they write between drains must fit in the pipe.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, size_t(n));
        return out;
    }
};

TEST(RZCrashAsync, WriteAll) {
    Pipe p;
    EXPECT_EQ(rzcrash_write_all(p.fds[1], "hello", 5), 5);
    EXPECT_EQ(rzcrash_write_all(p.fds[1], "ignored", 0), 0);
    EXPECT_EQ(p.drain(), "hello");
    EXPECT_EQ(rzcrash_write_all(-1, "x", 1), -1);
    int readOnly = open("/dev/null", O_RDONLY);
    EXPECT_EQ(rzcrash_write_all(readOnly, "x", 1), -1);
    close(readOnly);
}

// The sizes bracket the buffer: 200 bytes fit, 200 + 100 do not. The second write therefore pushes
// out the 200 and leaves its own 100 waiting. The 1000-byte write must send those 100 first, or
// the output would be out of order. A limit of 0 at init means no limit, as 1301 bytes are
// accepted.
TEST(RZCrashAsync, OutputFileBuffersAndBypasses) {
    Pipe p;
    rzcrash_output_file file;
    rzcrash_output_file_init(&file, p.fds[1], 0);
    std::string small(200, 'a');
    ASSERT_TRUE(rzcrash_output_file_write(&file, small.data(), small.size()));
    EXPECT_EQ(p.drain(), "") << "small writes wait in the buffer";
    std::string more(100, 'b');
    ASSERT_TRUE(rzcrash_output_file_write(&file, more.data(), more.size()));
    EXPECT_EQ(p.drain(), small) << "the buffer is written when the next write does not fit";
    std::string large(1000, 'c');
    ASSERT_TRUE(rzcrash_output_file_write(&file, large.data(), large.size()));
    EXPECT_EQ(p.drain(), more + large) << "data longer than the buffer goes straight out";
    ASSERT_TRUE(rzcrash_output_file_write(&file, "z", 1));
    ASSERT_TRUE(rzcrash_output_file_flush(&file));
    EXPECT_EQ(p.drain(), "z");
    EXPECT_TRUE(rzcrash_output_file_flush(&file)) << "nothing buffered";
    EXPECT_TRUE(rzcrash_output_file_close(&file));
    // The successful close above has already closed this descriptor.
    p.fds[1] = -1;
}

TEST(RZCrashAsync, OutputFileLimitRefusesWithoutClosing) {
    Pipe p;
    rzcrash_output_file file;
    rzcrash_output_file_init(&file, p.fds[1], 10);
    EXPECT_TRUE(rzcrash_output_file_write(&file, "123456", 6));
    // 6 + 5 = 11 is over the limit of 10, so nothing of the write is taken and the total stays 6.
    // The next write brings it to exactly 10, which is allowed.
    EXPECT_FALSE(rzcrash_output_file_write(&file, "abcde", 5)) << "would cross the limit";
    EXPECT_EQ(file.total_bytes, 6u);
    EXPECT_TRUE(rzcrash_output_file_write(&file, "abcd", 4)) << "a shorter write still fits";
    EXPECT_FALSE(rzcrash_output_file_write(&file, "x", 1));
    EXPECT_TRUE(rzcrash_output_file_flush(&file));
    EXPECT_EQ(p.drain(), "123456abcd");
}

TEST(RZCrashAsync, OutputFileCloseKeepsDescriptorWhenFlushFails) {
    int readOnly = open("/dev/null", O_RDONLY);
    ASSERT_GE(readOnly, 0);
    rzcrash_output_file file;
    rzcrash_output_file_init(&file, readOnly, 0);
    // This succeeds on a read-only descriptor because three bytes only reach the buffer; the error
    // appears at the flush.
    ASSERT_TRUE(rzcrash_output_file_write(&file, "abc", 3));
    EXPECT_FALSE(rzcrash_output_file_flush(&file));
    EXPECT_EQ(file.buffered_bytes, 3u) << "a failed flush keeps the bytes";
    EXPECT_FALSE(rzcrash_output_file_close(&file));
    EXPECT_NE(fcntl(readOnly, F_GETFD), -1) << "the descriptor stays open";
    close(readOnly);
}

// The log writer copies bytes from memory the crash may have damaged; a copy
// that faults comes back to the writer's recovery point, which takes the part
// back. Only bytes the file holds count as written: the part is taken back to
// its start, what was buffered before it stays, and the next bytes follow it.
sigjmp_buf gCopyRecovery;

TEST(RZCrashAsync, OutputFileCountsNoBytesOfACopyThatFaulted) {
    void* unreadable = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(unreadable, MAP_FAILED);
    const int fd = memfd_create("rzcrash-output", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    rzcrash_output_file file;
    // The limit is well above 5 + 64 bytes, so the faulting write gets past the limit check and
    // reaches the copy.
    rzcrash_output_file_init(&file, fd, 1000);
    ASSERT_TRUE(rzcrash_output_file_write(&file, "abc", 3));
    // The position counts buffered bytes as well as written ones, so it is 3 here although nothing
    // has been flushed.
    const uint64_t partStart = file.position;
    ASSERT_TRUE(rzcrash_output_file_write(&file, "de", 2));

    struct sigaction recover {}, previous {};
    recover.sa_handler = [](int) { siglongjmp(gCopyRecovery, 1); };
    sigemptyset(&recover.sa_mask);
    ASSERT_EQ(sigaction(SIGSEGV, &recover, &previous), 0);
    bool faulted = false;
    // The second argument saves the signal mask. SIGSEGV is blocked while its handler runs, and
    // the jump out has to restore the mask, or the signal would stay blocked afterwards.
    if (sigsetjmp(gCopyRecovery, 1) == 0)
        rzcrash_output_file_write(&file, unreadable, 64);
    else
        faulted = true;
    // The old handler goes back before any assertion can leave the test; a later fault would
    // otherwise jump into a stack frame that has ended.
    sigaction(SIGSEGV, &previous, nullptr);
    ASSERT_TRUE(faulted) << "the copy read memory it cannot";
    EXPECT_EQ(file.position, 5u) << "the bytes of the faulted copy are not counted";
    EXPECT_EQ(file.total_bytes, 5u);
    EXPECT_EQ(file.buffered_bytes, 5u);

    ASSERT_TRUE(rzcrash_output_file_rewind(&file, partStart));
    ASSERT_TRUE(rzcrash_output_file_write(&file, "f", 1));
    ASSERT_TRUE(rzcrash_output_file_flush(&file));
    char written[16] = {};
    const ssize_t n = pread(fd, written, sizeof written, 0);
    EXPECT_EQ(std::string(written, size_t(n > 0 ? n : 0)), "abcf");
    close(fd);
    munmap(unreadable, 4096);
}

TEST(RZCrashAsync, Utf8PrefixLength) {
    struct Case {
        // Rows with a zero byte pass an explicit length, since building from a plain literal stops
        // there. Some literals are split because a hex escape takes every hex digit that follows:
        // "\xBF" "ab" in one piece would swallow the a and b.
        std::string bytes;
        size_t length;
    } cases[] = {
        {"plain", 5},
        {"", 0},
        {"\xEF\xBB\xBF" "ab", 5},
        {"a\xC3\xA4" "b", 4},
        {"ab\xE2\x82", 2},
        {"a\xC3", 1},
        {"a\xC3\x41", 1},
        {"a\xF0\x9F\x98\x80" "b", 6},
        {"a\xF8\x80", 1},
        {"a\x80", 1},
        {std::string("ab\0cd", 5), 2},
        {std::string("a\xC3\0", 3), 1},
    };
    // The result is the length of the leading run of whole characters. "ab\xE2\x82" gives 2, as
    // the three-byte character lacks its last byte, and a zero byte ends the run even inside the
    // given size.
    for (const auto& c : cases) {
        EXPECT_EQ(rzcrash_utf8_prefix_length(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.length)
            << testing::PrintToString(c.bytes);
    }
    EXPECT_EQ(rzcrash_utf8_prefix_length_cstr("h\xC3\xA9llo"), 6u);
}

TEST(RZCrashAsync, HostFactsByName) {
    char* release = rzcrash_sysctl_copy_string("kern.osrelease");
    ASSERT_NE(release, nullptr);
    EXPECT_GT(strlen(release), 0u);
    free(release);
    char* machine = rzcrash_sysctl_copy_string("hw.machine");
    ASSERT_NE(machine, nullptr);
#if defined(__x86_64__)
    EXPECT_STREQ(machine, "x86_64");
#endif
    free(machine);
    // Cleared so that ENOENT below can only come from the failed lookup.
    errno = 0;
    EXPECT_EQ(rzcrash_sysctl_copy_string("no.such.name"), nullptr);
    EXPECT_EQ(errno, ENOENT);

    int32_t value = -1;
#if defined(__x86_64__)
    ASSERT_TRUE(rzcrash_sysctl_read_int("hw.cputype", &value));
    EXPECT_EQ(value, RZCRASH_CPU_TYPE_X86_64);
    ASSERT_TRUE(rzcrash_sysctl_read_int("hw.cpusubtype", &value));
    EXPECT_EQ(value, 3);
#endif
    int32_t logical = 0, physical = 0;
    ASSERT_TRUE(rzcrash_sysctl_read_int("hw.logicalcpu_max", &logical));
    ASSERT_TRUE(rzcrash_sysctl_read_int("hw.physicalcpu_max", &physical));
    EXPECT_EQ(logical, sysconf(_SC_NPROCESSORS_CONF));
    EXPECT_GE(physical, 1);
    EXPECT_LE(physical, logical);
    ASSERT_TRUE(rzcrash_sysctl_read_int("sysctl.proc_native", &value));
    EXPECT_EQ(value, 1);
    value = 77;
    EXPECT_FALSE(rzcrash_sysctl_read_int("no.such.name", &value));
    EXPECT_EQ(value, 77) << "untouched on failure";
}

TEST(RZCrashAsync, ExecutablePath) {
    char* path = rzcrash_copy_executable_path();
    ASSERT_NE(path, nullptr);
    char expected[4096];
    // readlink adds no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(n, 0);
    expected[n] = 0;
    EXPECT_STREQ(path, expected);
    free(path);
}

TEST(RZCrashAsync, CurrentThreadIsTheKernelThreadId) {
    EXPECT_EQ(rzcrash_current_thread(), gettid());
    // On Linux only the main thread's id equals the process id.
    EXPECT_EQ(rzcrash_current_thread(), getpid()) << "the test runs on the main thread";
}

}  // namespace
