/*
 * Turns a decoded crash report into the plain-text crash log, built from small helpers that other
 * report text can share. formatReport gets the whole text from stringValueForCrashReport and then
 * converts it to the chosen encoding. The code type is settled first, because its lp64 flag sets
 * the width of the addresses in the backtraces, register rows and image list. After that the
 * sections are appended in reading order: header, exception lines, the uncaught exception if there
 * is one, threads, registers of a crashed thread, images. The helpers keep no state between calls
 * and return new strings. System, signal and application info must be present in the report, while
 * machine, process and exception info may be missing.
 */
#include "RZCrashReporter/Source/Reading/RZCrashReportTextFormatter.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstdint>

#include "platform/base/Log.h"
#include "platform/base/Utf8.h"

// --- Shared pieces ---

std::string rzcrash_text_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The first vsnprintf call uses up the argument list it is given, so the measuring pass runs
    // on a copy and args stays fresh for the pass that writes.
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    // A negative count (formatting error) or an empty result skips the writing pass and gives an
    // empty string.
    if (n > 0) {
        // vsnprintf also writes a terminating zero, so the buffer is one byte longer than the text
        // until the last resize drops that byte.
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

// Trailing slashes are dropped first, so "/a/b/" gives "b". The size test keeps the last
// character, so "/" stays "/", and an empty path stays empty.
std::string rzcrash_text_last_path_component(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    size_t slash = p.rfind('/');
    return slash == std::string::npos || p.size() == 1 ? p : p.substr(slash + 1);
}

RZCrashReportCodeType rzcrash_text_code_type(const BITRZCrashReport& report) {
    for (const auto& image : report.images()) {
        const auto& code = image->codeType();
        // Images without a Mach CPU type say nothing usable here, so the search moves on to the
        // next one.
        if (!code || code->typeEncoding() != BITRZCrashReportProcessorInfo::TypeEncodingMach) continue;
        switch (code->type()) {
            case 7: return {"X86", false};
            case 0x1000007: return {"X86-64", true};
            case 12: return {"ARM", false};
            case 0x100000C: return {"ARM-64", true};
            case 18: return {"PPC", false};
            // This break leaves the switch and not the loop, so an image with an unlisted CPU type
            // does not end the search.
            default: break;
        }
    }
    // Reached when no image decided. These numbers are the report's own architecture values, a
    // different numbering from the Mach CPU types above.
    int32_t arch = report.systemInfo()->architecture();
    switch (arch) {
        case 0: return {"X86", false};
        case 1: return {"X86-64", true};
        case 2: return {"ARM", false};
        case 3: return {"PPC", false};
        case 5: return {"ARM", false};
        // An unlisted architecture counts as 64-bit, so its addresses are padded to 16 digits.
        default: return {rzcrash_text_printf("Unknown (%d)", arch), true};
    }
}

std::string rzcrash_text_os_name(int32_t os) {
    switch (os) {
        case 0: return "Mac OS X";
        case 1: return "iPhone OS";
        case 2: return "Mac OS X";
        default: return rzcrash_text_printf("Unknown (%d)", os);
    }
}

std::vector<std::shared_ptr<const BITRZCrashReportBinaryImageInfo>> rzcrash_text_sorted_images(
    const BITRZCrashReport& report) {
    // This is a copy of the list, so sorting it leaves the report's own order alone, which the
    // code type search depends on.
    auto images = report.images();
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a->imageBaseAddress() < b->imageBaseAddress(); });
    return images;
}

// The base is printed in hex and the offset in decimal: pc 0x1050 in an image based at 0x1000
// gives "0x1000 + 80".
std::string rzcrash_text_base_and_offset(uint64_t pc, const BITRZCrashReportBinaryImageInfo* image) {
    const uint64_t base = image ? image->imageBaseAddress() : 0;
    const uint64_t offset = image ? pc - base : 0;
    return rzcrash_text_printf("0x%" PRIx64 " + %" PRId64, base, int64_t(offset));
}

