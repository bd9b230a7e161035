/*
 * Turns Score objects and leaderboard settings into plain service records, hands them to the
 * session to run, and turns the answer back into Score objects. The request data is copied before
 * the call returns, so later changes to a Score or Leaderboard don't affect a request already
 * made. When no session is passed, orShared supplies the one to use.
 */
#include "platform/gamekit/Leaderboard.h"

#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

void Score::reportScoreWithCompletionHandler(ErrorCompletion completion, std::shared_ptr<GameKitSession> session) {
    // reportScores takes shared pointers, and this object may not be owned by one, so a copy is
    // wrapped instead.
    auto score = std::make_shared<Score>(*this);
    reportScores({score}, std::move(completion), std::move(session));
}

void Score::reportScores(const std::vector<std::shared_ptr<Score>>& scores, ErrorCompletion completion,
                         std::shared_ptr<GameKitSession> session) {
    std::vector<ServiceScore> list;
    // Only category, value and context are taken from the Score; its player, rank and date are not
    // sent.
    for (const auto& s : scores) list.push_back({s->category(), "", s->value(), s->context(), 0, 0});
    GameKitSession::orShared(session)->perform<Done>(
        GameKitCall::ReportScores, false, [list](GameServiceConnection& c) { return c.reportScores(list); },
        [completion](CallResult<Done> r) {
            if (completion) completion(r.error);
        });
}

void Leaderboard::loadScoresWithCompletionHandler(ScoresCompletion completion, std::shared_ptr<GameKitSession> session) {
    ServiceScoreQuery q{category_, timeScope_, playerScope_, playerIDs_, rangeLocation_, rangeLength_};
    GameKitSession::orShared(session)->perform<std::vector<ServiceScore>>(
        GameKitCall::LoadScores, false, [q](GameServiceConnection& c) { return c.loadScores(q); },
        [completion](CallResult<std::vector<ServiceScore>> r) {
            if (!completion) return;
            std::vector<std::shared_ptr<Score>> scores;
            // On failure the list stays empty and the error tells that apart from a board without
            // scores.
            if (r.value) {
                for (const auto& s : *r.value) {
                    auto score = std::make_shared<Score>(s.board);
                    score->value_ = s.value;
                    score->context_ = s.context;
                    score->playerID_ = s.playerID;
                    score->rank_ = s.rank;
                    score->date_ = Date{s.date};
                    scores.push_back(score);
                }
            }
            completion(std::move(scores), r.error);
        });
}

}  // namespace platform::gamekit
