/*
 * Turns a player ID or a class name into a new computer player behaviour. An ID is first mapped to
 * a class name by fixed rules, then the name is looked up in a table of factories, and the factory
 * found builds the object. The table starts with the built-in classes and can be changed at run
 * time, with a mutex guarding each access after construction.
 */
#include "ai/VNHComputerPlayerBehaviourRegistry.h"

#include "ai/VNHComputerPlayerBehaviourHadrik1.h"
#include "ai/VNHComputerPlayerBehaviourKorvel1.h"
#include "ai/VNHComputerPlayerBehaviourKorvel2.h"
#include "ai/VNHComputerPlayerBehaviourOsgar1.h"
#include "ai/VNHComputerPlayerBehaviourOsgar2.h"
#include "ai/VNHComputerPlayerBehaviourWendra1.h"

namespace {

constexpr const char* kBaseClass = "VNHComputerPlayerBehaviour";

template <class Behaviour>
VNHComputerPlayerBehaviourRegistry::Factory factory() {
    // Captures nothing and builds a fresh object on each call, so callers never share one through
    // the registry. The class must be default constructible.
    return [] { return std::make_shared<Behaviour>(); };
}

}  // namespace

VNHComputerPlayerBehaviourRegistry& VNHComputerPlayerBehaviourRegistry::shared() {
    // Built on first use, which the language makes thread-safe, and never deleted, so it stays
    // usable while other static objects are destroyed at exit.
    static VNHComputerPlayerBehaviourRegistry* registry = new VNHComputerPlayerBehaviourRegistry();
    return *registry;
}

VNHComputerPlayerBehaviourRegistry::VNHComputerPlayerBehaviourRegistry() {
    factories_[kBaseClass] = factory<VNHComputerPlayerBehaviour>();
    factories_["VNHComputerPlayerBehaviourWendra1"] = factory<VNHComputerPlayerBehaviourWendra1>();
    factories_["VNHComputerPlayerBehaviourHadrik1"] = factory<VNHComputerPlayerBehaviourHadrik1>();
    factories_["VNHComputerPlayerBehaviourKorvel1"] = factory<VNHComputerPlayerBehaviourKorvel1>();
    factories_["VNHComputerPlayerBehaviourKorvel2"] = factory<VNHComputerPlayerBehaviourKorvel2>();
    factories_["VNHComputerPlayerBehaviourOsgar1"] = factory<VNHComputerPlayerBehaviourOsgar1>();
    factories_["VNHComputerPlayerBehaviourOsgar2"] = factory<VNHComputerPlayerBehaviourOsgar2>();
}

bool VNHComputerPlayerBehaviourRegistry::isComputerPlayerID(const std::string& playerID) {
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that does not scan the rest of the ID.
    return playerID.rfind(VNHComputerPlayerIDPrefix, 0) == 0;
}

std::string VNHComputerPlayerBehaviourRegistry::behaviourClassNameForPlayerID(const std::string& playerID) {
    // The empty name marks an ID that is no computer player, and makeBehaviourForPlayerID relies
    // on it.
    if (!isComputerPlayerID(playerID)) return {};
    // The player manager compares in this order; anything else gets the base class.
    if (playerID == "AI:M1") return "VNHComputerPlayerBehaviourKorvel2";
    if (playerID == "AI:M2") return "VNHComputerPlayerBehaviourKorvel1";
    if (playerID == "AI:T1") return "VNHComputerPlayerBehaviourOsgar1";
    if (playerID == "AI:L1") return "VNHComputerPlayerBehaviourWendra1";
    return kBaseClass;
}

// "VNHComputerPlayerBehaviourOsgar1" gives "Osgar1", the base class name gives an empty string,
// and a name without the prefix comes back unchanged.
std::string VNHComputerPlayerBehaviourRegistry::shortName(const std::string& className) {
    const std::string prefix = kBaseClass;
    if (className.rfind(prefix, 0) == 0) return className.substr(prefix.size());
    return className;
}

void VNHComputerPlayerBehaviourRegistry::registerBehaviour(const std::string& className, Factory factory) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces an existing entry of the same name, built-in ones included.
    factories_[className] = std::move(factory);
}

void VNHComputerPlayerBehaviourRegistry::unregisterBehaviour(const std::string& className) {
    std::lock_guard<std::mutex> lock(mutex_);
    factories_.erase(className);
}

// The answer may be outdated once the lock is released, so callers of makeBehaviour must still
// handle nullptr.
bool VNHComputerPlayerBehaviourRegistry::isRegistered(const std::string& className) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return factories_.count(className) != 0;
}

std::shared_ptr<VNHComputerPlayerBehaviour> VNHComputerPlayerBehaviourRegistry::makeBehaviour(
    const std::string& className) const {
    Factory make;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = factories_.find(className);
        if (it == factories_.end()) return nullptr;
        // The factory is copied under the lock but run after it is released. It may thus call the
        // registry itself without a deadlock, and it survives being unregistered meanwhile.
        make = it->second;
    }
    return make();
}

std::shared_ptr<VNHComputerPlayerBehaviour> VNHComputerPlayerBehaviourRegistry::makeBehaviourForPlayerID(
    const std::string& playerID) const {
    const std::string className = behaviourClassNameForPlayerID(playerID);
    if (className.empty()) return nullptr;
    // If the mapped class has been unregistered this gives nullptr, with no fallback to the base
    // class.
    return makeBehaviour(className);
}

// A fixed list, independent of the table: run-time registrations do not alter it, and a new
// built-in class must be added both here and in the constructor.
std::vector<std::string> VNHComputerPlayerBehaviourRegistry::knownClassNames() {
    return {kBaseClass,
            "VNHComputerPlayerBehaviourKorvel1",
            "VNHComputerPlayerBehaviourKorvel2",
            "VNHComputerPlayerBehaviourOsgar1",
            "VNHComputerPlayerBehaviourOsgar2",
            "VNHComputerPlayerBehaviourWendra1",
            "VNHComputerPlayerBehaviourHadrik1"};
}
