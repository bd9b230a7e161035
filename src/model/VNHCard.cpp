/*
 * Creates the shared cards and finds them again by identifier, byte code, or colour and value. The
 * first lookup builds VNHCardTables, whose constructor adds the cards in deck order and enters
 * each one in every index that applies to it. All the indexes point to the same objects, which is
 * what lets cards be compared by address. A card's code and identifier are worked out once in its
 * constructor, while the spoken texts are put together on each call from localized strings.
 */
#include "model/VNHCard.h"

#include <algorithm>
#include <map>
#include <memory>

#include "model/VNHAccessibilityHelper.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/base/NumberFormatter.h"

namespace {

// Indexed by expedition type. The letter begins each identifier, so changing one here changes what
// cardForIdentifier accepts.
constexpr char kColourLetters[] = "ybwgr";

// Card values as the reader's language writes numbers; made once, then only read.
const platform::NumberFormatter& valueFormatter() {
    static const platform::NumberFormatter formatter(platform::NumberFormatter::Style::Decimal);
    return formatter;
}

}  // namespace

// The deck and its lookup tables, built together once (a function-local static
// is initialised exactly once, also when two threads ask at the same time).
// Never destroyed: a computer player may still be thinking on a background
// thread while the process exits, and its cards must stay readable to the end.
struct VNHCardTables {
    // Owns the cards. They are separate heap objects, so the plain pointers in the other tables
    // stay valid while this vector grows.
    std::vector<std::unique_ptr<VNHCard>> owned;
    std::vector<const VNHCard*> ordered;
    // One entry for every possible byte; those without a card stay null, so a lookup needs no
    // range check.
    std::array<const VNHCard*, 256> byCode{};
    std::map<std::string, const VNHCard*, std::less<>> byIdentifier;
    std::array<std::array<const VNHCard*, 3>, VNHExpeditionTypeCount> bets{};

    VNHCardTables() {
        for (uint8_t type = 0; type < VNHExpeditionTypeCount; ++type) {
            // Three bets and then nine numbers make a block of 12 cards per colour. The index
            // arithmetic in cardForExpeditionType depends on this layout.
            for (uint8_t instance = 0; instance < 3; ++instance) add(type, 0, instance);
            for (uint8_t value = 2; value <= 10; ++value) add(type, value, 0);
        }
    }

    void add(uint8_t type, uint8_t value, uint8_t instance) {
        // The size of ordered before the push is the new card's deck index. Plain new is used
        // because the constructor is private and open only to this friend struct, not to
        // std::make_unique.
        owned.emplace_back(new VNHCard(type, value, instance, int(ordered.size())));
        const VNHCard* card = owned.back().get();
        ordered.push_back(card);
        byCode[card->byteRepresentation()] = card;
        byIdentifier.emplace(card->identifier(), card);
        if (card->isBet()) bets[type][instance] = card;
    }

    static const VNHCardTables& shared() {
        static const VNHCardTables* tables = new VNHCardTables();
        return *tables;
    }
};

// The high half of the code is the colour plus one, so no card has code 0. The low half is the
// value 2 to 10, or 15, 14 and 13 for the bets, which therefore never clash with a number. Blue 7
// is 0x27 and the second red bet 0x5E.
VNHCard::VNHCard(uint8_t expeditionType, uint8_t value, uint8_t instance, int deckIndex)
    : expeditionType_(expeditionType),
      cardValue_(value),
      instanceID_(instance),
      byteRepresentation_(uint8_t((expeditionType + 1) << 4 | (value == 0 ? 15 - instance : value))),
      deckIndex_(deckIndex) {
    const char letter = kColourLetters[expeditionType];
    // Hexadecimal keeps every identifier at two characters: blue 10 becomes "bA", and the third
    // red bet "rK".
    identifier_ = value == 0 ? platform::format("%c%c", letter, char('I' + instance))
                             : platform::format("%c%X", letter, unsigned(value));
}

std::vector<const VNHCard*> VNHCard::basicOrderedCardPile() { return VNHCardTables::shared().ordered; }

const VNHCard* VNHCard::cardForIdentifier(std::string_view identifier) {
    const auto& tables = VNHCardTables::shared();
    auto it = tables.byIdentifier.find(identifier);
    return it == tables.byIdentifier.end() ? nullptr : it->second;
}

const VNHCard* VNHCard::cardForExpeditionType(uint8_t expeditionType, uint8_t value) {
    if (expeditionType >= VNHExpeditionTypeCount) return nullptr;
    if (value == 0) return betCardsForExpeditionType(expeditionType)[0];
    if (value < 2 || value > 10) return nullptr;
    // Value 2 sits at offset 3 of its colour's block, behind the bets, hence value + 1. Green 5 is
    // at 12 * 3 + 5 + 1 = 42.
    return VNHCardTables::shared().ordered[size_t(12 * expeditionType + value + 1)];
}

std::array<const VNHCard*, 3> VNHCard::betCardsForExpeditionType(uint8_t expeditionType) {
    if (expeditionType >= VNHExpeditionTypeCount) return {};
    return VNHCardTables::shared().bets[expeditionType];
}

const VNHCard* VNHCard::cardForByteRepresentation(uint8_t code) { return VNHCardTables::shared().byCode[code]; }

VNHCardColor VNHCard::backgroundColorForExpeditionType(uint8_t expeditionType) {
    switch (expeditionType) {
        case 0: return {0.82, 0.668, 0.453, 1.0};
        case 1: return {0.0, 0.461, 0.637, 1.0};
        case 2: return {0.793, 0.793, 0.793, 1.0};
        case 3: return {0.335, 0.31, 0.131, 1.0};
        // Red, and also any type out of range.
        default: return {0.44, 0.124, 0.021, 1.0};
    }
}

bool VNHCard::defaultCardSortLess(const VNHCard* a, const VNHCard* b) {
    if (a->expeditionType() != b->expeditionType()) return a->expeditionType() < b->expeditionType();
    return a->cardValue() < b->cardValue();
}

void VNHCard::sortByDefaultOrder(std::vector<const VNHCard*>& cards) {
    // Bets of one colour compare as equal, so the stable sort leaves them in the order they came
    // in.
    std::stable_sort(cards.begin(), cards.end(), defaultCardSortLess);
}

std::string VNHCard::humanReadableDescription() const {
    const char letter = kColourLetters[expeditionType_];
    if (!isBet()) return platform::format("%c%2d", letter, int(cardValue_));
    static const char* const marks[3] = {"i", "\u00ee", "\u00ef"};
    return std::string(1, letter) + "B" + marks[instanceID_];
}

std::string VNHCard::localizedValueDescription() const {
    if (isBet()) return platform::Bundle::main().localizedString("ACCESS_BET");
    return valueFormatter().stringFromInteger(cardValue_);
}

std::string VNHCard::localizedDescription() const {
    return platform::format(platform::Bundle::main().localizedString("ACCESS_CARD_NAME"),
                            VNHAccessibilityHelper::accessibilityColorForExpeditionType(expeditionType_).value_or(""),
                            localizedValueDescription());
}
