/*
 * Finds kept store files and merges their rows into an open context. A table of kinds drives the
 * merge: it says which attributes identify a thing and when the kept row wins. Rows and objects
 * are first read for every kind and indexed by a text key, and only then are objects inserted or
 * updated. The winning rules demand a strict advantage, so a second merge of the same file finds
 * nothing left to replace.
 */
#include "players/VNHKeptGames.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "players/VNHGameResult.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerStats.h"

using platform::Value;

namespace {

using Values = std::map<std::string, Value>;

// An absent attribute gives an empty value, so callers need no check of their own.
Value valueIn(const Values& values, const std::string& key) {
    auto found = values.find(key);
    return found == values.end() ? Value() : found->second;
}

int64_t gamesCounted(const Values& values) {
    return valueIn(values, "totalWin").integerValue() + valueIn(values, "totalTie").integerValue() +
           valueIn(values, "totalLoss").integerValue();
}

Values valuesOf(const platform::ManagedObject& object) {
    Values values;
    for (const auto& attribute : object.entity().attributes) values[attribute.name] = object.valueForKey(attribute.name);
    return values;
}

// A kept game without a date does not win, and one with a date beats a game without. Equal dates
// leave the opened store's game standing.
bool movedOnFurther(const Values& kept, const Values& ours) {
    const Value keptMove = valueIn(kept, "lastMoveDate"), ourMove = valueIn(ours, "lastMoveDate");
    return keptMove.asDate() && (!ourMove.asDate() || *ourMove.asDate() < *keptMove.asDate());
}

bool coversMoreGames(const Values& kept, const Values& ours) { return gamesCounted(kept) > gamesCounted(ours); }

// One kind of stored thing: what makes two rows the same, whether the kept
// row replaces the opened store's, and an attribute whose higher value
// stands either way.
struct Kind {
    const char* entity;
    std::vector<std::string> key;
    // Null means that the opened store's row stands whenever it has one.
    bool (*keptReplacesOurs)(const Values& kept, const Values& ours);
    const char* highest;
};

// Players first: the games and statistics name them.
const Kind kKinds[] = {
    {VNHPlayer::kEntityName, {"playerID"}, nullptr, nullptr},
    {VNHPersistentGame::kEntityName, {"uniqueIdentifier", "rematchID"}, movedOnFurther, nullptr},
    {VNHGameResult::kEntityName, {"gameUniqueIdentifier", "rematchID"}, nullptr, nullptr},
    {VNHPlayerStats::kEntityName, {"localPlayerID", "playerID"}, coversMoreGames, "currentLevel"},
    {VNHPairingStats::kEntityName, {"myPlayerID", "opponentPlayerID"}, coversMoreGames, nullptr},
};

// The separator after each part keeps different keys apart: without it, "ab" and "c" would read
// the same as "a" and "bc".
std::string keyOf(const Kind& kind, const Values& values) {
    std::string key;
    for (const auto& name : kind.key) key += valueIn(values, name).description() + '\x1f';
    return key;
}

}  // namespace

std::vector<std::string> VNHKeptGamesFiles(const std::string& folder) {
    static const std::string prefix = "VarnholtDataKept", suffix = ".sqlite";
    std::vector<std::string> files;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // The name must be longer than prefix and suffix together, so at least one character is
        // left for the number. "VarnholtDataKept007.sqlite" leaves "007".
        if (name.size() <= prefix.size() + suffix.size() || name.rfind(prefix, 0) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            files.push_back(entry.path().string());
    }
    // Sorting as text gives number order as long as the numbers are padded to the same width: 002
    // comes before 010.
    std::sort(files.begin(), files.end());
    return files;
}

bool VNHBringBackKeptGames(const std::string& path, const std::shared_ptr<const platform::ManagedObjectModel>& model,
                           platform::ManagedObjectContext& context, size_t* games, platform::Error* error) {
    auto kept = platform::PersistentStore::openExisting(path, model, error);
    if (!kept) return false;
    // Everything read, from both sides, before anything changes.
    using Objects = std::map<std::string, std::shared_ptr<platform::ManagedObject>>;
    std::vector<std::vector<platform::PersistentStore::Row>> rows;
    std::vector<Objects> ours;
    for (const Kind& kind : kKinds) {
        const auto* entity = model->entity(kind.entity);
        // Each step runs only if the one before it succeeded, so a single test below covers them
        // all. Returning there leaves the context untouched, since no change has been made yet.
        auto read = entity ? kept->fetchRows(*entity, std::nullopt, error) : std::nullopt;
        auto objects = read ? context.executeFetchRequest(platform::FetchRequest(kind.entity), error) : std::nullopt;
        if (!objects) return false;
        rows.push_back(std::move(*read));
        // Filled in the order of the kinds table, like the rows, because the merge loop uses one
        // index for all three.
        Objects& byKey = ours.emplace_back();
        for (const auto& object : *objects) byKey.emplace(keyOf(kind, valuesOf(*object)), object);
    }
    size_t gamesBack = 0;
    for (size_t k = 0; k < std::size(kKinds); ++k) {
        const Kind& kind = kKinds[k];
        for (const auto& row : rows[k]) {
            const std::string key = keyOf(kind, row.values);
            auto found = ours[k].find(key);
            bool changed = false;
            if (found == ours[k].end()) {
                auto object = context.insertNewObject(kind.entity);
                if (!object) continue;
                for (const auto& [name, value] : row.values) object->setValueForKey(name, value);
                // Indexed at once, so a second kept row with the same key is merged into this
                // object instead of inserted again.
                ours[k].emplace(key, object);
                changed = true;
            } else {
                auto& object = *found->second;
                // Taken before any replacement, because the highest value below needs the opened
                // store's own figure. With level 5 here and level 3 in a kept row that covers more
                // games, the replacement writes 3 and the maximum then restores 5.
                const Values before = valuesOf(object);
                if (kind.keptReplacesOurs && kind.keptReplacesOurs(row.values, before)) {
                    for (const auto& [name, value] : row.values)
                        if (!(object.valueForKey(name) == value)) object.setValueForKey(name, value);
                    changed = true;
                }
                if (kind.highest) {
                    const Value highest = std::max(valueIn(before, kind.highest).integerValue(),
                                                   valueIn(row.values, kind.highest).integerValue());
                    // Written only when different, so an object that already has the value is not
                    // changed.
                    if (!(object.valueForKey(kind.highest) == highest)) object.setValueForKey(kind.highest, highest);
                }
            }
            // Counts inserted and replaced games only; players, results and statistics do not add
            // to the number.
            if (changed && std::string(kind.entity) == VNHPersistentGame::kEntityName) ++gamesBack;
        }
    }
    if (games) *games = gamesBack;
    return true;
}
