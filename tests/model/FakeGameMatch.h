// A turn-based match for tests: fixed answers, and match-data loads that
// complete on the main run loop (as the Game Center layer's do) with the
// configured data or error.
#pragma once

#include <deque>

#include "model/VNHGameMatch.h"
#include "platform/base/RunLoop.h"

namespace modeltest {

class FakeGameMatch : public VNHGameMatch {
public:
    std::string uuid = "00000000-0000-0000-0000-000000000000";
    int state = MatchStateRunning;
    bool localIsCurrent = false;
    std::string currentID;
    bool opponentQuit = false;
    platform::Bytes data;
    // Errors for the next loads, in order; an empty entry means success.
    std::deque<std::optional<platform::Error>> loadResults;
    int loads = 0;
    int quits = 0;

    std::string matchUUID() const override { return uuid; }
    int matchState() const override { return state; }
    bool isLocalPlayerCurrentParticipant() const override { return localIsCurrent; }
    std::string currentParticipantPlayerID() const override { return currentID; }
    bool opponentParticipantQuit() const override { return opponentQuit; }
    platform::Bytes matchData() const override { return data; }
    void loadMatchData(std::function<void(const std::optional<platform::Error>&)> completion) override {
        ++loads;
        std::optional<platform::Error> result;
        if (!loadResults.empty()) {
            result = loadResults.front();
            loadResults.pop_front();
        }
        platform::dispatchAsyncMain([completion, result] { completion(result); });
    }
    void quitAndRemove() override { ++quits; }
};

}  // namespace modeltest
