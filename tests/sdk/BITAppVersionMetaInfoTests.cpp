/*
 * Checks how a version record is built from a service dictionary, turned into display text,
 * searched for UUIDs, archived and compared. The parsing tests start from one complete entry, so a
 * case that swaps a single value shows the effect of that value alone. A value of the wrong type
 * leaves its field unset and does not stop the parse. The display and UUID tests fill a bare
 * record by hand, and the archive test sends a parsed one through its archive and back.
 */
#include "sdk/update/BITAppVersionMetaInfo.h"

#include <gtest/gtest.h>

#include "sdk/BITRazereHelper.h"

using platform::Dictionary;
using platform::Value;

namespace {

// Gives a fresh dictionary at each call, so a test may overwrite a key without touching other
// cases. The appsize is 1.5 * 1048576 = 1572864, which the record shows as "1.5 MB".
Dictionary fullEntry() {
    return Dictionary{{"title", "Expeditions"},
                      {"version", "45"},
                      {"shortversion", "1.2"},
                      {"minimum_os_version", "11.0"},
                      {"timestamp", 1400000000},
                      {"appsize", 1572864},
                      {"notes", "<p>Fixes</p>"},
                      {"mandatory", true},
                      {"id", 7},
                      {"uuids", Dictionary{{"x86_64", "abc"}}}};
}

TEST(BITAppVersionMetaInfo, ReadsEveryFieldOfAServiceEntry) {
    auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(fullEntry()));
    EXPECT_EQ(info->name, "Expeditions");
    EXPECT_EQ(info->version, "45");
    EXPECT_EQ(info->shortVersion, "1.2");
    EXPECT_EQ(info->minOSVersion, "11.0");
    EXPECT_EQ(info->date, platform::Date{1400000000});
    EXPECT_EQ(info->sizeInMB(), "1.5 MB");
    EXPECT_EQ(info->notes, "<p>Fixes</p>");
    EXPECT_EQ(info->mandatory, true);
    EXPECT_EQ(info->versionID, 7);
    EXPECT_TRUE(info->isValid());
    // With both versions set, the short one leads and the other follows in brackets;
    // DisplayStrings covers the form with version alone.
    EXPECT_EQ(info->versionString(), bit_localizedString("UpdateVersion") + " 1.2 (45)");
    EXPECT_EQ(info->nameAndVersionString(), "Expeditions " + info->versionString());
}

