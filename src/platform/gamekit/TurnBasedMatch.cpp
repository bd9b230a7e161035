#include "platform/gamekit/TurnBasedMatch.h"

#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitSession.h"

namespace platform::gamekit {

// --- Participant ---

TurnBasedParticipant::TurnBasedParticipant(int index, std::shared_ptr<Player> player)
    : index_(index), player_(std::move(player)) {}

std::shared_ptr<Player> TurnBasedParticipant::player() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return player_;
}

std::string TurnBasedParticipant::playerID() const {
    auto p = player();
    return p ? p->playerID() : std::string();
}

int TurnBasedParticipant::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

bool TurnBasedParticipant::hasLeft() const {
    const int s = status();
    return s == ParticipantStatusDone || s == ParticipantStatusDeclined;
}

int TurnBasedParticipant::matchOutcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

void TurnBasedParticipant::setMatchOutcome(int outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = outcome;
}

std::optional<Date> TurnBasedParticipant::lastTurnDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lastTurnDate_;
}

bool TurnBasedParticipant::isEqual(const TurnBasedParticipant& other) const {
    return index_ == other.index_ && playerID() == other.playerID();
}

std::string TurnBasedParticipant::description() const {
    return format("<TurnBasedParticipant %d playerID:%@ status:%d outcome:%d>", index_, playerID(), status(),
                  matchOutcome());
}

// --- Match ---

TurnBasedMatch::TurnBasedMatch(const ServiceMatch& match, std::weak_ptr<GameKitSession> session)
    : session_(std::move(session)) {
    update(match, match.hasData);
}

void TurnBasedMatch::update(const ServiceMatch& m, bool withData) { take(m, withData, false); }

void TurnBasedMatch::take(const ServiceMatch& m, bool withData, bool ownCall) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (m.version < version_) return;
    // Another player's turn (or the data of one) that this object learns of
    // by a load: calls made on it before cannot have been built on it.
    if (!ownCall && m.version > version_ && (m.currentIndex != currentIndex_ || (withData && m.data != matchData_)))
        ++changesLoaded_;
    matchID_ = m.matchID;
    status_ = m.status;
    message_ = m.message;
    creationDate_ = Date{m.creationDate};
    currentIndex_ = m.currentIndex;
    version_ = m.version;
    if (withData) matchData_ = m.data;
    for (size_t i = 0; i < m.participants.size(); ++i) {
        const auto& sp = m.participants[i];
        if (i >= participants_.size()) participants_.push_back(std::make_shared<TurnBasedParticipant>(int(i), nullptr));
        auto& p = *participants_[i];
        std::lock_guard<std::mutex> plock(p.mutex_);
        if (sp.playerID.empty())
            p.player_ = nullptr;
        else if (!p.player_ || p.player_->playerID() != sp.playerID)
            p.player_ = std::make_shared<Player>(sp.playerID, "", session_);
        p.status_ = sp.status;
        p.outcome_ = sp.outcome;
        p.lastTurnDate_ = sp.lastTurnDate ? std::optional<Date>(Date{*sp.lastTurnDate}) : std::nullopt;
    }
    participants_.resize(m.participants.size());
}

std::shared_ptr<GameKitSession> TurnBasedMatch::session() const {
    auto s = session_.lock();
    return s ? s : GameKitSession::shared();
}

std::string TurnBasedMatch::matchID() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return matchID_;
}

int TurnBasedMatch::status() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return status_;
}

std::vector<TurnBasedMatch::ParticipantRef> TurnBasedMatch::participants() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return participants_;
}

TurnBasedMatch::ParticipantRef TurnBasedMatch::currentParticipant() const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (currentIndex_ < 0 || size_t(currentIndex_) >= participants_.size()) return nullptr;
    return participants_[size_t(currentIndex_)];
}

std::string TurnBasedMatch::message() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
}

void TurnBasedMatch::setMessage(const std::string& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    message_ = message;
}

