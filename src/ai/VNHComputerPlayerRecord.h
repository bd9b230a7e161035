// The player record of a computer persona outside the game store: what the
// headless runner and the tests seat. In the app the store's player records
// implement the same interface and carry the behaviour the same way.
//
// Any thread once made (it never changes).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "ai/VNHComputerPlayerBehaviour.h"
#include "model/VNHPlayerDirectory.h"
#include "model/VNHPlayerRecord.h"

class VNHComputerPlayerRecord : public VNHPlayerRecord {
public:
    VNHComputerPlayerRecord(std::string playerID, std::string name, std::shared_ptr<VNHComputerPlayerBehaviour> behaviour);

    // A persona by computer id ("AI:1", "AI:L1", ...) or, for the behaviours no
    // id serves, by class name ("VNHComputerPlayerBehaviourHadrik1" or
    // "Hadrik1", seated as "AI:Hadrik1"). nullptr when the name is no persona
    // or its behaviour is not built.
    static std::shared_ptr<VNHComputerPlayerRecord> recordForName(const std::string& name);
    // The behaviour class a name asks for; empty when it names no persona.
    static std::string behaviourClassNameForName(const std::string& name);
    // The name a persona's record is created with.
    static std::string defaultNameForPlayerID(const std::string& playerID);

    std::string playerID() const override { return playerID_; }
    std::string name() const override { return name_; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override { return behaviour_; }
    const std::shared_ptr<VNHComputerPlayerBehaviour>& behaviour() const { return behaviour_; }

private:
    std::string playerID_;
    std::string name_;
    std::shared_ptr<VNHComputerPlayerBehaviour> behaviour_;
};

// A player directory that knows computer personas: each id it is asked for is
// answered with one record made on first use (or one added beforehand), so a
// game read back from its record seats the same persona records.
class VNHComputerPlayerDirectory : public VNHPlayerDirectory {
public:
    std::shared_ptr<VNHPlayerRecord> playerForPlayerID(const std::string& playerID) override;
    // The record for a persona name (see VNHComputerPlayerRecord::recordForName),
    // made once and then kept under its player id.
    std::shared_ptr<VNHComputerPlayerRecord> recordForName(const std::string& name);
    void addRecord(const std::shared_ptr<VNHComputerPlayerRecord>& record);

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<VNHComputerPlayerRecord>> records_;
};
