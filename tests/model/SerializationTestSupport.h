// Helpers of the record tests: a player directory over a map, a player record
// that keeps statistics, records written as hex text, and chunks built by hand.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/DWKNSDataAdditions.h"
#include "model/ModelTestSupport.h"
#include "model/VNHGameStateSerializationPlayerStats.h"
#include "model/VNHPlayerDirectory.h"
#include "model/VNHPlayerRecordStats.h"

namespace recordtest {

// Records by id; "G:" ids not in the map are made on first use and kept, as the
// Game Center layer does.
class MapDirectory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& id) override {
        auto it = players.find(id);
        return it == players.end() ? nullptr : it->second;
    }
    std::shared_ptr<VNHPlayerRecord> ensuredPlayerForGameCenterID(const std::string& id) override {
        auto record = std::make_shared<modeltest::TestPlayerRecord>(id, "Game Center " + id);
        players[id] = record;
        return record;
    }
    void add(const std::shared_ptr<VNHPlayerRecord>& record) { players[record->playerID()] = record; }
    std::map<std::string, std::shared_ptr<VNHPlayerRecord>> players;
};

// A player record with statistics: answers fixed values, notes the opponent
// ids asked for and the snapshots adopted (and on which thread).
class StatsPlayerRecord : public modeltest::TestPlayerRecord, public VNHPlayerRecordStats {
public:
    using TestPlayerRecord::TestPlayerRecord;
    VNHPlayerStatsValues ensuredPlayerStats() override { return own; }
    VNHPairingStatsValues pairingStatsAgainstPlayerID(const std::string& opponentPlayerID) override {
        pairingAskedFor.push_back(opponentPlayerID);
        return pairing;
    }
    void handleGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats) override {
        adopted.push_back(stats);
        adoptedOnThread.push_back(std::this_thread::get_id());
    }
    VNHPlayerStatsValues own;
    VNHPairingStatsValues pairing;
    std::vector<std::string> pairingAskedFor;
    std::vector<VNHGameStateSerializationPlayerStats> adopted;
    std::vector<std::thread::id> adoptedOnThread;
};

inline Bytes fromHex(const std::string& hex) {
    Bytes bytes;
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;  // blanks and separators
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

inline std::string toHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes chunk(uint8_t tag, const Bytes& payload) { return DWK_dataByAddingUInt16LengthPrefixAndByteTag(payload, tag); }

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The chunks of a buffer, in order, with copies of their payloads.
struct Chunk {
    uint8_t tag;
    Bytes payload;
};
inline std::vector<Chunk> chunksOf(ByteView data) {
    std::vector<Chunk> chunks;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(data, [&](uint64_t, ByteView payload, uint8_t tag, bool&) {
        chunks.push_back({tag, Bytes(payload.begin(), payload.end())});
    });
    return chunks;
}

}  // namespace recordtest