std::string rzcrash_text_symbol_and_offset(uint64_t pc, const BITRZCrashReportSymbolInfo& symbol,
                                           const BITRZCrashReport& report) {
    std::string name = symbol.symbolName();
    // The length test keeps a symbol that is just "_" from becoming empty. One underscore goes at
    // most, so "__Z3foo" becomes "_Z3foo".
    if (name.size() >= 2 && name[0] == '_') {
        int32_t os = report.systemInfo()->operatingSystem();
        if (os >= 0 && os <= 2) name.erase(0, 1);
        else platform::log("Symbol prefix rules are unknown for this OS!");
    }
    // The unsigned difference is read as signed, so a pc below the symbol's start shows a negative
    // offset: start 0x1010 and pc 0x1000 give "+ -16".
    return rzcrash_text_printf("%s + %" PRId64, name.c_str(), int64_t(pc - symbol.startAddress()));
}

std::string rzcrash_text_thread_state(const BITRZCrashReport& report, const BITRZCrashReportThreadInfo& thread,
                                      const RZCrashReportCodeType& codeType) {
    std::string text = rzcrash_text_printf("Thread %" PRId64 " crashed with %s Thread State:\n", thread.threadNumber(),
                                           codeType.text.c_str());
    bool armMachine = false;
    if (report.machineInfo() && report.machineInfo()->processorInfo()) {
        const auto& cpu = *report.machineInfo()->processorInfo();
        // The mask removes the high bits that mark a 64-bit CPU type, so 12 and 0x100000C (which
        // masks to 12) both count as ARM.
        armMachine =
            cpu.typeEncoding() == BITRZCrashReportProcessorInfo::TypeEncodingMach && (cpu.type() & 0xFFFFFF) == 12;
    }
    size_t inRow = 0;
    for (const auto& reg : thread.registers()) {
        std::string name = reg->registerName();
        if (name == "r12" && armMachine) name = "ip";
        // The digit counts are minimum widths: in the 32-bit form a value above 0xffffffff prints
        // in full and widens its cell instead of being cut.
        text += codeType.lp64 ? rzcrash_text_printf("%6s: 0x%016" PRIx64 " ", name.c_str(), reg->registerValue())
                              : rzcrash_text_printf("%6s: 0x%08" PRIx64 " ", name.c_str(), reg->registerValue());
        if (++inRow == 4) {
            text += "\n";
            inRow = 0;
        }
    }
    // Ends a row that is not full. Six registers make a row of four and a row of two, while a
    // count divisible by four has already had its line break in the loop.
    if (inRow != 0) text += "\n";
    return text + "\n";
}

std::string rzcrash_text_header(const BITRZCrashReport& report, const RZCrashReportCodeType& codeType,
                                const RZCrashReportHeaderLines& lines) {
    const std::string unknown = "???";
    std::string hardwareModel = unknown;
    if (report.hasMachineInfo() && report.machineInfo()->modelName()) hardwareModel = *report.machineInfo()->modelName();
    std::string incident = unknown;
    if (report.uuidRef()) {
        const auto& u = *report.uuidRef();
        // The sixteen bytes are printed in stored order, grouped 4-2-2-2-6, so the identifier must
        // hold at least that many.
        incident = rzcrash_text_printf("%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", u[0],
                                       u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10], u[11], u[12], u[13],
                                       u[14], u[15]);
    }
    std::string processName = unknown, processId = unknown, parentName = unknown, parentId = unknown;
    if (report.hasProcessInfo()) {
        const auto& p = *report.processInfo();
        if (p.processName()) processName = *p.processName();
        processId = std::to_string(p.processID());
        if (p.parentProcessName()) parentName = *p.parentProcessName();
        parentId = std::to_string(p.parentProcessID());
    }
    const auto& system = *report.systemInfo();
    std::string text;
    // The spaces after the labels are part of the layout: values start after 21 characters in the
    // first three lines and after 17 in the rest, including the exception lines that follow the
    // header.
    text += "Incident Identifier: " + incident + "\n";
    text += "CrashReporter Key:   " + lines.key + "\n";
    text += "Hardware Model:      " + hardwareModel + "\n";
    text += "Process:         " + processName + " [" + processId + "]\n";
    text += "Path:            " + lines.path + "\n";
    text += "Identifier:      " + report.applicationInfo()->applicationIdentifier() + "\n";
    text += "Version:         " + report.applicationInfo()->applicationVersion() + "\n";
    text += "Code Type:       " + codeType.text + "\n";
    text += "Parent Process:  " + parentName + " [" + parentId + "]\n";
    text += "\n";
    text += "Date/Time:       " + lines.date + "\n";
    text += "OS Version:      " + rzcrash_text_os_name(system.operatingSystem()) + " " +
            system.operatingSystemVersion() + " (" + system.operatingSystemBuild().value_or(unknown) + ")\n";
    text += "Report Version:  104\n";
    text += "\n";
    return text;
}

