// An Objective-C style string formatter: %@ (an object's description: strings,
// Values, numbers), %d %i %ld %lld %u %lu %x %X %o %c %s %f %e %g %p %%, with
// flags (- + space 0 #), widths and precisions (also '*'). Length modifiers
// (h, hh, l, ll, q, z, t, j) are accepted and ignored: arguments keep their own
// C++ type. "%02ud" is "%02u" followed by a literal "d", as on the platform.
// A missing argument formats as nothing; extra arguments are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/Value.h"

namespace platform {

struct FormatArg {
    enum class Kind { Signed, Unsigned, Real, String, Pointer, Val };
    Kind kind;
    // The width of the argument's own type: %x and %u of a negative int show
    // 32 bits, and a float prints as a float.
    unsigned bits = 64;
    int64_t i = 0;
    uint64_t u = 0;
    double d = 0;
    std::string s;
    const void* p = nullptr;
    Value v;

    FormatArg(bool b) : kind(Kind::Signed), i(b ? 1 : 0) {}
    FormatArg(char c) : kind(Kind::Signed), bits(8), i(c) {}
    FormatArg(signed char c) : kind(Kind::Signed), bits(8), i(c) {}
    FormatArg(unsigned char c) : kind(Kind::Unsigned), u(c) {}
    FormatArg(short x) : kind(Kind::Signed), bits(16), i(x) {}
    FormatArg(unsigned short x) : kind(Kind::Unsigned), u(x) {}
    FormatArg(int x) : kind(Kind::Signed), bits(32), i(x) {}
    FormatArg(unsigned x) : kind(Kind::Unsigned), u(x) {}
    FormatArg(long x) : kind(Kind::Signed), i(x) {}
    FormatArg(unsigned long x) : kind(Kind::Unsigned), u(x) {}
    FormatArg(long long x) : kind(Kind::Signed), i(x) {}
    FormatArg(unsigned long long x) : kind(Kind::Unsigned), u(x) {}
    FormatArg(float x) : kind(Kind::Real), bits(32), d(x) {}
    FormatArg(double x) : kind(Kind::Real), d(x) {}
    FormatArg(const char* x) : kind(Kind::String), s(x ? x : "(null)") {}
    FormatArg(const std::string& x) : kind(Kind::String), s(x) {}
    FormatArg(std::string_view x) : kind(Kind::String), s(x) {}
    FormatArg(const Value& x) : kind(Kind::Val), v(x) {}
    FormatArg(const void* x) : kind(Kind::Pointer), p(x) {}
    FormatArg(std::nullptr_t) : kind(Kind::String), s("(null)") {}
    template <class T, class = std::enable_if_t<!std::is_same_v<std::remove_cv_t<T>, char>>>
    FormatArg(T* x) : kind(Kind::Pointer), p(x) {}
};

std::string formatList(std::string_view format, const std::vector<FormatArg>& args);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    return formatList(fmt, std::vector<FormatArg>{FormatArg(args)...});
}

}  // namespace platform
