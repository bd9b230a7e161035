// One tutorial hint: its bubble texts, the emoticon the opponent's badge shows
// meanwhile, the help graphics to pulse and the conditions that drop it from
// the queue, read by identifier from the hint table (tutorial_items_de.json,
// overridden key by key by tutorial_items_en.json unless German comes first).
// The identifier is also the name of the hint's voice-over.
//
// Main thread only; the merged table is built once per process.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/Bundle.h"
#include "platform/base/Value.h"

enum VNHTutorialItemHelp : int64_t {
    VNHTutorialItemHelpNone = 0,
    VNHTutorialItemHelpDrawFromPile = 2,
    VNHTutorialItemHelpUndoMove = 4,
    VNHTutorialItemHelpPlayCard = 8,
    VNHTutorialItemHelpUndoDiscard = 16,
    VNHTutorialItemHelpDrawFromDiscard = 32,
    VNHTutorialItemHelpDiscard = 64,
};

enum VNHTutorialCancelCondition : int64_t {
    VNHTutorialCancelConditionNone = 0,
    VNHTutorialCancelConditionNextHint = 2,
    VNHTutorialCancelConditionNextAction = 4,
    VNHTutorialCancelConditionDragging = 8,
    VNHTutorialCancelConditionCanceledCard = 16,
};

#define VNH_HINT(name) inline constexpr const char* name = #name;
VNH_HINT(kVNHHintIntroductionBasic)
VNH_HINT(kVNHHintIntroductionFirstCard)
VNH_HINT(kVNHHintIntroductionDetail1)
VNH_HINT(kVNHHintIntroductionDetail2)
VNH_HINT(kVNHHintIntroductionDetail3)
VNH_HINT(kVNHHintDidPlayFirstCardInExpedition)
VNH_HINT(kVNHHintDidPlayFirstCardAccidentlyDiscarded)
VNH_HINT(kVNHHintDidPlayFirstCardAccidentlyDiscardedUndo)
VNH_HINT(kVNHHintDidPlayFirstCardAlternativeBad)
VNH_HINT(kVNHHintDidPlayFirstCardAlternativeOk)
VNH_HINT(kVNHHintTriedToPlayInDescendingOrder1)
VNH_HINT(kVNHHintTriedToPlayInDescendingOrder2)
VNH_HINT(kVNHHintTriedToPlayInDescendingOrder3)
VNH_HINT(kVNHHintTriedToPlayInDescendingOrderBet)
VNH_HINT(kVNHHintMyFirstTurn1)
VNH_HINT(kVNHHintMyFirstTurn2)
VNH_HINT(kVNHHintDidAccidentlyDrawCard)
VNH_HINT(kVNHHintLowerCard1)
VNH_HINT(kVNHHintLowerCard1Short1)
VNH_HINT(kVNHHintLowerCard1Short2)
VNH_HINT(kVNHHintLowerCard2)
VNH_HINT(kVNHHintPoints1)
VNH_HINT(kVNHHintPoints2)
VNH_HINT(kVNHHintPoints2Short1)
VNH_HINT(kVNHHintPoints3)
VNH_HINT(kVNHHintOk)
VNH_HINT(kVNHHintFirstOk)
VNH_HINT(kVNHHintExchangeWithoutDrawing)
VNH_HINT(kVNHHintAscending)
VNH_HINT(kVNHBetPlayed)
VNH_HINT(kVNHHintBetsGeneral)
VNH_HINT(kVNHHintMultipleBets)
VNH_HINT(kVNHHintYawn)
VNH_HINT(kVNHHintIdle)
VNH_HINT(kVNHHintNoPlayableCard)
VNH_HINT(kVNHHintPlayedTen)
VNH_HINT(kVNHHintTooHigh)
VNH_HINT(kVNHHintDontHaveToOpenAll)
VNH_HINT(kVNHHint8inARow)
VNH_HINT(kVNHHint8inARowCurrentlyPossible)
VNH_HINT(kVNHHintDrawFromPile)
VNH_HINT(kVNHHintDrawFromTable)
VNH_HINT(kVNHHintDrawFromTableButNotNowPlayed)
VNH_HINT(kVNHHintDrawFromTableButNotNowDiscarded)
VNH_HINT(kVNHHintDiscardingGeneral)
VNH_HINT(kVNHHintDiscardingOpponentCanUse)
VNH_HINT(kVNHHintDiscardingOpponentCantUse)
VNH_HINT(kVNHHintOverZeroEarly)
VNH_HINT(kVNHHintOverZeroLate)
VNH_HINT(kVNHHintUndo)
VNH_HINT(kVNHHintEnd)
VNH_HINT(kVNHHintGameEndWon)
VNH_HINT(kVNHHintGameEndLost)
VNH_HINT(kVNHHintGameEndTie)
#undef VNH_HINT

