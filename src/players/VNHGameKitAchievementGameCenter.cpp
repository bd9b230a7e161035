/*
 * Carries achievement and score requests to GameKit and turns its objects into the plain values
 * the callers use. The achievement calls share one path: start the GameKit request, copy what is
 * needed out of the answer, then run the caller's completion on the main thread. Reporting a score
 * checks the sign-in itself, whereas the achievement calls leave that to the caller. The score
 * loader hands its answer on directly, on whatever thread GameKit delivers it.
 */
#include "players/VNHGameKitAchievementGameCenter.h"

#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/Achievement.h"
#include "platform/gamekit/Leaderboard.h"
#include "platform/gamekit/LocalPlayer.h"

namespace gk = platform::gamekit;

bool VNHGameKitAchievementGameCenter::isLocalPlayerAuthenticated() const {
    // The local player may be null, which counts as not signed in.
    auto local = gk::LocalPlayer::localPlayer();
    return local && local->isAuthenticated();
}

std::string VNHGameKitAchievementGameCenter::localPlayerID() const {
    auto local = gk::LocalPlayer::localPlayer();
    // The id is given out only while the player is signed in; otherwise the answer is empty, even
    // if GameKit still has a player object.
    return local && local->isAuthenticated() ? local->playerID() : std::string();
}

void VNHGameKitAchievementGameCenter::reportAchievement(const std::string& identifier, double percent,
                                                        ErrorCompletion completion) {
    // A new object is made for each report and the percent goes in as given, so clamping is up to
    // the caller. The completion is called without a check and must not be empty.
    auto achievement = std::make_shared<gk::Achievement>(identifier);
    achievement->setPercentComplete(percent);
    achievement->reportAchievementWithCompletionHandler([completion](std::optional<platform::Error> error) {
        platform::dispatchAsyncMain([completion, error] { completion(error); });
    });
}

void VNHGameKitAchievementGameCenter::loadAchievements(
    std::function<void(std::vector<std::pair<std::string, double>>, std::optional<platform::Error>)> completion) {
    gk::Achievement::loadAchievementsWithCompletionHandler(
        [completion](std::vector<std::shared_ptr<gk::Achievement>> achievements, std::optional<platform::Error> error) {
            std::vector<std::pair<std::string, double>> progress;
            // Null entries are skipped. The error is passed along with whatever list was built, so
            // the completion has to look at the error before it takes an empty list to mean no
            // progress.
            for (const auto& a : achievements)
                if (a) progress.emplace_back(a->identifier(), a->percentComplete());
            platform::dispatchAsyncMain([completion, progress, error] { completion(progress, error); });
        });
}

void VNHGameKitAchievementGameCenter::loadAchievementDescriptions(
    std::function<void(std::vector<Description>, std::optional<platform::Error>)> completion) {
    gk::AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(
        [completion](std::vector<std::shared_ptr<gk::AchievementDescription>> loaded, std::optional<platform::Error> error) {
            std::vector<Description> descriptions;
            // Copies the texts into plain structs, so that callers need no GameKit types; null
            // entries are skipped here as well.
            for (const auto& d : loaded)
                if (d) descriptions.push_back({d->identifier, d->title, d->achievedDescription, d->unachievedDescription});
            platform::dispatchAsyncMain([completion, descriptions, error] { completion(descriptions, error); });
        });
}

void VNHGameKitAchievementGameCenter::resetAchievements(ErrorCompletion completion) {
    // Resets only what the service holds; progress stored on the device is left to the caller.
    gk::Achievement::resetAchievementsWithCompletionHandler([completion](std::optional<platform::Error> error) {
        platform::dispatchAsyncMain([completion, error] { completion(error); });
    });
}

void VNHGameKitAchievementGameCenter::reportScore(int64_t value, uint64_t context, const std::string& category,
                                                  std::function<void(bool)> activity) {
    auto local = gk::LocalPlayer::localPlayer();
    // Leaves before activity is called, so a score dropped for want of a sign-in never switches
    // the indicator on.
    if (!local || !local->isAuthenticated()) return;
    auto score = std::make_shared<gk::Score>(category);
    score->setValue(value);
    score->setContext(context);
    // Switched on before the request starts, so that even an immediate answer switches it off
    // afterwards. The handler does so on success and on failure alike.
    if (activity) activity(true);
    score->reportScoreWithCompletionHandler([category, activity](std::optional<platform::Error> error) {
        if (activity) activity(false);
        if (error)
            platform::logf(" could not report score %@ error: %@", category,
                           platform::format("%@ %ld", error->domain, error->code));
    });
}

VNHLeaderboardReconciler::ScoreLoader VNHGameKitAchievementGameCenter::scoreLoader() {
    // Captures nothing from this object, so the returned loader may outlive it.
    return [](const std::string& boardID, int scope, const std::string& playerID,
              VNHLeaderboardReconciler::ScoreCompletion completion) {
        // The board is limited to the one player given, so the load asks for that player's scores
        // and not for a range of ranks.
        gk::Leaderboard board({playerID});
        board.setCategory(boardID);
        board.setTimeScope(scope);
        board.loadScoresWithCompletionHandler(
            [completion](std::vector<std::shared_ptr<gk::Score>> scores, std::optional<platform::Error> error) {
                std::vector<VNHLoadedScore> loaded;
                for (const auto& s : scores)
                    if (s) loaded.push_back({s->category(), s->value(), s->context(), s->rank()});
                completion(std::move(loaded), std::move(error));
            });
    };
}
