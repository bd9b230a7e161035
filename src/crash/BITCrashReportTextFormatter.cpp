/*
 * Turns a decoded crash report into plain text with a fixed layout and lists the UUIDs of the
 * app's images. stringValueForCrashReport sets the order of the sections and takes the header,
 * exception, register and image lines from the rzcrash_text helpers; frame lines are put together
 * here, with nameColumn keeping their columns aligned. isAppImage is the one test behind three
 * results: which frames stay without symbol names, which images are marked "+", and which ones
 * arrayOfAppUUIDsForCrashReport returns. The process path and the image paths pass through
 * maskedPath before they are printed.
 */
#include "crash/BITCrashReportTextFormatter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"
#include "platform/base/Utf8.h"

namespace {

const std::string kUnknown = "???";

// Trailing slashes go first, so "/a/b/" gives "/a" just as "/a/b" does. "/a" gives "/", and a bare
// name without a slash gives an empty string.
std::string deletingLastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

// "." and ".." and doubled slashes taken out, lexically.
std::string standardizedPath(const std::string& path) {
    if (path.empty()) return path;
    bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t start = 0;
    // Running to start == size lets the last part end at the string's end; its end + 1 then stops
    // the loop. "/a/./b/../c/" comes out as "/a/c".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
            // A ".." takes back the part before it. With nothing left to take back, a relative
            // path keeps it ("../x") while an absolute one drops it, since "/.." is "/".
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!absolute) parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); i++) out += (i ? "/" : "") + parts[i];
    return out;
}

// A log without a timestamp has no date; formatting none prints as nil does.
std::string formattedDate(const std::optional<platform::Date>& date) {
    return date ? rzcrash_text_gmt_date(*date, RZCrashReportDateForm::ISO8601) : "(null)";
}

// An image counts as the app's when it is the process's executable or its path begins with the
// folder two levels above it. For the process "/c/Game.app/Game" that folder is "/c", so
// "/c/Game.app/Frameworks/X" matches and "/usr/lib/y" does not. Without a process path no image
// matches.
bool isAppImage(const BITRZCrashReportBinaryImageInfo* image, const BITRZCrashReport& report) {
    if (image == nullptr || !report.hasProcessInfo() || !report.processInfo()->processPath()) return false;
    const std::string& processPath = *report.processInfo()->processPath();
    const std::string container = deletingLastPathComponent(deletingLastPathComponent(processPath));
    const std::string name = standardizedPath(image->imageName());
    return name == processPath || name.compare(0, container.size(), container) == 0;
}


// --- The name column: UTF-16 code units in composed character sequences ---

// Marks that belong to the character before them.
bool extendsCharacter(char32_t c) {
    // These are Unicode's combining mark blocks, the variation selectors, the emoji skin tones and
    // the zero-width joiner. Marks of single scripts, such as Hebrew points, lie outside them and
    // count as characters of their own.
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x200D;
}

// The code point at unit i and its length in units.
char32_t codePointAt(const std::u16string& text, size_t i, size_t* units) {
    char32_t c = text[i];
    *units = 1;
    // Only a complete surrogate pair is combined: D83D DE00 becomes 0x1F600 with two units. A lone
    // half is returned as it stands with one unit, so the caller moves on even through broken
    // text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        *units = 2;
    }
    return c;
}

// The length in units of the composed character sequence that starts at
// unit i: a code point with the marks after it (a zero-width joiner also
// takes the code point that follows it).
size_t composedSequenceLength(const std::u16string& text, size_t i) {
    size_t units = 0;
    codePointAt(text, i, &units);
    size_t end = i + units;
    bool joined = false;
    while (end < text.size()) {
        size_t next = 0;
        char32_t c = codePointAt(text, end, &next);
        // A joiner admits whatever code point comes next, mark or not, and the flag is then set
        // anew from that code point. The result is at least 1 for a valid i, which keeps
        // nameColumn's walk moving.
        if (!joined && !extendsCharacter(c)) break;
        joined = c == 0x200D;
        end += next;
    }
    return end - i;
}

}  // namespace

// Compares rather than subtracts: a 64-bit difference narrowed to int could lose its sign, or turn
// to 0 for bases 4 GiB apart.
int bit_compareImagesByBaseAddress(const BITRZCrashReportBinaryImageInfo& a, const BITRZCrashReportBinaryImageInfo& b) {
    if (a.imageBaseAddress() < b.imageBaseAddress()) return -1;
    if (a.imageBaseAddress() > b.imageBaseAddress()) return 1;
    return 0;
}

