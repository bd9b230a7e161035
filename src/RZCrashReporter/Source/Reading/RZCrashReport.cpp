/*
 * Checks the 8-byte header of a crash log, has protobuf-c unpack the rest, and copies the message
 * section by section into the report's own objects. The path runs from reportWithData to
 * Decoder::build and on to an extract step for each section; the first step to fail sets the
 * caller's error, and the half-filled report is dropped. The unpacked message is freed when build
 * returns. Two entry points do without protobuf-c: imageForAddress searches the images of a
 * finished report, and wholeFieldEnds walks raw log bytes to find where whole fields end.
 */
#include "RZCrashReporter/Source/Reading/RZCrashReport.h"

#include <cstring>

#include "RZCrashReporter/Source/Setup/RZCrashReporterErrors.h"
#include "RZCrashReporter/rzcrash.pb-c.h"
#include "platform/base/Utf8.h"

namespace {

// protobuf-c keeps whatever number a log holds in an enum field, named or not;
// read it as the 32-bit number it is, never as a value of the enum type.
template <class Enum>
int32_t rawEnum(const Enum& field) {
    // The copy below moves sizeof value bytes, so an enum of another size would be over-read or
    // cut.
    static_assert(sizeof(Enum) == sizeof(int32_t));
    int32_t value;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

using Report = Rzcrash__CrashReport;

// protobuf-c's system allocator (null). The unpacked message lives only while the tree is built: every value the
// tree keeps is copied out of it.
struct Unpacked {
    // Stays null until unpacking succeeds, so the destructor has nothing to free after a header
    // error.
    Report* message = nullptr;
    ~Unpacked() {
        if (message != nullptr) rzcrash__crash_report__free_unpacked(message, nullptr);
    }
};

// The false result lets a bool step end with one return; steps that return a pointer discard it
// with the comma operator and hand back null.
bool fail(platform::Error* error, const char* description) {
    rzcrash_report_set_error(error, RZCrashReporterErrorCrashReportInvalid, description);
    return false;
}

// Strings in a log are whatever bytes the process held (a path, a name): what
// is not UTF-8 becomes U+FFFD, so that every text made from the report is.
std::string text(const char* bytes) { return platform::validUtf8(bytes); }

// Keeps a field the log lacks (nullopt) apart from one that is there but empty.
std::optional<std::string> optionalString(const char* bytes) {
    if (bytes == nullptr) return std::nullopt;
    return text(bytes);
}

}  // namespace

// Nested in the report so that it may fill the private fields, and defined here so that the
// protobuf-c types stay out of the header. Pointer-returning steps signal failure with null, the
// others with false; either way the error is already set.
struct BITRZCrashReport::Decoder {
    // The caller's pointer, not owned; null when reportWithData was called without one.
    platform::Error* error;

    bool decodeCrashData(const platform::Bytes& data, Unpacked& out) {
        // Must come first: the checks below read bytes 0 to 7. A bare 8-byte header is refused
        // too, as it has no message after it.
        if (data.size() <= 8) return fail(error, "Could not decode truncated crash log");
        // Compares the seven letters only; the literal's terminating zero is not part of the
        // format.
        if (std::memcmp(data.data(), "rzcrash", 7) != 0) return fail(error, "Could not decode invalid crash log header");
        if (data[7] != 1) {
            rzcrash_report_set_error(error, RZCrashReporterErrorCrashReportInvalid,
                                     "Could not decode unsupported crash report version: " + std::to_string(int(data[7])));
            return false;
        }
        // The message starts after the header, so a log of 100 bytes hands 92 to protobuf-c. From
        // here on the Unpacked object owns the result.
        out.message = rzcrash__crash_report__unpack(nullptr, data.size() - 8, data.data() + 8);
        if (out.message == nullptr) return fail(error, "An unknown error occured decoding the crash report");
        return true;
    }

