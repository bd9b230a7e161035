/*
 * Declares the stored form of a head-to-head record and turns its totals into spoken text. The
 * counts add up to the number of games, which is the base of each percentage; count and percentage
 * are then merged into one phrase, and localizedDescription() strings these phrases together into
 * sentences. Nothing here changes a record, and the texts are built afresh from the stored values
 * on each call.
 */
#include "players/VNHPairingStats.h"

#include <limits>

#include "foundation/DWKNSStringAdditions.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerManager.h"

namespace {

using platform::localized;

// Separators go only between parts, so an empty list gives an empty string. An empty part still
// gets its separators.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

}  // namespace

platform::EntityDescription VNHPairingStats::entityDescription() {
    using platform::AttributeType;
    platform::EntityDescription entity;
    entity.name = kEntityName;
    // The names must match the keys used by the accessors in the class, which look the values up
    // by string.
    entity.attributes = {
        {"myPlayerID", AttributeType::String, {}},
        {"opponentPlayerID", AttributeType::String, {}},
        {"totalWin", AttributeType::Integer32, 0},
        {"totalTie", AttributeType::Integer32, 0},
        {"totalLoss", AttributeType::Integer32, 0},
        {"totalLocalScore", AttributeType::Integer64, 0},
        {"totalOpponentScore", AttributeType::Integer64, 0},
    };
    // Lets the store create this subclass, so that its typed accessors are available on the
    // objects.
    entity.makeObject = [] { return std::make_shared<VNHPairingStats>(); };
    return entity;
}

uint64_t VNHPairingStats::totalGames() const {
    // Widened before adding, because the sum of three 32-bit counts may not fit in 32 bits.
    return uint64_t(int64_t(totalWin()) + int64_t(totalTie()) + int64_t(totalLoss()));
}

const platform::NumberFormatter& VNHPairingStats::winQuotePercentFormatter() {
    // Created on first use and never deleted, so the returned reference stays valid until the
    // program ends.
    static const platform::NumberFormatter* formatter = new platform::NumberFormatter(platform::NumberFormatter::Style::Percent);
    return *formatter;
}

std::string VNHPairingStats::totalQuoteForGameCount(int64_t n) const {
    const uint64_t games = totalGames();
    // The check avoids 0 divided by 0, which would be NaN. One game out of four gives 0.25, which
    // the percent style scales itself.
    const double quote = games == 0 ? 0.0 : double(n) / double(games);
    return winQuotePercentFormatter().stringFromNumber(quote);
}

std::string VNHPairingStats::combinedValueAndQuoteForGameCount(int64_t n) const {
    return platform::format(localized("ACCESS_VERSUS_STATISTICS_NUMBER_PERCENT_MIX"),
                            pluralizedStringForInteger(n, "GAMES"), totalQuoteForGameCount(n));
}

// The record is counted from the local side, so the opponent's wins are read from totalLoss(). If
// the player manager does not know the opponent's id, the name stays empty and the sentences are
// built without it.
std::string VNHPairingStats::localizedDescription() const {
    std::string opponentName;
    if (auto opponent = VNHPlayerManager::playerManager()->playerForPlayerID(opponentPlayerID()))
        opponentName = opponent->name();
    // "you" within a sentence, as the skill tab speaks it.
    const std::string you = localized("ACCESS_SKILL_YOU");
    const platform::NumberFormatter& points = VNHGameState::pointsNumberFormatter();
    // A loss of points is spoken "minus 5", as the lanes speak it (the lowest
    // number, which has no positive twin, as the formatter writes it).
    const auto pointsText = [&points](int64_t n) {
        if (n >= 0 || n == std::numeric_limits<int64_t>::min()) return points.stringFromInteger(n);
        return localized("ACCESS_MINUS") + " " + points.stringFromInteger(-n);
    };

    // One sentence per figure.
    const std::vector<std::string> sentences = {
        localized("ACCESS_VERSUS_STATISTICS_PREFIX"),
        joined({localized("ACCESS_GAMES_WON_PREFIX"), you, combinedValueAndQuoteForGameCount(totalWin())}, " ") +
            ", " + joined({opponentName, combinedValueAndQuoteForGameCount(totalLoss())}, " ") + ".",
        joined({localized("ACCESS_GAMES_TIED_PREFIX"), combinedValueAndQuoteForGameCount(totalTie())}, " ") + ".",
        joined({localized("ACCESS_GAMES_TOTAL_PREFIX"), pluralizedStringForInteger(int64_t(totalGames()), "GAMES")},
               " ") +
            ".",
        joined({localized("ACCESS_POINTS_MADE_PREFIX"), you, pointsText(totalLocalScore())}, " ") + ", " +
            joined({opponentName, pointsText(totalOpponentScore())}, " ") + ".",
    };
    return joined(sentences, " ");
}