Date TurnBasedMatch::creationDate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return creationDate_;
}

Bytes TurnBasedMatch::matchData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return matchData_;
}

int64_t TurnBasedMatch::version() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

int64_t TurnBasedMatch::changesLoaded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return changesLoaded_;
}

MatchRef TurnBasedMatch::ref() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return MatchRef{matchID_, version_};
}

std::shared_ptr<TurnBasedMatch> TurnBasedMatch::snapshot() const {
    return std::make_shared<TurnBasedMatch>(serviceMatch(), session_);
}

ServiceMatch TurnBasedMatch::serviceMatch() const {
    ServiceMatch m;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        m.matchID = matchID_;
        m.status = status_;
        m.creationDate = creationDate_.secondsSince1970;
        m.message = message_;
        m.data = matchData_;
        m.hasData = true;
        m.currentIndex = currentIndex_;
        m.version = version_;
        for (const auto& p : participants_)
            m.participants.push_back({p->playerID(), p->status(), p->matchOutcome(),
                                      p->lastTurnDate() ? std::optional<double>(p->lastTurnDate()->secondsSince1970)
                                                        : std::nullopt});
    }
    return m;
}

std::string TurnBasedMatch::description() const {
    auto current = currentParticipant();
    return format("<TurnBasedMatch %@ status:%d current:%@ message:%@>", matchID(), status(),
                  current ? current->playerID() : std::string("none"), message());
}

void TurnBasedMatch::findMatchForRequest(const MatchRequest& request, MatchCompletion completion,
                                         std::shared_ptr<GameKitSession> session) {
    auto s = GameKitSession::orShared(session);
    std::weak_ptr<GameKitSession> weak = s;
    ServiceMatchRequest r;
    r.minPlayers = request.minPlayers;
    r.maxPlayers = request.maxPlayers;
    r.playersToInvite = request.playersToInvite;
    s->perform<ServiceMatch>(
        GameKitCall::FindMatch, false, [r](GameServiceConnection& c) { return c.findMatch(r); },
        [weak, completion](CallResult<ServiceMatch> result) {
            if (!completion) return;
            if (result.error) return completion(nullptr, result.error);
            completion(std::make_shared<TurnBasedMatch>(*result.value, weak), std::nullopt);
        });
}

void TurnBasedMatch::loadMatches(MatchesCompletion completion, std::shared_ptr<GameKitSession> session) {
    auto s = GameKitSession::orShared(session);
    std::weak_ptr<GameKitSession> weak = s;
    s->perform<std::vector<ServiceMatch>>(
        GameKitCall::LoadMatches, false, [](GameServiceConnection& c) { return c.loadMatches(); },
        [weak, completion](CallResult<std::vector<ServiceMatch>> result) {
            if (!completion) return;
            std::vector<std::shared_ptr<TurnBasedMatch>> matches;
            if (result.value)
                for (const auto& m : *result.value) matches.push_back(std::make_shared<TurnBasedMatch>(m, weak));
            completion(std::move(matches), result.error);
        });
}

void TurnBasedMatch::loadMatchWithID(const std::string& matchID, MatchCompletion completion,
                                     std::shared_ptr<GameKitSession> session) {
    auto s = GameKitSession::orShared(session);
    std::weak_ptr<GameKitSession> weak = s;
    s->perform<ServiceMatch>(
        GameKitCall::LoadMatch, false,
        [matchID, removed = s->removedMatches()](GameServiceConnection& c) { return removed->load(c, matchID); },
        [weak, completion](CallResult<ServiceMatch> result) {
            if (!completion) return;
            if (result.error) return completion(nullptr, result.error);
            completion(std::make_shared<TurnBasedMatch>(*result.value, weak), std::nullopt);
        });
}