// Values of the wrong type count as missing; a record without date, name or
// version is not valid.
TEST(BITAppVersionMetaInfo, ValuesOfTheWrongTypeCountAsMissing) {
    struct Case {
        const char* name;
        const char* key;
        Value value;
        bool valid;
    };
    // A timestamp made of digits in a string is not converted. Zero and the empty version have the
    // right type, yet they make the record invalid too.
    const Case cases[] = {
        {"timestamp missing", "timestamp", Value(), false},
        {"timestamp zero", "timestamp", 0, false},
        {"timestamp a string", "timestamp", "1400000000", false},
        {"title a number", "title", 5, false},
        {"version an array", "version", platform::Array{"45"}, false},
        {"version empty", "version", "", false},
        {"size a string", "appsize", "big", true},
        {"id a string", "id", "7", true},
        {"uuids an array", "uuids", platform::Array{"abc"}, true},
        {"mandatory a string", "mandatory", "yes", true},
        {"minimum os a JSON null", "minimum_os_version", Value(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dictionary entry = fullEntry();
        entry[c.key] = c.value;
        auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(entry));
        EXPECT_EQ(info->isValid(), c.valid);
        // These cases leave the record valid, so the field itself is asked whether the bad value
        // was dropped and not converted: "7" must not become the id 7, nor "yes" become true.
        if (std::string(c.key) == "appsize") {
            EXPECT_EQ(info->sizeInMB(), "0 MB");
        }
        if (std::string(c.key) == "id") {
            EXPECT_FALSE(info->versionID);
        }
        if (std::string(c.key) == "uuids") {
            EXPECT_FALSE(info->hasUUID("abc"));
        }
        if (std::string(c.key) == "mandatory") {
            EXPECT_FALSE(info->mandatory);
        }
        if (std::string(c.key) == "minimum_os_version") {
            EXPECT_FALSE(info->minOSVersion);
        }
    }
    // An array around a good entry is not unwrapped. Input that is no dictionary still gives a
    // record, not null, with its fields unset.
    for (const Value& notADictionary : {Value(platform::Array{Value(fullEntry())}), Value("title")}) {
        auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(notADictionary);
        EXPECT_FALSE(info->name || info->version || info->date || info->uuids);
    }
}

TEST(BITAppVersionMetaInfo, DisplayStrings) {
    BITAppVersionMetaInfo info;
    info.version = "45";
    EXPECT_EQ(info.versionString(), bit_localizedString("UpdateVersion") + " 45");
    // An empty short version counts as unset; otherwise the text would end in "(45)" with nothing
    // before the bracket.
    info.shortVersion = "";
    EXPECT_EQ(info.versionString(), bit_localizedString("UpdateVersion") + " 45");
    EXPECT_EQ(info.sizeInMB(), "0 MB");
    info.size = 0;
    EXPECT_EQ(info.sizeInMB(), "0 MB");
    EXPECT_EQ(info.notesOrEmptyString(), "");
    EXPECT_EQ(info.dateString(), "");
    info.setDateWithTimestamp(1400000000);
    EXPECT_FALSE(info.dateString().empty());
    // Zero clears the date set just before instead of storing the start of 1970.
    info.setDateWithTimestamp(0);
    EXPECT_FALSE(info.date);
}

TEST(BITAppVersionMetaInfo, UUIDsAreFoundAmongTheValuesOnly) {
    BITAppVersionMetaInfo info;
    EXPECT_FALSE(info.hasUUID("abc"));
    // Here "abc" is a key and "def" its value, so a search among the keys would be caught. The
    // number 5 must be passed over without trouble.
    info.uuids = Dictionary{{"abc", "def"}, {"arm", 5}};
    EXPECT_TRUE(info.hasUUID("def"));
    EXPECT_FALSE(info.hasUUID("abc"));
    EXPECT_FALSE(info.hasUUID(std::nullopt));
}

TEST(BITAppVersionMetaInfo, ArchivedRecordsKeepTheirFieldsAndCompareByEveryField) {
    auto info = BITAppVersionMetaInfo::appVersionMetaInfoFromDict(Value(fullEntry()));
    auto back = BITAppVersionMetaInfo::fromArchive(info->archiveValue());
    EXPECT_EQ(back->versionID, 7);
    EXPECT_TRUE(back->isEqualToAppVersionMetaInfo(info.get()));

    // The service id takes no part; every other field must be set on both sides.
    back->versionID = 8;
    EXPECT_TRUE(back->isEqualToAppVersionMetaInfo(info.get()));
    back->notes.reset();
    EXPECT_FALSE(back->isEqualToAppVersionMetaInfo(info.get()));
    // With its notes unset the record still equals itself, though that same gap makes it unequal
    // to the full one.
    EXPECT_TRUE(back->isEqualToAppVersionMetaInfo(back.get()));
    EXPECT_FALSE(back->isEqualToAppVersionMetaInfo(nullptr));

    // A damaged archive gives a record of the fields that have their types.
    Dictionary damaged{{"name", 5}, {"version", "45"}, {"date", "yesterday"}, {"versionID", 2.5}};
    // The id 2.5 is not cut down to 2: a fraction counts as the wrong type.
    auto fromDamage = BITAppVersionMetaInfo::fromArchive(Value(damaged));
    EXPECT_FALSE(fromDamage->name);
    EXPECT_EQ(fromDamage->version, "45");
    EXPECT_FALSE(fromDamage->date);
    EXPECT_FALSE(fromDamage->versionID);
}

}  // namespace
