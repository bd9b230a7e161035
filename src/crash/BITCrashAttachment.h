// BITCrashAttachment: a file the app's delegate hands over with a crash; it
// is kept beside the report and sent as one more part of the upload.
#pragma once

#include <string>

#include "platform/base/Value.h"

class BITCrashAttachment {
public:
    BITCrashAttachment(std::string filename, platform::Bytes crashAttachmentData, std::string contentType)
        : filename_(std::move(filename)), data_(std::move(crashAttachmentData)), contentType_(std::move(contentType)) {}
    const std::string& filename() const { return filename_; }
    const platform::Bytes& crashAttachmentData() const { return data_; }
    const std::string& contentType() const { return contentType_; }

private:
    std::string filename_;
    platform::Bytes data_;
    std::string contentType_;
};
