/*
 * Resolves a persona name or seat id to a behaviour class and builds the player record that
 * carries the behaviour. The class lookup is the common base: both the display name and the record
 * factory rest on it. The directory puts a cache in front, a mutex-guarded map that holds a record
 * under its player id and also under the name it was asked by, so repeated lookups share one
 * record.
 */
#include "ai/VNHComputerPlayerRecord.h"

#include "ai/VNHComputerPlayerBehaviourRegistry.h"

namespace {

// The names the personas' records are created with.
struct PersonaName {
    const char* playerID;
    const char* name;
};
constexpr PersonaName kPersonaNames[] = {
    {"AI:1", "Ms. Quennel"},
    {"AI:M2", "Dr. Halvik"},
    {"AI:M1", "Ysolde de Tolmar"},
    {"AI:T1", "von Hallendrup"},
};

}  // namespace

VNHComputerPlayerRecord::VNHComputerPlayerRecord(std::string playerID, std::string name,
                                                 std::shared_ptr<VNHComputerPlayerBehaviour> behaviour)
    : playerID_(std::move(playerID)), name_(std::move(name)), behaviour_(std::move(behaviour)) {}

std::string VNHComputerPlayerRecord::defaultNameForPlayerID(const std::string& playerID) {
    for (const auto& persona : kPersonaNames) {
        if (playerID == persona.playerID) return persona.name;
    }
    // A seat named after its class ("AI:Hadrik1") is called by the class's short name.
    const std::string className = behaviourClassNameForName(playerID);
    const std::string shortName = VNHComputerPlayerBehaviourRegistry::shortName(className);
    // The short name is used only when the id is exactly the prefix plus that short name, as with
    // "AI:Hadrik1", which gives "Hadrik1". Otherwise the id itself serves as the name.
    return shortName.empty() || playerID != VNHComputerPlayerIDPrefix + shortName ? playerID : shortName;
}

std::string VNHComputerPlayerRecord::behaviourClassNameForName(const std::string& name) {
    // A class by its name, its short name, or its short name as a seat's id ("AI:Hadrik1").
    const bool isID = VNHComputerPlayerBehaviourRegistry::isComputerPlayerID(name);
    const std::string bare = isID ? name.substr(std::string(VNHComputerPlayerIDPrefix).size()) : name;
    for (const auto& className : VNHComputerPlayerBehaviourRegistry::knownClassNames()) {
        const std::string shortName = VNHComputerPlayerBehaviourRegistry::shortName(className);
        if (!isID && name == className) return className;
        // An empty short name is skipped, since it would equal an id with nothing after its
        // prefix. Ids are tried against the short names first; the registry's own id mapping comes
        // after the loop.
        if (!shortName.empty() && bare == shortName) return className;
    }
    return isID ? VNHComputerPlayerBehaviourRegistry::behaviourClassNameForPlayerID(name) : std::string();
}

std::shared_ptr<VNHComputerPlayerRecord> VNHComputerPlayerRecord::recordForName(const std::string& name) {
    const std::string className = behaviourClassNameForName(name);
    if (className.empty()) return nullptr;
    auto behaviour = VNHComputerPlayerBehaviourRegistry::shared().makeBehaviour(className);
    if (!behaviour) return nullptr;
    std::string playerID = name;
    if (!VNHComputerPlayerBehaviourRegistry::isComputerPlayerID(name)) {
        const std::string shortName = VNHComputerPlayerBehaviourRegistry::shortName(className);
        // The display name is derived from this id, so a class without a short name is seated as
        // "AI:1" and called "Ms. Quennel".
        playerID = shortName.empty() ? std::string("AI:1") : VNHComputerPlayerIDPrefix + shortName;
    }
    return std::make_shared<VNHComputerPlayerRecord>(playerID, defaultNameForPlayerID(playerID), std::move(behaviour));
}

std::shared_ptr<VNHPlayerRecord> VNHComputerPlayerDirectory::playerForPlayerID(const std::string& playerID) {
    if (!VNHComputerPlayerBehaviourRegistry::isComputerPlayerID(playerID)) return nullptr;
    return recordForName(playerID);
}

std::shared_ptr<VNHComputerPlayerRecord> VNHComputerPlayerDirectory::recordForName(const std::string& name) {
    // Held while the record is built, so two threads asking for one name cannot make two records.
    // The mutex is not recursive: code called under it must not come back to this directory.
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto it = records_.find(name); it != records_.end()) return it->second;
    auto record = VNHComputerPlayerRecord::recordForName(name);
    if (!record) return nullptr;
    // Different names can lead to one id: after "AI:Hadrik1", a lookup of "Hadrik1" builds a
    // second record, drops it here and files the first under the new name too.
    if (auto it = records_.find(record->playerID()); it != records_.end()) {
        records_[name] = it->second;
        return it->second;
    }
    records_[record->playerID()] = record;
    records_[name] = record;
    return record;
}

void VNHComputerPlayerDirectory::addRecord(const std::shared_ptr<VNHComputerPlayerRecord>& record) {
    if (!record) return;
    std::lock_guard<std::mutex> lock(mutex_);
    records_[record->playerID()] = record;
}
