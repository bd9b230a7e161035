/*
 * Packs one player's overall totals and his totals against one opponent into a record of tagged,
 * length-prefixed chunks, and reads such a record back into the same fields. The two number blocks
 * carry no tags inside, so each block's writer and reader must name the same fields in the same
 * order and width. Reading dispatches on each chunk's tag and changes the object in place, so
 * fields whose chunk is absent keep their earlier values.
 */
#include "model/VNHGameStateSerializationPlayerStats.h"

#include "platform/base/Format.h"

namespace {

// The view borrows the string's bytes without copying them, so it must not outlive the string or a
// change to it.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

// Strict UTF-8 as the platform's string decoding accepts it: no overlong forms,
// no surrogates, nothing above U+10FFFF, no cut-off sequence.
bool isValidUTF8(ByteView bytes) {
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint8_t low = 0x80;
        uint8_t high = 0xBF;  // allowed range of the first continuation byte
        // Two-byte forms start at 0xC2, because 0xC0 and 0xC1 could only spell values below 0x80,
        // which fit one byte.
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            // After 0xE0, a second byte below 0xA0 would spell a value under 0x800, which fits two
            // bytes.
            if (lead == 0xE0) low = 0xA0;
            // 0xED followed by 0xA0 or more would spell U+D800 to U+DFFF, the surrogates.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            // After 0xF0, a second byte below 0x90 would spell a value under 0x10000, which fits
            // three bytes.
            if (lead == 0xF0) low = 0x90;
            // 0xF4 0x90 would already be 0x110000, one past the last code point.
            if (lead == 0xF4) high = 0x8F;
        } else {
            // Reached by a continuation byte without a lead (0x80 to 0xBF), by 0xC0 and 0xC1, and
            // by 0xF5 and above.
            return false;
        }
        // Must precede the reads below. Since i < n, the subtraction cannot wrap; for the two
        // bytes E2 82 it leaves 1, less than the 2 needed, and the text is refused.
        if (n - i - 1 < extra) return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
        // Starts at 2 because the first continuation byte has passed its narrower range; the later
        // ones need only the top bits 10.
        for (size_t k = 2; k <= extra; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) return false;
        }
        i += 1 + extra;
    }
    return true;
}

}  // namespace

uint64_t VNHGameStateSerializationPlayerStats::totalGames() const {
    // Each count is widened before adding, so three counts of 2,000,000,000 give 6,000,000,000
    // instead of overflowing 32 bits.
    return uint64_t(int64_t(totalWin_) + int64_t(totalTie_) + int64_t(totalLoss_));
}

uint64_t VNHGameStateSerializationPlayerStats::pairingTotalGames() const {
    return uint64_t(int64_t(pairingTotalWin_) + int64_t(pairingTotalTie_) + int64_t(pairingTotalLoss_));
}

Bytes VNHGameStateSerializationPlayerStats::binaryRepresentationForPlayerStats() const {
    Bytes block;
    block.reserve(kPlayerStatsBlockLength);
    // The field order is the format: 8 bytes, three times 4 and twice 2 make 24. Moving or
    // inserting a field breaks the reading of existing records.
    DWK_appendInt64Host(block, totalScore_);
    DWK_appendInt32Host(block, totalWin_);
    DWK_appendInt32Host(block, totalTie_);
    DWK_appendInt32Host(block, totalLoss_);
    DWK_appendInt16Host(block, currentSkillFixedPoint_);
    DWK_appendInt16Host(block, skillChangeHistory_);
    return block;
}

Bytes VNHGameStateSerializationPlayerStats::binaryRepresentationForPairingStats() const {
    Bytes block;
    block.reserve(kPairingStatsBlockLength);
    // Two 8-byte scores and three 4-byte counts make 28 bytes, again told apart by position alone.
    DWK_appendInt64Host(block, pairingTotalLocalScore_);
    DWK_appendInt64Host(block, pairingTotalOpponentScore_);
    DWK_appendInt32Host(block, pairingTotalWin_);
    DWK_appendInt32Host(block, pairingTotalTie_);
    DWK_appendInt32Host(block, pairingTotalLoss_);
    return block;
}

