// The game store's rows as a damaged or hostile file may hold them: any SQLite
// storage class in any column of the five entities, odd metadata rows, tables
// from an older model that lack columns. The store opens the file, brings it
// up to the model and reads every row into objects; each object's typed and
// derived accessors run (the stored result's JSON is parsed). The sanitizers
// watch every conversion.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "players/VNHGameResult.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerStats.h"

namespace {

std::shared_ptr<const platform::ManagedObjectModel> model() {
    static const auto m = std::make_shared<platform::ManagedObjectModel>(
        2, std::vector<platform::EntityDescription>{
               VNHPersistentGame::entityDescription(),
               VNHGameResult::entityDescription(),
               VNHPlayer::entityDescription(),
               VNHPlayerStats::entityDescription(),
               VNHPairingStats::entityDescription(),
           });
    return m;
}

// A database in memory (SQLite's memdb, shared by name within the process), so
// no run waits for a disk. It lives while a connection to it is open.
const std::string& storePath() {
    static const std::string path = [] {
        if (sqlite3_config(SQLITE_CONFIG_URI, 1) != SQLITE_OK) abort();
        return std::string("file:/fuzz-storerows?vfs=memdb");
    }();
    return path;
}

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

void bindFuzzed(FuzzedDataProvider& in, sqlite3_stmt* stmt, int index) {
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
        case 0: sqlite3_bind_null(stmt, index); break;
        case 1: sqlite3_bind_int64(stmt, index, in.ConsumeIntegral<int64_t>()); break;
        case 2: sqlite3_bind_double(stmt, index, in.ConsumeFloatingPoint<double>()); break;
        case 3: {
            std::string text = in.ConsumeRandomLengthString(256);
            sqlite3_bind_text(stmt, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        case 4: {
            std::vector<uint8_t> blob = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 512));
            sqlite3_bind_blob(stmt, index, blob.data(), int(blob.size()), SQLITE_TRANSIENT);
            break;
        }
        default: {
            // Numbers at the edges of every width the accessors narrow to.
            static const double edges[] = {1e300, -1e300, 32768, -32769, 65536, 4294967296.0, -0.0, 9.3e18, 0.5, -1};
            sqlite3_bind_double(stmt, index, edges[in.ConsumeIntegralInRange<size_t>(0, std::size(edges) - 1)]);
            break;
        }
    }
}

