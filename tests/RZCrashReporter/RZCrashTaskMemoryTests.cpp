// Views of task memory: page arithmetic, cutting to the readable prefix, the
// bounds checks every parser relies on, and byte tasks that end where their
// bytes end.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashTaskMemory.h"

namespace {

// Three pages: the first two readable, the third as the test decides.
class Pages {
public:
    // Maps four pages, fills three and unmaps the fourth, so that the address after the third page
    // starts out unmapped. A third protection of -1 stands for removing that page altogether;
    // other values go to mprotect.
    explicit Pages(int thirdProtection = PROT_READ) {
        base_ = static_cast<uint8_t*>(mmap(nullptr, 4 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(base_, MAP_FAILED);
        // The fill has to come before the protection changes, since writing to a page without
        // PROT_WRITE would fault. Values repeat after 256 bytes.
        for (size_t i = 0; i < 3 * kPage; i++) base_[i] = uint8_t(i);
        munmap(base_ + 3 * kPage, kPage);
        if (thirdProtection == -1) munmap(base_ + 2 * kPage, kPage);
        else mprotect(base_ + 2 * kPage, kPage, thirdProtection);
    }
    ~Pages() { munmap(base_, 3 * kPage); }
    uint64_t address(size_t offset) const { return reinterpret_cast<uintptr_t>(base_) + offset; }
    static constexpr size_t kPage = RZCRASH_PAGE_SIZE;

private:
    uint8_t* base_;
};

// The range takes the last 10 bytes of the first page and 90 bytes of the second, so two whole
// pages are mapped. The mapped base equals the task address, which shows that the process's own
// memory is viewed in place.
TEST(RZCrashTaskMemory, MapsWholePagesAroundTheRange) {
    Pages pages;
    rzcrash_task_memory mobj;
    ASSERT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), pages.address(Pages::kPage - 10), 100, true), 0u);
    EXPECT_EQ(mobj.mapped_base, pages.address(0));
    EXPECT_EQ(mobj.mapped_length, 2 * Pages::kPage);
    EXPECT_EQ(mobj.local_address, mobj.mapped_base + Pages::kPage - 10);
    EXPECT_EQ(rzcrash_task_memory_length(&mobj), 100u);
    EXPECT_EQ(rzcrash_task_memory_task_address(&mobj), pages.address(Pages::kPage - 10));
    EXPECT_EQ(rzcrash_task_memory_task(&mobj), rzcrash_task_self());
    rzcrash_task_memory_free(&mobj);
}

// The range starts 10 bytes before the third page. With that page unreadable, a partial request
// shrinks to 10 bytes on one mapped page, while a full request fails with status 3. Missing and
// protected pages must give the same results.
TEST(RZCrashTaskMemory, CutsToTheReadablePrefixUnlessFullIsRequired) {
    struct Case {
        int third;
        const char* what;
    } cases[] = {{-1, "unmapped"}, {PROT_NONE, "protected"}};
    for (const auto& c : cases) {
        Pages pages(c.third);
        uint64_t start = pages.address(2 * Pages::kPage - 10);
        rzcrash_task_memory mobj;
        ASSERT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), start, 100, false), 0u) << c.what;
        EXPECT_EQ(rzcrash_task_memory_length(&mobj), 10u) << c.what;
        EXPECT_EQ(mobj.mapped_length, Pages::kPage) << c.what;
        rzcrash_task_memory_free(&mobj);
        EXPECT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), start, 100, true), 3u) << c.what;
        // Cutting needs at least one readable byte at the start; a range that begins in the
        // unreadable page fails even when a partial view would do.
        EXPECT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), pages.address(2 * Pages::kPage), 8, false), 3u)
            << c.what << ": nothing readable at all";
    }
    rzcrash_task_memory mobj;
    EXPECT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), 4096, 0, false), 3u) << "an empty range";
    // UINT64_MAX - 10 plus 100 wraps round to 89, so an end computed without an overflow check
    // would lie below the start.
    EXPECT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), UINT64_MAX - 10, 100, false), 3u)
        << "a range that wraps";
}

TEST(RZCrashTaskMemory, LongRangesAreProbedInBatches) {
    // More pages than one probe call covers, with a hole far inside.
    const size_t count = 200;
    auto* base = static_cast<uint8_t*>(
        mmap(nullptr, count * Pages::kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(base, MAP_FAILED);
    // Page 150 is the hole, so the readable prefix is pages 0 to 149. The readable pages behind
    // the hole must not be counted.
    mprotect(base + 150 * Pages::kPage, Pages::kPage, PROT_NONE);
    rzcrash_task_memory mobj;
    uint64_t start = reinterpret_cast<uintptr_t>(base);
    ASSERT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), start, count * Pages::kPage, false), 0u);
    EXPECT_EQ(rzcrash_task_memory_length(&mobj), 150 * Pages::kPage);
    // This full request ends ten pages before the hole and must succeed.
    ASSERT_EQ(rzcrash_task_memory_init(&mobj, rzcrash_task_self(), start, 140 * Pages::kPage, true), 0u);
    EXPECT_EQ(rzcrash_task_memory_length(&mobj), 140 * Pages::kPage);
    munmap(base, count * Pages::kPage);
}