class VNHTutorialItem {
public:
    // Null when the table has no entry for the identifier (logged).
    static std::shared_ptr<VNHTutorialItem> create(const std::string& identifier);

    // The merged table, built once from the main bundle and kept.
    static const platform::Value& localizedJSONHintsDictionary();
    // Builds a table from a bundle (the test seam of the above): the German
    // base, overridden key by key by the English one unless the bundle's
    // first preferred localization is German. Entries and values of the wrong
    // JSON type are logged and left out.
    static platform::Value hintsDictionaryFromBundle(const platform::Bundle& bundle);
    // The merge itself, of parsed tables (nothing: the table could not be read).
    static platform::Value mergedHintsDictionary(const std::optional<platform::Value>& german,
                                                 const std::optional<platform::Value>& english);
    // Replaces the kept table (tests); a null value rebuilds it at next use.
    static void setLocalizedJSONHintsDictionary(std::optional<platform::Value> table);
    // Every identifier the game knows, in their given order.
    static const std::vector<std::string>& allIdentifiers();

    static int64_t gameStateMoveEmoticonForString(const std::string& name);
    static int64_t tutorialItemHelpBitMaskForString(const std::string& name);
    static int64_t cancelConditionForString(const std::string& name);

    VNHTutorialItem(std::string identifier, const platform::Value& entry);

    bool canceled() const { return canceled_; }
    void setCanceled(bool canceled) { canceled_ = canceled; }
    const std::vector<std::string>& texts() const { return texts_; }
    void setTexts(std::vector<std::string> texts) { texts_ = std::move(texts); }
    const std::string& identifier() const { return identifier_; }
    int64_t cancelCondition() const { return cancelCondition_; }
    void setCancelCondition(int64_t value) { cancelCondition_ = value; }
    int64_t currentTextItem() const { return currentTextItem_; }
    int64_t lastImportantHint() const { return lastImportantHint_; }
    int64_t itemHelp() const { return itemHelp_; }
    void setItemHelp(int64_t value) { itemHelp_ = value; }
    int64_t emoticon() const { return emoticon_; }
    void setEmoticon(int64_t value) { emoticon_ = value; }

    // Nothing when the index is not below the number of texts.
    std::optional<std::string> textAtIndex(uint64_t index) const;
    // Items are equal when their identifiers are.
    bool isEqual(const VNHTutorialItem* other) const { return other && other->identifier_ == identifier_; }

    std::string description() const;
    std::string debugDescription() const;
    static void DEBUG_logAllTutorialItems();

private:
    bool canceled_ = false;
    std::vector<std::string> texts_;
    std::string identifier_;
    int64_t cancelCondition_ = 0;
    int64_t currentTextItem_ = 0;
    int64_t lastImportantHint_ = -1;
    int64_t itemHelp_ = 0;
    int64_t emoticon_ = 0;
};

using VNHTutorialItemRef = std::shared_ptr<VNHTutorialItem>;

// Two possibly null items are the same hint.
inline bool VNHTutorialItemsEqual(const VNHTutorialItemRef& a, const VNHTutorialItemRef& b) {
    return a && b && a->isEqual(b.get());
}
