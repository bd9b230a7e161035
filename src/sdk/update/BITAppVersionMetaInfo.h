// BITAppVersionMetaInfo: one build of the app as the service's update
// interface lists it (name, build and marketing version, release notes, date,
// size, mandatory flag, the service's id and the executable UUIDs).
//
// Values from the service are outside input: each field takes its value only
// when it has the expected type; anything else counts as missing. The same
// holds for records read back from the version cache, which may have been
// written by another version or damaged.
//
// Any thread; a record is a plain value once made.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

class BITAppVersionMetaInfo {
public:
    // A record from one entry of the service's "versions" array; a value that
    // is not a dictionary gives a record with no field set.
    static std::shared_ptr<BITAppVersionMetaInfo> appVersionMetaInfoFromDict(const platform::Value& dict);
    // The record stored in the version cache (archive keys), fields type-checked.
    static std::shared_ptr<BITAppVersionMetaInfo> fromArchive(const platform::Value& archived);
    // The archive dictionary (unset fields are left out).
    platform::Value archiveValue() const;

    // 0.0 clears the date.
    void setDateWithTimestamp(double timestamp);
    bool isValid() const;
    bool hasUUID(const std::optional<std::string>& uuid) const;
    std::string nameAndVersionString() const;
    std::string versionString() const;
    std::string dateString() const;
    std::string sizeInMB() const;
    std::string notesOrEmptyString() const;
    // Every compared field set on both sides and equal; the very same record
    // is always equal (the service id takes no part).
    bool isEqualToAppVersionMetaInfo(const BITAppVersionMetaInfo* other) const;

    std::optional<std::string> name, version, shortVersion, minOSVersion, notes;
    std::optional<platform::Date> date;
    std::optional<double> size;
    std::optional<bool> mandatory;
    std::optional<int64_t> versionID;
    std::optional<platform::Dictionary> uuids;
};

using BITAppVersionMetaInfoRef = std::shared_ptr<BITAppVersionMetaInfo>;
