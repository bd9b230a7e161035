// The ".strings" parser. Every read goes through peek()/at() with a bounds
// check, so a table cut off anywhere (or fed random bytes) ends in an error,
// never in a read past the end.
#include "platform/base/StringsFile.h"

#include <cstdint>
#include <fstream>
#include <iterator>

#include "platform/base/Utf8.h"

namespace platform {

namespace {

// A high surrogate is the first half of a UTF-16 pair and a low one the second; neither stands for
// a character alone. Both the UTF-16 converter and the \U escapes test with these two.
bool isHighSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Length of the well-formed UTF-8 sequence at text[pos], or 0 when it is not
// one (overlong forms, surrogates and values above U+10FFFF are refused).
size_t utf8SequenceLength(std::string_view text, size_t pos) {
    // Past the end this yields 0x100, a value no byte can have, so a sequence cut off by the end
    // of the text fails the range tests below without separate length checks.
    auto byte = [&](size_t i) -> unsigned { return pos + i < text.size() ? uint8_t(text[pos + i]) : 0x100; };
    unsigned b0 = byte(0);
    auto cont = [&](size_t i) { unsigned b = byte(i); return b >= 0x80 && b <= 0xBF; };
    if (b0 < 0x80) return 1;
    // 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which must take
    // one byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        unsigned b1 = byte(1);
        // The second byte's range is narrowed for two lead bytes: after 0xE0 anything below 0xA0
        // would be an overlong form of a value under U+0800, and after 0xED anything above 0x9F
        // would be a surrogate (ED A0 80 is U+D800).
        unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned hi = b0 == 0xED ? 0x9F : 0xBF;
        return (b1 >= lo && b1 <= hi && cont(2)) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        unsigned b1 = byte(1);
        // After 0xF0 a second byte below 0x90 would be overlong (F0 90 80 80 is U+10000, the first
        // four-byte value); after 0xF4 one above 0x8F would pass U+10FFFF.
        unsigned lo = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return (b1 >= lo && b1 <= hi && cont(2) && cont(3)) ? 4 : 0;
    }
    return 0;
}

bool isNewline(std::string_view text, size_t pos) {
    // "\r\n" counts once (at its "\n"); a lone "\r" counts too.
    char c = text[pos];
    return c == '\n' || (c == '\r' && (pos + 1 >= text.size() || text[pos + 1] != '\n'));
}

// The line goes into the error twice: inside the description for people, and as a number under
// "line" for code.
Error makeError(long code, int line, const std::string& what) {
    Dictionary info;
    info[kLocalizedDescriptionKey] = Value("line " + std::to_string(line) + ": " + what);
    info["line"] = Value(line);
    return Error(StringsFile::kErrorDomain, code, Value(std::move(info)));
}

// UTF-16 (byte-order mark first) to UTF-8. Stops at the first broken unit with
// the line on which it stands.
bool convertUtf16(std::string_view in, bool bigEndian, std::string& out, int& badLine) {
    int line = 1;
    // An odd last byte is not part of any unit; it is refused after the loop, once the line count
    // is complete.
    size_t units = in.size() / 2;
    auto unit = [&](size_t i) -> uint32_t {
        uint8_t a = uint8_t(in[2 * i]), b = uint8_t(in[2 * i + 1]);
        return bigEndian ? uint32_t(a << 8 | b) : uint32_t(b << 8 | a);
    };
    for (size_t i = 1; i < units; ++i) {  // unit 0 is the byte-order mark
        uint32_t u = unit(i);
        if (isHighSurrogate(u)) {
            if (i + 1 >= units || !isLowSurrogate(unit(i + 1))) {
                badLine = line;
                return false;
            }
            uint32_t low = unit(++i);
            // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + (0x3D << 10) +
            // 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        } else if (isLowSurrogate(u)) {
            badLine = line;
            return false;
        } else {
            if (u == '\n') ++line;
            appendUtf8(out, u);
        }
    }
    if (in.size() % 2 != 0) {
        badLine = line;
        return false;
    }
    return true;
}

// A parser for one text, used once: run() starts from the initial cursor and line. The helpers
// that can fail record a message and line with setError() and return false, and run() turns that
// record into the caller's Error. The text is only viewed, so it must outlive the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Each turn of the loop reads one entry, and the text may end only between entries. An empty
    // text, or one of comments alone, gives an empty table; any failure discards the entries read
    // so far.
    std::optional<StringsFile::Table> run(Error* error) {
        StringsFile::Table table;
        // Validating everything first lets the reading code below copy bytes one at a time without
        // looking at character boundaries.
        if (!checkUtf8()) return fail(error);
        while (true) {
            if (!skipSpaceAndComments()) return fail(error);
            if (atEnd()) break;
            std::string key, value;
            if (!readString(key, "a key")) return fail(error);
            if (!skipSpaceAndComments()) return fail(error);
            if (peek() == ';') {
                // The shortcut form: the key is its own value.
                ++pos_;
                value = key;
            } else {
                // At the end of the text peek() gives 0, so a key with nothing after it is
                // reported here too.
                if (peek() != '=') return failWith(error, "expected \"=\" or \";\" after the key");
                ++pos_;
                if (!skipSpaceAndComments()) return fail(error);
                if (!readString(value, "a value")) return fail(error);
                if (!skipSpaceAndComments()) return fail(error);
                if (peek() != ';') return failWith(error, "expected \";\" after the value");
                ++pos_;
            }
            // Assigning through operator[] makes a later duplicate key overwrite the earlier
            // value.
            table[std::move(key)] = std::move(value);
        }
        return table;
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }
    // The byte at the cursor, or 0 at the end (a NUL byte in the text is never
    // valid outside a string, so the two cannot be confused where it matters).
    char peek(size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }

