/*
 * Turns a dictionary into an achievement object and back again, so that an entry written by
 * dictionaryRepresentation() reads back with the same texts and level. The identifier is fixed at
 * construction and decides which updates are accepted. The medal image is worked out from the
 * level on request and is not stored.
 */
#include "players/DWKAchievementDescription.h"

#include "platform/base/Format.h"
#include "platform/base/Log.h"

using platform::Value;

std::shared_ptr<DWKAchievementDescription> DWKAchievementDescription::initWithDictionaryRepresentation(
    const Value& dictionary) {
    const auto* d = dictionary.asDictionary();
    if (!d) return nullptr;
    auto id = d->find("id");
    // The id is the one field without a fallback: if it is missing or not a string there is no
    // object, while a text of the wrong type is merely left unset.
    if (id == d->end() || !id->second.isString()) return nullptr;
    auto result = std::make_shared<DWKAchievementDescription>(*id->second.asString());
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto it = d->find(key);
        if (it == d->end() || !it->second.isString()) return std::nullopt;
        return *it->second.asString();
    };
    result->title_ = text("title");
    result->unachievedDescription_ = text("unachievedDescription");
    result->achievedDescription_ = text("achievedDescription");
    if (auto it = d->find("level"); it != d->end()) result->level_ = int32_t(it->second.integerValue());
    return result;
}

Value DWKAchievementDescription::dictionaryRepresentation() const {
    platform::Dictionary d;
    d["id"] = identifier_;
    // An unset text leaves its key out, so reading the dictionary back gives an unset text again
    // rather than an empty string.
    if (title_) d["title"] = *title_;
    if (achievedDescription_) d["achievedDescription"] = *achievedDescription_;
    if (unachievedDescription_) d["unachievedDescription"] = *unachievedDescription_;
    d["level"] = int64_t(level_);
    return Value(std::move(d));
}

void DWKAchievementDescription::updateWithGKAchievementDescription(
    const std::string& identifier, const std::optional<std::string>& title,
    const std::optional<std::string>& achievedDescription, const std::optional<std::string>& unachievedDescription) {
    if (identifier != identifier_) {
        platform::logf("%s I don't allow cross achievement updates!",
                      "-[DWKAchievementDescription updateWithGKAchievementDescription:]");
        return;
    }
    // All three texts are replaced, so an unset argument clears the text held before.
    title_ = title;
    achievedDescription_ = achievedDescription;
    unachievedDescription_ = unachievedDescription;
}

// Levels outside 1 to 10 fall through to the general image: 0, the default level, gives
// AchievementGeneral, 7 gives AchievementSilver and only 10 gives AchievementGold.
std::string DWKAchievementDescription::imageNameForLevel(int64_t level) {
    if (level >= 1 && level <= 3) return "AchievementWood";
    if (level >= 4 && level <= 6) return "AchievementBronze";
    if (level >= 7 && level <= 9) return "AchievementSilver";
    if (level == 10) return "AchievementGold";
    return "AchievementGeneral";
}

std::string DWKAchievementDescription::image() const { return imageNameForLevel(level_); }

bool DWKAchievementDescription::isCombinedLevelAchievement() const {
    // Whole identifiers are compared, so VNHLevel10 matches in the last round, while VNHLevel11
    // matches nothing.
    for (int level = 1; level <= 10; ++level)
        if (identifier_ == "VNHLevel" + std::to_string(level)) return true;
    return false;
}

std::string DWKAchievementDescription::description() const {
    return platform::format("<%s: %p, %s|%s|%s|%s|%s> ", "DWKAchievementDescription", (const void*)this,
                            identifier_.c_str(), title_.value_or("(null)").c_str(),
                            achievedDescription_.value_or("(null)").c_str(),
                            unachievedDescription_.value_or("(null)").c_str(), image().c_str());
}
