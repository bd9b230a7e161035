// Texts and pictures a game gives of itself beyond its debug log: the spoken
// history for VoiceOver, the score chart's geometry, the share texts and two
// spoken one-liners. They only read the game.

#include <algorithm>
#include <cstdlib>

#include "foundation/DWKNSStringAdditions.h"
#include "model/DWKUIActivityAdditions.h"
#include "model/VNHAccessibilityHelper.h"
#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"

namespace {

using platform::localized;

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) text += separator;
        text += parts[i];
    }
    return text;
}

// The grammatical case matters in languages that inflect the counted noun: German has "einem
// Punkt" in the dative but "einen Punkt" in the accusative.
std::string pointsText(int64_t points, DWKGrammaticalCase grammaticalCase) {
    return pluralizedStringForInteger(points, "POINTS", VNHGameState::pointsNumberFormatter(), grammaticalCase);
}

// The product's name and web address, and the handle by which the share
// texts name the app on Twitter.
std::string productName() {
    // The fallback also keeps the share text intact: the handle searched for there is built from
    // this name, and an empty one would shrink it to a bare "@".
    const std::string name = platform::Bundle::main().objectForInfoDictionaryKey("CFBundleName").stringValue();
    return name.empty() ? "Expeditions" : name;
}

std::string productWebAddress() {
    const std::string address = platform::Bundle::main().objectForInfoDictionaryKey("VNHProductWebAddress").stringValue();
    return address.empty() ? "https://wrenfolk.example/expeditions" : address;
}

// The search goes on behind the inserted text, so a replacement that contains the needle does not
// loop: replacing "a" by "aa" in "a-a" gives "aa-aa". An empty needle would match everywhere and
// is turned away first.
std::string replacingAll(std::string text, const std::string& needle, const std::string& replacement) {
    if (needle.empty()) return text;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + replacement.size()))
        text.replace(at, needle.size(), replacement);
    return text;
}

}  // namespace

// Built once, on first use, and shared by all games. Points are shown as whole numbers with
// grouped digits.
const platform::NumberFormatter& VNHGameState::pointsNumberFormatter() {
    static const platform::NumberFormatter formatter = [] {
        platform::NumberFormatter f(platform::NumberFormatter::Style::Decimal);
        f.setMaximumFractionDigits(0);
        f.setUsesGroupingSeparator(true);
        return f;
    }();
    return formatter;
}

// Walks the whole log to keep the running lead, but tells only the moves that matter: those with
// an emoticon, the last one, and those where the lead changes sides. Each told move is followed by
// the standing after it.
std::string VNHGameState::localizedGameProgressString() const {
    const auto opponent = opponentGamePlayer();
    const std::string opponentName = opponent ? opponent->playerName() : std::string();
    std::vector<std::string> entries;
    entries.push_back(platform::format(localized("ACCESS_GAME_PROGRESS_TITLE"), opponentName));

    // d: the opponent's lead over the local player.
    int64_t d = 0;
    for (size_t i = 0; i < playLog_.size(); ++i) {
        const VNHGameMove& move = playLog_[i];
        const int64_t before = d;
        const bool byMe = move.gamePlayer() && move.gamePlayer()->isMe();
        d += byMe ? -move.playerTotalScoreDifference() : move.playerTotalScoreDifference();

        const bool hasEmoticon = move.emoticonType() != VNHGameStateMoveEmoticonNone;
        const bool isLast = i + 1 == playLog_.size();
        // Leaving a tie counts as a change, reaching one does not: from 0 to 4 is true, from 3 to
        // 0 is false.
        const bool changesSides = (before <= 0 && d > 0) || (before >= 0 && d < 0);
        // The first move is never a change of sides worth telling: nobody led before it.
        const bool told = hasEmoticon || isLast || (i > 0 && changesSides);
        if (!told) continue;

        entries.push_back(move.localizedGameProgressDescription());
        // The sign picks the sentence and the text gets the positive amount. At a tie neither
        // sentence is added.
        if (d < 0) {
            entries.push_back(
                platform::format(localized("ACCESS_YOU_ARE_AHEAD"), pointsText(-d, DWKGrammaticalCase::Dative)));
        } else if (d > 0) {
            entries.push_back(DWK_capitalizedSentence(platform::format(
                localized("ACCESS_AHEAD"), opponentName, pointsText(d, DWKGrammaticalCase::Dative))));
        }
    }
    // Runs over the joined text, so player names inside the entries are covered too.
    return VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(joined(entries, " "));
}

