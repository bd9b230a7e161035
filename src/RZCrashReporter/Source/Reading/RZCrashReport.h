// BITRZCrashReport: a crash log ("rzcrash", version byte 1, one
// rzcrash.CrashReport message) read back into a tree of immutable objects.
// The reader checks that every section and field the rest of the system
// needs is there and fails with one error of RZCrashReporterErrorDomain
// (code 2) naming what is missing; it never formats or symbolicates.
//
// Crash logs are outside input at the next start (the crash itself may have
// cut one short): the unpacking uses the all-optional copy of the schema, so
// a missing field reaches the checks below instead of failing inside
// protobuf-c, and nothing here trusts a count or a pointer it did not check.
//
// Built on one thread at a time; the finished objects are immutable and may
// be read from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"

class BITRZCrashReportProcessorInfo {
public:
    enum : int32_t { TypeEncodingUnknown = 0, TypeEncodingMach = 1 };
    BITRZCrashReportProcessorInfo(int32_t typeEncoding, uint64_t type, uint64_t subtype)
        : typeEncoding_(typeEncoding), type_(type), subtype_(subtype) {}
    int32_t typeEncoding() const { return typeEncoding_; }
    uint64_t type() const { return type_; }
    uint64_t subtype() const { return subtype_; }

private:
    int32_t typeEncoding_;
    uint64_t type_;
    uint64_t subtype_;
};

class BITRZCrashReportSystemInfo {
public:
    BITRZCrashReportSystemInfo(int32_t operatingSystem, std::string operatingSystemVersion,
                               std::optional<std::string> operatingSystemBuild, int32_t architecture,
                               std::optional<platform::Date> timestamp)
        : operatingSystem_(operatingSystem), operatingSystemVersion_(std::move(operatingSystemVersion)),
          operatingSystemBuild_(std::move(operatingSystemBuild)), architecture_(architecture), timestamp_(timestamp) {}
    int32_t operatingSystem() const { return operatingSystem_; }
    const std::string& operatingSystemVersion() const { return operatingSystemVersion_; }
    const std::optional<std::string>& operatingSystemBuild() const { return operatingSystemBuild_; }
    int32_t architecture() const { return architecture_; }
    const std::optional<platform::Date>& timestamp() const { return timestamp_; }

private:
    int32_t operatingSystem_;
    std::string operatingSystemVersion_;
    std::optional<std::string> operatingSystemBuild_;
    int32_t architecture_;
    std::optional<platform::Date> timestamp_;
};

class BITRZCrashReportMachineInfo {
public:
    BITRZCrashReportMachineInfo(std::optional<std::string> modelName,
                                std::shared_ptr<const BITRZCrashReportProcessorInfo> processorInfo,
                                uint64_t processorCount, uint64_t logicalProcessorCount)
        : modelName_(std::move(modelName)), processorInfo_(std::move(processorInfo)), processorCount_(processorCount),
          logicalProcessorCount_(logicalProcessorCount) {}
    const std::optional<std::string>& modelName() const { return modelName_; }
    const std::shared_ptr<const BITRZCrashReportProcessorInfo>& processorInfo() const { return processorInfo_; }
    uint64_t processorCount() const { return processorCount_; }
    uint64_t logicalProcessorCount() const { return logicalProcessorCount_; }

private:
    std::optional<std::string> modelName_;
    std::shared_ptr<const BITRZCrashReportProcessorInfo> processorInfo_;
    uint64_t processorCount_;
    uint64_t logicalProcessorCount_;
};

class BITRZCrashReportApplicationInfo {
public:
    BITRZCrashReportApplicationInfo(std::string applicationIdentifier, std::string applicationVersion)
        : applicationIdentifier_(std::move(applicationIdentifier)), applicationVersion_(std::move(applicationVersion)) {}
    const std::string& applicationIdentifier() const { return applicationIdentifier_; }
    const std::string& applicationVersion() const { return applicationVersion_; }

private:
    std::string applicationIdentifier_;
    std::string applicationVersion_;
};

class BITRZCrashReportProcessInfo {
public:
    BITRZCrashReportProcessInfo(std::optional<std::string> processName, uint64_t processID,
                                std::optional<std::string> processPath, std::optional<platform::Date> processStartTime,
                                std::optional<std::string> parentProcessName, uint64_t parentProcessID, bool native)
        : processName_(std::move(processName)), processID_(processID), processPath_(std::move(processPath)),
          processStartTime_(processStartTime), parentProcessName_(std::move(parentProcessName)),
          parentProcessID_(parentProcessID), native_(native) {}
    const std::optional<std::string>& processName() const { return processName_; }
    uint64_t processID() const { return processID_; }
    const std::optional<std::string>& processPath() const { return processPath_; }
    const std::optional<platform::Date>& processStartTime() const { return processStartTime_; }
    const std::optional<std::string>& parentProcessName() const { return parentProcessName_; }
    uint64_t parentProcessID() const { return parentProcessID_; }
    bool native() const { return native_; }

private:
    std::optional<std::string> processName_;
    uint64_t processID_;
    std::optional<std::string> processPath_;
    std::optional<platform::Date> processStartTime_;
    std::optional<std::string> parentProcessName_;
    uint64_t parentProcessID_;
    bool native_;
};

