// The statistics side of a player record: finding and creating the records of
// the current local player, the update after a finished game, leaderboard
// reports, the level rule, adopting statistics that come from elsewhere and
// merging the offline player's progress.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/DWKNSOperationQueueAdditions.h"
#include "model/VNHGameStateSerializationPlayerStats.h"
#include "platform/base/Log.h"
#include "platform/store/ManagedObjectContext.h"
#include "players/VNHGameCenterServices.h"
#include "players/VNHGameResult.h"
#include "players/VNHPairingStats.h"
#include "players/VNHPlayer.h"
#include "players/VNHPlayerGameCenterServices.h"
#include "players/VNHPlayerManager.h"
#include "players/VNHPlayerStats.h"

namespace {

constexpr const char* kUpmergeLocalPlayerStats = "-[VNHPlayer upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer]";

// Null for an empty list, which callers read as nothing found; with several rows the last one of
// the fetch is taken.
template <class T>
std::shared_ptr<T> lastOf(const std::vector<std::shared_ptr<T>>& objects) {
    return objects.empty() ? nullptr : objects.back();
}

// The size test has to come first: for a suffix longer than the text the subtraction would wrap.
// An empty suffix fits every text, so callers must rule it out themselves.
bool hasSuffix(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Sums that wrap at the attribute's width, as the stored counters do.
int32_t wrappingSum32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Added as unsigned because signed overflow is undefined in C++; the largest value plus 1 becomes
// the smallest.
int64_t wrappingSum64(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }

// Finds the pairing of this ordered pair of ids, or inserts one that carries both. The order
// matters: A against B and B against A are two records, each counting from the side of its own
// player. Null comes back only when the insert gives no object.
std::shared_ptr<VNHPairingStats> fetchOrInsertPairingStats(platform::ManagedObjectContext& context,
                                                           const std::string& myPlayerID,
                                                           const std::string& opponentPlayerID) {
    platform::FetchRequest request(VNHPairingStats::kEntityName);
    request.predicate =
        platform::Predicate::format("myPlayerID = %@ AND opponentPlayerID = %@", {myPlayerID, opponentPlayerID});
    // A failed fetch counts as nothing found.
    if (auto found = lastOf(context.fetch<VNHPairingStats>(request))) return found;
    auto pairing = context.insert<VNHPairingStats>(VNHPairingStats::kEntityName);
    if (!pairing) return nullptr;
    pairing->setMyPlayerID(myPlayerID);
    pairing->setOpponentPlayerID(opponentPlayerID);
    return pairing;
}

}  // namespace

// --- The records ---

std::shared_ptr<VNHPlayerStats> VNHPlayer::ensuredPlayerStatsRecord() const {
    // A statistics record belongs to two ids, the current local player's and this player's, so one
    // player has a separate record for each local player. The cached one is dropped when the local
    // player has changed, and also when it was deleted or lost its context, as happens to the
    // source of a merge.
    const std::string localPlayerID = VNHPlayerManager::localPlayerID();
    if (cachedPlayerStats_ &&
        (cachedPlayerStats_->localPlayerID() != localPlayerID || cachedPlayerStats_->isDeleted() ||
         !cachedPlayerStats_->managedObjectContext()))
        cachedPlayerStats_.reset();
    if (cachedPlayerStats_) return cachedPlayerStats_;

    auto context = managedObjectContext();
    if (!context) return nullptr;
    const std::string ownID = playerID();
    platform::FetchRequest request(VNHPlayerStats::kEntityName);
    request.predicate = platform::Predicate::format("localPlayerID = %@ AND playerID = %@", {localPlayerID, ownID});
    // A failed fetch counts as nothing found.
    std::shared_ptr<VNHPlayerStats> stats = lastOf(context->fetch<VNHPlayerStats>(request));
    // Both ids are set before the manager configures the new record; they are what the next fetch
    // searches for.
    if (!stats) {
        stats = context->insert<VNHPlayerStats>(VNHPlayerStats::kEntityName);
        if (!stats) return nullptr;
        stats->setPlayerID(ownID);
        stats->setLocalPlayerID(localPlayerID);
        VNHPlayerManager::configurePlayerStats(*stats, ownID);
    }
    // The early exits above leave the cache empty, so a call that found no context or could not
    // insert is simply tried again next time.
    cachedPlayerStats_ = stats;
    return stats;
}

// Does the lookup on the main queue and waits for it, so other threads may call it. Capturing by
// reference works because the block has ended before this method returns. The result stays null
// without a context or when the insert fails.
std::shared_ptr<VNHPairingStats> VNHPlayer::pairingStatsRecordAgainstPlayerID(const std::string& opponentPlayerID) const {
    std::shared_ptr<VNHPairingStats> pairing;
    auto self = std::static_pointer_cast<const VNHPlayer>(shared_from_this());
    DWK_performBlockOnMainQueueAndWait([&pairing, self, &opponentPlayerID] {
        auto context = self->managedObjectContext();
        if (context) pairing = fetchOrInsertPairingStats(*context, self->playerID(), opponentPlayerID);
    });
    return pairing;
}

// --- Forwarded values ---

uint16_t VNHPlayer::currentLevel() const {
    auto stats = ensuredPlayerStatsRecord();
    // No record reads as level 0.
    return stats ? uint16_t(stats->currentLevel()) : uint16_t(0);
}

void VNHPlayer::setCurrentLevel(uint16_t level) {
    if (auto stats = ensuredPlayerStatsRecord()) stats->setCurrentLevel(int16_t(level));
}

// Level 1 is row 0. The result is cut to 16 unsigned bits, so level 0 gives 65535 and not -1.
uint16_t VNHPlayer::currentLevelIndex() const { return uint16_t(currentLevel() - 1); }

double VNHPlayer::currentSkill() const {
    auto stats = ensuredPlayerStatsRecord();
    return stats ? stats->currentSkill() : 0.0;
}

void VNHPlayer::setCurrentSkill(double skill) {
    if (auto stats = ensuredPlayerStatsRecord()) stats->setCurrentSkill(skill);
}

// Keeps three decimals, as many as the fixed-point skill of a snapshot has: 0.73456 becomes
// 734.56, rounds to 735 and ends as 0.735.
double VNHPlayer::roundedSkillForSkill(double skill) { return std::round(skill * 1000.0) / 1000.0; }

double VNHPlayer::currentSkillRounded() const { return roundedSkillForSkill(currentSkill()); }

double VNHPlayer::skillTrend() const {
    auto stats = ensuredPlayerStatsRecord();
    return stats ? stats->skillTrend() : VNHPlayerStats::skillTrendForHistory(0);
}

// --- A finished game ---

void VNHPlayer::updateStatsWithGameResult(const std::shared_ptr<VNHGameResult>& gameResult) {
    // Books one finished game into up to three records: this player's statistics, the pairing and
    // the opponent's statistics. The checks come before the first figure is changed, so a game
    // without an outcome counts nowhere. Nothing here remembers which results were booked; a
    // second call with the same result counts the game twice.
    if (!gameResult) return;
    auto own = ensuredPlayerStatsRecord();
    auto pairing = pairingStatsRecordAgainstPlayerID(gameResult->opponentPlayerID());
    if (!own || !pairing) return;

    const int16_t outcome = gameResult->outcome();
    if (outcome == GameOutcomeNone) return;

    const double resultValue = gameResult->resultValue();
    own->updateSkillWithResult(resultValue);
    // With this status the skill is shown as a number instead of as unknown, and the record can be
    // the target of a merge.
    own->setPlayerStatsStatus(PlayerStatsStatusKnown);

    const int64_t localScore = gameResult->localScoreForStats();
    own->setTotalScore(wrappingSum64(own->totalScore(), localScore));
    pairing->setTotalLocalScore(wrappingSum64(pairing->totalLocalScore(), localScore));
    // The opponent's points are kept in the pairing only; his own total score is not changed here.
    pairing->setTotalOpponentScore(wrappingSum64(pairing->totalOpponentScore(), gameResult->opponentScoreForStats()));

    // Without a record of the opponent (an id the store does not know) only
    // his side is skipped; the local player's statistics still count the game.
    std::shared_ptr<VNHPlayerStats> opponentStats;
    if (auto opponent = VNHPlayerManager::playerManager()->playerForPlayerID(gameResult->opponentPlayerID()))
        opponentStats = opponent->ensuredPlayerStatsRecord();
    // The opponent gets the complement: a result value of 0.75 for this player is 0.25 for him,
    // and 0.5 is the same for both.
    if (opponentStats) opponentStats->updateSkillWithResult(1.0 - resultValue);

    // The opponent's counters mirror the outcome, a win here being a loss there, while the pairing
    // counts from this player's side.
    switch (outcome) {
        case GameOutcomeWin:
            own->setTotalWin(wrappingSum32(own->totalWin(), 1));
            if (opponentStats) opponentStats->setTotalLoss(wrappingSum32(opponentStats->totalLoss(), 1));
            pairing->setTotalWin(wrappingSum32(pairing->totalWin(), 1));
            break;
        case GameOutcomeTie:
            own->setTotalTie(wrappingSum32(own->totalTie(), 1));
            if (opponentStats) opponentStats->setTotalTie(wrappingSum32(opponentStats->totalTie(), 1));
            pairing->setTotalTie(wrappingSum32(pairing->totalTie(), 1));
            break;
        case GameOutcomeLoss:
            own->setTotalLoss(wrappingSum32(own->totalLoss(), 1));
            if (opponentStats) opponentStats->setTotalWin(wrappingSum32(opponentStats->totalWin(), 1));
            pairing->setTotalLoss(wrappingSum32(pairing->totalLoss(), 1));
            break;
        default: break;
    }
    if (opponentStats) opponentStats->setPlayerStatsStatus(PlayerStatsStatusKnown);

    // Reported last, so that the boards get totals which include this game.
    scorePlayerStats(own);
}

// Picks the boards by the kind of this player, not by anything in the record passed in. The same
// skill goes to the best and the current skill board, and the same points to the total and the
// current points board; only the context and the board name differ.
void VNHPlayer::scorePlayerStats(const std::shared_ptr<VNHPlayerStats>& stats) const {
    if (!stats) return;
    const bool online = isOnlinePlayer();
    const std::string prefix = online ? "VNHOnline" : "VNHLocal";
    // The local games-won board is "LocalGamesWon", without the prefix.
    const std::string gamesWonBoard = online ? "VNHOnlineGamesWon" : "LocalGamesWon";
    auto gameCenter = VNHGameCenterServices::shared();
    const int64_t skill = stats->fixedPointSkill();
    gameCenter->reportScore(skill, stats->scoreContextForBestSkill(), prefix + "BestSkill");
    gameCenter->reportScore(skill, stats->scoreContextForCurrentSkill(), prefix + "CurrentSkill");
    gameCenter->reportScore(stats->totalWin(), stats->scoreContextForTotalWin(), gamesWonBoard);
    gameCenter->reportScore(stats->totalScore(), stats->scoreContextForTotalScore(), prefix + "TotalPoints");
    gameCenter->reportScore(stats->totalScore(), stats->scoreContextForCurrentScore(), prefix + "CurrentPoints");
}

// --- Levels ---

void VNHPlayer::ensureLevelIsUpToDate() {
    // Raises the level one step per pass while the goals of the current row are complete. At level
    // 4, with rows 3 and 4 complete and row 5 not, the passes set level 5, then 6, then reveal the
    // goals of row 5 and stop.
    auto achievements = VNHPlayerGameCenterServices::shared();
    for (;;) {
        const uint16_t levelBefore = currentLevel();
        if (levelBefore >= uint16_t(INT16_MAX)) break;  // the stored level is 16-bit signed
        // The row of this record's own level: a pass that raises the level
        // then looks at the next row, so the loop always ends.
        const std::vector<std::string> row = achievements->achievementIdentifiersForLevelIndex(currentLevelIndex());
        std::vector<std::string> goals(row.begin(), row.begin() + std::min<size_t>(3, row.size()));
        // all_of is true for an empty list, so without the size test a missing or short row would
        // count as complete and raise the level.
        const bool complete = goals.size() == 3 && std::all_of(goals.begin(), goals.end(), [&](const std::string& goal) {
                                  return achievements->progressOfAchievementIdentifier(goal) >= 100.0;
                              });
        if (complete) setCurrentLevel(uint16_t(levelBefore + 1));
        // Goals are revealed whether or not the row is complete; after a raise, those of the new
        // level follow in the next pass.
        for (const auto& goal : goals) achievements->revealHiddenAchievementByAchievementIdentifier(goal);
        // Compares the level read back and not the flag: without a statistics record the setter
        // does nothing, and a loop that trusted the flag could go on forever.
        if (currentLevel() == levelBefore) break;
    }
}

// --- Adopting statistics ---

void VNHPlayer::handleGlobalPartOfGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats,
                                                              bool forced) {
    // The snapshot of a Game Center id also fits the local "L" record of that
    // id. An empty id fits nobody: it would hand someone else's figures to
    // whatever record is asked.
    const std::string ownID = playerID();
    // The test goes one way only: a snapshot of "G:42" fits the records "G:42" and "LG:42", but a
    // snapshot of "LG:42" does not fit "G:42".
    if (stats.playerID().empty() || ownID.empty() || !hasSuffix(ownID, stats.playerID())) return;
    auto own = ensuredPlayerStatsRecord();
    if (!own) return;
    // Unless forced, only a snapshot with more games replaces the figures: against 12 own games
    // one with 12 is ignored and one with 13 is taken. A forced one replaces them even when it
    // knows fewer games.
    if (!forced && own->totalGames() >= stats.totalGames()) return;
    own->setTotalWin(stats.totalWin());
    own->setTotalLoss(stats.totalLoss());
    own->setTotalScore(stats.totalScore());
    own->setTotalTie(stats.totalTie());
    own->setSkillChangeHistory(stats.skillChangeHistory());
    // Thousandths back to a fraction: 735 becomes 0.735.
    own->setCurrentSkill(double(stats.currentSkillFixedPoint()) / 1000.0);
    own->setPlayerStatsStatus(PlayerStatsStatusKnown);
}

