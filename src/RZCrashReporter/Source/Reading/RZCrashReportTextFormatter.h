// The crash reporter's own text formatter: a decoded report in, the text
// crash report as bytes out. The same layout as the crash manager's report
// with fewer rules (no key, no path masking, no selector search, no app-image
// rules). Also the pieces both text reports share.
//
// Never at crash time; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RZCrashReporter/Source/Reading/RZCrashReport.h"

class RZCrashReportFormatter {
public:
    virtual ~RZCrashReportFormatter() = default;
    virtual std::optional<platform::Bytes> formatReport(const BITRZCrashReport& report, platform::Error* error) = 0;
};

// String encodings by the platform's numbers.
enum : uint64_t { RZCrashStringEncodingASCII = 1, RZCrashStringEncodingUTF8 = 4 };

class BITRZCrashReportTextFormatter : public RZCrashReportFormatter {
public:
    enum : int32_t { RZCrashReportTextFormatiOS = 0 };

    BITRZCrashReportTextFormatter(int32_t textFormat, uint64_t stringEncoding)
        : textFormat_(textFormat), stringEncoding_(stringEncoding) {}

    // The text in the formatter's encoding; a character it lacks becomes "?".
    // The error is never set.
    std::optional<platform::Bytes> formatReport(const BITRZCrashReport& report, platform::Error* error) override;
    // The text format does not change the text.
    static std::string stringValueForCrashReport(const BITRZCrashReport& report, int32_t textFormat);
    static std::string formatStackFrame(const BITRZCrashReportStackFrameInfo& frame, uint64_t frameIndex,
                                        const BITRZCrashReport& report, bool lp64);

private:
    int32_t textFormat_;
    uint64_t stringEncoding_;
};

// --- What both text reports share ---

struct RZCrashReportCodeType {
    std::string text;
    bool lp64;
};
// By the first image with a known Mach CPU type, else by the report's architecture.
RZCrashReportCodeType rzcrash_text_code_type(const BITRZCrashReport& report);
std::string rzcrash_text_os_name(int32_t operatingSystem);
std::string rzcrash_text_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string rzcrash_text_last_path_component(const std::string& path);
// Ascending by base address, images of equal base in report order.
std::vector<std::shared_ptr<const BITRZCrashReportBinaryImageInfo>> rzcrash_text_sorted_images(
    const BITRZCrashReport& report);
// "0x%llx + %lld" of the frame's image base and offset (0 and 0 outside every image).
std::string rzcrash_text_base_and_offset(uint64_t pc, const BITRZCrashReportBinaryImageInfo* image);
// The symbol and its offset; one leading "_" dropped on the platform's systems (0 to 2).
std::string rzcrash_text_symbol_and_offset(uint64_t pc, const BITRZCrashReportSymbolInfo& symbol,
                                           const BITRZCrashReport& report);
// The crashed thread's state: heading, four register cells per row, blank line.
std::string rzcrash_text_thread_state(const BITRZCrashReport& report, const BITRZCrashReportThreadInfo& thread,
                                      const RZCrashReportCodeType& codeType);
// The header up to and including "Report Version:" and its blank line; the
// lines that differ between the reports come from the caller.
struct RZCrashReportHeaderLines {
    std::string key;
    std::string path;
    std::string date;
};
std::string rzcrash_text_header(const BITRZCrashReport& report, const RZCrashReportCodeType& codeType,
                                const RZCrashReportHeaderLines& lines);
// "Exception Type", "Exception Codes", "Crashed Thread" (the first crashed one) and the blank line.
std::string rzcrash_text_exception_lines(const BITRZCrashReport& report);
// The architecture of an image's Mach CPU type and subtype ("???" when unknown);
// the reports differ only in the name of arm64 subtype 13.
std::string rzcrash_text_arch_name(const BITRZCrashReportBinaryImageInfo& image, const char* arm64Subtype13);
// A date in GMT, for any date a log can hold (signed 64-bit seconds): the
// proleptic Gregorian calendar; the year as the pattern "yyyy" gives it, the
// year of its era (1 BC is 1) in at least four digits. "%Y-%m-%dT%H:%M:%SZ"
// for the crash manager's report, the platform's plain description
// "%Y-%m-%d %H:%M:%S +0000" for the reporter's own.
enum class RZCrashReportDateForm { ISO8601, Description };
std::string rzcrash_text_gmt_date(const platform::Date& date, RZCrashReportDateForm form);
// One image line; lp64 chooses the widths of the address columns.
std::string rzcrash_text_image_line(const BITRZCrashReportBinaryImageInfo& image, bool lp64, const char* marker,
                                    const std::string& arch, const std::string& path);
