// A turn-based match of the game service as this app instance last saw it:
// its participants with their status, outcome and last turn, whose turn it is,
// the message and the match data; and the calls that act on it. A call that
// the service accepts brings the object up to date with the service's answer.
// A call refused because the match changed since this object saw it is sent
// again at once when the change left the data and the turn as they were (a
// player took the open seat); otherwise it reports a "GKErrorDomain" error,
// and the object then shows the match as the service has it. A call that
// takes the local player out (a quit, a decline, the end of the match) is
// done without a word to the service when he is out already, and not sent
// when the match as this object has it moved on in its data or turn since
// the call was made (a load, another object's newer version, or the answer
// to an earlier call of this device's): that may leave another way out, which
// the caller chooses on the match as it is now (the refusal says so, code 24).
//
// Reading: any thread. Participants' outcomes are set by the caller (main
// thread) before ending or quitting. Completions run on a worker thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/base/Error.h"
#include "platform/base/Value.h"
#include "platform/gamekit/Player.h"
#include "platform/gamekit/service/GameServiceTypes.h"

namespace platform::gamekit {

class GameKitSession;
class GameServiceConnection;
class TurnBasedMatch;

// The values by number: match status 0 unknown, 1 open, 2 ended, 3 matching;
// participant status 0 unknown, 1 invited, 2 declined, 3 matching, 4 active,
// 5 done; outcome 0 none, 1 quit, 2 won, 3 lost, 4 tied, 5 time expired, 6 first.
using TurnBasedMatchStatus = ServiceMatchStatus;
using TurnBasedParticipantStatus = ServiceParticipantStatus;
using TurnBasedMatchOutcome = ServiceMatchOutcome;

// Raised by endMatchInTurnWithMatchData while a participant's outcome is
// still none: the match is not ended and nothing is sent.
class TurnBasedMatchException : public std::logic_error {
public:
    explicit TurnBasedMatchException(const std::string& reason) : std::logic_error(reason) {}
    std::string name() const { return "GKTurnBasedMatchException"; }
};

class TurnBasedParticipant {
public:
    TurnBasedParticipant(int index, std::shared_ptr<Player> player);

    // Null for a seat that auto-match has not filled yet.
    std::shared_ptr<Player> player() const;
    std::string playerID() const;  // empty without a player
    int status() const;
    // He is out of the match: done (he quit, or it ended) or he declined.
    bool hasLeft() const;
    int matchOutcome() const;
    void setMatchOutcome(int outcome);
    std::optional<Date> lastTurnDate() const;
    int index() const { return index_; }
    // The same seat of the same player.
    bool isEqual(const TurnBasedParticipant& other) const;
    std::string description() const;

private:
    friend class TurnBasedMatch;
    const int index_;
    mutable std::mutex mutex_;
    std::shared_ptr<Player> player_;
    int status_ = 0;
    int outcome_ = 0;
    std::optional<Date> lastTurnDate_;
};

struct MatchRequest {
    int minPlayers = 2;
    int maxPlayers = 2;
    std::vector<std::string> playersToInvite;
};

class TurnBasedMatch : public std::enable_shared_from_this<TurnBasedMatch> {
public:
    using ParticipantRef = std::shared_ptr<TurnBasedParticipant>;
    using MatchCompletion = std::function<void(std::shared_ptr<TurnBasedMatch> match, std::optional<Error> error)>;
    using MatchesCompletion =
        std::function<void(std::vector<std::shared_ptr<TurnBasedMatch>> matches, std::optional<Error> error)>;
    using DataCompletion = std::function<void(Bytes matchData, std::optional<Error> error)>;
    using ErrorCompletion = std::function<void(std::optional<Error> error)>;

    TurnBasedMatch(const ServiceMatch& match, std::weak_ptr<GameKitSession> session);

    // --- Finding and loading (session: the shared one when null) ---
    static void findMatchForRequest(const MatchRequest& request, MatchCompletion completion,
                                    std::shared_ptr<GameKitSession> session = nullptr);
    static void loadMatches(MatchesCompletion completion, std::shared_ptr<GameKitSession> session = nullptr);
    static void loadMatchWithID(const std::string& matchID, MatchCompletion completion,
                                std::shared_ptr<GameKitSession> session = nullptr);

