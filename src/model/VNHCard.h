// One of the 60 cards of the deck. Each card exists once per process as a
// shared, never-changing object: hands, expeditions, piles and moves hold
// `const VNHCard*`, and two cards are the same card when they are the same
// object. The order in which the cards are created is the starting point of
// every shuffle, so the same seed deals the same deck on every device.
//
// Any thread: the cards and their lookup tables are built once, at first use,
// under a once-only guard, and never change afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The colour of a card; also the index of a seat's expeditions and of the
// discard piles.
enum VNHExpeditionType : uint8_t {
    VNHExpeditionTypeYellow = 0,
    VNHExpeditionTypeBlue = 1,
    VNHExpeditionTypeWhite = 2,
    VNHExpeditionTypeGreen = 3,
    VNHExpeditionTypeRed = 4,
};
inline constexpr int VNHExpeditionTypeCount = 5;
inline constexpr int VNHDeckSize = 60;

// An opaque colour, components 0 to 1; the screens turn it into their own.
struct VNHCardColor {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const VNHCardColor&) const = default;
};

class VNHCard {
public:
    // --- The deck ---
    // A fresh list of the 60 cards in creation order: per colour 0..4 its bets
    // (instances 0, 1, 2), then its numbers 2..10. The caller may shuffle it.
    static std::vector<const VNHCard*> basicOrderedCardPile();
    // The card named by an identifier such as "y2", "bA" or "rK"; nullptr when none.
    static const VNHCard* cardForIdentifier(std::string_view identifier);
    // The card of a colour (0..4) and value; value 0 gives the bet of instance 0.
    // nullptr for any other value than 0 and 2..10, or a colour out of range.
    static const VNHCard* cardForExpeditionType(uint8_t expeditionType, uint8_t value);
    // The colour's three bets in instance order; all nullptr for a colour out of range.
    static std::array<const VNHCard*, 3> betCardsForExpeditionType(uint8_t expeditionType);
    // The card with that one-byte code; nullptr for 0 and every byte that is no card.
    static const VNHCard* cardForByteRepresentation(uint8_t code);

    static VNHCardColor backgroundColorForExpeditionType(uint8_t expeditionType);
    // The default sort order: colour ascending, then value ascending (bets
    // first, in no defined order among themselves).
    static bool defaultCardSortLess(const VNHCard* a, const VNHCard* b);
    // Sorts cards in place by that order (stable).
    static void sortByDefaultOrder(std::vector<const VNHCard*>& cards);

    // --- One card ---
    uint8_t expeditionType() const { return expeditionType_; }
    uint8_t cardValue() const { return cardValue_; }
    uint8_t instanceID() const { return instanceID_; }
    bool isBet() const { return cardValue_ == 0; }
    // (type + 1) << 4 | value, bets 15 - instance.
    uint8_t byteRepresentation() const { return byteRepresentation_; }
    // The position in the ordered deck, 0..59.
    int deckIndex() const { return deckIndex_; }
    // The colour letter and "2".."9", "A" for 10, or "I", "J", "K" for the bets.
    const std::string& identifier() const { return identifier_; }
    const std::string& description() const { return identifier_; }
    // Debug text: colour letter and "%2d", or "B" and i, î, ï for the bets.
    std::string humanReadableDescription() const;
    VNHCardColor backgroundColor() const { return backgroundColorForExpeditionType(expeditionType_); }
    // The spoken value: a number, or the localized "ACCESS_BET" for a bet.
    std::string localizedValueDescription() const;
    // The spoken card: the colour and the value text in the localized
    // "ACCESS_CARD_NAME" ("blue 7", "red bet"; "blaue 7", "rote Wette").
    std::string localizedDescription() const;
    // What VoiceOver says for the card: the same as localizedDescription().
    std::string accessibilityDescription() const { return localizedDescription(); }

    VNHCard(const VNHCard&) = delete;
    VNHCard& operator=(const VNHCard&) = delete;

private:
    friend struct VNHCardTables;
    VNHCard(uint8_t expeditionType, uint8_t value, uint8_t instance, int deckIndex);

    uint8_t expeditionType_;
    uint8_t cardValue_;
    uint8_t instanceID_;
    uint8_t byteRepresentation_;
    int deckIndex_;
    std::string identifier_;  // made at creation: the cards never change
};
