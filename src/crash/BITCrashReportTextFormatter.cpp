#include "crash/BITCrashReportTextFormatter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"
#include "platform/base/Utf8.h"

namespace {

const std::string kUnknown = "???";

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
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..") {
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

std::string formattedDate(const std::optional<platform::Date>& date) {
    if (!date) return "(null)";
    time_t seconds = time_t(date->secondsSince1970);
    struct tm parts;
    if (gmtime_r(&seconds, &parts) == nullptr) return "(null)";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool isAppImage(const BITRZCrashReportBinaryImageInfo* image, const BITRZCrashReport& report) {
    if (image == nullptr || !report.hasProcessInfo() || !report.processInfo()->processPath()) return false;
    const std::string& processPath = *report.processInfo()->processPath();
    const std::string container = deletingLastPathComponent(deletingLastPathComponent(processPath));
    const std::string name = standardizedPath(image->imageName());
    return name == processPath || name.compare(0, container.size(), container) == 0;
}


// --- UTF-8 text measured in UTF-16 code units, in composed sequences ---

struct CodePoint {
    char32_t value;
    std::string bytes;  // valid UTF-8 of the value
};

std::vector<CodePoint> decodeUTF8(const std::string& text) {
    std::vector<CodePoint> out;
    size_t i = 0;
    auto encode = [](char32_t c) {
        std::string s;
        platform::appendUtf8(s, uint32_t(c));
        return s;
    };
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        bool valid = length > 0 && i + size_t(length) <= text.size();
        for (int k = 1; valid && k < length; k++) {
            unsigned char next = static_cast<unsigned char>(text[i + size_t(k)]);
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        if (valid && ((length == 2 && c < 0x80) || (length == 3 && c < 0x800) || (length == 4 && c < 0x10000) ||
                      c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            valid = false;
        if (!valid) {
            // A byte that starts no character stands for the replacement character.
            out.push_back({0xFFFD, encode(0xFFFD)});
            i++;
            continue;
        }
        out.push_back({c, encode(c)});
        i += size_t(length);
    }
    return out;
}

size_t utf16Length(char32_t c) { return c >= 0x10000 ? 2 : 1; }

// Marks that belong to the character before them.
bool extendsCharacter(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || (c >= 0xFE00 && c <= 0xFE0F) ||
           (c >= 0xE0100 && c <= 0xE01EF) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x200D;
}

// A composed character: a code point with the marks after it (a zero-width
// joiner also takes the code point that follows it).
struct Sequence {
    std::string bytes;
    size_t units = 0;
};

std::vector<Sequence> composedSequences(const std::string& text) {
    std::vector<Sequence> out;
    auto points = decodeUTF8(text);
    for (size_t i = 0; i < points.size();) {
        Sequence s;
        s.bytes = points[i].bytes;
        s.units = utf16Length(points[i].value);
        bool joined = false;
        size_t j = i + 1;
        while (j < points.size() && (joined || extendsCharacter(points[j].value))) {
            joined = points[j].value == 0x200D;
            s.bytes += points[j].bytes;
            s.units += utf16Length(points[j].value);
            j++;
        }
        out.push_back(std::move(s));
        i = j;
    }
    return out;
}

}  // namespace

int bit_compareImagesByBaseAddress(const BITRZCrashReportBinaryImageInfo& a, const BITRZCrashReportBinaryImageInfo& b) {
    if (a.imageBaseAddress() < b.imageBaseAddress()) return -1;
    if (a.imageBaseAddress() > b.imageBaseAddress()) return 1;
    return 0;
}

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
    // Counted in UTF-16 code units, as the service lays the column out; a
    // character of several units (a surrogate pair, a letter with its marks)
    // is one column and is kept or dropped whole.
    const auto sequences = composedSequences(name);
    const size_t n = sequences.size();
    std::vector<size_t> starts;
    size_t total = 0;
    for (const auto& s : sequences) starts.push_back(total), total += s.units;
    // The first character that reaches unit 33 makes the name too long.
    size_t k = 0;
    while (k < n && starts[k] + sequences[k].units - 1 < 33) k++;
    const bool cut = k < n;
    size_t keep = n;
    if (cut) {
        // What ends before the unit just ahead of that character's last one.
        const size_t limit = starts[k] + sequences[k].units - 2;
        keep = 0;
        while (keep < n && starts[keep] + sequences[keep].units <= limit) keep++;
    }
    std::string out;
    size_t units = 0, extra = 0;
    for (size_t j = 0; j < keep; j++) {
        out += sequences[j].bytes;
        units += sequences[j].units;
        extra += sequences[j].units - 1;
    }
    if (cut) out += "... ", units += 4;
    if (units < extra + 36) out.append(extra + 36 - units, ' ');
    return out;
}

std::optional<std::string> BITCrashReportTextFormatter::selectorForRegisterWithName(
    const std::string& name, const BITRZCrashReportThreadInfo& thread, const BITRZCrashReport& report) {
    (void)name, (void)thread, (void)report;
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
    return rzcrash_text_printf("%-4" PRId64 "%s 0x%0*" PRIx64 " %s\n", int64_t(frameIndex), nameColumn(name).c_str(),
                        lp64 ? 16 : 8, pc, symbol.c_str());
}

std::vector<std::map<std::string, std::string>> BITCrashReportTextFormatter::arrayOfAppUUIDsForCrashReport(
    const BITRZCrashReport& report) {
    std::vector<std::map<std::string, std::string>> out;
    const std::optional<std::string> processPath =
        report.hasProcessInfo() ? report.processInfo()->processPath() : std::nullopt;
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
    for (const auto& thread : report.threads())
        if (thread->crashed()) {
            crashed = thread;
            break;
        }

    if (report.hasExceptionInfo()) {
        text += "Application Specific Information:\n";
        text += "*** Terminating app due to uncaught exception '" + report.exceptionInfo()->exceptionName() +
                "', reason: '" + report.exceptionInfo()->exceptionReason() + "'\n";
        text += "\n";
    } else if (crashed) {
        std::optional<std::string> selector;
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
    for (const auto& image : rzcrash_text_sorted_images(report))
        text += rzcrash_text_image_line(*image, lp64, isAppImage(image.get(), report) ? "+" : " ",
                                        bit_archNameFromImageInfo(*image), maskedPath(image->imageName()));
    return text;
}