// Needs two passes: the vertical scale depends on the largest lead in the game, so points get
// their positions only after all moves have been read.
VNHGameState::ProgressChart VNHGameState::gameProgressChartWithRect(double x, double y, double width,
                                                                    double height) const {
    (void)x;  // the line always starts 2 points in
    ProgressChart chart;
    const auto me = myGamePlayer();
    ProgressPoint start;
    // The 0:0 start comes before the first move, so n moves give n + 1 points and the division by
    // the number of points below is never by zero.
    chart.points.push_back(start);
    int64_t largest = 0;
    int64_t myScore = 0;
    int64_t opponentScore = 0;
    for (const VNHGameMove& move : playLog_) {
        ProgressPoint point;
        const bool mine = move.gamePlayer() && move.gamePlayer() == me;
        // Only the mover's total changes; the other is carried over, so each point holds both
        // scores as they stood after that move.
        if (mine) {
            myScore = move.updatedPlayerTotalScore();
        } else {
            opponentScore = move.updatedPlayerTotalScore();
        }
        point.isMe = move.gamePlayer() && move.gamePlayer()->isMe();
        point.emoticonType = move.emoticonType();
        point.myScore = myScore;
        point.opponentScore = opponentScore;
        // Positive when the opponent leads. Where y grows downwards, the curve therefore rises as
        // the local player pulls ahead.
        point.scoreDiff = opponentScore - myScore;
        largest = std::max<int64_t>(largest, std::llabs(point.scoreDiff));
        chart.points.push_back(point);
    }
    // The floor of 20 keeps small leads from filling the whole height, and the extra 2 keeps the
    // largest one off the edge. With y 0, height 100 and a largest lead of 11, the range is 22,
    // and a difference of -11 lands at 50 - 11 * 50 / 22 = 25.
    chart.range = double(std::max<int64_t>(20, largest) + 2);
    chart.midY = y + height * 0.5;
    // Points stand at most 12 apart, so a short game does not stretch over the full width: at
    // width 300, 11 points get a step of 12 and 50 points a step of 6.
    chart.step = std::min(width / double(chart.points.size()), 12.0);
    const double scale = (height * 0.5) / chart.range;
    double px = 2.0;
    for (ProgressPoint& point : chart.points) {
        point.x = px;
        point.y = chart.midY + double(point.scoreDiff) * scale;
        px += chart.step;
    }
    return chart;
}

// Only the points are passed on, without range, midline or step. The first entry is the start of
// the game, not a move.
platform::Value VNHGameState::gameProgressMetaData(const ProgressChart& chart) {
    platform::Array points;
    for (const ProgressPoint& point : chart.points) {
        platform::Dictionary entry;
        entry["scoreDiff"] = (long long)point.scoreDiff;
        entry["isMe"] = point.isMe;
        entry["emoticonType"] = int(point.emoticonType);
        entry["myScore"] = (long long)point.myScore;
        entry["opponentScore"] = (long long)point.opponentScore;
        entry["dataPoint"] = platform::Value(platform::Dictionary{{"x", point.x}, {"y", point.y}});
        points.emplace_back(std::move(entry));
    }
    return platform::Value(platform::Dictionary{{"pointsArray", platform::Value(std::move(points))}});
}