    // --- State ---
    std::string matchID() const;
    int status() const;
    std::vector<ParticipantRef> participants() const;
    ParticipantRef currentParticipant() const;  // null when the match has ended
    std::string message() const;
    void setMessage(const std::string& message);  // sent with the next turn, quit or end
    Date creationDate() const;
    Bytes matchData() const;  // what the last loadMatchData (or own turn) brought
    // The service's version of the match this object last saw; the calls
    // below are made against it, and the service refuses them once the match
    // has changed since.
    int64_t version() const;
    MatchRef ref() const;
    std::string description() const;
    // A copy of the match as this object has it now, which later updates of
    // this object leave as it is.
    std::shared_ptr<TurnBasedMatch> snapshot() const;
    // The player has left the match (done or declined), or it has ended.
    bool hasLeft(const std::string& playerID) const;

    // --- Acting ---
    // Loads the match as it is now: its data, and with it everything else
    // (whose turn it is, the participants) of that version.
    void loadMatchData(DataCompletion completion);
    void endTurnWithNextParticipants(const std::vector<ParticipantRef>& next, double timeout, const Bytes& matchData,
                                     ErrorCompletion completion);
    void endTurnWithNextParticipant(const ParticipantRef& next, const Bytes& matchData, ErrorCompletion completion);
    void participantQuitInTurnWithOutcome(int outcome, const std::vector<ParticipantRef>& next, double timeout,
                                          const Bytes& matchData, ErrorCompletion completion);
    void participantQuitInTurnWithOutcome(int outcome, const ParticipantRef& next, const Bytes& matchData,
                                          ErrorCompletion completion);
    void participantQuitOutOfTurnWithOutcome(int outcome, ErrorCompletion completion);
    // Ends the match with the participants' outcomes as set. Throws
    // TurnBasedMatchException when any outcome is still none.
    void endMatchInTurnWithMatchData(const Bytes& matchData, ErrorCompletion completion);
    // Takes the match out of the local player's list (after it ended or he
    // left); a match the service no longer has for him is out of it already.
    void removeWithCompletionHandler(ErrorCompletion completion);
    void declineInviteWithCompletionHandler(ErrorCompletion completion);
    // A way out (a quit, a decline, the end of the match) for a player who
    // has nothing left to leave is done without an error: he is out of the
    // match already, removed it, or the service no longer has it for him (it
    // went once nobody listed it). Inside the completion of such a way out
    // this is true, so that the caller says nothing was sent; false anywhere
    // else (any thread).
    static bool wayOutWasNeedless();

    // Brings this object up to the service's state (participants keep their
    // identity); a state older than the one it has is ignored.
    void update(const ServiceMatch& match, bool withData);

private:
    // What a call that changes the match builds on: its data and whose turn it is.
    struct Footing {
        Bytes data;
        int currentIndex = -1;
        std::string currentPlayerID;
        // The match, as the service has it now, still offers that footing.
        bool holds(const ServiceMatch& match) const;
    };
    Footing footing() const;
    // The match as this object has it now.
    ServiceMatch serviceMatch() const;
    Footing footingLocked() const;  // with mutex_ held
    // `update`, from a load (`ownCall` false) or from the answer to a call of this object's.
    void take(const ServiceMatch& match, bool withData, bool ownCall);
    // How many changes of the data or the turn this object took from loads.
    int64_t changesLoaded() const;

    std::shared_ptr<GameKitSession> session() const;
    std::vector<int> indexes(const std::vector<ParticipantRef>& participants) const;
    // Runs a call that changes the match, against the version this object has
    // when the call's turn on the session's queue comes (after the calls
    // before it on this object brought it up to date), or against the one it
    // had when the call was made, when a load meanwhile brought another
    // change of the data or the turn. A call the service
    // refuses because the match has changed since is sent again against the
    // new version when the change left its footing as it was; otherwise the
    // refusal is reported, with this object showing the match as it is now.
    void act(int kind, std::function<ServiceResult<ServiceMatch>(GameServiceConnection&, const MatchRef&)> work,
             ErrorCompletion completion);

    std::weak_ptr<GameKitSession> session_;
    mutable std::mutex mutex_;
    std::string matchID_;
    int status_ = 0;
    std::vector<ParticipantRef> participants_;
    int currentIndex_ = -1;
    std::string message_;
    Date creationDate_;
    Bytes matchData_;
    int64_t version_ = 0;
    int64_t changesLoaded_ = 0;
};

}  // namespace platform::gamekit