class BITRZCrashReportSignalInfo {
public:
    BITRZCrashReportSignalInfo(std::string name, std::string code, uint64_t address)
        : name_(std::move(name)), code_(std::move(code)), address_(address) {}
    const std::string& name() const { return name_; }
    const std::string& code() const { return code_; }
    uint64_t address() const { return address_; }

private:
    std::string name_;
    std::string code_;
    uint64_t address_;
};

class BITRZCrashReportMachExceptionInfo {
public:
    BITRZCrashReportMachExceptionInfo(uint64_t type, std::vector<uint64_t> codes)
        : type_(type), codes_(std::move(codes)) {}
    uint64_t type() const { return type_; }
    const std::vector<uint64_t>& codes() const { return codes_; }

private:
    uint64_t type_;
    std::vector<uint64_t> codes_;
};

class BITRZCrashReportSymbolInfo {
public:
    BITRZCrashReportSymbolInfo(std::string symbolName, uint64_t startAddress, uint64_t endAddress)
        : symbolName_(std::move(symbolName)), startAddress_(startAddress), endAddress_(endAddress) {}
    const std::string& symbolName() const { return symbolName_; }
    uint64_t startAddress() const { return startAddress_; }
    uint64_t endAddress() const { return endAddress_; }

private:
    std::string symbolName_;
    uint64_t startAddress_;
    uint64_t endAddress_;
};

class BITRZCrashReportStackFrameInfo {
public:
    BITRZCrashReportStackFrameInfo(uint64_t instructionPointer, std::shared_ptr<const BITRZCrashReportSymbolInfo> symbolInfo)
        : instructionPointer_(instructionPointer), symbolInfo_(std::move(symbolInfo)) {}
    uint64_t instructionPointer() const { return instructionPointer_; }
    const std::shared_ptr<const BITRZCrashReportSymbolInfo>& symbolInfo() const { return symbolInfo_; }

private:
    uint64_t instructionPointer_;
    std::shared_ptr<const BITRZCrashReportSymbolInfo> symbolInfo_;
};

using BITRZCrashReportStackFrames = std::vector<std::shared_ptr<const BITRZCrashReportStackFrameInfo>>;

class BITRZCrashReportRegisterInfo {
public:
    BITRZCrashReportRegisterInfo(std::string registerName, uint64_t registerValue)
        : registerName_(std::move(registerName)), registerValue_(registerValue) {}
    const std::string& registerName() const { return registerName_; }
    uint64_t registerValue() const { return registerValue_; }

private:
    std::string registerName_;
    uint64_t registerValue_;
};

class BITRZCrashReportThreadInfo {
public:
    BITRZCrashReportThreadInfo(int64_t threadNumber, BITRZCrashReportStackFrames stackFrames, bool crashed,
                               std::vector<std::shared_ptr<const BITRZCrashReportRegisterInfo>> registers)
        : threadNumber_(threadNumber), stackFrames_(std::move(stackFrames)), crashed_(crashed),
          registers_(std::move(registers)) {}
    int64_t threadNumber() const { return threadNumber_; }
    const BITRZCrashReportStackFrames& stackFrames() const { return stackFrames_; }
    bool crashed() const { return crashed_; }
    const std::vector<std::shared_ptr<const BITRZCrashReportRegisterInfo>>& registers() const { return registers_; }

private:
    int64_t threadNumber_;
    BITRZCrashReportStackFrames stackFrames_;
    bool crashed_;
    std::vector<std::shared_ptr<const BITRZCrashReportRegisterInfo>> registers_;
};

class BITRZCrashReportBinaryImageInfo {
public:
    // uuid: the image's UUID bytes, written as lower-case hex without separators.
    BITRZCrashReportBinaryImageInfo(std::shared_ptr<const BITRZCrashReportProcessorInfo> codeType, uint64_t baseAddress,
                                    uint64_t size, std::string name, const std::optional<platform::Bytes>& uuid);
    const std::shared_ptr<const BITRZCrashReportProcessorInfo>& codeType() const { return codeType_; }
    uint64_t imageBaseAddress() const { return imageBaseAddress_; }
    uint64_t imageSize() const { return imageSize_; }
    const std::string& imageName() const { return imageName_; }
    bool hasImageUUID() const { return imageUUID_.has_value(); }
    const std::optional<std::string>& imageUUID() const { return imageUUID_; }

private:
    std::shared_ptr<const BITRZCrashReportProcessorInfo> codeType_;
    uint64_t imageBaseAddress_;
    uint64_t imageSize_;
    std::string imageName_;
    std::optional<std::string> imageUUID_;
};