// The order of the tests decides the text. The placeholder opponent comes first, then the cards
// left, and the lead counts only once the draw pile is empty, so a running game is never announced
// as won or lost.
std::string VNHGameState::initialSharingTextAgainstPlayer(const VNHPlayerRecord* player, int64_t cardsLeft,
                                                          int64_t currentScoreDifference, bool isTwitter) {
    std::string name;
    if (player) {
        const std::string twitter = player->twitterUserName();
        // The Twitter name is used only in a tweet and only if there is one; otherwise the display
        // name stands in.
        name = isTwitter && !twitter.empty() ? "@" + twitter : player->name();
    }
    const int64_t lead = currentScoreDifference;
    const char* key = nullptr;
    if (player && player->isRandomOnlineOpponent()) {
        // Nobody has joined yet: the seat's placeholder is no one to play against.
        key = "TWITTER_STARTED_NO_OPPONENT";
    } else if (cardsLeft >= 43) {
        key = "TWITTER_STARTED";
    } else if (cardsLeft >= 1) {
        key = "TWITTER_RUNNING";
    } else if (lead >= 51) {
        // Each test relies on the ones before it having failed, so the bands join without gaps: 51
        // and up, 6 to 50, 1 to 5, 0, -5 to -1, -50 to -6, and below. A lead of -6 fails the test
        // for -5 and ends as a plain loss.
        key = "TWITTER_BIGWIN";
    } else if (lead >= 6) {
        key = "TWITTER_WIN";
    } else if (lead >= 1) {
        key = "TWITTER_FOTOFINISHWIN";
    } else if (lead == 0) {
        key = "TWITTER_TIE";
    } else if (lead >= -5) {
        key = "TWITTER_FOTOFINISHLOSS";
    } else if (lead >= -50) {
        key = "TWITTER_LOSS";
    } else {
        key = "TWITTER_BIGLOSS";
    }
    const std::string text = DWK_capitalizedSentence(platform::format(localized(key), name));
    if (isTwitter) return stringByAppendingAppHashTag(text);
    // Elsewhere the app's Twitter handle means nothing: name the app and its address.
    const std::string product = productName();
    // The handle is the product name without its spaces: "My Game" gives "@MyGame". A text that
    // does not contain it passes through unchanged.
    std::string handle = "@";
    for (char c : product)
        if (c != ' ') handle += c;
    return replacingAll(text, handle, product + " (" + productWebAddress() + ")");
}

std::string VNHGameState::tweetText() const {
    const auto opponent = opponentGamePlayer();
    const auto me = myGamePlayer();
    // Here positive means the local player leads, the reverse of the sign in the progress string
    // and the chart. A missing seat counts as 0 points.
    const int64_t lead = (me ? me->currentScore() : 0) - (opponent ? opponent->currentScore() : 0);
    // The raw pointer stays valid during the call because the local opponent keeps the seat, and
    // with it the player record, alive.
    return initialSharingTextAgainstPlayer(opponent ? opponent->player().get() : nullptr, int64_t(drawPile_.size()),
                                           lead, true);
}

std::string VNHGameState::facebookText() const {
    const auto opponent = opponentGamePlayer();
    const auto me = myGamePlayer();
    const int64_t lead = (me ? me->currentScore() : 0) - (opponent ? opponent->currentScore() : 0);
    return initialSharingTextAgainstPlayer(opponent ? opponent->player().get() : nullptr, int64_t(drawPile_.size()),
                                           lead, false);
}

std::map<std::string, std::string> VNHGameState::textActivityItem() const {
    // Built once and used for Facebook, mail and messages; only Twitter gets a text of its own.
    const std::string facebook = facebookText();
    return {
        {UIActivityTypePostToTwitter, tweetText()},
        {UIActivityTypePostToFacebook, facebook},
        {UIActivityTypeMail, facebook},
        {UIActivityTypeMessage, facebook},
    };
}

std::string VNHGameState::localizedDescriptionForRemainingCardCount(int64_t count) {
    return platform::format(localized("ACCESS_DRAW_PILE"), pluralizedStringForInteger(count, "CARDS"));
}

// The arguments go in the order own points, opponent's name, opponent's points, which the
// placeholders of every translation must follow. Without an opponent the name is empty and the
// score 0.
std::string VNHGameState::localizedTotalScoreString() const {
    const auto me = myGamePlayer();
    const auto opponent = opponentGamePlayer();
    // "Du hast einen Punkt": what a player has stands in the accusative.
    const auto points = [](const std::shared_ptr<VNHGamePlayer>& player) {
        return pointsText(player ? player->currentScore() : 0, DWKGrammaticalCase::Accusative);
    };
    return platform::format(
        localized("ACCESS_TOTAL_SCORE"), points(me),
        VNHAccessibilityHelper::stringByReplacingPhoneticAccessibilityProblemsInString(opponent ? opponent->playerName()
                                                                                                : std::string()),
        points(opponent));
}