    std::nullopt_t fail(Error* error) {
        if (error) *error = makeError(StringsFile::kErrorCodeCorrupt, errorLine_, errorMessage_);
        return std::nullopt;
    }
    std::nullopt_t failWith(Error* error, std::string message) {
        setError(std::move(message));
        return fail(error);
    }
    // Returns false so that callers can fail with "return setError(...)". Lines count from 1,
    // which leaves 0 free to mean the current line.
    bool setError(std::string message, int line = 0) {
        errorMessage_ = std::move(message);
        errorLine_ = line ? line : line_;
        return false;
    }

    bool checkUtf8() {
        // A count of its own, because line_ must still be 1 when the parsing proper begins.
        int line = 1;
        for (size_t i = 0; i < text_.size();) {
            size_t n = utf8SequenceLength(text_, i);
            if (n == 0) return setError("invalid UTF-8", line);
            if (isNewline(text_, i)) ++line;
            i += n;
        }
        return true;
    }

    // Used wherever the byte passed may be a newline; a bare ++pos_ is for bytes already known not
    // to be one. The test must come before the move, as it looks at the byte under the cursor.
    void advanceOne() {
        if (isNewline(text_, pos_)) ++line_;
        ++pos_;
    }

    // Returns true at the end of the text as well; only an unterminated comment is a failure. A
    // single "/" is left in place, since it may begin an unquoted word.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
                advanceOne();
            } else if (c == '/' && peek(1) == '*') {
                int startLine = line_;
                pos_ += 2;
                while (true) {
                    // Names the line where the comment opened, which is more use than the last
                    // line of the text.
                    if (atEnd()) return setError("unterminated comment", startLine);
                    if (peek() == '*' && peek(1) == '/') {
                        pos_ += 2;
                        break;
                    }
                    advanceOne();
                }
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r') ++pos_;
            } else {
                break;
            }
        }
        return true;
    }

    static bool isUnquotedChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    // Appends to out, which run() passes in empty. A quoted string may be empty, but an unquoted
    // word has at least one character. what names the missing item in the message.
    bool readString(std::string& out, const char* what) {
        if (peek() == '"') return readQuoted(out);
        if (!atEnd() && isUnquotedChar(peek())) {
            while (!atEnd() && isUnquotedChar(peek())) {
                // "//" or "/*" right after a word starts a comment, not more word.
                if (peek() == '/' && (peek(1) == '/' || peek(1) == '*')) break;
                out += peek();
                ++pos_;
            }
            return true;
        }
        return setError(atEnd() ? std::string("unexpected end of text, expected ") + what
                                : std::string("expected ") + what);
    }

    static int hexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads the four hex digits after "\U"; -1 when they are not there.
    long readHex4() {
        long v = 0;
        // Exactly four digits are taken; a fifth stays in the text as an ordinary character.
        // "00e9" builds up 0, 0, 14, 233.
        for (int i = 0; i < 4; ++i) {
            int h = hexValue(peek());
            if (atEnd() || h < 0) return -1;
            v = v * 16 + h;
            ++pos_;
        }
        return v;
    }

    bool readQuoted(std::string& out) {
        int startLine = line_;
        ++pos_;  // the opening quote
        while (true) {
            if (atEnd()) return setError("unterminated string", startLine);
            char c = peek();
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c != '\\') {
                out += c;
                // A quoted string may run over several lines, so newlines inside it are counted.
                advanceOne();
                continue;
            }
            ++pos_;  // the backslash
            if (atEnd()) return setError("unterminated string", startLine);
            char e = peek();
            switch (e) {
                case 'n': out += '\n'; ++pos_; break;
                case 't': out += '\t'; ++pos_; break;
                case 'r': out += '\r'; ++pos_; break;
                case 'a': out += '\a'; ++pos_; break;
                case 'b': out += '\b'; ++pos_; break;
                case 'f': out += '\f'; ++pos_; break;
                case 'v': out += '\v'; ++pos_; break;
                case 'U':
                case 'u': {
                    ++pos_;
                    long u = readHex4();
                    if (u < 0) return setError("\\U needs four hexadecimal digits");
                    if (isHighSurrogate(uint32_t(u))) {
                        // Stays -1 when no second escape follows, so a lone high half and a bad
                        // second half end in the same error.
                        long low = -1;
                        if (peek() == '\\' && (peek(1) == 'U' || peek(1) == 'u')) {
                            pos_ += 2;
                            low = readHex4();
                        }
                        if (low < 0 || !isLowSurrogate(uint32_t(low)))
                            return setError("\\U escape with an unpaired surrogate");
                        appendUtf8(out, 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(low) - 0xDC00));
                    } else if (isLowSurrogate(uint32_t(u))) {
                        return setError("\\U escape with an unpaired surrogate");
                    } else {
                        appendUtf8(out, uint32_t(u));
                    }
                    break;
                }
                default:
                    if (e >= '0' && e <= '7') {
                        // Up to three octal digits: a character code up to 0777.
                        uint32_t v = 0;
                        // "\1012" takes 1, 0, 1 for 65 ("A") and leaves the "2" as plain text.
                        for (int i = 0; i < 3 && peek() >= '0' && peek() <= '7' && !atEnd(); ++i) {
                            v = v * 8 + uint32_t(peek() - '0');
                            ++pos_;
                        }
                        // The code is encoded as a character, not stored as a raw byte: \351 is
                        // 233, U+00E9, which takes two bytes in UTF-8.
                        appendUtf8(out, v);
                    } else {
                        // \" \' \\ and anything else: the character itself (a
                        // multi-byte character's other bytes follow as plain text).
                        out += e;
                        // The escaped character may itself be a newline, which is kept in the
                        // string and must be counted.
                        advanceOne();
                    }
            }
        }
    }

    std::string_view text_;
    size_t pos_ = 0;
    int line_ = 1;
    std::string errorMessage_;
    int errorLine_ = 0;
};

}  // namespace