void TurnBasedMatch::loadMatchData(DataCompletion completion) {
    auto self = shared_from_this();
    std::string id = matchID();
    auto s = session();
    s->perform<ServiceMatch>(
        GameKitCall::LoadMatchData, false,
        [self, id, removed = s->removedMatches()](GameServiceConnection& c) {
            auto result = removed->load(c, id);
            // The data, the version it belongs to and whose turn it is go
            // together: the next turn is built on them, and a decision taken on
            // this data must not read the turn of an older version.
            if (result.ok()) self->update(*result.value, true);
            return result;
        },
        [completion](CallResult<ServiceMatch> result) {
            if (completion) completion(result.value ? result.value->data : Bytes(), result.error);
        });
}

std::vector<int> TurnBasedMatch::indexes(const std::vector<ParticipantRef>& list) const {
    std::vector<int> out;
    for (const auto& p : list) out.push_back(p ? p->index() : -1);
    return out;
}

namespace {

// Each send again needs a change of the match that left what the call builds
// on as it was; a few in a row are all a two-player match can make.
constexpr int kMaxSendsAgain = 3;

// The calls that take the local player out of a match, by name for the log.
const char* leavingCallName(int kind) {
    switch (GameKitCall(kind)) {
    case GameKitCall::QuitInTurn: return "quit in turn";
    case GameKitCall::QuitOutOfTurn: return "quit out of turn";
    case GameKitCall::EndMatch: return "end of the match";
    case GameKitCall::DeclineInvite: return "decline";
    default: return nullptr;
    }
}

// Set while the completion of a needless way out runs on this thread.
thread_local bool completingANeedlessWayOut = false;

}  // namespace

bool TurnBasedMatch::wayOutWasNeedless() { return completingANeedlessWayOut; }

bool TurnBasedMatch::hasLeft(const std::string& playerID) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (status_ == MatchStatusEnded) return true;
    for (const auto& p : participants_)
        if (!playerID.empty() && p->playerID() == playerID) return p->hasLeft();
    return false;
}

TurnBasedMatch::Footing TurnBasedMatch::footing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return footingLocked();
}

TurnBasedMatch::Footing TurnBasedMatch::footingLocked() const {
    Footing f;
    f.data = matchData_;
    f.currentIndex = currentIndex_;
    if (currentIndex_ >= 0 && size_t(currentIndex_) < participants_.size())
        f.currentPlayerID = participants_[size_t(currentIndex_)]->playerID();
    return f;
}

bool TurnBasedMatch::Footing::holds(const ServiceMatch& m) const {
    if (m.status == MatchStatusEnded || !m.hasData || m.data != data || m.currentIndex != currentIndex) return false;
    const bool hasCurrent = currentIndex >= 0 && size_t(currentIndex) < m.participants.size();
    return hasCurrent && m.participants[size_t(currentIndex)].playerID == currentPlayerID;
}

