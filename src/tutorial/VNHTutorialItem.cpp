// The hint table is outside input (a bundle file that a translator edits), so
// every value is type-checked: what is not of its documented JSON type is
// logged and treated as absent.
#include "tutorial/VNHTutorialItem.h"

#include <map>
#include <mutex>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"

using platform::Value;

namespace {

// Holds the one merged table. Nothing in it means "not built yet", which differs from an empty
// dictionary, a built table without hints.
std::optional<Value>& keptTable() {
    static auto* table = new std::optional<Value>();
    return *table;
}

// Gives nothing when the file is missing, can't be read, isn't JSON or isn't an object at the top
// level, and logs the reason in each case. The failure text is a format that takes the method name
// and then the reason.
std::optional<Value> readTable(const platform::Bundle& bundle, const std::string& name, const char* failure) {
    auto path = bundle.pathForResource(name, "json");
    platform::Error error;
    std::optional<Value> parsed;
    if (path) {
        if (auto bytes = platform::readFile(*path, &error)) parsed = platform::parseJson(*bytes, &error);
    } else {
        // Without a path neither the reader nor the parser runs, so the error for the log is
        // filled in by hand.
        error = platform::Error{"VNHTutorialItem", 4, Value()};
    }
    if (!parsed) {
        platform::logf(failure, "+[VNHTutorialItem localizedJSONHintsDictionary]", error.description());
        return std::nullopt;
    }
    if (!parsed->isDictionary()) {
        platform::logf(failure, "+[VNHTutorialItem localizedJSONHintsDictionary]", "not an object");
        return std::nullopt;
    }
    return parsed;
}

// Keeps the entries that are objects; the values inside are checked when an
// item is made of them.
Value entriesOnly(const Value& table) {
    // The table must already be known to be a dictionary, because the pointer from asDictionary()
    // is used unchecked; mergedHintsDictionary tests both tables first.
    platform::Dictionary out;
    for (const auto& [key, entry] : *table.asDictionary()) {
        if (entry.isDictionary()) {
            out[key] = entry;
        } else {
            platform::logf("+[VNHTutorialItem localizedJSONHintsDictionary] entry %@ is not an object", key);
        }
    }
    return Value(std::move(out));
}

// An unknown name gives 0 without a log line. That is also the value of "None", so in a bit mask
// it adds nothing.
int64_t lookUp(const std::map<std::string, int64_t>& table, const std::string& name) {
    auto it = table.find(name);
    return it == table.end() ? 0 : it->second;
}

// The strings of an array; null when the value is not an array of strings.
std::optional<std::vector<std::string>> strings(const Value& value) {
    const auto* array = value.asArray();
    if (!array) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : *array) {
        // One element of another type rejects the whole array: ["a", 3] gives nothing, not ["a"].
        // An empty array is valid and gives an empty vector.
        if (!element.isString()) return std::nullopt;
        out.push_back(*element.asString());
    }
    return out;
}

void logBadType(const std::string& identifier, const std::string& key) {
    platform::logf("-[VNHTutorialItem initWithIdentifier:] %@: %@ has the wrong type, ignored", identifier, key);
}

}  // namespace

// The German file is required: without it the table is empty and the English one isn't even read.
// If only the English file fails, the German hints stand alone. English is laid over for any first
// localization other than "de", French for example.
Value VNHTutorialItem::hintsDictionaryFromBundle(const platform::Bundle& bundle) {
    auto german = readTable(bundle, "tutorial_items_de", "%s an error occured fetching the tutorial hints %@");
    if (!german) return Value(platform::Dictionary{});
    std::optional<Value> english;
    if (bundle.firstPreferredLocalization() != "de")
        english = readTable(bundle, "tutorial_items_en", "%s an error occured fetching the localized tutorial hints %@");
    return mergedHintsDictionary(german, english);
}

Value VNHTutorialItem::mergedHintsDictionary(const std::optional<Value>& german, const std::optional<Value>& english) {
    if (!german || !german->isDictionary()) return Value(platform::Dictionary{});
    // The merge works on a filtered copy, so the tables passed in stay as they are.
    Value merged = entriesOnly(*german);
    if (!english || !english->isDictionary()) return merged;
    const Value overrides = entriesOnly(*english);
    auto& dictionary = merged.dictionary();
    for (const auto& [identifier, entry] : *overrides.asDictionary()) {
        auto base = dictionary.find(identifier);
        if (base == dictionary.end()) continue;  // only in English: ignored
        // Values are replaced whole, not merged deeper. If German has texts and an emoticon and
        // English has only texts, the hint gets all the English texts and keeps the German
        // emoticon. The inner dictionary() call relies on entriesOnly having dropped every entry
        // that isn't an object.
        for (const auto& [key, value] : *entry.asDictionary()) base->second.dictionary()[key] = value;
    }
    return merged;
}