// The view covers bytes 16 to 47 of a buffer in which each byte holds its own index, so a value
// read back tells where it came from. Note that verify takes a local address, while remap and the
// reads take a task address.
TEST(RZCrashTaskMemory, VerifyAndRemapStayInside) {
    std::vector<uint8_t> bytes(64);
    for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i);
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, bytes.data(), bytes.size());
    rzcrash_task_memory mobj;
    uint64_t start = reinterpret_cast<uintptr_t>(bytes.data()) + 16;
    ASSERT_EQ(rzcrash_task_memory_init(&mobj, &task, start, 32, true), 0u);
    uint64_t local = mobj.local_address;

    struct Case {
        int64_t offset;
        uint64_t length;
        bool inside;
    } cases[] = {
        {0, 32, true},   {32, 0, true},  {32, 1, false}, {31, 1, true},        {-1, 0, false},
        {-1, 1, false},  {0, 33, false}, {16, 16, true}, {INT64_MIN, 1, false}, {0, UINT64_MAX, false},
    };
    // An empty range is accepted at the very end (32, 0) but not before the start (-1, 0).
    // INT64_MIN and UINT64_MAX catch bounds checks whose own arithmetic overflows.
    for (const auto& c : cases) {
        EXPECT_EQ(rzcrash_task_memory_verify(&mobj, local, c.offset, c.length), c.inside) << c.offset << "+" << c.length;
        const void* p = rzcrash_task_memory_remap(&mobj, start, c.offset, c.length);
        EXPECT_EQ(p != nullptr, c.inside) << c.offset << "+" << c.length;
    }
    EXPECT_FALSE(rzcrash_task_memory_verify(&mobj, UINT64_MAX - 1, 4, 0)) << "the pointer arithmetic wraps";

    uint32_t value = 0;
    // Offset 4 is byte 20, so the four bytes are 14 15 16 17 in hex. The reversed order on a
    // little-endian host puts the first byte highest.
    ASSERT_EQ(rzcrash_task_memory_read_u32(&mobj, &rzcrash_byte_order_reversed, start, 4, &value), 0u);
    EXPECT_EQ(value, 0x14151617u);
    uint64_t wide = 0;
    // Eight bytes from offset 25 would end at 33, one past the 32 in view, hence status 5.
    EXPECT_EQ(rzcrash_task_memory_read_u64(&mobj, &rzcrash_byte_order_host, start, 25, &wide), 5u);
    uint16_t half = 0;
    // The last two bytes in view, 2E and 2F, read in little-endian order.
    ASSERT_EQ(rzcrash_task_memory_read_u16(&mobj, &rzcrash_byte_order_host, start, 30, &half), 0u);
    EXPECT_EQ(half, 0x2F2Eu);
    uint8_t byte = 0;
    EXPECT_EQ(rzcrash_task_memory_read_u8(&mobj, start, -1, &byte), 5u);
    ASSERT_EQ(rzcrash_task_memory_read_u8(&mobj, start, 31, &byte), 0u);
    EXPECT_EQ(byte, 47);
}

// The task is given bytes 10 to 59 of a 100-byte buffer, so there is readable memory on both
// sides. A refusal therefore comes from the task's own limits and not from page protection. From
// offset 40, a request for 30 bytes is cut to the 10 that are left.
TEST(RZCrashTaskMemory, ByteTasksEndWhereTheirBytesEnd) {
    std::vector<uint8_t> bytes(100);
    rzcrash_task task;
    rzcrash_task_init_bytes(&task, bytes.data() + 10, 50);
    uint64_t base = reinterpret_cast<uintptr_t>(bytes.data()) + 10;
    rzcrash_task_memory mobj;
    ASSERT_EQ(rzcrash_task_memory_init(&mobj, &task, base + 40, 30, false), 0u);
    EXPECT_EQ(rzcrash_task_memory_length(&mobj), 10u);
    EXPECT_EQ(rzcrash_task_memory_init(&mobj, &task, base + 40, 30, true), 3u);
    // The start itself must lie inside: one byte too early fails although the next three bytes
    // belong to the task.
    EXPECT_EQ(rzcrash_task_memory_init(&mobj, &task, base - 1, 4, false), 3u);
    EXPECT_EQ(rzcrash_task_memory_init(&mobj, &task, base + 50, 1, false), 3u);
}

}  // namespace
