// The Objective-C style formatter. Each conversion is parsed by hand and, for
// numbers, rebuilt as a C printf conversion on a 64-bit argument, so that flags,
// widths and precisions behave exactly as the C library does; %@ and %s are
// padded here, by characters rather than bytes, so UTF-8 text is never cut.
#include "platform/base/Format.h"

#include <charconv>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "platform/base/Utf8.h"

namespace platform {

namespace {

// Widths and precisions beyond this come only from broken formats; capping them
// keeps a stray "%999999999d" from allocating gigabytes.
constexpr long kMaxWidth = 100000;

struct Directive {
    std::string flags;
    long width = -1;
    long precision = -1;
    bool leftAlign = false;
    char conversion = 0;
};

// The format is always one that cDirective() built from a parsed conversion.
std::string vformat(const char* cformat, ...) {
    va_list ap;
    va_start(ap, cformat);
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(nullptr, 0, cformat, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), cformat, ap);
        out.resize(size_t(n));
    }
    va_end(ap);
    return out;
}

std::string cDirective(const Directive& directive, const char* lengthAndConversion) {
    // Appended piece by piece: g++ 12 warns falsely about "." + std::string.
    std::string f(1, '%');
    f += directive.flags;
    if (directive.width >= 0) f += std::to_string(directive.width);
    if (directive.precision >= 0) {
        f += '.';
        f += std::to_string(directive.precision);
    }
    f += lengthAndConversion;
    return f;
}

std::string stringOf(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed: return std::to_string(arg.i);
        case FormatArg::Kind::Unsigned: return std::to_string(arg.u);
        case FormatArg::Kind::Real:
            if (arg.bits == 32) {
                char buf[32];
                auto r = std::to_chars(buf, buf + sizeof buf, float(arg.d));
                return std::string(buf, r.ptr);
            }
            return Value(arg.d).stringValue();
        case FormatArg::Kind::String: return arg.s;
        case FormatArg::Kind::Pointer: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)(uintptr_t)arg.p);
            return buf;
        }
        case FormatArg::Kind::Val:
            // A null Value stands for nil here, which prints as "(null)".
            if (arg.v.isNull()) return "(null)";
            return arg.v.description();
    }
    return std::string();
}

int64_t signedOf(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed: return arg.i;
        case FormatArg::Kind::Unsigned: return int64_t(arg.u);
        case FormatArg::Kind::Real: return Value(arg.d).integerValue();
        case FormatArg::Kind::String: return Value(arg.s).integerValue();
        case FormatArg::Kind::Pointer: return int64_t(uintptr_t(arg.p));
        case FormatArg::Kind::Val: return arg.v.integerValue();
    }
    return 0;
}

uint64_t unsignedOf(const FormatArg& arg) {
    if (arg.kind == FormatArg::Kind::Unsigned) return arg.u;
    if (arg.kind == FormatArg::Kind::Signed && arg.bits < 64) return uint64_t(arg.i) & ((uint64_t(1) << arg.bits) - 1);
    if (arg.kind == FormatArg::Kind::Real && arg.d >= 9223372036854775808.0) {
        return arg.d >= 18446744073709551616.0 ? std::numeric_limits<uint64_t>::max() : uint64_t(arg.d);
    }
    return uint64_t(signedOf(arg));
}

double doubleOf(const FormatArg& arg) {
    switch (arg.kind) {
        case FormatArg::Kind::Signed: return double(arg.i);
        case FormatArg::Kind::Unsigned: return double(arg.u);
        case FormatArg::Kind::Real: return arg.d;
        case FormatArg::Kind::String: return Value(arg.s).doubleValue();
        case FormatArg::Kind::Pointer: return double(uintptr_t(arg.p));
        case FormatArg::Kind::Val: return arg.v.doubleValue();
    }
    return 0;
}

size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The first `count` characters of s.
std::string utf8Prefix(const std::string& s, size_t count) {
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (chars == count) return s.substr(0, i);
            ++chars;
        }
    }
    return s;
}

std::string utf8Encode(uint32_t code) {
    std::string out;
    if (code < 0x110000) appendUtf8(out, code);
    return out;
}

std::string padded(std::string text, const Directive& directive) {
    if (directive.width < 0) return text;
    size_t length = utf8Length(text);
    if (length >= size_t(directive.width)) return text;
    std::string pad(size_t(directive.width) - length, ' ');
    return directive.leftAlign ? text + pad : pad + text;
}