const Value& VNHTutorialItem::localizedJSONHintsDictionary() {
    auto& table = keptTable();
    // An empty result is kept as well, so a failed read isn't tried again until the kept table is
    // reset with a null value.
    if (!table) table = hintsDictionaryFromBundle(platform::Bundle::main());
    return *table;
}

// References from localizedJSONHintsDictionary() point into this same storage, so don't hold one
// across this call.
void VNHTutorialItem::setLocalizedJSONHintsDictionary(std::optional<Value> table) { keptTable() = std::move(table); }

const std::vector<std::string>& VNHTutorialItem::allIdentifiers() {
    // Kept by hand: a constant added in the header shows up here only when it is added here too.
    // create() goes by the hint table and doesn't consult this list.
    static const std::vector<std::string> identifiers = {
        kVNHHintIntroductionBasic, kVNHHintIntroductionFirstCard, kVNHHintIntroductionDetail1,
        kVNHHintIntroductionDetail2, kVNHHintIntroductionDetail3, kVNHHintDidPlayFirstCardInExpedition,
        kVNHHintDidPlayFirstCardAccidentlyDiscarded, kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo,
        kVNHHintDidPlayFirstCardAlternativeBad, kVNHHintDidPlayFirstCardAlternativeOk,
        kVNHHintTriedToPlayInDescendingOrder1, kVNHHintTriedToPlayInDescendingOrder2,
        kVNHHintTriedToPlayInDescendingOrder3, kVNHHintTriedToPlayInDescendingOrderBet, kVNHHintMyFirstTurn1,
        kVNHHintMyFirstTurn2, kVNHHintDidAccidentlyDrawCard, kVNHHintLowerCard1, kVNHHintLowerCard1Short1,
        kVNHHintLowerCard1Short2, kVNHHintLowerCard2, kVNHHintPoints1, kVNHHintPoints2, kVNHHintPoints2Short1,
        kVNHHintPoints3, kVNHHintOk, kVNHHintFirstOk, kVNHHintExchangeWithoutDrawing, kVNHHintAscending,
        kVNHBetPlayed, kVNHHintBetsGeneral, kVNHHintMultipleBets, kVNHHintYawn, kVNHHintIdle,
        kVNHHintNoPlayableCard, kVNHHintPlayedTen, kVNHHintTooHigh, kVNHHintDontHaveToOpenAll, kVNHHint8inARow,
        kVNHHint8inARowCurrentlyPossible, kVNHHintDrawFromPile, kVNHHintDrawFromTable,
        kVNHHintDrawFromTableButNotNowPlayed, kVNHHintDrawFromTableButNotNowDiscarded, kVNHHintDiscardingGeneral,
        kVNHHintDiscardingOpponentCanUse, kVNHHintDiscardingOpponentCantUse, kVNHHintOverZeroEarly,
        kVNHHintOverZeroLate, kVNHHintUndo, kVNHHintEnd, kVNHHintGameEndWon, kVNHHintGameEndLost,
        kVNHHintGameEndTie};
    return identifiers;
}

// Names must match exactly, including case: "Smile" gives 1, "smile" gives 0.
int64_t VNHTutorialItem::gameStateMoveEmoticonForString(const std::string& name) {
    static const std::map<std::string, int64_t> table = {
        {"None", 0}, {"Smile", 1}, {"Cry", 2}, {"Tongue", 3}, {"Angry", 4},
        {"Surprised", 5}, {"Wink", 6}, {"Sad", 7}, {"Pause", 8}, {"Heart", 9}};
    return lookUp(table, name);
}

// The values are separate bits, so several names combine by OR: "DrawFromPile" and "PlayCard" give
// 2 | 8 = 10. They must stay equal to the VNHTutorialItemHelp constants, which the game view host
// tests the mask against.
int64_t VNHTutorialItem::tutorialItemHelpBitMaskForString(const std::string& name) {
    static const std::map<std::string, int64_t> table = {
        {"None", 0}, {"DrawFromPile", 2}, {"UndoMove", 4}, {"PlayCard", 8},
        {"UndoDiscard", 16}, {"DrawFromDiscard", 32}, {"Discard", 64}};
    return lookUp(table, name);
}