std::optional<StringsFile::Table> StringsFile::parse(std::string_view text, Error* error) {
    if (text.size() >= 2) {
        uint8_t a = uint8_t(text[0]), b = uint8_t(text[1]);
        // FF FE marks little-endian units and FE FF big-endian ones. Neither byte can occur in
        // valid UTF-8, so no UTF-8 text is taken for UTF-16.
        if ((a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF)) {
            std::string converted;
            int badLine = 0;
            if (!convertUtf16(text, a == 0xFE, converted, badLine)) {
                if (error) *error = makeError(kErrorCodeCorrupt, badLine, "invalid UTF-16");
                return std::nullopt;
            }
            // The parser views converted, which lives until run() has returned; the table holds
            // its own strings.
            return Parser(converted).run(error);
        }
    }
    // Left in place, the mark would be refused as the start of a key.
    if (text.size() >= 3 && uint8_t(text[0]) == 0xEF && uint8_t(text[1]) == 0xBB && uint8_t(text[2]) == 0xBF)
        text.remove_prefix(3);
    return Parser(text).run(error);
}

std::optional<StringsFile::Table> StringsFile::readFile(const std::string& path, Error* error) {
    // Binary mode hands the bytes over unchanged, which UTF-16 text in particular needs.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = Error::withDescription(kErrorDomain, kErrorCodeUnreadable, "cannot read " + path);
        return std::nullopt;
    }
    // The extra parentheses around the first argument keep this from being read as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes, error);
}

}  // namespace platform
