/*
 * Keeps one seat's cards and score for a round, and carries its identity and flags to and from the
 * match record. A played card moves from the hand to an expedition stack, and the current score is
 * summed afresh from those stacks, so no separate total has to be kept in step. The record is a
 * run of tagged, length-prefixed chunks with the player id first. Reading leans on that order: the
 * localization and Twitter chunks are judged by the player that the id chunk has just looked up in
 * the shared directory.
 */
#include "model/VNHGamePlayer.h"

#include <algorithm>

#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHGameFlowControllerParticipant.h"
#include "model/VNHGameServices.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"

namespace {

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// A null card prints as "---", so its place in the hand stays visible in the debug texts.
std::string humanReadable(const std::vector<const VNHCard*>& cards, const std::string& separator) {
    std::vector<std::string> parts;
    parts.reserve(cards.size());
    for (const VNHCard* card : cards) parts.push_back(card ? card->humanReadableDescription() : "---");
    return joined(parts, separator);
}

std::string text(ByteView bytes) { return std::string(bytes.begin(), bytes.end()); }

// The view refers to the string's own bytes, so the string must stay alive while the view is used.
// The temporary from playerID() lives until the end of the append call it is passed to.
ByteView view(const std::string& s) { return ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

}  // namespace

VNHGamePlayer::VNHGamePlayer() : preferredLocalization_(platform::Bundle::main().firstPreferredLocalization()) {
    prepareForNextRound();
}

// The index is capped before the lookup: type 7 gives min(7, 4) = 4, the last stack.
VNHExpeditionStack& VNHGamePlayer::expeditionStackForExpeditionType(uint8_t expeditionType) {
    return expeditions_[std::min<size_t>(expeditionType, VNHExpeditionTypeCount - 1)];
}

const VNHExpeditionStack& VNHGamePlayer::expeditionStackForExpeditionType(uint8_t expeditionType) const {
    return expeditions_[std::min<size_t>(expeditionType, VNHExpeditionTypeCount - 1)];
}

// Cards are compared by address, not by colour and value, so the caller must pass the same card
// object that was dealt.
bool VNHGamePlayer::hasHandCard(const VNHCard* card) const {
    return card && std::find(handCards_.begin(), handCards_.end(), card) != handCards_.end();
}

std::string VNHGamePlayer::playerID() const { return player_ ? player_->playerID() : VNHLocalOfflinePlayerID; }

std::string VNHGamePlayer::playerName() const {
    return player_ ? player_->name() : platform::Bundle::main().localizedString("LOCAL_PLAYER_NAME");
}

std::shared_ptr<VNHGameFlowControllerParticipant> VNHGamePlayer::computerPlayerBehaviour() const {
    return player_ ? player_->computerPlayerBehaviour() : nullptr;
}

int64_t VNHGamePlayer::currentScore() const {
    int64_t total = 0;
    for (const auto& stack : expeditions_) total += stack.expeditionValue();
    return total;
}

// Each stack is rebuilt with its own index as type, because the lookup by expedition type relies
// on array position and stack type agreeing. startHand_ is not cleared here; it changes only
// through setStartHand.
void VNHGamePlayer::prepareForNextRound() {
    scoreHistory_.assign(1, 0);
    handCards_.clear();
    for (uint8_t type = 0; type < VNHExpeditionTypeCount; ++type) expeditions_[type] = VNHExpeditionStack(type);
}

void VNHGamePlayer::receiveHandCard(const VNHCard* card) { handCards_.push_back(card); }

// The hand is not searched first: a card that is not in it would still land on the expedition, and
// the removal would then find nothing. Callers therefore have to check the move beforehand.
void VNHGamePlayer::playHandCard(const VNHCard* card) {
    if (!card) return;
    expeditionStackForExpeditionType(card->expeditionType()).addCard(card);
    discardHandCard(card);
}

// Removes every entry with this address and keeps the order of the rest; a card that is not in the
// hand leaves it unchanged.
void VNHGamePlayer::discardHandCard(const VNHCard* card) {
    handCards_.erase(std::remove(handCards_.begin(), handCards_.end(), card), handCards_.end());
}

std::string VNHGamePlayer::localizedPointsStringForInteger(int64_t points) {
    return pluralizedStringForInteger(points, "POINTS");
}

Bytes VNHGamePlayer::binaryRepresentation() const {
    Bytes record;
    DWK_appendUInt16LengthPrefixedChunk(record, view(playerID()), GamePlayerRecordTagPlayerID);
    DWK_appendUInt16LengthPrefixedChunk(record, view(preferredLocalization_), GamePlayerRecordTagLocalization);
    uint8_t flags = 0;
    // Asks the method, not the field, so a computer seat is written as wanting a rematch even if
    // nobody set its flag. A seat with the first two flags set is written as 0x01 | 0x02 = 0x03.
    if (wantsRematch()) flags |= GamePlayerFlagWantsRematch;
    if (hasSeenResults_) flags |= GamePlayerFlagHasSeenResults;
    if (didAcceptInvitation_) flags |= GamePlayerFlagDidAcceptInvitation;
    DWK_appendUInt16LengthPrefixedChunk(record, ByteView(&flags, 1), GamePlayerRecordTagFlags);
    if (player_) {
        const std::string twitter = player_->twitterUserName();
        if (!twitter.empty()) {
            DWK_appendUInt16LengthPrefixedChunk(record, view(twitter), GamePlayerRecordTagTwitterUserName);
        }
    }
    return record;
}

bool VNHGamePlayer::updateWithBinaryRepresentation(ByteView record, std::optional<platform::Error>* /*error*/) {
    DWK_enumerateUInt16LengthPrefixedByteTaggedData(record, [this](uint64_t, ByteView payload, uint8_t tag, bool&) {
        switch (tag) {
            case GamePlayerRecordTagPlayerID: {
                const std::string playerID = text(payload);
                auto directory = VNHGameServices::shared().playerDirectory();
                std::shared_ptr<VNHPlayerRecord> player = directory->playerForPlayerID(playerID);
                // Only an unknown id that starts with "G:" makes the directory ensure a player;
                // any other unknown id leaves the seat without one, and playerID() then answers
                // the offline id.
                if (!player && playerID.rfind("G:", 0) == 0) player = directory->ensuredPlayerForGameCenterID(playerID);
                player_ = std::move(player);
                break;
            }
            case GamePlayerRecordTagLocalization:
                // The own seat keeps the device's language.
                if (!isMe() && !payload.empty()) preferredLocalization_ = text(payload);
                break;
            case GamePlayerRecordTagFlags:
                // Without a first byte there is nothing to read, so the flags keep their values.
                // Otherwise all three are overwritten: 0x05 sets rematch and invitation and clears
                // the seen results.
                if (payload.empty()) break;
                wantsRematch_ = payload[0] & GamePlayerFlagWantsRematch;
                hasSeenResults_ = payload[0] & GamePlayerFlagHasSeenResults;
                didAcceptInvitation_ = payload[0] & GamePlayerFlagDidAcceptInvitation;
                break;
            case GamePlayerRecordTagTwitterUserName:
                // The name from a match record is taken for other players only; the device owner's
                // own record is left alone.
                if (player_ && !player_->isMe()) player_->setTwitterUserName(text(payload));
                break;
            default:
                break;
        }
    });
    return true;
}

std::string VNHGamePlayer::description() const {
    const std::string playerText = player_ ? player_->playerID() : "(null)";
    return platform::format("<%@ %p> %@ %@ locale:%@", "VNHGamePlayer", static_cast<const void*>(this), playerText,
                            humanReadable(handCards_, " "), preferredLocalization_);
}

std::string VNHGamePlayer::neatLogDescription() const {
    return platform::format("%ld:%@ (%@) wantsRematch:%@ locale:%@", playerIndex_,
                            player_ ? player_->name() : std::string("(null)"),
                            player_ ? player_->playerID() : std::string("(null)"), wantsRematch() ? "YES" : "NO",
                            preferredLocalization_);
}

// Columns line up because each is normally four characters wide: three for the value and one for
// the bets. A stack worth -8 with one bet gives " -8.", an empty one "  - ".
std::string VNHGamePlayer::currentStackValuesString() const {
    static const char* const betMarks[4] = {" ", ".", ":", "\u205D"};
    std::vector<std::string> parts;
    for (const auto& stack : expeditions_) {
        if (stack.cards().empty()) {
            parts.emplace_back("  - ");
        } else {
            // Caps the index at the last of the four marks.
            const int64_t bets = std::min<int64_t>(stack.betCount(), 3);
            parts.push_back(platform::format("%3ld", stack.expeditionValue()) + betMarks[bets]);
        }
    }
    return joined(parts, " | ");
}

std::string VNHGamePlayer::startHandString() const {
    // Sorts a copy, so startHand_ keeps the order of the deal.
    std::vector<const VNHCard*> sorted = startHand_;
    VNHCard::sortByDefaultOrder(sorted);
    return platform::format("(%@)", humanReadable(sorted, "  "));
}