// Takes the global figures under the usual rule, then the figures of the pairing between the
// snapshot's player and the signed-in player. The second step does not depend on the first: the
// global part may be refused as older while the pairing is still adopted. The pairing belongs to
// the signed-in player's record, not to this one, so the snapshot must name him as its opponent.
void VNHPlayer::handleGameStateStatSerialization(const VNHGameStateSerializationPlayerStats& stats) {
    handleGlobalPartOfGameStateStatSerialization(stats, false);
    if (stats.playerID().empty()) return;
    auto me = VNHPlayerManager::playerManager()->myGameCenterPlayer();
    if (!me || stats.opponentPlayerID().empty() || stats.opponentPlayerID() != me->playerID()) return;
    auto pairing = me->pairingStatsRecordAgainstPlayerID(stats.playerID());
    // Here too the snapshot must know more games than the record, and 7 against 7 changes nothing.
    // When it does, its 5 wins and 2 losses become 2 wins and 5 losses.
    if (!pairing || pairing->totalGames() >= stats.pairingTotalGames()) return;
    // The snapshot counts from the opponent's side.
    pairing->setTotalWin(stats.pairingTotalLoss());
    pairing->setTotalTie(stats.pairingTotalTie());
    pairing->setTotalLoss(stats.pairingTotalWin());
    pairing->setTotalLocalScore(stats.pairingTotalOpponentScore());
    pairing->setTotalOpponentScore(stats.pairingTotalLocalScore());
}