std::string rzcrash_text_exception_lines(const BITRZCrashReport& report) {
    const auto& signal = *report.signalInfo();
    std::string text = "Exception Type:  " + signal.name() + "\n";
    text += "Exception Codes: " + signal.code() + rzcrash_text_printf(" at 0x%" PRIx64 "\n", signal.address());
    // Stops at the first thread flagged as crashed. Without such a thread the "Crashed Thread"
    // line is left out.
    for (const auto& thread : report.threads())
        if (thread->crashed()) {
            text += rzcrash_text_printf("Crashed Thread:  %" PRId64 "\n", thread->threadNumber());
            break;
        }
    return text + "\n";
}

std::string rzcrash_text_gmt_date(const platform::Date& date, RZCrashReportDateForm form) {
    constexpr int64_t kDay = 86400;
    // Whole seconds, floored; the reader's dates come from 64-bit seconds.
    const double floored = std::floor(date.secondsSince1970);
    // Converting a double outside the 64-bit range to an integer is undefined, so such values are
    // clamped first. The upper literal rounds to 2^63 as a double, hence the test with >=.
    int64_t seconds = floored >= 9223372036854775807.0    ? INT64_MAX
                      : floored <= -9223372036854775808.0 ? INT64_MIN
                                                          : int64_t(floored);
    int64_t days = seconds / kDay, rest = seconds % kDay;
    // Division truncates toward zero, so times before 1970 leave a negative remainder. For -1
    // second, days 0 and rest -1 become days -1 and rest 86399, which is 23:59:59 on the day
    // before.
    if (rest < 0) rest += kDay, days--;
    // Days since 1970-01-01 to a civil date, in 400-year eras.
    const int64_t z = days + 719468;
    // An era is 146097 days, counted from 1 March of year 0. Subtracting 146096 makes the division
    // round down for negative z, so z = -1 falls in era -1 and dayOfEra stays within 0 to 146096.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, z is 719468, era 4 and
    // dayOfEra 135080, which gives (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Years start in March here, so the leap day comes last and the month lengths follow one
    // pattern of 153 days per five months. Day 306 of the year gives shifted month 10, which is
    // January, and day 1.
    const int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = int(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    const int month = int(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February belong to the March-based year before, so they need one added: 369 + 4
    // * 400 + 1 = 1970.
    int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Year 0 becomes 1 and year -1 becomes 2, so no sign is printed.
    if (year <= 0) year = 1 - year;
    const int hour = int(rest / 3600), minute = int(rest / 60 % 60), second = int(rest % 60);
    return rzcrash_text_printf(form == RZCrashReportDateForm::ISO8601 ? "%04" PRId64 "-%02d-%02dT%02d:%02d:%02dZ"
                                                                     : "%04" PRId64 "-%02d-%02d %02d:%02d:%02d +0000",
                               year, month, day, hour, minute, second);
}

std::string rzcrash_text_image_line(const BITRZCrashReportBinaryImageInfo& image, bool lp64, const char* marker,
                                    const std::string& arch, const std::string& path) {
    const uint64_t base = image.imageBaseAddress();
    // The end address is inclusive: base 0x1000 with size 0x200 ends at 0x11ff. A size of 0 would
    // otherwise put the end below the base.
    const uint64_t end = image.imageSize() > 1 ? base + image.imageSize() - 1 : base;
    const std::string uuid = image.hasImageUUID() ? *image.imageUUID() : "???";
    // The short name comes from the image itself, while the full path is the caller's, so a caller
    // can print a changed path without affecting this column.
    const std::string file = rzcrash_text_last_path_component(image.imageName());
    // The widths 18 and 10 count the "0x" prefix plus 16 or 8 digits. Shorter addresses are padded
    // on the left with spaces, not zeros.
    return lp64 ? rzcrash_text_printf("%#18" PRIx64 " - %#18" PRIx64 " %s%s %s  <%s> %s\n", base, end, marker,
                                      file.c_str(), arch.c_str(), uuid.c_str(), path.c_str())
                : rzcrash_text_printf("%#10" PRIx64 " - %#10" PRIx64 " %s%s %s  <%s> %s\n", base, end, marker,
                                      file.c_str(), arch.c_str(), uuid.c_str(), path.c_str());
}

// --- The formatter ---

std::string rzcrash_text_arch_name(const BITRZCrashReportBinaryImageInfo& image, const char* arm64Subtype13) {
    const auto& code = image.codeType();
    if (!code || code->typeEncoding() != BITRZCrashReportProcessorInfo::TypeEncodingMach) return "???";
    switch (code->type()) {
        case 7: return "i386";
        case 12:
            // Each branch of this inner switch returns, and a new subtype must do so too, or
            // control would run on into the "powerpc" case.
            switch (code->subtype()) {
                case 6: return "armv6";
                case 9: return "armv7";
                case 11: return "armv7s";
                default: return "arm-unknown";
            }
        case 18: return "powerpc";
        case 0x1000007: return "x86_64";
        case 0x100000C: return code->subtype() == 0 ? "arm64" : code->subtype() == 13 ? arm64Subtype13 : "arm64-unknown";
        default: return "???";
    }
}

namespace {

// The date's plain description, "2015-06-01 08:30:00 +0000"; none prints as nil does.
std::string dateDescription(const std::optional<platform::Date>& date) {
    return date ? rzcrash_text_gmt_date(*date, RZCrashReportDateForm::Description) : "(null)";
}

}  // namespace

std::string BITRZCrashReportTextFormatter::formatStackFrame(const BITRZCrashReportStackFrameInfo& frame,
                                                            uint64_t frameIndex, const BITRZCrashReport& report,
                                                            bool lp64) {
    const uint64_t pc = frame.instructionPointer();
    auto image = report.imageForAddress(pc);
    std::string name = image ? rzcrash_text_last_path_component(image->imageName()) : "???";
    // The column is 35 UTF-16 code units wide, as the platform's "%-35S"
    // pads a UTF-16 text; a longer name pushes the rest of the line right.
    const size_t units = platform::utf16FromUtf8(name).size();
    // Padding is added by hand because printf counts bytes: "Café" is five bytes but four units,
    // so it gets 31 spaces.
    if (units < 35) name.append(35 - units, ' ');
    const std::string symbol = frame.symbolInfo() ? rzcrash_text_symbol_and_offset(pc, *frame.symbolInfo(), report)
                                                  : rzcrash_text_base_and_offset(pc, image.get());
    // The star takes its digit count from the lp64 argument. The index is left-aligned in four
    // columns, so the names line up up to frame 999.
    return rzcrash_text_printf("%-4" PRId64 "%s 0x%0*" PRIx64 " %s\n", int64_t(frameIndex), name.c_str(),
                               lp64 ? 16 : 8, pc, symbol.c_str());
}

std::string BITRZCrashReportTextFormatter::stringValueForCrashReport(const BITRZCrashReport& report, int32_t textFormat) {
    (void)textFormat;
    const RZCrashReportCodeType codeType = rzcrash_text_code_type(report);
    std::string path = "???";
    if (report.hasProcessInfo() && report.processInfo()->processPath()) path = *report.processInfo()->processPath();
    std::string text =
        rzcrash_text_header(report, codeType, {"TODO", path, dateDescription(report.systemInfo()->timestamp())});
    text += rzcrash_text_exception_lines(report);
    if (report.hasExceptionInfo()) {
        const auto& exception = *report.exceptionInfo();
        text += "Application Specific Information:\n";
        text += "*** Terminating app due to uncaught exception '" + exception.exceptionName() + "', reason: '" +
                exception.exceptionReason() + "'\n\n";
        // An exception may come without frames, and then the backtrace heading is left out too.
        if (exception.stackFrames() && !exception.stackFrames()->empty()) {
            text += "Last Exception Backtrace:\n";
            for (size_t i = 0; i < exception.stackFrames()->size(); i++)
                text += formatStackFrame(*(*exception.stackFrames())[i], i, report, codeType.lp64);
            text += "\n";
        }
    }
    std::shared_ptr<const BITRZCrashReportThreadInfo> lastCrashed;
    for (const auto& thread : report.threads()) {
        // With several flagged threads the last one supplies the register state, while the
        // "Crashed Thread" line names the first.
        if (thread->crashed()) lastCrashed = thread;
        text += rzcrash_text_printf(thread->crashed() ? "Thread %" PRId64 " Crashed:\n" : "Thread %" PRId64 ":\n",
                                    thread->threadNumber());
        for (size_t i = 0; i < thread->stackFrames().size(); i++)
            text += formatStackFrame(*thread->stackFrames()[i], i, report, codeType.lp64);
        text += "\n";
    }
    if (lastCrashed) text += rzcrash_text_thread_state(report, *lastCrashed, codeType);
    text += "Binary Images:\n";
    // Stays empty without process info or without a path, and then no image gets the "+" marker.
    const std::optional<std::string> processPath =
        report.hasProcessInfo() ? report.processInfo()->processPath() : std::nullopt;
    for (const auto& image : rzcrash_text_sorted_images(report)) {
        // Marks the image whose name equals the process path exactly. The blank for the others
        // keeps the name column aligned.
        const char* marker = processPath && image->imageName() == *processPath ? "+" : " ";
        text += rzcrash_text_image_line(*image, codeType.lp64, marker, rzcrash_text_arch_name(*image, "armv8"), image->imageName());
    }
    return text;
}

std::optional<platform::Bytes> BITRZCrashReportTextFormatter::formatReport(const BITRZCrashReport& report,
                                                                           platform::Error* error) {
    (void)error;
    const std::string text = stringValueForCrashReport(report, textFormat_);
    platform::Bytes bytes;
    // ASCII is the one encoding that changes the bytes. Any other number stored in the formatter
    // gets the text as it stands.
    if (stringEncoding_ == RZCrashStringEncodingASCII) {
        // A character ASCII lacks (all bytes of it) becomes one "?".
        for (size_t i = 0; i < text.size(); i++) {
            unsigned char c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                bytes.push_back(c);
            } else {
                // Written for the lead byte, after which the continuation bytes (top bits 10) are
                // skipped. "é" is C3 A9 in UTF-8: C3 gives the "?" and A9 adds nothing.
                bytes.push_back('?');
                while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) i++;
            }
        }
        return bytes;
    }
    return platform::Bytes(text.begin(), text.end());
}
