/*
 * The readable name of a C++ type from its mangled name (what type_info::name
 * gives), as a crash log names an uncaught exception. The terminate handler
 * may run while another thread holds the allocator's lock, so this is done
 * without the C++ library's demangler, which allocates: plain and nested
 * names ("St13runtime_error" is "std::runtime_error"), ABI tags, the
 * fundamental types and pointers to them. Anything else (templates,
 * substitutions) is given as the mangled name itself.
 *
 * Crash time: async-signal-safe (stack and the caller's buffer only).
 */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the readable name of `mangled` into out (NUL-terminated, cut to
 * capacity); returns the length written. */
size_t rzcrash_demangle_type_name(const char *mangled, char *out, size_t capacity);

#ifdef __cplusplus
}
#endif