// --- The match record's snapshots ---

VNHPlayerStatsValues VNHPlayer::ensuredPlayerStats() {
    // Callers get plain copies, so no store object leaves the main queue. The figures are read in
    // one block and so belong to the same moment. Without a record the values stay as constructed.
    VNHPlayerStatsValues values;
    auto self = std::static_pointer_cast<VNHPlayer>(shared_from_this());
    DWK_performBlockOnMainQueueAndWait([&values, self] {
        auto stats = self->ensuredPlayerStatsRecord();
        if (!stats) return;
        values.totalScore = stats->totalScore();
        values.totalWin = stats->totalWin();
        values.totalTie = stats->totalTie();
        values.totalLoss = stats->totalLoss();
        values.currentSkill = stats->currentSkill();
        values.skillChangeHistory = stats->skillChangeHistory();
    });
    return values;
}

// Asking for a pairing that does not exist yet creates it. The lookup inside the block itself asks
// for the main queue and waits, so that helper has to run a block directly when it is already
// there; queueing it would make the main queue wait for itself.
VNHPairingStatsValues VNHPlayer::pairingStatsAgainstPlayerID(const std::string& opponentPlayerID) {
    VNHPairingStatsValues values;
    auto self = std::static_pointer_cast<VNHPlayer>(shared_from_this());
    DWK_performBlockOnMainQueueAndWait([&values, &opponentPlayerID, self] {
        auto pairing = self->pairingStatsRecordAgainstPlayerID(opponentPlayerID);
        if (!pairing) return;
        values.totalLocalScore = pairing->totalLocalScore();
        values.totalOpponentScore = pairing->totalOpponentScore();
        values.totalWin = pairing->totalWin();
        values.totalTie = pairing->totalTie();
        values.totalLoss = pairing->totalLoss();
    });
    return values;
}

