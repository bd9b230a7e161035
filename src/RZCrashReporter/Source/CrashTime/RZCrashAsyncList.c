/*
 * The async-safe list: writers publish fully built nodes with a barrier and a
 * compare-and-swap, so a reader in a signal handler sees either the old or the
 * new link; removed nodes go to a free list while anyone reads.
 */
#define _GNU_SOURCE
#include "RZCrashReporter/Source/CrashTime/RZCrashAsyncList.h"

#include <sched.h>
#include <stdlib.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

/* Writers only: a handler never takes it, so spinning cannot deadlock a
 * crash; yielding keeps a preempted holder from being starved. */
static void lock_writers(rzcrash_async_list *list) {
    while (__atomic_exchange_n(&list->write_lock, 1, __ATOMIC_ACQUIRE) != 0) sched_yield();
}

static void unlock_writers(rzcrash_async_list *list) { __atomic_store_n(&list->write_lock, 0, __ATOMIC_RELEASE); }

static bool cas_pointer(rzcrash_async_list_node **where, rzcrash_async_list_node *expected,
                        rzcrash_async_list_node *desired) {
    return __atomic_compare_exchange_n(where, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

/* A node for size bytes: the first free node that is large enough, else a new
 * one. Under the write lock. */
static rzcrash_async_list_node *take_node(rzcrash_async_list *list, uint32_t size) {
    rzcrash_async_list_node *previous = NULL;
    for (rzcrash_async_list_node *n = list->free_list; n != NULL; previous = n, n = n->next) {
        if (n->capacity < size) continue;
        if (previous) previous->next = n->next;
        else list->free_list = n->next;
        if (n->next) n->next->prev = previous;
        return n;
    }
    rzcrash_async_list_node *node = (rzcrash_async_list_node *)malloc(sizeof(rzcrash_async_list_node) + size);
    if (node == NULL) return NULL;
    node->capacity = size;
    return node;
}

static rzcrash_async_list_node *make_node(rzcrash_async_list *list, const void *value, uint32_t size) {
    rzcrash_async_list_node *node = take_node(list, size);
    if (node == NULL) return NULL;
    rzcrash_memcpy(rzcrash_async_list_node_value(node), value, size);
    node->value_size = size;
    node->reserved = 0;
    node->prev = NULL;
    node->next = NULL;
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    return node;
}

void rzcrash_async_list_append(rzcrash_async_list *list, const void *value, uint32_t size) {
    lock_writers(list);
    rzcrash_async_list_node *node = make_node(list, value, size);
    if (node != NULL) {
        if (list->tail != NULL) {
            cas_pointer(&list->tail->next, NULL, node);
            node->prev = list->tail;
            list->tail = node;
        } else {
            list->tail = node;
            cas_pointer(&list->head, NULL, node);
        }
    }
    unlock_writers(list);
}

void rzcrash_async_list_prepend(rzcrash_async_list *list, const void *value, uint32_t size) {
    lock_writers(list);
    rzcrash_async_list_node *node = make_node(list, value, size);
    if (node != NULL) {
        if (list->head != NULL) {
            node->prev = NULL;
            node->next = list->head;
            list->head->prev = node;
            __atomic_thread_fence(__ATOMIC_SEQ_CST);
            cas_pointer(&list->head, node->next, node);
        } else {
            list->tail = node;
            cas_pointer(&list->head, NULL, node);
        }
    }
    unlock_writers(list);
}

void rzcrash_async_list_remove(rzcrash_async_list *list, rzcrash_async_list_node *deleted) {
    lock_writers(list);
    rzcrash_async_list_node *node = list->head;
    while (node != NULL && node != deleted) node = node->next;
    if (node == NULL) {
        unlock_writers(list);
        return;
    }
    /* Unlink for readers first; one standing on the node still finds its next. */
    if (node == list->head) cas_pointer(&list->head, node, node->next);
    else cas_pointer(&node->prev->next, node, node->next);

    if (node->next != NULL) node->next->prev = node->prev;
    else list->tail = node->prev;

    if (__atomic_load_n(&list->reader_count, __ATOMIC_SEQ_CST) > 0) {
        node->prev = NULL;
        node->next = list->free_list;
        if (list->free_list != NULL) list->free_list->prev = node;
        list->free_list = node;
    } else {
        free(node);
    }
    unlock_writers(list);
}

void rzcrash_async_list_mark_reading(rzcrash_async_list *list, bool enable) {
    __atomic_add_fetch(&list->reader_count, enable ? 1 : -1, __ATOMIC_SEQ_CST);
}

rzcrash_async_list_node *rzcrash_async_list_next(rzcrash_async_list *list, rzcrash_async_list_node *node) {
    if (node == NULL) return __atomic_load_n(&list->head, __ATOMIC_SEQ_CST);
    return __atomic_load_n(&node->next, __ATOMIC_SEQ_CST);
}

void rzcrash_async_list_destroy(rzcrash_async_list *list) {
    rzcrash_async_list_node *node = list->head;
    while (node != NULL) {
        rzcrash_async_list_node *next = node->next;
        free(node);
        node = next;
    }
    node = list->free_list;
    while (node != NULL) {
        rzcrash_async_list_node *next = node->next;
        free(node);
        node = next;
    }
    list->head = NULL;
    list->tail = NULL;
    list->free_list = NULL;
}