    // The OS version is required, the build is not. Only absence is refused: a version that is
    // present but empty passes.
    std::shared_ptr<const BITRZCrashReportSystemInfo> extractSystemInfo(const Rzcrash__CrashReport__SystemInfo* s) {
        if (s == nullptr) return fail(error, "Crash report is missing System Information section"), nullptr;
        if (s->os_version == nullptr) return fail(error, "Crash report is missing System Information OS version field"), nullptr;
        std::optional<platform::Date> timestamp;
        // A timestamp of 0 counts as none. The process start time goes by its presence flag
        // instead, so a 0 stored there is kept.
        if (s->timestamp != 0) timestamp = platform::Date{double(s->timestamp)};
        return std::make_shared<BITRZCrashReportSystemInfo>(rawEnum(s->operating_system), text(s->os_version),
                                                            optionalString(s->os_build), rawEnum(s->architecture),
                                                            timestamp);
    }

    std::shared_ptr<const BITRZCrashReportProcessorInfo> extractProcessorInfo(const Rzcrash__CrashReport__Processor* p) {
        if (p == nullptr) return fail(error, "Crash report is missing processor info section"), nullptr;
        return std::make_shared<BITRZCrashReportProcessorInfo>(rawEnum(p->encoding), p->type, p->subtype);
    }

    // Fills out only on success. A machine section without a processor still succeeds, with a null
    // processorInfo that readers must test for.
    bool extractMachineInfo(const Rzcrash__CrashReport__MachineInfo* m,
                            std::shared_ptr<const BITRZCrashReportMachineInfo>& out) {
        if (m == nullptr) return fail(error, "Crash report is missing Machine Information section");
        std::shared_ptr<const BITRZCrashReportProcessorInfo> processor;
        if (m->processor != nullptr && !(processor = extractProcessorInfo(m->processor))) return false;
        out = std::make_shared<BITRZCrashReportMachineInfo>(optionalString(m->model), processor, m->processor_count,
                                                            m->logical_processor_count);
        return true;
    }

    std::shared_ptr<const BITRZCrashReportApplicationInfo> extractApplicationInfo(
        const Rzcrash__CrashReport__ApplicationInfo* a) {
        if (a == nullptr) return fail(error, "Crash report is missing Application Information section"), nullptr;
        if (a->identifier == nullptr)
            return fail(error, "Crash report is missing Application Information app identifier field"), nullptr;
        if (a->version == nullptr)
            return fail(error, "Crash report is missing Application Information app version field"), nullptr;
        return std::make_shared<BITRZCrashReportApplicationInfo>(text(a->identifier), text(a->version));
    }

    // Nothing inside this section is required: missing strings and a missing start time become
    // nullopt, and the numbers are taken as they stand.
    std::shared_ptr<const BITRZCrashReportProcessInfo> extractProcessInfo(const Rzcrash__CrashReport__ProcessInfo* p) {
        if (p == nullptr) return fail(error, "Crash report is missing Process Information section"), nullptr;
        std::optional<platform::Date> start;
        if (p->has_start_time) start = platform::Date{double(p->start_time)};
        return std::make_shared<BITRZCrashReportProcessInfo>(optionalString(p->process_name), p->process_id,
                                                             optionalString(p->process_path), start,
                                                             optionalString(p->parent_process_name),
                                                             p->parent_process_id, p->native);
    }

    // Name and code must both be there; the address is copied unchecked.
    std::shared_ptr<const BITRZCrashReportSignalInfo> extractSignalInfo(const Rzcrash__CrashReport__Signal* s) {
        if (s == nullptr) return fail(error, "Crash report is missing Signal Information section"), nullptr;
        if (s->name == nullptr) return fail(error, "Crash report is missing signal name field"), nullptr;
        if (s->code == nullptr) return fail(error, "Crash report is missing signal code field"), nullptr;
        return std::make_shared<BITRZCrashReportSignalInfo>(text(s->name), text(s->code), s->address);
    }

    std::shared_ptr<const BITRZCrashReportMachExceptionInfo> extractMachExceptionInfo(
        const Rzcrash__CrashReport__Signal__MachException* m) {
        if (m == nullptr) return fail(error, "Crash report is missing Mach Exception Information section"), nullptr;
        // Checked before the codes are copied: 255 codes pass, 256 fail the whole report. No codes
        // at all gives an empty list.
        if (m->n_codes >= 256) return fail(error, "Crash report includes too many Mach Exception codes"), nullptr;
        return std::make_shared<BITRZCrashReportMachExceptionInfo>(m->type,
                                                                   std::vector<uint64_t>(m->codes, m->codes + m->n_codes));
    }