std::string render(const Directive& directive, const FormatArg& arg) {
    switch (directive.conversion) {
        case 'd':
        case 'i':
        case 'D':
            // An unsigned argument keeps its value, even above the signed range.
            if (arg.kind == FormatArg::Kind::Unsigned && arg.u > uint64_t(std::numeric_limits<int64_t>::max()))
                return vformat(cDirective(directive, "llu").c_str(), (unsigned long long)arg.u);
            return vformat(cDirective(directive, "lld").c_str(), (long long)signedOf(arg));
        case 'u':
        case 'U': return vformat(cDirective(directive, "llu").c_str(), (unsigned long long)unsignedOf(arg));
        case 'x': return vformat(cDirective(directive, "llx").c_str(), (unsigned long long)unsignedOf(arg));
        case 'X': return vformat(cDirective(directive, "llX").c_str(), (unsigned long long)unsignedOf(arg));
        case 'o':
        case 'O': return vformat(cDirective(directive, "llo").c_str(), (unsigned long long)unsignedOf(arg));
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const char conversion[2] = {directive.conversion, 0};
            return vformat(cDirective(directive, conversion).c_str(), doubleOf(arg));
        }
        case 'c':
        case 'C': {
            std::string text;
            // %c prints an unsigned char and %C a 16-bit unichar, as in C: a
            // char above 0x7F keeps its byte, and wider values are cut down.
            if (arg.kind == FormatArg::Kind::String) text = utf8Prefix(arg.s, 1);
            else if (directive.conversion == 'c') text = utf8Encode(uint32_t(uint8_t(unsignedOf(arg))));
            else text = utf8Encode(uint32_t(uint16_t(unsignedOf(arg))));
            return padded(text, directive);
        }
        case 's':
        case 'S':
        case '@': {
            std::string text = stringOf(arg);
            if (directive.precision >= 0) text = utf8Prefix(text, size_t(directive.precision));
            return padded(text, directive);
        }
        case 'p': {
            uint64_t address = arg.kind == FormatArg::Kind::Pointer ? uint64_t(uintptr_t(arg.p)) : unsignedOf(arg);
            char buf[32];
            std::snprintf(buf, sizeof buf, "0x%llx", (unsigned long long)address);
            return padded(buf, directive);
        }
    }
    return std::string();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads decimal digits at pos; -1 when there are none.
long readNumber(std::string_view f, size_t& pos) {
    if (pos >= f.size() || !isDigit(f[pos])) return -1;
    long n = 0;
    while (pos < f.size() && isDigit(f[pos])) {
        if (n < kMaxWidth * 10) n = n * 10 + (f[pos] - '0');
        ++pos;
    }
    return n;
}

// An explicit argument position "n$" at pos (1-based in the text); -1 when absent.
long readPosition(std::string_view f, size_t& pos) {
    size_t p = pos;
    long n = readNumber(f, p);
    if (n > 0 && p < f.size() && f[p] == '$') {
        pos = p + 1;
        return n - 1;
    }
    return -1;
}

}  // namespace

std::string formatList(std::string_view f, const std::vector<FormatArg>& args) {
    std::string out;
    out.reserve(f.size() + 16);
    size_t nextArg = 0;
    auto takeArg = [&](long position) -> const FormatArg* {
        size_t index = position >= 0 ? size_t(position) : nextArg++;
        return index < args.size() ? &args[index] : nullptr;
    };

    size_t i = 0;
    while (i < f.size()) {
        char c = f[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i;
        size_t pos = i + 1;
        Directive directive;
        long position = readPosition(f, pos);

        for (; pos < f.size(); ++pos) {
            char flag = f[pos];
            if (flag == '-') directive.leftAlign = true;
            else if (flag != '+' && flag != ' ' && flag != '0' && flag != '#' && flag != '\'') break;
            if (flag != '\'') directive.flags += flag;
        }

        if (pos < f.size() && f[pos] == '*') {
            ++pos;
            long widthPosition = readPosition(f, pos);
            if (const FormatArg* w = takeArg(widthPosition)) {
                long long width = std::clamp<long long>(signedOf(*w), -kMaxWidth, kMaxWidth);
                if (width < 0) {
                    directive.leftAlign = true;
                    directive.flags += '-';
                    width = -width;
                }
                directive.width = long(width);
            }
        } else {
            directive.width = readNumber(f, pos);
        }

        if (pos < f.size() && f[pos] == '.') {
            ++pos;
            if (pos < f.size() && f[pos] == '*') {
                ++pos;
                long precisionPosition = readPosition(f, pos);
                if (const FormatArg* p = takeArg(precisionPosition)) {
                    long long precision = signedOf(*p);
                    directive.precision = precision < 0 ? -1 : long(std::min<long long>(precision, kMaxWidth));
                }
            } else {
                long precision = readNumber(f, pos);
                directive.precision = precision < 0 ? 0 : precision;
            }
        }
        if (directive.width > kMaxWidth) directive.width = kMaxWidth;
        if (directive.precision > kMaxWidth) directive.precision = kMaxWidth;

        // Length modifiers say how wide the argument is in C; ours carry their own type.
        while (pos < f.size() && (f[pos] == 'h' || f[pos] == 'l' || f[pos] == 'q' || f[pos] == 'z' ||
                                  f[pos] == 't' || f[pos] == 'j' || f[pos] == 'L'))
            ++pos;

        if (pos >= f.size()) {
            // A conversion cut off by the end of the format stays as written.
            out.append(f.substr(start));
            break;
        }
        directive.conversion = f[pos];
        i = pos + 1;

        if (directive.conversion == '%') {
            out += '%';
            continue;
        }
        static const std::string_view known = "diDuUxXoOfFeEgGaAcCsS@p";
        if (known.find(directive.conversion) == std::string_view::npos) {
            out.append(f.substr(start, i - start));
            continue;
        }
        if (const FormatArg* arg = takeArg(position)) out += render(directive, *arg);
    }
    return out;
}

}  // namespace platform
