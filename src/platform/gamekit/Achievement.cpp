/*
 * Turns achievement requests into calls on the game service and the answers into objects for the
 * caller. Each request passes the session's perform two functions: one makes the call on a
 * GameServiceConnection, the other hands the result to the completion. Both capture what they need
 * by value, so nothing of the caller's has to outlive the request. Loading builds new objects from
 * the service's records and leaves those the caller already holds unchanged.
 */
#include "platform/gamekit/Achievement.h"

#include "platform/base/Bundle.h"
#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

namespace {

// Shared by reporting and resetting, which answer with an error or nothing. The test lets callers
// pass no handler, as calling an empty std::function throws.
void reportDone(const Achievement::ErrorCompletion& completion, const CallResult<Done>& r) {
    if (completion) completion(r.error);
}

}  // namespace

void Achievement::reportAchievementWithCompletionHandler(ErrorCompletion completion,
                                                         std::shared_ptr<GameKitSession> session) {
    // Sends a copy, so this object may change or be destroyed while the request is under way. Its
    // own lastReportedDate is not updated by reporting.
    reportAchievements({std::make_shared<Achievement>(*this)}, std::move(completion), std::move(session));
}

void Achievement::reportAchievements(const std::vector<std::shared_ptr<Achievement>>& achievements,
                                     ErrorCompletion completion, std::shared_ptr<GameKitSession> session) {
    std::vector<ServiceAchievement> list;
    // Reads identifiers and percentages now, on the caller's thread, so a later setPercentComplete
    // does not alter this report. No pointer in the list may be null.
    for (const auto& a : achievements) list.push_back({a->identifier(), a->percentComplete(), 0});
    GameKitSession::orShared(session)->perform<Done>(
        GameKitCall::ReportAchievements, false, [list](GameServiceConnection& c) { return c.reportAchievements(list); },
        [completion](CallResult<Done> r) { reportDone(completion, r); });
}

void Achievement::loadAchievementsWithCompletionHandler(AchievementsCompletion completion,
                                                        std::shared_ptr<GameKitSession> session) {
    GameKitSession::orShared(session)->perform<std::vector<ServiceAchievement>>(
        GameKitCall::LoadAchievements, false, [](GameServiceConnection& c) { return c.loadAchievements(); },
        [completion](CallResult<std::vector<ServiceAchievement>> r) {
            if (!completion) return;
            std::vector<std::shared_ptr<Achievement>> out;
            // Without a value the handler gets an empty list together with the error, so look at
            // the error before taking an empty list for no progress.
            if (r.value) {
                for (const auto& a : *r.value) {
                    auto achievement = std::make_shared<Achievement>(a.identifier);
                    achievement->percentComplete_ = a.percentComplete;
                    achievement->lastReportedDate_ = Date{a.lastReportedDate};
                    out.push_back(achievement);
                }
            }
            completion(std::move(out), r.error);
        });
}

// Achievement objects loaded earlier keep their percentages; load again to see the state after the
// reset.
void Achievement::resetAchievementsWithCompletionHandler(ErrorCompletion completion,
                                                         std::shared_ptr<GameKitSession> session) {
    GameKitSession::orShared(session)->perform<Done>(
        GameKitCall::ResetAchievements, false, [](GameServiceConnection& c) { return c.resetAchievements(); },
        [completion](CallResult<Done> r) { reportDone(completion, r); });
}

void AchievementDescription::loadAchievementDescriptionsWithCompletionHandler(DescriptionsCompletion completion,
                                                                              std::shared_ptr<GameKitSession> session) {
    // Resolved once and kept, because the same session supplies the game ID and then performs the
    // call.
    auto used = GameKitSession::orShared(session);
    // In the player's language, as the game's own texts are.
    const std::string gameID = used->gameID(), language = Bundle::main().firstPreferredLocalization();
    used->perform<std::vector<ServiceAchievementDescription>>(
        GameKitCall::LoadAchievementDescriptions, false,
        [gameID, language](GameServiceConnection& c) { return c.loadAchievementDescriptions(gameID, language); },
        [completion](CallResult<std::vector<ServiceAchievementDescription>> r) {
            // Without a handler the request has still been made; only its result is dropped.
            if (!completion) return;
            std::vector<std::shared_ptr<AchievementDescription>> out;
            if (r.value) {
                for (const auto& d : *r.value) {
                    auto description = std::make_shared<AchievementDescription>();
                    description->identifier = d.identifier;
                    description->title = d.title;
                    description->achievedDescription = d.achievedDescription;
                    description->unachievedDescription = d.unachievedDescription;
                    description->maximumPoints = d.maximumPoints;
                    description->hidden = d.hidden;
                    out.push_back(description);
                }
            }
            completion(std::move(out), r.error);
        });
}

}  // namespace platform::gamekit