    // An end address the log lacks is stored as 0, so 0 must not be read as a real end.
    std::shared_ptr<const BITRZCrashReportSymbolInfo> extractSymbolInfo(const Rzcrash__CrashReport__Symbol* s) {
        if (s == nullptr) return fail(error, "Crash report is missing symbol information"), nullptr;
        // A symbol without its name is read with an empty one: the frame
        // keeps its address, and the crash is not lost over a missing name.
        return std::make_shared<BITRZCrashReportSymbolInfo>(s->name != nullptr ? text(s->name) : std::string(),
                                                            s->start_address,
                                                            s->has_end_address ? s->end_address : 0);
    }

    std::shared_ptr<const BITRZCrashReportStackFrameInfo> extractStackFrameInfo(
        const Rzcrash__CrashReport__Thread__StackFrame* f) {
        if (f == nullptr) return fail(error, "Crash report is missing stack frame information"), nullptr;
        std::shared_ptr<const BITRZCrashReportSymbolInfo> symbol;
        // The symbol is optional: without one the frame keeps its address and a null symbolInfo. A
        // symbol that is there but fails to convert fails the frame.
        if (f->symbol != nullptr && !(symbol = extractSymbolInfo(f->symbol))) return nullptr;
        return std::make_shared<BITRZCrashReportStackFrameInfo>(f->pc, symbol);
    }

    // Serves both threads and exceptions. On failure out still holds the frames read so far; both
    // callers then give up and drop them.
    bool extractStackFrames(Rzcrash__CrashReport__Thread__StackFrame* const* frames, size_t count,
                            BITRZCrashReportStackFrames& out) {
        // The count is the number of frames protobuf-c actually unpacked, not a number claimed by
        // the log, so the reservation stays in proportion to the log's size.
        out.reserve(count);
        for (size_t i = 0; i < count; i++) {
            auto frame = extractStackFrameInfo(frames[i]);
            if (!frame) return false;
            out.push_back(std::move(frame));
        }
        return true;
    }

    // At least one thread is required, but a thread may have no frames and no registers, and none
    // needs to be marked as crashed.
    bool extractThreadInfo(const Report* r, std::vector<std::shared_ptr<const BITRZCrashReportThreadInfo>>& out) {
        if (r->n_threads == 0) return fail(error, "Crash report is missing thread state information");
        out.reserve(r->n_threads);
        for (size_t t = 0; t < r->n_threads; t++) {
            const Rzcrash__CrashReport__Thread* thread = r->threads[t];
            if (thread == nullptr) return fail(error, "Crash report is missing thread state information");
            BITRZCrashReportStackFrames frames;
            if (!extractStackFrames(thread->frames, thread->n_frames, frames)) return false;
            std::vector<std::shared_ptr<const BITRZCrashReportRegisterInfo>> registers;
            registers.reserve(thread->n_registers);
            for (size_t i = 0; i < thread->n_registers; i++) {
                const auto* reg = thread->registers[i];
                // The record is tested before its name, and one message covers both cases. A
                // single nameless register fails the whole report.
                if (reg == nullptr || reg->name == nullptr) return fail(error, "Missing register name in register value");
                registers.push_back(std::make_shared<BITRZCrashReportRegisterInfo>(text(reg->name), reg->value));
            }
            out.push_back(std::make_shared<BITRZCrashReportThreadInfo>(int64_t(thread->thread_number), std::move(frames),
                                                                       thread->crashed, std::move(registers)));
        }
        return true;
    }

