// The async-safe list: order of appends and prepends, removal with and without
// readers (deferred release and reuse), and readers racing a writer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsyncList.h"
#include "support/TestSupport.h"

namespace {

// The cast holds only for nodes filled by append and prepend, whose payload is an int.
int valueOf(rzcrash_async_list_node* node) { return *static_cast<int*>(rzcrash_async_list_node_value(node)); }

// Walks through the list's own iteration call between a balanced pair of reader marks. A mark left
// standing would make later removals park their nodes on the free list instead of releasing them.
std::vector<int> contents(rzcrash_async_list* list) {
    std::vector<int> out;
    rzcrash_async_list_mark_reading(list, true);
    for (auto* node = rzcrash_async_list_next(list, nullptr); node; node = rzcrash_async_list_next(list, node))
        out.push_back(valueOf(node));
    rzcrash_async_list_mark_reading(list, false);
    return out;
}

// Links must agree in both directions and end at head and tail.
void expectConsistent(const rzcrash_async_list& list) {
    // Head and tail are null together or not at all.
    EXPECT_EQ(list.head == nullptr, list.tail == nullptr);
    const rzcrash_async_list_node* previous = nullptr;
    // Follows the raw links without a reader mark, so no other thread may be changing the list
    // during the call.
    for (auto* node = list.head; node; node = node->next) {
        EXPECT_EQ(node->prev, previous);
        previous = node;
    }
    // In an empty list the loop never runs, and the null start value matches the null tail.
    EXPECT_EQ(previous, list.tail);
}

class RZCrashAsyncList : public ::testing::Test {
protected:
    void TearDown() override { rzcrash_async_list_destroy(&list); }
    // The address is that of a parameter that dies on return, so these tests rely on the list
    // copying the bytes.
    void append(int v) { rzcrash_async_list_append(&list, &v, sizeof v); }
    void prepend(int v) { rzcrash_async_list_prepend(&list, &v, sizeof v); }
    // Gives the first match from the head, or null when the value is absent. It takes no reader
    // mark, so it suits the single-threaded tests only.
    rzcrash_async_list_node* nodeWith(int v) {
        for (auto* node = list.head; node; node = node->next)
            if (valueOf(node) == v) return node;
        return nullptr;
    }
    rzcrash_async_list list{};
};

TEST_F(RZCrashAsyncList, EmptyList) {
    EXPECT_EQ(rzcrash_async_list_next(&list, nullptr), nullptr);
    // The stranger lives on the stack and was never linked, so removing it must neither touch the
    // ends nor put it on the free list.
    rzcrash_async_list_node stranger{};
    rzcrash_async_list_remove(&list, &stranger);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.free_list, nullptr);
}

TEST_F(RZCrashAsyncList, AppendAndPrependOrder) {
    append(1);
    EXPECT_EQ(list.head, list.tail);
    prepend(0);
    EXPECT_EQ(valueOf(list.head), 0);
    EXPECT_EQ(valueOf(list.tail), 1);
    append(2);
    prepend(-1);
    EXPECT_EQ(contents(&list), (std::vector<int>{-1, 0, 1, 2}));
    expectConsistent(list);
}

TEST_F(RZCrashAsyncList, RemoveFromEveryPosition) {
    // The cases take the head, the middle and the tail of 1, 2, 3; the last asks for 7, which is
    // not in the list.
    struct Case {
        int removed;
        std::vector<int> left;
    } cases[] = {{1, {2, 3}}, {2, {1, 3}}, {3, {1, 2}}, {7, {1, 2, 3}}};
    for (const auto& c : cases) {
        // Each case starts afresh, which also requires that a destroyed list can be filled again.
        rzcrash_async_list_destroy(&list);
        for (int v : {1, 2, 3}) append(v);
        rzcrash_async_list_node* node = nodeWith(c.removed);
        rzcrash_async_list_node stranger{};
        rzcrash_async_list_remove(&list, node ? node : &stranger);
        EXPECT_EQ(contents(&list), c.left) << "removing " << c.removed;
        expectConsistent(list);
    }
}

TEST_F(RZCrashAsyncList, RemovingTheOnlyNodeEmptiesTheList) {
    append(5);
    rzcrash_async_list_remove(&list, list.head);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    // Appending again shows that both ends were reset: a stale tail would link the new node behind
    // the removed one.
    append(6);
    EXPECT_EQ(contents(&list), std::vector<int>{6});
}

