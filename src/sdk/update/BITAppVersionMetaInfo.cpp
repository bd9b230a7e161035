/*
 * Turns update entries from the service, and records from the version cache, into typed optional
 * fields, and formats those fields for display. Both readers pass values through the same
 * type-checking helpers but use different keys, such as "shortversion" from the service and
 * "shortVersion" in the archive. archiveValue() writes the keys that fromArchive() reads, so a key
 * must be changed in both or the cached field is lost.
 */
#include "sdk/update/BITAppVersionMetaInfo.h"

#include "platform/base/DateFormatter.h"
#include "platform/base/Format.h"
#include "sdk/BITRazereHelper.h"

using platform::Value;

namespace {

std::optional<std::string> stringOf(const Value& v) {
    if (auto s = v.asString()) return *s;
    return std::nullopt;
}

// Only the Integer and Real types pass; a number sent as text, such as "1024", counts as missing.
std::optional<double> numberOf(const Value& v) {
    if (v.type() == Value::Type::Integer || v.type() == Value::Type::Real) return v.doubleValue();
    return std::nullopt;
}

// Numbers are accepted as flags, so 0 reads as false and 1 as true, but the text "true" leaves the
// flag unset.
std::optional<bool> boolOf(const Value& v) {
    if (v.isNumber()) return v.boolValue();
    return std::nullopt;
}

// Stricter than numberOf(): an id sent as the real 12.0 is dropped, not converted.
std::optional<int64_t> integerOf(const Value& v) {
    if (v.type() == Value::Type::Integer) return v.integerValue();
    return std::nullopt;
}

std::optional<platform::Dictionary> dictionaryOf(const Value& v) {
    if (auto d = v.asDictionary()) return *d;
    return std::nullopt;
}

// Two unset values do not match, so two separate records that both lack notes compare as
// different.
template <class T>
bool bothSetAndEqual(const std::optional<T>& a, const std::optional<T>& b) {
    return a && b && *a == *b;
}

}  // namespace

std::shared_ptr<BITAppVersionMetaInfo> BITAppVersionMetaInfo::appVersionMetaInfoFromDict(const Value& dict) {
    auto info = std::make_shared<BITAppVersionMetaInfo>();
    if (!dict.isDictionary()) return info;
    info->name = stringOf(dict["title"]);
    info->version = stringOf(dict["version"]);
    info->shortVersion = stringOf(dict["shortversion"]);
    info->minOSVersion = stringOf(dict["minimum_os_version"]);
    // Goes through the setter so that a timestamp of 0 ends up as no date, just like a missing
    // one; isValid() then rejects the record.
    if (auto timestamp = numberOf(dict["timestamp"])) info->setDateWithTimestamp(*timestamp);
    info->size = numberOf(dict["appsize"]);
    info->notes = stringOf(dict["notes"]);
    info->mandatory = boolOf(dict["mandatory"]);
    info->versionID = integerOf(dict["id"]);
    info->uuids = dictionaryOf(dict["uuids"]);
    return info;
}

std::shared_ptr<BITAppVersionMetaInfo> BITAppVersionMetaInfo::fromArchive(const Value& archived) {
    auto info = std::make_shared<BITAppVersionMetaInfo>();
    if (!archived.isDictionary()) return info;
    info->name = stringOf(archived["name"]);
    info->version = stringOf(archived["version"]);
    info->shortVersion = stringOf(archived["shortVersion"]);
    info->minOSVersion = stringOf(archived["minOSVersion"]);
    info->notes = stringOf(archived["notes"]);
    // The archive holds a date value and not a timestamp, so the rule for 0 plays no part here.
    if (auto d = archived["date"].asDate()) info->date = *d;
    info->size = numberOf(archived["size"]);
    info->mandatory = boolOf(archived["mandatory"]);
    info->versionID = integerOf(archived["versionID"]);
    info->uuids = dictionaryOf(archived["uuids"]);
    return info;
}

Value BITAppVersionMetaInfo::archiveValue() const {
    platform::Dictionary d;
    if (name) d["name"] = *name;
    if (version) d["version"] = *version;
    if (shortVersion) d["shortVersion"] = *shortVersion;
    if (minOSVersion) d["minOSVersion"] = *minOSVersion;
    if (notes) d["notes"] = *notes;
    if (date) d["date"] = *date;
    if (size) d["size"] = *size;
    if (mandatory) d["mandatory"] = *mandatory;
    if (versionID) d["versionID"] = *versionID;
    if (uuids) d["uuids"] = *uuids;
    return Value(d);
}

void BITAppVersionMetaInfo::setDateWithTimestamp(double timestamp) {
    if (timestamp == 0.0)
        date.reset();
    else
        date = platform::Date{timestamp};
}

bool BITAppVersionMetaInfo::isValid() const {
    // The marketing version, notes and size may be missing; only name, build version and date are
    // needed.
    return name && !name->empty() && version && !version->empty() && date;
}

bool BITAppVersionMetaInfo::hasUUID(const std::optional<std::string>& uuid) const {
    if (!uuid || !uuids) return false;
    // Only the dictionary's values are compared, not its keys. The match is exact, including upper
    // and lower case, and values that are not strings are skipped.
    for (const auto& [key, value] : *uuids)
        if (auto s = value.asString(); s && *s == *uuid) return true;
    return false;
}

std::string BITAppVersionMetaInfo::nameAndVersionString() const {
    return platform::format("%@ %@", name.value_or(""), versionString());
}

// The build goes in brackets only beside a marketing version: "1.2" with build "34" gives the
// localized word followed by "1.2 (34)", while a missing or empty marketing version gives the word
// followed by "34". The space before the bracket is part of buildPart.
std::string BITAppVersionMetaInfo::versionString() const {
    std::string shortPart = shortVersion.value_or("");
    std::string buildPart =
        shortPart.empty() ? version.value_or("") : platform::format(" (%@)", version.value_or(""));
    return platform::format("%@ %@%@", bit_localizedString("UpdateVersion"), shortPart, buildPart);
}

std::string BITAppVersionMetaInfo::dateString() const {
    if (!date) return "";
    platform::DateFormatter formatter(platform::DateFormatter::Style::Medium, platform::DateFormatter::Style::None);
    return formatter.stringFromDate(*date);
}

std::string BITAppVersionMetaInfo::sizeInMB() const {
    // The factor is 1 / 1048576, so 5242880 gives "5.0 MB". A small positive size such as 10000
    // rounds to "0.0 MB"; a missing, zero or negative one gives "0 MB".
    if (size && *size > 0) return platform::format("%.1f MB", *size * 9.5367431640625e-7);
    return "0 MB";
}

std::string BITAppVersionMetaInfo::notesOrEmptyString() const { return notes.value_or(""); }

bool BITAppVersionMetaInfo::isEqualToAppVersionMetaInfo(const BITAppVersionMetaInfo* other) const {
    // Has to come before the field checks, because a record with any compared field unset would
    // otherwise differ from itself.
    if (other == this) return true;
    if (!other) return false;
    return bothSetAndEqual(name, other->name) && bothSetAndEqual(version, other->version) &&
           bothSetAndEqual(shortVersion, other->shortVersion) &&
           bothSetAndEqual(minOSVersion, other->minOSVersion) && bothSetAndEqual(notes, other->notes) &&
           bothSetAndEqual(date, other->date) && bothSetAndEqual(size, other->size) &&
           bothSetAndEqual(mandatory, other->mandatory) && bothSetAndEqual(uuids, other->uuids);
}
