/*
 * A small recursive descent over the Itanium C++ ABI's type encoding, for the
 * few forms an exception's type takes in practice. The parse writes into a
 * bounded buffer and reports failure on any form it does not know; the
 * caller then falls back to the mangled text.
 */
#include "RZCrashReporter/Source/CrashTime/RZCrashTypeNames.h"

#include <stdbool.h>

#include "RZCrashReporter/Source/CrashTime/RZCrashAsync.h"

/* Turns one mangled C++ type name into readable text in the caller's buffer. A single state is
   passed by pointer through the parse: in moves forward over the mangled text while length grows
   in out. The type parser picks a form from the next character, calls itself for pointers and
   hands names to tagged_name and source_name. Once a step returns false the text written so far is
   useless, and the entry point starts the output again with the mangled name. */
typedef struct {
    const char *in;
    char *out;
    size_t length;
    size_t capacity;
} parse_state;

/* One byte is held back for the terminator, so length stays below capacity. Text that does not fit
   is dropped without failing the parse. */
static void put(parse_state *p, const char *text, size_t n) {
    for (size_t i = 0; i < n && p->length + 1 < p->capacity; i++) p->out[p->length++] = text[i];
}

static void puts_(parse_state *p, const char *text) { put(p, text, rzcrash_strlen(text)); }

static bool source_name(parse_state *p) {
    if (*p->in < '1' || *p->in > '9') return false;
    size_t n = 0;
    while (*p->in >= '0' && *p->in <= '9') {
        n = n * 10 + (size_t)(*p->in++ - '0');
        /* Checked after each digit, so n cannot overflow however long the number is. */
        if (n > 4096) return false;
    }
    /* The whole name must be present before in moves past it, or the parse would run beyond the
       terminator. */
    for (size_t i = 0; i < n; i++)
        if (p->in[i] == 0) return false;
    put(p, p->in, n);
    p->in += n;
    return true;
}

/* A name and its ABI tags ("B5cxx11" reads "[abi:cxx11]"). */
static bool tagged_name(parse_state *p) {
    if (!source_name(p)) return false;
    while (*p->in == 'B') {
        p->in++;
        puts_(p, "[abi:");
        if (!source_name(p)) return false;
        puts_(p, "]");
    }
    return true;
}

static const struct {
    char code;
    const char *name;
} fundamentals[] = {
    {'v', "void"},          {'w', "wchar_t"},        {'b', "bool"},        {'c', "char"},
    {'a', "signed char"},   {'h', "unsigned char"},  {'s', "short"},       {'t', "unsigned short"},
    {'i', "int"},           {'j', "unsigned int"},   {'l', "long"},        {'m', "unsigned long"},
    {'x', "long long"},     {'y', "unsigned long long"}, {'f', "float"},   {'d', "double"},
    {'e', "long double"},
};

static bool type(parse_state *p) {
    char c = *p->in;
    if (c == 'P') {
        p->in++;
        bool constant = *p->in == 'K';
        if (constant) p->in++;
        /* The pointee is written before the suffix: PKc gives char and then " const*". */
        if (!type(p)) return false;
        puts_(p, constant ? " const*" : "*");
        return true;
    }
    if (c == 'N') {
        p->in++;
        bool first = true;
        while (*p->in != 'E') {
            if (!first) puts_(p, "::");
            first = false;
            /* Here std is one component among others, so the loop supplies the separator. */
            if (p->in[0] == 'S' && p->in[1] == 't') {
                p->in += 2;
                puts_(p, "std");
                continue;
            }
            if (!tagged_name(p)) return false;
        }
        p->in++;
        /* NE holds no component and is rejected. */
        return !first;
    }
    if (c == 'S' && p->in[1] == 't') {
        p->in += 2;
        puts_(p, "std::");
        return tagged_name(p);
    }
    if (c >= '1' && c <= '9') return tagged_name(p);
    for (size_t i = 0; i < sizeof(fundamentals) / sizeof(fundamentals[0]); i++) {
        if (fundamentals[i].code == c) {
            p->in++;
            puts_(p, fundamentals[i].name);
            return true;
        }
    }
    return false;
}

size_t rzcrash_demangle_type_name(const char *mangled, char *out, size_t capacity) {
    if (capacity == 0) return 0;
    parse_state p = {mangled != NULL ? mangled : "", out, 0, capacity};
    /* A valid prefix is not enough: ii parses as int but leaves an i over, so the mangled name is
       used. */
    if (!type(&p) || *p.in != 0) {
        p.length = 0;
        p.in = mangled != NULL ? mangled : "";
        puts_(&p, p.in);
    }
    out[p.length] = 0;
    return p.length;
}