// Works in two steps: the home folder becomes "~", then a leading "~" becomes "/Users/USER", so a
// path that arrives with "~" is rewritten as well. With HOME "/home/u", "/home/u/x" ends as
// "/Users/USER/x". "/home/u2" stays, because a slash must follow the folder, and a home of "/" is
// ignored, as it would match every absolute path.
std::string BITCrashReportTextFormatter::maskedPath(const std::string& path) {
    if (path.empty()) return path;
    std::string result = path;
    const char* home = std::getenv("HOME");
    if (home != nullptr) {
        std::string h = standardizedPath(home);
        if (h.size() > 1 && (path == h || (path.compare(0, h.size(), h) == 0 && path[h.size()] == '/')))
            result = std::string("~").append(path, h.size(), std::string::npos);
    }
    if (!result.empty() && result[0] == '~') result = std::string("/Users/USER").append(result, 1, std::string::npos);
    return result;
}

std::string BITCrashReportTextFormatter::nameColumn(const std::string& name) {
    // Counted in UTF-16 code units, a composed character at a time, as the
    // service lays the column out. A name that reaches unit 33 is cut before
    // the unit ahead of that character's last one (which may split a
    // character: its halves become U+FFFD), and every extra unit of the
    // characters walked, the cut one included, widens the padding by one.
    std::u16string text = platform::utf16FromUtf8(name);
    size_t i = 0, extra = 0;
    while (i < text.size()) {
        const size_t length = composedSequenceLength(text, i);
        const size_t last = length >= 2 ? i + length - 1 : i;
        if (length >= 2) extra += length - 1;
        // A plain name of 40 letters stops here at last = 33: units 0 to 31 stay and "... " brings
        // the text to 36 units, which is the last + 3 stored in i. A name of 33 letters never gets
        // here and is only padded.
        if (last >= 33) {
            text = text.substr(0, last - 1) + u"... ";
            i = last + 3;
            break;
        }
        i = last + 1;
    }
    // The target is 36 units plus the extra ones, so that characters line up rather than units.
    // "abc" gets 33 spaces, while "e" with a combining accent (two units, extra 1) is filled up to
    // 37 units. After a cut in plain text i is 36 and nothing is added.
    if (i - extra <= 35 && text.size() < extra + 36) text.append(extra + 36 - text.size(), u' ');
    return platform::utf8FromUtf16(text);
}

std::optional<std::string> BITCrashReportTextFormatter::selectorForRegisterWithName(
    const std::string& name, const BITRZCrashReportThreadInfo& thread, const BITRZCrashReport& report) {
    (void)name, (void)thread, (void)report;
    // With no selector to report, stringValueForCrashReport leaves its selector section out.
    return std::nullopt;
}

std::string BITCrashReportTextFormatter::bit_archNameFromImageInfo(const BITRZCrashReportBinaryImageInfo& image) {
    return rzcrash_text_arch_name(image, "arm64");
}

std::string BITCrashReportTextFormatter::bit_formatStackFrame(const BITRZCrashReportStackFrameInfo& frame,
                                                              uint64_t frameIndex, const BITRZCrashReport& report,
                                                              bool lp64) {
    const uint64_t pc = frame.instructionPointer();
    auto image = report.imageForAddress(pc);
    const std::string name = image ? rzcrash_text_last_path_component(image->imageName()) : kUnknown;
    const auto& info = frame.symbolInfo();
    // Frames of the app's own images stay unsymbolicated: the service does that.
    const std::string symbol = !info || isAppImage(image.get(), report)
                                   ? rzcrash_text_base_and_offset(pc, image.get())
                                   : rzcrash_text_symbol_and_offset(pc, *info, report);
    // The index is left-aligned in four columns, and the address is zero-filled to 16 hex digits
    // for a 64-bit process or 8 for a 32-bit one.
    return rzcrash_text_printf("%-4" PRId64 "%s 0x%0*" PRIx64 " %s\n", int64_t(frameIndex), nameColumn(name).c_str(),
                        lp64 ? 16 : 8, pc, symbol.c_str());
}

