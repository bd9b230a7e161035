// What the game model needs of the player record (`VNHPlayer`) of whoever sits
// in a seat: the person or computer persona behind it. The records themselves
// live in the store above the model; they implement this interface, and the
// model never needs more of them than what is declared here.
//
// Main thread, except that computer players read playerID(), name(), isMe()
// and computerPlayerBehaviour() from a background queue while the turn loop
// waits for them.
#pragma once

#include <memory>
#include <string>

class VNHGameFlowControllerParticipant;

class VNHPlayerRecord {
public:
    virtual ~VNHPlayerRecord() = default;

    virtual std::string playerID() const = 0;
    virtual std::string name() const = 0;
    // The device's own user.
    virtual bool isMe() const { return false; }
    // The behaviour object of a computer persona; nullptr for a person.
    virtual std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const { return nullptr; }
    // The empty seat of an online game nobody has joined yet: its name is a
    // placeholder, no person's.
    virtual bool isRandomOnlineOpponent() const { return false; }
    // The Twitter user name that travels in the game-player record; empty when none.
    virtual std::string twitterUserName() const { return {}; }
    virtual void setTwitterUserName(const std::string& /*name*/) {}
};
