/*
 * A doubly linked list that signal handlers can read while ordinary threads
 * change it. Writers serialise on a spin lock and allocate; readers take no
 * lock and only raise a reader count, which keeps removed nodes alive (on a
 * free list) until the list is destroyed or a later writer reuses them.
 *
 * Crash time: rzcrash_async_list_mark_reading, rzcrash_async_list_next and
 * reading a node's value are async-signal-safe. append, prepend, remove and
 * destroy are not (they allocate or spin): never call them in a handler.
 *
 * A zero-filled list is an empty, usable list; there is no init call.
 */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A node; its value (a copy of the bytes given to append or prepend) follows
 * the node in the same heap block: see rzcrash_async_list_node_value. */
typedef struct rzcrash_async_list_node {
    struct rzcrash_async_list_node *prev;
    struct rzcrash_async_list_node *next;
    /* Bytes of the value; a node reused from the free list holds up to
     * capacity bytes. */
    uint32_t value_size;
    uint32_t capacity;
    uint64_t reserved; /* keeps the value 16-byte aligned */
} rzcrash_async_list_node;

/* The node's value. Crash-time safe. */
static inline void *rzcrash_async_list_node_value(const rzcrash_async_list_node *node) {
    return (void *)(node + 1);
}

typedef struct rzcrash_async_list {
    /* Writers' lock; 0 free, 1 held. */
    int32_t write_lock;
    /* Active readers (changed atomically). */
    int32_t reader_count;
    rzcrash_async_list_node *head;
    rzcrash_async_list_node *tail;
    /* Removed nodes kept for readers that may still stand on them. */
    rzcrash_async_list_node *free_list;
} rzcrash_async_list;

/* Writers (not crash-time safe). */
/* Add a node holding a copy of size bytes at value. */
void rzcrash_async_list_append(rzcrash_async_list *list, const void *value, uint32_t size);
void rzcrash_async_list_prepend(rzcrash_async_list *list, const void *value, uint32_t size);
/* Unlinks the node (by address); does nothing when it is not on the list. */
void rzcrash_async_list_remove(rzcrash_async_list *list, rzcrash_async_list_node *node);
/* Frees every node, live and deferred. Only for a list nobody uses any more. */
void rzcrash_async_list_destroy(rzcrash_async_list *list);

/* Readers (crash-time safe). Mark reading with true before the first next and
 * with false after the last. next(null) is the head; null at the end. */
void rzcrash_async_list_mark_reading(rzcrash_async_list *list, bool enable);
rzcrash_async_list_node *rzcrash_async_list_next(rzcrash_async_list *list, rzcrash_async_list_node *node);

#ifdef __cplusplus
}
#endif