std::vector<std::map<std::string, std::string>> BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(
    const BITRZCrashReport& report) {
    std::vector<std::map<std::string, std::string>> out;
    const std::optional<std::string> processPath =
        report.hasProcessInfo() ? report.processInfo()->processPath() : std::nullopt;
    // A report without a process path gives an empty list, since isAppImage then rejects each
    // image. "app" needs an exact match with that path; everything else in the container is a
    // "framework".
    for (const auto& image : rzcrash_text_sorted_images(report)) {
        if (!isAppImage(image.get(), report)) continue;
        out.push_back({{"uuid", image->hasImageUUID() ? *image->imageUUID() : kUnknown},
                       {"arch", bit_archNameFromImageInfo(*image)},
                       {"type", processPath && image->imageName() == *processPath ? "app" : "framework"}});
    }
    return out;
}

std::string BITCrashReportTextFormatter::stringValueForCrashReport(const BITRZCrashReport& report,
                                                                   const std::optional<std::string>& crashReporterKey) {
    // The code type is worked out once, so that the header, the address widths and the register
    // section agree on it.
    const RZCrashReportCodeType codeType = rzcrash_text_code_type(report);
    const bool lp64 = codeType.lp64;
    std::string processPath = kUnknown;
    if (report.hasProcessInfo() && report.processInfo()->processPath())
        processPath = maskedPath(*report.processInfo()->processPath());
    std::string text = rzcrash_text_header(
        report, codeType,
        {crashReporterKey && !crashReporterKey->empty() ? *crashReporterKey : kUnknown, processPath,
         formattedDate(report.systemInfo()->timestamp())});
    text += rzcrash_text_exception_lines(report);

    std::shared_ptr<const BITRZCrashReportThreadInfo> crashed;
    // The first thread flagged as crashed supplies the registers further down, even if several
    // carry the flag.
    for (const auto& thread : report.threads())
        if (thread->crashed()) {
            crashed = thread;
            break;
        }

    // A recorded exception takes precedence: its name and reason fill this section, and the
    // registers are consulted only when there is none.
    if (report.hasExceptionInfo()) {
        text += "Application Specific Information:\n";
        text += "*** Terminating app due to uncaught exception '" + report.exceptionInfo()->exceptionName() +
                "', reason: '" + report.exceptionInfo()->exceptionReason() + "'\n";
        text += "\n";
    } else if (crashed) {
        std::optional<std::string> selector;
        // In Objective-C calls the selector is the second argument, hence x1 or r1. On 32-bit ARM,
        // a method returning a structure through memory has its arguments moved up by one, hence
        // r2 as second choice.
        if (lp64) {
            selector = selectorForRegisterWithName("x1", *crashed, report);
        } else {
            selector = selectorForRegisterWithName("r1", *crashed, report);
            if (!selector) selector = selectorForRegisterWithName("r2", *crashed, report);
        }
        if (selector) {
            text += "Application Specific Information:\n";
            text += "Selector name found in current argument registers: " + *selector + "\n";
            text += "\n";
        }
    }

    // An exception without frames gets no heading at all, rather than an empty section.
    if (report.hasExceptionInfo() && report.exceptionInfo()->stackFrames() &&
        !report.exceptionInfo()->stackFrames()->empty()) {
        text += "Last Exception Backtrace:\n";
        const auto& frames = *report.exceptionInfo()->stackFrames();
        for (size_t i = 0; i < frames.size(); i++) text += bit_formatStackFrame(*frames[i], i, report, lp64);
        text += "\n";
    }

    for (const auto& thread : report.threads()) {
        text += rzcrash_text_printf(thread->crashed() ? "Thread %" PRId64 " Crashed:\n" : "Thread %" PRId64 ":\n",
                                    thread->threadNumber());
        const auto& frames = thread->stackFrames();
        for (size_t i = 0; i < frames.size(); i++) text += bit_formatStackFrame(*frames[i], i, report, lp64);
        text += "\n";
    }

    if (crashed) text += rzcrash_text_thread_state(report, *crashed, codeType);

    text += "Binary Images:\n";
    // The app test needs the real image name, so masking is applied only to the path handed over
    // for printing.
    for (const auto& image : rzcrash_text_sorted_images(report))
        text += rzcrash_text_image_line(*image, lp64, isAppImage(image.get(), report) ? "+" : " ",
                                        bit_archNameFromImageInfo(*image), maskedPath(image->imageName()));
    return text;
}