void TurnBasedMatch::act(int kind,
                         std::function<ServiceResult<ServiceMatch>(GameServiceConnection&, const MatchRef&)> work,
                         ErrorCompletion completion) {
    auto self = shared_from_this();
    // The caller built the call on the match as this object shows it now,
    // read at one moment: a load ending meanwhile on the worker must not be
    // counted as seen while its data is not.
    Footing shown;
    MatchRef shownRef;
    int64_t changesShown;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shown = footingLocked();
        shownRef = MatchRef{matchID_, version_};
        changesShown = changesLoaded_;
    }
    auto s = session();
    const char* leaving = leavingCallName(kind);
    const std::string me = leaving ? s->localPlayer()->playerID() : std::string();
    // Written on the worker before the completion is handed on.
    auto needless = std::make_shared<bool>(false);
    s->perform<ServiceMatch>(
        GameKitCall(kind), false,
        [self, shown, shownRef, changesShown, work = std::move(work), leaving, me, needless,
         removed = s->removedMatches(), versions = s->knownVersions()](GameServiceConnection& c) -> ServiceResult<ServiceMatch> {
            if (removed->contains(shownRef.matchID)) {
                // Removed, the player is out of it: no way out is left to take.
                if (!leaving) return GameKitSession::RemovedMatches::noSuchMatch();
                logf("TurnBasedMatch: %s: removed from the player's list already; the %s is not sent",
                     shownRef.matchID, leaving);
                *needless = true;
                return self->serviceMatch();
            }
            // Another object of the same match brought a newer version (a turn
            // event, the refresh): this one is loaded first, so that what is
            // left to do is seen on the match as it is.
            if (leaving && versions->newest(shownRef.matchID) > self->version()) {
                auto now = c.loadMatch(shownRef.matchID);
                if (now.ok()) {
                    versions->note(*now.value);
                    self->update(*now.value, true);
                }
            }
            // A player out of the match already (a call before this one took
            // him out, or the match ended) has nothing left to leave.
            if (leaving && self->hasLeft(me)) {
                logf("TurnBasedMatch: %s: the local player is out of it already (version %lld); the %s is not sent",
                     shownRef.matchID, (long long)self->version(), leaving);
                *needless = true;
                return self->serviceMatch();
            }
            // A way out chosen on a version that this session knows was
            // overtaken, by a change of the data or the turn, would only be
            // refused: it is not sent, and the caller finds the match as it is
            // now to choose anew. (A change that left both as they were, a
            // player taking the open seat, leaves the same way out: it goes,
            // against the version now known.)
            if (leaving && self->version() > shownRef.version && !shown.holds(self->serviceMatch())) {
                GameServiceError changed{GameServiceErrorInvalidState,
                                         format("the match has changed since version %lld (now %lld); the %s is not sent",
                                                (long long)shownRef.version, (long long)self->version(), leaving),
                                         0};
                logf("TurnBasedMatch: %s: %s", shownRef.matchID, changed.message);
                return changed;
            }
            // What the call builds on: the data and whose turn it is, as this
            // object has them when the call takes its turn, its own calls
            // before this one having brought it up to date. A load before
            // this turn may have brought another player's change, which the
            // caller never saw: then a turn stands on what it was made on
            // (a turn of a game dealt anew would otherwise replace the
            // match's game without anyone deciding so).
            const bool unseenChange = !leaving && self->changesLoaded() != changesShown;
            const Footing footing = unseenChange ? shown : self->footing();
            MatchRef at = unseenChange ? shownRef : self->ref();
            auto result = work(c, at);
            // Refused: the service may only have moved on by a change that
            // leaves the call's footing as it was (a player took the open
            // seat, say). Then the call goes again, against the new version,
            // at once; on any other change the refusal stands, and this
            // object shows the match as it is now for the caller to reconcile.
            for (int again = 0; !result.ok() && isMatchConflictCode(result.error->code) && again < kMaxSendsAgain;
                 ++again) {
                auto now = c.loadMatch(at.matchID);
                if (!now.ok()) break;
                versions->note(*now.value);
                self->update(*now.value, true);
                if (now.value->version <= at.version || !footing.holds(*now.value)) break;
                logf("TurnBasedMatch: %s changed from version %lld to %lld without touching what the call builds "
                     "on; sent again",
                     at.matchID, (long long)at.version, (long long)now.value->version);
                at = self->ref();
                result = work(c, at);
            }
            // Gone from the service for him (it went once nobody listed it,
            // or he is no longer in it): nothing is left to leave.
            if (leaving && !result.ok() && isNoSuchMatch(*result.error)) {
                logf("TurnBasedMatch: %s: the game service has no such match for the local player any more; the %s "
                     "is done with it",
                     shownRef.matchID, leaving);
                removed->note(shownRef.matchID);
                *needless = true;
                return self->serviceMatch();
            }
            // Up to date before the next call on this match takes its turn.
            if (result.ok()) self->take(*result.value, true, true);
            return result;
        },
        [completion, needless](CallResult<ServiceMatch> result) {
            struct Marked {
                explicit Marked(bool on) { completingANeedlessWayOut = on; }
                ~Marked() { completingANeedlessWayOut = false; }
            } marked(*needless && !result.error);
            if (completion) completion(result.error);
        });
}