class BITRZCrashReportExceptionInfo {
public:
    // No frames (none, not an empty list) when the exception has none.
    BITRZCrashReportExceptionInfo(std::string exceptionName, std::string exceptionReason,
                                  std::optional<BITRZCrashReportStackFrames> stackFrames = std::nullopt)
        : exceptionName_(std::move(exceptionName)), exceptionReason_(std::move(exceptionReason)),
          stackFrames_(std::move(stackFrames)) {}
    const std::string& exceptionName() const { return exceptionName_; }
    const std::string& exceptionReason() const { return exceptionReason_; }
    const std::optional<BITRZCrashReportStackFrames>& stackFrames() const { return stackFrames_; }

private:
    std::string exceptionName_;
    std::string exceptionReason_;
    std::optional<BITRZCrashReportStackFrames> stackFrames_;
};

class BITRZCrashReport {
public:
    // The report of a whole crash log file; null with the error set (when
    // given) if the bytes are no complete log.
    static std::shared_ptr<const BITRZCrashReport> reportWithData(const platform::Bytes& data,
                                                                  platform::Error* error = nullptr);

    // Where a log cut short may be cut to be whole again: the end of its
    // header and of each whole top-level field after it, in order (fields are
    // read by their keys and lengths, not decoded). Empty when the header is
    // not a crash log's. A zero key, an unknown wire type or a field that runs
    // past the end ends the list.
    static std::vector<size_t> wholeFieldEnds(const platform::Bytes& data);

    const std::shared_ptr<const BITRZCrashReportSystemInfo>& systemInfo() const { return systemInfo_; }
    const std::shared_ptr<const BITRZCrashReportMachineInfo>& machineInfo() const { return machineInfo_; }
    bool hasMachineInfo() const { return machineInfo_ != nullptr; }
    const std::shared_ptr<const BITRZCrashReportApplicationInfo>& applicationInfo() const { return applicationInfo_; }
    const std::shared_ptr<const BITRZCrashReportProcessInfo>& processInfo() const { return processInfo_; }
    bool hasProcessInfo() const { return processInfo_ != nullptr; }
    const std::shared_ptr<const BITRZCrashReportSignalInfo>& signalInfo() const { return signalInfo_; }
    const std::shared_ptr<const BITRZCrashReportMachExceptionInfo>& machExceptionInfo() const {
        return machExceptionInfo_;
    }
    const std::vector<std::shared_ptr<const BITRZCrashReportThreadInfo>>& threads() const { return threads_; }
    const std::vector<std::shared_ptr<const BITRZCrashReportBinaryImageInfo>>& images() const { return images_; }
    const std::shared_ptr<const BITRZCrashReportExceptionInfo>& exceptionInfo() const { return exceptionInfo_; }
    bool hasExceptionInfo() const { return exceptionInfo_ != nullptr; }
    // The report's 16 identifier bytes, when the log has them.
    const std::optional<platform::Bytes>& uuidRef() const { return uuid_; }

    // The first image, in list order, whose range [base, base + size) holds the address.
    std::shared_ptr<const BITRZCrashReportBinaryImageInfo> imageForAddress(uint64_t address) const;

    // The decoding steps, one per section; each fills in its part or fails
    // with the error of the first missing piece.
    struct Decoder;

private:
    BITRZCrashReport() = default;

    std::shared_ptr<const BITRZCrashReportSystemInfo> systemInfo_;
    std::shared_ptr<const BITRZCrashReportMachineInfo> machineInfo_;
    std::shared_ptr<const BITRZCrashReportApplicationInfo> applicationInfo_;
    std::shared_ptr<const BITRZCrashReportProcessInfo> processInfo_;
    std::shared_ptr<const BITRZCrashReportSignalInfo> signalInfo_;
    std::shared_ptr<const BITRZCrashReportMachExceptionInfo> machExceptionInfo_;
    std::vector<std::shared_ptr<const BITRZCrashReportThreadInfo>> threads_;
    std::vector<std::shared_ptr<const BITRZCrashReportBinaryImageInfo>> images_;
    std::shared_ptr<const BITRZCrashReportExceptionInfo> exceptionInfo_;
    std::optional<platform::Bytes> uuid_;
};
