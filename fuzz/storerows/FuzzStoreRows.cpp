// The game store's rows as a damaged or hostile file may hold them: any SQLite
// storage class in any column of the five entities, odd metadata rows, tables
// from an older model that lack columns. The store opens the file, brings it
// up to the model and reads every row into objects; each object's typed and
// derived accessors run (the stored result's JSON is parsed). The same file,
// as games kept apart, is brought back into an empty store and into itself.
// The sanitizers watch every conversion.
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "players/VNHGameResult.h"
#include "players/VNHKeptGames.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPersistentGame.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerStats.h"
#include "support/FuzzDefaults.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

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

// --- The input: a container of rows ---
//
//   flags        bit 0: tables of an older model (then one byte per entity:
//                how many of its columns the old table has); bit 1: a
//                metadata table (then a byte with its row count, 0-3, and
//                one cell per row)
//   rows         until the end: an entity byte, then one cell per column of
//                that entity (cells missing at the end are null)
//   cell         a type byte, then: 0 null; 1 integer, 8 bytes; 2 real, 8
//                bytes; 3 text, 4 blob: a 2-byte length and the bytes; 5 a
//                number at the edge of a width, one byte choosing it
// Every byte string reads as some input; the custom mutator below works on
// rows and cells, so the inputs grow row by row instead of byte by byte.

constexpr double kEdges[] = {1e300, -1e300, 32768, -32769, 65536, 4294967296.0, -0.0, 9.3e18, 0.5, -1, 2147483648.0,
                             -9223372036854775808.0};

struct Cell {
    uint8_t type = 0;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text or blob
};

struct Row {
    uint8_t entity = 0;
    std::vector<Cell> cells;
};

struct Input {
    uint8_t flags = 0;
    uint8_t keep[5] = {};
    std::vector<Cell> metadata;
    std::vector<Row> rows;
};

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    uint8_t byte() { return done() ? 0 : *p_++; }
    template <class T>
    T raw() {
        T value{};
        const size_t n = std::min(sizeof(T), size_t(end_ - p_));
        std::memcpy(&value, p_, n);
        p_ += n;
        return value;
    }
    std::string bytes() {
        const size_t length = std::min<size_t>(raw<uint16_t>(), size_t(end_ - p_));
        std::string out(reinterpret_cast<const char*>(p_), length);
        p_ += length;
        return out;
    }
    Cell cell() {
        Cell c;
        c.type = byte() % 6;
        switch (c.type) {
            case 1: c.integer = raw<int64_t>(); break;
            case 2: c.real = raw<double>(); break;
            case 3:
            case 4: c.bytes = bytes(); break;
            case 5: c.integer = byte() % std::size(kEdges); break;
            default: break;
        }
        return c;
    }

private:
    const uint8_t* p_;
    const uint8_t* end_;
};

Input parse(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Input input;
    input.flags = in.byte();
    if (input.flags & 1)
        for (auto& k : input.keep) k = in.byte();
    if (input.flags & 2) {
        const int rows = in.byte() % 4;
        for (int r = 0; r < rows; ++r) input.metadata.push_back(in.cell());
    }
    const auto& entities = model()->entities();
    while (!in.done()) {
        Row row;
        row.entity = uint8_t(in.byte() % entities.size());
        for (size_t i = 0; i < entities[row.entity].attributes.size() && !in.done(); ++i) row.cells.push_back(in.cell());
        input.rows.push_back(std::move(row));
    }
    return input;
}

void writeCell(std::string& out, const Cell& c) {
    out += char(c.type);
    switch (c.type) {
        case 1: out.append(reinterpret_cast<const char*>(&c.integer), 8); break;
        case 2: out.append(reinterpret_cast<const char*>(&c.real), 8); break;
        case 3:
        case 4: {
            const uint16_t length = uint16_t(std::min<size_t>(c.bytes.size(), 65535));
            out.append(reinterpret_cast<const char*>(&length), 2);
            out.append(c.bytes, 0, length);
            break;
        }
        case 5: out += char(c.integer); break;
        default: break;
    }
}

std::string serialize(const Input& input) {
    std::string out;
    out += char(input.flags);
    if (input.flags & 1)
        for (auto k : input.keep) out += char(k);
    if (input.flags & 2) {
        out += char(input.metadata.size());
        for (const Cell& c : input.metadata) writeCell(out, c);
    }
    for (const Row& row : input.rows) {
        out += char(row.entity);
        for (const Cell& c : row.cells) writeCell(out, c);
    }
    return out;
}

