// Which behaviour class serves which computer player id, and the factories of
// the classes built so far. The player manager's choice is fixed by id
// ("AI:M1" Korvel2, "AI:M2" Korvel1, "AI:T1" Osgar1, "AI:L1" Wendra1, every
// other "AI:" id the base behaviour); a class joins by registering its
// factory under its class name, so a persona that is not built yet is known
// by name but cannot be made.
//
// Any thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ai/VNHComputerPlayerBehaviour.h"

inline constexpr const char* VNHComputerPlayerIDPrefix = "AI:";

class VNHComputerPlayerBehaviourRegistry {
public:
    using Factory = std::function<std::shared_ptr<VNHComputerPlayerBehaviour>()>;

    // The process's registry, with every behaviour of this module registered.
    static VNHComputerPlayerBehaviourRegistry& shared();

    // An id beginning with "AI:".
    static bool isComputerPlayerID(const std::string& playerID);
    // The class serving a computer id; empty for any other id.
    static std::string behaviourClassNameForPlayerID(const std::string& playerID);
    // "Korvel1" for "VNHComputerPlayerBehaviourKorvel1"; "" for the base class.
    static std::string shortName(const std::string& className);

    // Adds or replaces the factory of a class.
    void registerBehaviour(const std::string& className, Factory factory);
    void unregisterBehaviour(const std::string& className);
    bool isRegistered(const std::string& className) const;
    // A new behaviour of the class; nullptr when the class is not registered.
    std::shared_ptr<VNHComputerPlayerBehaviour> makeBehaviour(const std::string& className) const;
    // A new behaviour for a computer id; nullptr for another id or a class not registered.
    std::shared_ptr<VNHComputerPlayerBehaviour> makeBehaviourForPlayerID(const std::string& playerID) const;
    // Every class a computer id or a name may ask for, registered or not, in a
    // fixed order (the personas' order first).
    static std::vector<std::string> knownClassNames();

private:
    VNHComputerPlayerBehaviourRegistry();
    mutable std::mutex mutex_;
    std::map<std::string, Factory> factories_;
};