TEST_F(RZCrashAsyncList, RemovalUnderAReaderIsDeferredAndReused) {
    append(1);
    append(2);
    rzcrash_async_list_mark_reading(&list, true);
    rzcrash_async_list_node* reader = rzcrash_async_list_next(&list, nullptr);
    // The value 1 sits at the head, so this is the very node the reader stands on.
    rzcrash_async_list_node* removed = nodeWith(1);
    rzcrash_async_list_remove(&list, removed);
    EXPECT_EQ(list.free_list, removed);
    // The reader standing on the removed node can still read it and move on.
    EXPECT_EQ(valueOf(reader), 1);
    rzcrash_async_list_mark_reading(&list, false);

    append(3);
    EXPECT_EQ(list.free_list, nullptr);
    EXPECT_EQ(list.tail, removed) << "the deferred node is reused instead of a new allocation";
    EXPECT_EQ(contents(&list), (std::vector<int>{2, 3}));
    expectConsistent(list);
}

TEST_F(RZCrashAsyncList, RemovalWithoutReadersFreesAtOnce) {
    append(1);
    append(2);
    rzcrash_async_list_remove(&list, nodeWith(1));
    EXPECT_EQ(list.free_list, nullptr);
    EXPECT_EQ(contents(&list), std::vector<int>{2});
}

TEST_F(RZCrashAsyncList, ValuesLargerThanAFreeNodeGetANewNode) {
    append(1);
    rzcrash_async_list_mark_reading(&list, true);
    rzcrash_async_list_node* removed = list.head;
    rzcrash_async_list_remove(&list, removed);
    rzcrash_async_list_mark_reading(&list, false);
    // The parked node was made for an int, while this array takes 64 bytes, its zero padding
    // included.
    char big[64] = "a value that does not fit into an int's node";
    rzcrash_async_list_append(&list, big, sizeof big);
    // The removal emptied the list, so the appended text is its head.
    EXPECT_NE(list.head, removed);
    EXPECT_EQ(list.free_list, removed);
    EXPECT_STREQ(static_cast<char*>(rzcrash_async_list_node_value(list.head)), big);
}

// Readers walking while a writer appends and removes must always see a
// well-formed chain of values that were put in. Every so many changes the
// writer waits for further walks, so that walks and changes overlap however
// the threads are scheduled.
TEST_F(RZCrashAsyncList, ReadersNeverSeeTornNodes) {
    // Only even values go in, here 0 to 14 and later round * 2, so an odd one read by a walker
    // betrays a damaged node.
    for (int v = 0; v < 8; v++) append(v * 2);
    std::atomic<bool> stop{false};
    testsupport::Counter walks;
    std::atomic<bool> bad{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; r++) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                rzcrash_async_list_mark_reading(&list, true);
                int steps = 0;
                // The list holds eight or nine nodes; the cap ends a walk caught in a loop of
                // links, so that the thread can still be joined.
                for (auto* node = rzcrash_async_list_next(&list, nullptr); node && steps < 10000;
                     node = rzcrash_async_list_next(&list, node), steps++) {
                    if (valueOf(node) % 2 != 0) bad = true;
                }
                rzcrash_async_list_mark_reading(&list, false);
                walks.add();
            }
        });
    }
    bool readersKeptUp = true;
    for (int round = 0; round < 5000 && readersKeptUp; round++) {
        // Rounds 0, 250, 500 and so on wait for three more walks, counted over all readers
        // together. A failed wait ends the loop, but the verdict comes after the joins, since
        // destroying a joinable thread terminates the program.
        if (round % 250 == 0) readersKeptUp = walks.waitFor(walks.value() + 3);
        append(round * 2);
        rzcrash_async_list_mark_reading(&list, true);
        rzcrash_async_list_node* head = rzcrash_async_list_next(&list, nullptr);
        // The writer drops its mark before removing, or its own reading would defer the release
        // every time. The head stays valid in between because no other thread removes nodes.
        rzcrash_async_list_mark_reading(&list, false);
        rzcrash_async_list_remove(&list, head);
    }
    stop = true;
    for (auto& t : readers) t.join();
    EXPECT_TRUE(readersKeptUp);
    EXPECT_FALSE(bad);
    // Every mark must have been taken back once the threads are gone.
    EXPECT_EQ(list.reader_count, 0);
    expectConsistent(list);
}

}  // namespace