void bind(sqlite3_stmt* stmt, int index, const Cell& c) {
    switch (c.type) {
        case 1: sqlite3_bind_int64(stmt, index, c.integer); break;
        case 2: sqlite3_bind_double(stmt, index, c.real); break;
        case 3: sqlite3_bind_text(stmt, index, c.bytes.data(), int(c.bytes.size()), SQLITE_STATIC); break;
        case 4: sqlite3_bind_blob(stmt, index, c.bytes.data(), int(c.bytes.size()), SQLITE_STATIC); break;
        case 5: sqlite3_bind_double(stmt, index, kEdges[c.integer % std::size(kEdges)]); break;
        default: sqlite3_bind_null(stmt, index); break;
    }
}

// Writes what the input says with plain SQLite, as another program (or damage)
// might: older tables and the metadata first, the rows once the store has
// brought the tables up to the model.
void writeTables(sqlite3* db, const Input& input) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    if (input.flags & 1) {
        size_t e = 0;
        for (const auto& entity : model()->entities()) {
            const size_t keep = input.keep[e++] % (entity.attributes.size() + 1);
            std::string sql = "CREATE TABLE " + quoted(entity.name) + " (Z_PK INTEGER PRIMARY KEY";
            for (size_t i = 0; i < keep; ++i) sql += ", " + quoted(entity.attributes[i].name);
            sqlite3_exec(db, (sql + ")").c_str(), nullptr, nullptr, nullptr);
        }
    }
    if (input.flags & 2) {
        sqlite3_exec(db, "CREATE TABLE Z_METADATA (Z_VERSION)", nullptr, nullptr, nullptr);
        for (const Cell& c : input.metadata) {
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO Z_METADATA (Z_VERSION) VALUES (?)", -1, &stmt, nullptr);
            bind(stmt, 1, c);
            sqlite3_step(stmt);
            sqlite3_finalize(stmt);
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

void writeRows(sqlite3* db, const Input& input) {
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    const auto& entities = model()->entities();
    for (const Row& row : input.rows) {
        const auto& entity = entities[row.entity % entities.size()];
        std::string columns, marks;
        for (const auto& a : entity.attributes) {
            columns += (columns.empty() ? "" : ", ") + quoted(a.name);
            marks += marks.empty() ? "?" : ", ?";
        }
        sqlite3_stmt* stmt = nullptr;
        std::string sql = "INSERT INTO " + quoted(entity.name) + " (" + columns + ") VALUES (" + marks + ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
            for (size_t i = 0; i < row.cells.size(); ++i) bind(stmt, int(i + 1), row.cells[i]);
            sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// --- Mutations of rows and cells ---

// Texts the readers look at: player ids of every kind, identifiers, the
// result's JSON with its keys, values that are almost those.
const char* const kTexts[] = {
    "ME:1", "AI:1", "AI:M1", "AI:M2", "AI:T1", "AI:L1", "G:RANDOM", "L", "LG:1234", "G:1234", "L:", "AI:", "",
    "0f8fad5b-d9cb-469f-a165-70867728950e", "{}", "[]", "null", "{\"achieved\":[\"first_win\"]}",
    ("{\"mySkillBefore\":0.5,\"mySkillAfter\":0.535,\"opponentSkillBefore\":0.5,\"opponentSkillAfter\":0.465,"
     "\"myLevelBefore\":1,\"myLevelAfter\":2,\"achieved\":[]}"),
    "{\"mySkillBefore\":\"x\",\"myLevelAfter\":1e400}", "{\"achieved\":{}}", "\xff\xfe", "@", "@twitter"};

Cell randomCell(std::mt19937& random, const Input& input) {
    Cell c;
    c.type = uint8_t(random() % 6);
    switch (c.type) {
        case 1: {
            static const int64_t ints[] = {0, 1, -1, 2, 3, 15, 255, 256, 32767, -32768, 65535, 2147483647,
                                           -2147483648LL, INT64_MAX, INT64_MIN, 1700000000};
            c.integer = random() % 3 ? ints[random() % std::size(ints)] : int64_t(random()) - int64_t(random());
            break;
        }
        case 2: c.real = random() % 2 ? double(int(random() % 2000) - 1000) / 7 : kEdges[random() % std::size(kEdges)]; break;
        case 3: c.bytes = kTexts[random() % std::size(kTexts)]; break;
        case 4: {
            // A blob another row holds (a real record, say), else a few bytes.
            std::vector<const std::string*> blobs;
            for (const Row& row : input.rows)
                for (const Cell& other : row.cells)
                    if (other.type == 4 && !other.bytes.empty()) blobs.push_back(&other.bytes);
            if (!blobs.empty()) c.bytes = *blobs[random() % blobs.size()];
            else c.bytes = std::string(size_t(random() % 16), char(random()));
            break;
        }
        case 5: c.integer = random() % std::size(kEdges); break;
        default: break;
    }
    return c;
}

void mutateCell(Cell& c, std::mt19937& random, const Input& input) {
    if ((c.type == 3 || c.type == 4) && random() % 2) {
        std::string bytes = c.bytes;
        const size_t size = bytes.size();
        bytes.resize(size + 64);
        bytes.resize(LLVMFuzzerMutate(reinterpret_cast<uint8_t*>(bytes.data()), size, bytes.size()));
        c.bytes = bytes;
    } else if (c.type == 1 && random() % 2) {
        // Wraps rather than overflows: the edges of int64 are the interesting values.
        c.integer = int64_t(uint64_t(c.integer) + uint64_t(int64_t(random() % 5) - 2));
    } else {
        c = randomCell(random, input);
    }
}

void mutate(Input& input, std::mt19937& random) {
    const auto& entities = model()->entities();
    const size_t rows = input.rows.size();
    switch (random() % 9) {
        case 0:
        case 1:
        case 2:
            if (rows) {
                Row& row = input.rows[random() % rows];
                const size_t columns = entities[row.entity % entities.size()].attributes.size();
                row.cells.resize(std::max(row.cells.size(), size_t(random() % (columns + 1))));
                if (!row.cells.empty()) mutateCell(row.cells[random() % row.cells.size()], random, input);
                break;
            }
            [[fallthrough]];
        case 3: {  // a new row of any entity
            Row row;
            row.entity = uint8_t(random() % entities.size());
            for (size_t i = 0; i < entities[row.entity].attributes.size(); ++i) row.cells.push_back(randomCell(random, input));
            input.rows.insert(input.rows.begin() + (rows ? random() % (rows + 1) : 0), std::move(row));
            break;
        }
        case 4:
            if (rows) input.rows.push_back(input.rows[random() % rows]);
            break;
        case 5:
            if (rows) input.rows.erase(input.rows.begin() + random() % rows);
            break;
        case 6:
            if (rows > 1) std::swap(input.rows[random() % rows], input.rows[random() % rows]);
            break;
        case 7:
            input.flags ^= uint8_t(1u << (random() % 2));
            input.keep[random() % 5] = uint8_t(random());
            break;
        default:
            input.flags |= 2;
            if (input.metadata.size() < 3 && random() % 2)
                input.metadata.push_back(randomCell(random, input));
            else if (!input.metadata.empty())
                mutateCell(input.metadata[random() % input.metadata.size()], random, input);
            break;
    }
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

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Rows carry whole game records.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=16384"});
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    if (random() % 10 == 0) return LLVMFuzzerMutate(data, size, maxSize);
    Input input = parse(data, size);
    const int steps = 1 + int(random() % 3);
    for (int i = 0; i < steps; ++i) mutate(input, random);
    const std::string out = serialize(input);
    if (out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LogCapture quiet;
    const Input input = parse(data, size);
    // Held for the whole run: the database starts empty and ends with it.
    sqlite3* anchor = nullptr;
    if (sqlite3_open(storePath().c_str(), &anchor) != SQLITE_OK) abort();
    struct Close {
        sqlite3* db;
        ~Close() { sqlite3_close(db); }
    } closeAtEnd{anchor};
    writeTables(anchor, input);
    // The first open adds what an older model lacked; the rows come after it.
    if (!platform::PersistentStore::open(storePath(), model())) return 0;
    writeRows(anchor, input);
    auto store = platform::PersistentStore::open(storePath(), model());
    if (!store) return 0;
    auto context = platform::ManagedObjectContext::make(store);
    readEverything(*context);
    auto empty = platform::ManagedObjectContext::makeInMemory(model());
    VNHBringBackKeptGames(storePath(), model(), *empty, nullptr, nullptr);
    VNHBringBackKeptGames(storePath(), model(), *context, nullptr, nullptr);
    // Whatever was read can be written back.
    context->save();
    return 0;
}