// --- Merging the offline player's progress ---

bool VNHPlayer::upmergeLocalPlayerStatsFromOfflinePlayerToCurrentPlayer() {
    // Adds the statistics collected under the offline local id to the record of the current local
    // player, then deletes the offline record. False means that nothing was moved and an offline
    // record, if there is one, is still in place. The deletion is what keeps a second call from
    // adding the same games again.
    auto context = managedObjectContext();
    if (!context) return false;
    const bool me = isMe();
    platform::FetchRequest request(VNHPlayerStats::kEntityName);
    // The user's own offline record carries the offline id in both columns; that of another player
    // carries it only as the local id.
    request.predicate = platform::Predicate::format("localPlayerID = %@ AND playerID = %@",
                                                    {VNHPlayerIDMe, me ? std::string(VNHPlayerIDMe) : playerID()});
    platform::Error error;
    std::vector<std::shared_ptr<VNHPlayerStats>> found;
    // A failed fetch is logged here and leaves the list empty, which ends the merge below.
    if (auto objects = context->executeFetchRequest(request, &error)) {
        for (const auto& object : *objects)
            if (auto stats = std::dynamic_pointer_cast<VNHPlayerStats>(object)) found.push_back(stats);
    } else {
        platform::logf("%s: error fetching offline player stats: %@", kUpmergeLocalPlayerStats, error.description());
    }
    auto source = lastOf(found);
    if (!source) return false;

    auto target = ensuredPlayerStatsRecord();
    // While nobody is signed in the offline record is the current one: adding
    // it to itself would double it and then delete it.
    if (!target || target == source) return false;
    // Figures whose status is unknown are not added to. The offline record is kept, so the merge
    // can still happen once the status has changed.
    if (target->playerStatsStatus() == PlayerStatsStatusUnknown) return false;

    target->setTotalWin(wrappingSum32(target->totalWin(), source->totalWin()));
    target->setTotalTie(wrappingSum32(target->totalTie(), source->totalTie()));
    target->setTotalLoss(wrappingSum32(target->totalLoss(), source->totalLoss()));
    target->setTotalScore(wrappingSum64(target->totalScore(), source->totalScore()));
    // Skills cannot be summed, so one of the two is kept. With 0.4 and 0.6 a computer player ends
    // at 0.4 and any other player at 0.6.
    target->setCurrentSkill(isAI() ? std::min(target->currentSkill(), source->currentSkill())
                                   : std::max(target->currentSkill(), source->currentSkill()));
    target->setCurrentLevel(std::max(target->currentLevel(), source->currentLevel()));
    target->setSkillChangeHistory(source->skillChangeHistory());
    // Deleted last, because the lines above still read from it, and through the context it belongs
    // to.
    if (auto sourceContext = source->managedObjectContext()) sourceContext->deleteObject(source);
    return true;
}

// The same merge for one pairing. The offline pairing is fetched or inserted, so if there was
// none, a new one is made, added and deleted again. The comparison of target and source relies on
// both lookups giving the same object for the same row.
void VNHPlayer::upmergePairingStatsAgainstPlayerID(const std::string& opponentPlayerID) {
    auto context = managedObjectContext();
    if (!context) return;
    auto target = pairingStatsRecordAgainstPlayerID(opponentPlayerID);
    auto source = fetchOrInsertPairingStats(*context, VNHPlayerIDMe, opponentPlayerID);
    // The "ME:1" record's own pairing is both source and target: nothing to move.
    if (!target || !source || target == source) return;
    target->setTotalWin(wrappingSum32(target->totalWin(), source->totalWin()));
    target->setTotalTie(wrappingSum32(target->totalTie(), source->totalTie()));
    target->setTotalLoss(wrappingSum32(target->totalLoss(), source->totalLoss()));
    target->setTotalLocalScore(wrappingSum64(target->totalLocalScore(), source->totalLocalScore()));
    target->setTotalOpponentScore(wrappingSum64(target->totalOpponentScore(), source->totalOpponentScore()));
    // Without the deletion the next call would add these games once more.
    context->deleteObject(source);
}