    // At least one image is required, each with a name; UUID and code type may be missing.
    bool extractImageInfo(const Report* r, std::vector<std::shared_ptr<const BITRZCrashReportBinaryImageInfo>>& out) {
        if (r->n_binary_images == 0) return fail(error, "Crash report is missing binary image information");
        out.reserve(r->n_binary_images);
        for (size_t i = 0; i < r->n_binary_images; i++) {
            const auto* image = r->binary_images[i];
            if (image == nullptr || image->name == nullptr) return fail(error, "Missing image name in image record");
            std::optional<platform::Bytes> uuid;
            // An image UUID of any length above zero is taken, while the report's own UUID must
            // have exactly 16 bytes.
            if (image->uuid.len != 0) uuid = platform::Bytes(image->uuid.data, image->uuid.data + image->uuid.len);
            std::shared_ptr<const BITRZCrashReportProcessorInfo> codeType;
            if (image->code_type != nullptr && !(codeType = extractProcessorInfo(image->code_type))) return false;
            out.push_back(std::make_shared<BITRZCrashReportBinaryImageInfo>(codeType, image->base_address, image->size,
                                                                            text(image->name), uuid));
        }
        return true;
    }

    std::shared_ptr<const BITRZCrashReportExceptionInfo> extractExceptionInfo(const Rzcrash__CrashReport__Exception* e) {
        if (e == nullptr) return fail(error, "Crash report is missing Exception Information section"), nullptr;
        if (e->name == nullptr) return fail(error, "Crash report is missing exception name field"), nullptr;
        if (e->reason == nullptr) return fail(error, "Crash report is missing exception reason field"), nullptr;
        // The short constructor leaves the frame list unset; passing the empty vector would store
        // a list that is present but empty.
        if (e->n_frames == 0) return std::make_shared<BITRZCrashReportExceptionInfo>(text(e->name), text(e->reason));
        BITRZCrashReportStackFrames frames;
        if (!extractStackFrames(e->frames, e->n_frames, frames)) return nullptr;
        return std::make_shared<BITRZCrashReportExceptionInfo>(text(e->name), text(e->reason), std::move(frames));
    }