void TurnBasedMatch::endTurnWithNextParticipants(const std::vector<ParticipantRef>& next, double /*timeout*/,
                                                 const Bytes& data, ErrorCompletion completion) {
    std::string text = message();
    auto order = indexes(next);
    act(int(GameKitCall::EndTurn),
        [order, text, data](GameServiceConnection& c, const MatchRef& at) { return c.endTurn(at, order, text, data); },
        completion);
}

void TurnBasedMatch::endTurnWithNextParticipant(const ParticipantRef& next, const Bytes& data,
                                                ErrorCompletion completion) {
    endTurnWithNextParticipants({next}, 0, data, std::move(completion));
}

void TurnBasedMatch::participantQuitInTurnWithOutcome(int outcome, const std::vector<ParticipantRef>& next,
                                                      double /*timeout*/, const Bytes& data,
                                                      ErrorCompletion completion) {
    std::string text = message();
    auto order = indexes(next);
    act(int(GameKitCall::QuitInTurn),
        [outcome, order, text, data](GameServiceConnection& c, const MatchRef& at) {
            return c.quitInTurn(at, outcome, order, text, data);
        },
        completion);
}

void TurnBasedMatch::participantQuitInTurnWithOutcome(int outcome, const ParticipantRef& next, const Bytes& data,
                                                      ErrorCompletion completion) {
    participantQuitInTurnWithOutcome(outcome, std::vector<ParticipantRef>{next}, 0, data, std::move(completion));
}

void TurnBasedMatch::participantQuitOutOfTurnWithOutcome(int outcome, ErrorCompletion completion) {
    act(int(GameKitCall::QuitOutOfTurn),
        [outcome](GameServiceConnection& c, const MatchRef& at) { return c.quitOutOfTurn(at, outcome); }, completion);
}

void TurnBasedMatch::endMatchInTurnWithMatchData(const Bytes& data, ErrorCompletion completion) {
    auto s = session();
    std::vector<int> outcomes;
    std::string undecided;
    for (const auto& p : participants()) {
        outcomes.push_back(p->matchOutcome());
        if (p->matchOutcome() == MatchOutcomeNone && undecided.empty())
            undecided = p->description();
    }
    if (s->testHooks().takeEndMatchRaise())
        throw TurnBasedMatchException("the match cannot be ended now (test hook)");
    if (!undecided.empty())
        throw TurnBasedMatchException("every participant needs an outcome before the match ends: " + undecided);
    std::string text = message();
    act(int(GameKitCall::EndMatch),
        [outcomes, text, data](GameServiceConnection& c, const MatchRef& at) {
            return c.endMatchInTurn(at, outcomes, text, data);
        },
        completion);
}

void TurnBasedMatch::removeWithCompletionHandler(ErrorCompletion completion) {
    std::string id = matchID();
    auto s = session();
    s->perform<Done>(
        GameKitCall::Remove, false,
        [id, removed = s->removedMatches()](GameServiceConnection& c) -> ServiceResult<Done> {
            // Removed already: done, as the service answers a removal again.
            if (removed->contains(id)) return Done{};
            auto result = c.removeMatch(id);
            // One the service no longer has for him is out of his list already.
            if (!result.ok() && isNoSuchMatch(*result.error)) result = Done{};
            if (result.ok()) removed->note(id);
            return result;
        },
        [completion](CallResult<Done> result) {
            if (completion) completion(result.error);
        });
}

void TurnBasedMatch::declineInviteWithCompletionHandler(ErrorCompletion completion) {
    act(int(GameKitCall::DeclineInvite),
        [](GameServiceConnection& c, const MatchRef& at) { return c.declineInvite(at); }, completion);
}

}  // namespace platform::gamekit