Bytes VNHGameStateSerializationPlayerStats::binaryRepresentation() const {
    Bytes record;
    // An empty id writes no chunk, so a reader cannot tell it from a missing one and keeps the id
    // it had. The two number blocks are written even when all counts are zero.
    if (!playerID_.empty()) DWK_appendUInt16LengthPrefixedChunk(record, view(playerID_), PlayerStatsRecordTagPlayerID);
    DWK_appendUInt16LengthPrefixedChunk(record, binaryRepresentationForPlayerStats(), PlayerStatsRecordTagPlayerStats);
    if (!opponentPlayerID_.empty()) {
        DWK_appendUInt16LengthPrefixedChunk(record, view(opponentPlayerID_), PlayerStatsRecordTagOpponentPlayerID);
    }
    DWK_appendUInt16LengthPrefixedChunk(record, binaryRepresentationForPairingStats(), PlayerStatsRecordTagPairingStats);
    return record;
}

bool VNHGameStateSerializationPlayerStats::handleBinaryPlayerStats(ByteView block, std::optional<platform::Error>*) {
    // Every field must lie inside the block: a short block is refused whole.
    if (block.size() < kPlayerStatsBlockLength) return false;
    // Each read moves offset on by its field's width, to 8, 12, 16, 20 and 22, so these lines
    // cannot be reordered. Bytes after the last field are ignored.
    uint64_t offset = 0;
    totalScore_ = DWK_consumeInt64BigAtOffset(block, offset);
    totalWin_ = DWK_consumeInt32BigAtOffset(block, offset);
    totalTie_ = DWK_consumeInt32BigAtOffset(block, offset);
    totalLoss_ = DWK_consumeInt32BigAtOffset(block, offset);
    currentSkillFixedPoint_ = DWK_consumeInt16BigAtOffset(block, offset);
    skillChangeHistory_ = DWK_consumeInt16BigAtOffset(block, offset);
    return true;
}

bool VNHGameStateSerializationPlayerStats::handleBinaryPairingStats(ByteView block, std::optional<platform::Error>*) {
    // Checked before the first assignment, so a short block leaves all five pairing fields as they
    // were.
    if (block.size() < kPairingStatsBlockLength) return false;
    uint64_t offset = 0;
    pairingTotalLocalScore_ = DWK_consumeInt64BigAtOffset(block, offset);
    pairingTotalOpponentScore_ = DWK_consumeInt64BigAtOffset(block, offset);
    pairingTotalWin_ = DWK_consumeInt32BigAtOffset(block, offset);
    pairingTotalTie_ = DWK_consumeInt32BigAtOffset(block, offset);
    pairingTotalLoss_ = DWK_consumeInt32BigAtOffset(block, offset);
    return true;
}

bool VNHGameStateSerializationPlayerStats::handleSerializedPlayerStats(ByteView record,
                                                                      std::optional<platform::Error>* error) {
    bool answer = true;
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(record, [&](uint64_t, ByteView payload, uint8_t tag, bool& stop) {
        switch (tag) {
            case PlayerStatsRecordTagPlayerID:
            case PlayerStatsRecordTagOpponentPlayerID:
                // The check comes before the assignment, so an id that is not valid UTF-8 leaves
                // the old one in place. Chunks read before it have already taken effect.
                if (!isValidUTF8(payload)) {
                    answer = false;
                    stop = true;
                    return;
                }
                (tag == PlayerStatsRecordTagPlayerID ? playerID_ : opponentPlayerID_) =
                    std::string(payload.begin(), payload.end());
                break;
            case PlayerStatsRecordTagPlayerStats:
                answer = handleBinaryPlayerStats(payload, error);
                break;
            case PlayerStatsRecordTagPairingStats:
                answer = handleBinaryPairingStats(payload, error);
                break;
            // Unknown tags are passed over without failing, so a record with additional kinds of
            // chunk can still be read.
            default:
                break;
        }
    });
    return answer;
}

std::string VNHGameStateSerializationPlayerStats::description() const {
    // The arguments must match the placeholders in order and number; the player's overall totals
    // come before the "--", those against the opponent after it.
    return platform::format(
        "<%@ %p '%@' s:%lld w:%d t:%d l:%d sk:%d (total:%lld ) -- '%@' s:%lld os:%lld w:%d t:%d l:%d (total: %lld)>",
        "VNHGameStateSerializationPlayerStats", static_cast<const void*>(this), playerID_, totalScore_, totalWin_,
        totalTie_, totalLoss_, currentSkillFixedPoint_, totalGames(), opponentPlayerID_, pairingTotalLocalScore_,
        pairingTotalOpponentScore_, pairingTotalWin_, pairingTotalTie_, pairingTotalLoss_, pairingTotalGames());
}