// Bits again, so a hint can have several conditions: "NextHint" with "Dragging" gives 2 | 8 = 10.
// Keep the numbers equal to the VNHTutorialCancelCondition constants.
int64_t VNHTutorialItem::cancelConditionForString(const std::string& name) {
    static const std::map<std::string, int64_t> table = {
        {"None", 0}, {"NextHint", 2}, {"NextAction", 4}, {"Dragging", 8}, {"CanceledCard", 16}};
    return lookUp(table, name);
}

// Only a missing identifier gives null. An entry with bad values still makes an item, with
// defaults in their place.
std::shared_ptr<VNHTutorialItem> VNHTutorialItem::create(const std::string& identifier) {
    const auto& table = localizedJSONHintsDictionary();
    if (!table.contains(identifier)) {
        platform::logf("%s IDENTIFIER NOT FOUND: %@", "-[VNHTutorialItem initWithIdentifier:]", identifier);
        return nullptr;
    }
    return std::make_shared<VNHTutorialItem>(identifier, table[identifier]);
}

VNHTutorialItem::VNHTutorialItem(std::string identifier, const Value& entry) : identifier_(std::move(identifier)) {
    // Tells a condition that was left out from one given as empty: an empty array or "None" leaves
    // 0, while a missing key gets the default at the end.
    bool hasCancelCondition = false;
    // A table put in by setLocalizedJSONHintsDictionary isn't filtered, so an entry may be
    // something other than an object; the item then has no texts and the default condition.
    if (const auto* keys = entry.asDictionary()) {
        for (const auto& [key, value] : *keys) {
            if (key == "emoticon") {
                if (value.isString()) emoticon_ = gameStateMoveEmoticonForString(*value.asString());
                else logBadType(identifier_, key);
            } else if (key == "itemHelp" || key == "cancelCondition") {
                auto names = strings(value);
                if (!names) {
                    logBadType(identifier_, key);
                    // Skipping ahead leaves hasCancelCondition false, so a condition of the wrong
                    // type ends up with the same default as a missing one.
                    continue;
                }
                if (key == "itemHelp") {
                    for (const auto& n : *names) itemHelp_ |= tutorialItemHelpBitMaskForString(n);
                } else {
                    hasCancelCondition = true;
                    for (const auto& n : *names) cancelCondition_ |= cancelConditionForString(n);
                }
            } else if (key == "texts") {
                if (auto texts = strings(value)) texts_ = std::move(*texts);
                else logBadType(identifier_, key);
            } else if (key == "lastImportantHint") {
                // Booleans are turned away explicitly, so that true isn't taken for a number. A
                // rejected value leaves the field at -1.
                if (value.isNumber() && !value.isBool()) lastImportantHint_ = value.integerValue();
                else logBadType(identifier_, key);
            } else {
                platform::logf("!!!!!!!!!!!!!!!!!!! superflous property %@ in tutorial json", value);
            }
        }
    }
    // A hint that names no condition is dropped at the next action (4).
    if (!hasCancelCondition) cancelCondition_ = VNHTutorialCancelConditionNextAction;
}

std::optional<std::string> VNHTutorialItem::textAtIndex(uint64_t index) const {
    // The index is unsigned, so a negative number passed in turns into a huge one and gives
    // nothing as well.
    if (index >= texts_.size()) return std::nullopt;
    return texts_[index];
}

namespace {
std::string joined(const std::vector<std::string>& texts, const std::string& separator) {
    std::string out;
    // The separator goes before every text but the first: "a" and "b" with "||" give "a||b", and
    // no texts give an empty string.
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? separator : "") + texts[i];
    return out;
}
}  // namespace

std::string VNHTutorialItem::description() const {
    // The cast to long fits the 64-bit counter to the %ld in the format, whatever type int64_t is
    // on the platform.
    return platform::format("<%@ %p - %@ %ld {%@}>", "VNHTutorialItem", static_cast<const void*>(this), identifier_,
                            long(currentTextItem_), joined(texts_, "||"));
}

std::string VNHTutorialItem::debugDescription() const {
    return platform::format("\n<%@ H%ld CC%ld E%ld IM%ld\n{%@}>\n\n", identifier_, long(itemHelp_),
                            long(cancelCondition_), long(emoticon_), long(lastImportantHint_), joined(texts_, "\n"));
}

void VNHTutorialItem::DEBUG_logAllTutorialItems() {
    // Builds each item straight from its entry, so the constructor's complaints about types are
    // logged along with the items. The first use also loads the table, which must be a dictionary.
    for (const auto& [identifier, entry] : *localizedJSONHintsDictionary().asDictionary()) {
        platform::log(VNHTutorialItem(identifier, entry).debugDescription());
    }
}