    // Runs the steps in a fixed order, so a log with several faults reports the first one in that
    // order. Report info, machine, process, Mach exception and exception may be absent; if present
    // they must convert.
    bool build(const platform::Bytes& data, BITRZCrashReport& report) {
        // Its destructor frees the message on every return path, so r and all pointers below it
        // end with this function.
        Unpacked unpacked;
        if (!decodeCrashData(data, unpacked)) return false;
        const Report* r = unpacked.message;
        if (r->report_info != nullptr && r->report_info->has_uuid) {
            if (r->report_info->uuid.len != 16)
                return fail(error, "Report UUID value is not a standard 16 bytes");
            report.uuid_ = platform::Bytes(r->report_info->uuid.data, r->report_info->uuid.data + 16);
        }
        // Assigns and tests at once: the field takes the step's result, and null means the step
        // has failed and set the error.
        if (!(report.systemInfo_ = extractSystemInfo(r->system_info))) return false;
        if (r->machine_info != nullptr && !extractMachineInfo(r->machine_info, report.machineInfo_)) return false;
        if (!(report.applicationInfo_ = extractApplicationInfo(r->application_info))) return false;
        if (r->process_info != nullptr && !(report.processInfo_ = extractProcessInfo(r->process_info))) return false;
        // Must run before the Mach exception test below, which reads through r->signal; this step
        // has by then refused a null signal.
        if (!(report.signalInfo_ = extractSignalInfo(r->signal))) return false;
        if (r->signal->mach_exception != nullptr &&
            !(report.machExceptionInfo_ = extractMachExceptionInfo(r->signal->mach_exception)))
            return false;
        if (!extractThreadInfo(r, report.threads_)) return false;
        if (!extractImageInfo(r, report.images_)) return false;
        if (r->exception != nullptr && !(report.exceptionInfo_ = extractExceptionInfo(r->exception))) return false;
        return true;
    }
};

BITRZCrashReportBinaryImageInfo::BITRZCrashReportBinaryImageInfo(
    std::shared_ptr<const BITRZCrashReportProcessorInfo> codeType, uint64_t baseAddress, uint64_t size, std::string name,
    const std::optional<platform::Bytes>& uuid)
    : codeType_(std::move(codeType)), imageBaseAddress_(baseAddress), imageSize_(size), imageName_(std::move(name)) {
    if (!uuid) return;
    static const char kDigits[] = "0123456789abcdef";
    // Two digits for each byte, so 16 bytes make 32 characters.
    std::string text(uuid->size() * 2, '0');
    for (size_t i = 0; i < uuid->size(); i++) {
        // High half first, so the text reads in byte order: 0x3f gives kDigits[3] and kDigits[15],
        // "3f".
        text[2 * i] = kDigits[(*uuid)[i] >> 4];
        text[2 * i + 1] = kDigits[(*uuid)[i] & 0xf];
    }
    imageUUID_ = std::move(text);
}

std::shared_ptr<const BITRZCrashReport> BITRZCrashReport::reportWithData(const platform::Bytes& data,
                                                                         platform::Error* error) {
    // Plain new, because the constructor is private and make_shared could not reach it.
    std::shared_ptr<BITRZCrashReport> report(new BITRZCrashReport());
    Decoder decoder{error};
    if (!decoder.build(data, *report)) return nullptr;
    return report;
}

std::shared_ptr<const BITRZCrashReportBinaryImageInfo> BITRZCrashReport::imageForAddress(uint64_t address) const {
    // The base is compared first so that the subtraction cannot wrap, and the offset is compared
    // with the size because base + size could overflow. With base 0x1000 and size 0x200, 0x11ff
    // matches and 0x1200 does not; an image of size 0 matches nothing.
    for (const auto& image : images_)
        if (image->imageBaseAddress() <= address && address - image->imageBaseAddress() < image->imageSize())
            return image;
    return nullptr;
}

namespace {

// A base-128 number of at most ten bytes at data[*at]; false when it runs
// past the end or is longer.
bool readVarint(const platform::Bytes& data, size_t* at, uint64_t* value) {
    *value = 0;
    // Seven bits a byte, lowest group first: AC 02 gives 0x2C + (2 << 7) = 300. The tenth byte is
    // shifted by 63, so only its lowest bit is kept. *at moves even when the read fails; callers
    // stop there and do not use it again.
    for (unsigned shift = 0; shift < 70 && *at < data.size(); shift += 7) {
        const uint8_t byte = data[(*at)++];
        *value |= uint64_t(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return false;
}

}  // namespace

std::vector<size_t> BITRZCrashReport::wholeFieldEnds(const platform::Bytes& data) {
    std::vector<size_t> ends;
    // A bare 8-byte header is accepted here and yields the single end 8, though decodeCrashData
    // refuses a log of that length.
    if (data.size() < 8 || std::memcmp(data.data(), "rzcrash", 7) != 0 || data[7] != 1) return ends;
    size_t at = 8;
    ends.push_back(at);
    while (at < data.size()) {
        uint64_t key = 0, length = 0;
        // The upper bits of the key are the field number, the low three the wire type: 0x12 is
        // field 2, type 2. This break leaves the loop, while those inside the switch only leave
        // the switch.
        if (!readVarint(data, &at, &key) || (key >> 3) == 0) break;
        switch (key & 7) {
            case 0:  // varint
                // The number itself is not needed; reading it moves at past the field.
                if (!readVarint(data, &at, &length)) return ends;
                break;
            case 1:  // 64-bit
                length = 8;
                if (data.size() - at < length) return ends;
                at += length;
                break;
            case 2:  // length-delimited
                // at never exceeds the data size, so the subtraction cannot wrap. Testing at +
                // length instead could overflow, as length may be any 64-bit number.
                if (!readVarint(data, &at, &length) || data.size() - at < length) return ends;
                // The test above has bounded length by the bytes left, so the cast loses nothing
                // even where size_t has 32 bits.
                at += size_t(length);
                break;
            case 5:  // 32-bit
                length = 4;
                if (data.size() - at < length) return ends;
                at += length;
                break;
            default: return ends;
        }
        // Reached only once the field is known to be complete. After the header, 12 03 and three
        // bytes give the ends 8 and 13; if 1A 05 and a single byte follow, the list stays at those
        // two.
        ends.push_back(at);
    }
    return ends;
}