// Writes the fuzzed rows with plain SQLite, as another program (or damage) might.
bool writeRows(FuzzedDataProvider& in) {
    sqlite3* db = nullptr;
    if (sqlite3_open(storePath().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    // Tables of an older model: only the first few columns.
    if (in.ConsumeBool()) {
        for (const auto& entity : model()->entities()) {
            size_t keep = in.ConsumeIntegralInRange<size_t>(0, entity.attributes.size());
            std::string sql = "CREATE TABLE " + quoted(entity.name) + " (Z_PK INTEGER PRIMARY KEY";
            for (size_t i = 0; i < keep; ++i) sql += ", " + quoted(entity.attributes[i].name);
            sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
        }
    }
    // The metadata table: absent, empty, or any rows of any type.
    if (in.ConsumeBool()) {
        sqlite3_exec(db, "CREATE TABLE Z_METADATA (Z_VERSION)", nullptr, nullptr, nullptr);
        int rows = in.ConsumeIntegralInRange<int>(0, 3);
        for (int r = 0; r < rows; ++r) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO Z_METADATA (Z_VERSION) VALUES (?)", -1, &stmt, nullptr);
            bindFuzzed(in, stmt, 1);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

void fillTables(FuzzedDataProvider& in) {
    sqlite3* db = nullptr;
    if (sqlite3_open(storePath().c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto& entities = model()->entities();
    while (in.remaining_bytes() > 0) {
        const auto& entity = entities[in.ConsumeIntegralInRange<size_t>(0, entities.size() - 1)];
        std::string columns, marks;
        for (const auto& a : entity.attributes) {
            columns += (columns.empty() ? "" : ", ") + quoted(a.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* stmt = nullptr;
        std::string sql = "INSERT INTO " + quoted(entity.name) + " (" + columns + ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            for (size_t i = 0; i < entity.attributes.size(); ++i) bindFuzzed(in, stmt, int(i + 1));
            sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

template <class T>
std::vector<std::shared_ptr<T>> fetchAll(platform::ManagedObjectContext& context, const char* entity,
                                         const char* predicate = nullptr,
                                         const std::vector<platform::Value>& arguments = {}) {
    platform::FetchRequest request(entity);
    if (predicate) request.predicate = platform::Predicate::parse(predicate, arguments);
    return context.fetch<T>(request);
}

void readEverything(platform::ManagedObjectContext& context) {
    volatile uint64_t sink = 0;
    for (const auto& game : fetchAll<VNHPersistentGame>(context, VNHPersistentGame::kEntityName)) {
        sink = sink + game->uniqueIdentifier().size() + game->hasUniqueIdentifier() + game->binarySerialisation().size() +
               game->createdAt().has_value() + game->lastMoveDate().has_value() + game->myPlayerID().size() +
               game->opponentPlayerID().size() + game->rematchID() + game->remainingCards() + game->gameType() +
               game->rematchState() + game->myTurn() + game->mightBeTutorialGame();
    }
    // The store narrows these in SQL; what it answers must still match.
    for (const auto& game : fetchAll<VNHPersistentGame>(context, VNHPersistentGame::kEntityName,
                                                        "rematchState != %d AND myPlayerID BEGINSWITH %@",
                                                        {platform::Value(3), platform::Value("L")}))
        if (game->rematchState() == 3 || game->myPlayerID().rfind("L", 0) != 0) __builtin_trap();
    for (const auto& result : fetchAll<VNHGameResult>(context, VNHGameResult::kEntityName)) {
        sink = sink + result->gameUniqueIdentifier().size() + result->rematchID() + result->localPlayerID().size() +
               result->opponentPlayerID().size() + result->finishDate().has_value() + result->localScore() +
               result->opponentScore() + result->localCurrentLevelBeforeGameEnd() + result->outcome() +
               result->gameResultType() + uint64_t(int64_t(result->resultValue() * 2)) + result->localScoreForStats() +
               result->opponentScoreForStats() + result->resultDiffJSON().has_value();
        if (auto diff = result->resultDiffDictionary()) sink = sink + diff->description().size();
    }
    for (const auto& player : fetchAll<VNHPlayer>(context, VNHPlayer::kEntityName)) {
        sink = sink + player->playerID().size() + player->isAI() + player->isOnlinePlayer() +
               player->isRandomOnlineOpponent() + player->gameCenterPlayerID().has_value() +
               player->atPrefixedTwitterUsername().has_value();
    }
    for (const auto& stats : fetchAll<VNHPlayerStats>(context, VNHPlayerStats::kEntityName)) {
        sink = sink + stats->totalGames() + uint64_t(stats->fixedPointSkill()) + uint64_t(stats->skillTrend() * 100) +
               stats->scoreContextForBestSkill() + stats->scoreContextForCurrentSkill() +
               stats->scoreContextForTotalWin() + stats->scoreContextForTotalScore() +
               stats->scoreContextForCurrentScore() + uint64_t(stats->currentLevel()) + stats->playerStatsStatus();
    }
    for (const auto& pairing : fetchAll<VNHPairingStats>(context, VNHPairingStats::kEntityName)) {
        sink = sink + pairing->totalGames() + pairing->localizedDescription().size() +
               pairing->combinedValueAndQuoteForGameCount(int64_t(pairing->totalGames())).size();
    }
    (void)sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LogCapture quiet;
    FuzzedDataProvider in(data, size);
    // Held for the whole run: the database starts empty and ends with it.
    sqlite3* anchor = nullptr;
    if (sqlite3_open(storePath().c_str(), &anchor) != SQLITE_OK) abort();
    struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close(db); }
    } closeAtEnd{anchor};
    if (!writeRows(in)) return 0;
    // The first open adds what an older model lacked; the rows come after it.
    if (!platform::PersistentStore::open(storePath(), model())) return 0;
    fillTables(in);
    auto store = platform::PersistentStore::open(storePath(), model());
    if (!store) return 0;
    auto context = platform::ManagedObjectContext::make(store);
    readEverything(*context);
    // Whatever was read can be written back.
    context->save();
    return 0;
}
