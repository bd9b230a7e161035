/*
 * Checks how a computer player's ID or name leads to the behaviour that plays for it. A static
 * mapping turns an ID into a class name; the shared registry turns a class name into a new object,
 * or into nullptr when no maker is registered under it; records and their directory build on such
 * behaviours. Mapping and making are separate steps, so an ID can map to a class name the registry
 * cannot make. The registry outlives a single test, so a test that registers a maker must take it
 * out again.
 */
#include "ai/VNHComputerPlayerBehaviourRegistry.h"

#include <gtest/gtest.h>

#include "ai/VNHComputerPlayerRecord.h"

namespace {

using Registry = VNHComputerPlayerBehaviourRegistry;

// An unknown ID with the AI: prefix, even the bare prefix, falls back to the base class; an ID
// with another prefix, or none, gives an empty name. M2 goes with Korvel1 and M1 with Korvel2, so
// the class cannot be derived from the digit.
TEST(BehaviourRegistry, TheClassServingEachPlayerID) {
    struct Case {
        const char* playerID;
        const char* className;
    } const cases[] = {
        {"AI:1", "VNHComputerPlayerBehaviour"},
        {"AI:M2", "VNHComputerPlayerBehaviourKorvel1"},
        {"AI:M1", "VNHComputerPlayerBehaviourKorvel2"},
        {"AI:T1", "VNHComputerPlayerBehaviourOsgar1"},
        {"AI:L1", "VNHComputerPlayerBehaviourWendra1"},
        {"AI:X7", "VNHComputerPlayerBehaviour"},
        {"AI:", "VNHComputerPlayerBehaviour"},
        {"ME:1", ""},
        {"G:12345", ""},
        {"LG:12345", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Registry::behaviourClassNameForPlayerID(c.playerID), c.className) << c.playerID;
}

TEST(BehaviourRegistry, MakesOnlyTheBehavioursThatAreBuilt) {
    auto& registry = Registry::shared();
    auto base = registry.makeBehaviourForPlayerID("AI:1");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->behaviourClassName(), "VNHComputerPlayerBehaviour");
    // The first object is still held here, so a second one cannot reuse its address and the
    // pointers differ whenever a new object was made.
    EXPECT_NE(registry.makeBehaviourForPlayerID("AI:1"), base) << "one new object per request";
    EXPECT_EQ(registry.makeBehaviourForPlayerID("AI:L1")->behaviourClassName(), "VNHComputerPlayerBehaviourWendra1");
    EXPECT_EQ(registry.makeBehaviour("VNHComputerPlayerBehaviourHadrik1")->behaviourClassName(),
              "VNHComputerPlayerBehaviourHadrik1");
    EXPECT_EQ(registry.makeBehaviourForPlayerID("ME:1"), nullptr);
    // A mapped class without a maker yields nullptr and not the base behaviour, unlike an unknown
    // AI: ID, which already maps to the base class.
    for (const char* id : {"AI:M2", "AI:M1", "AI:T1"}) {
        if (registry.isRegistered(Registry::behaviourClassNameForPlayerID(id))) continue;  // built meanwhile
        EXPECT_EQ(registry.makeBehaviourForPlayerID(id), nullptr) << id;
    }
}

TEST(BehaviourRegistry, APersonaPlugsInByItsClassName) {
    auto& registry = Registry::shared();
    const std::string className = "VNHComputerPlayerBehaviourTestPersona";
    // A stand-in subclass: the base calculation under another name.
    class TestPersona : public VNHComputerPlayerBehaviour {
    public:
        std::string behaviourClassName() const override { return "VNHComputerPlayerBehaviourTestPersona"; }
    };
    EXPECT_FALSE(registry.isRegistered(className));
    // The entry goes into the process-wide registry. Left in, it would make the isRegistered check
    // above fail if the test ran again in the same process.
    registry.registerBehaviour(className, [] { return std::make_shared<TestPersona>(); });
    EXPECT_EQ(registry.makeBehaviour(className)->behaviourClassName(), className);
    registry.unregisterBehaviour(className);
    EXPECT_EQ(registry.makeBehaviour(className), nullptr);
}

// A record can be asked for by ID, by the short persona name or by the full class name; the last
// two lead to the same ID, so Hadrik1 becomes AI:Hadrik1. The base class name leads to AI:1. An
// unknown AI: ID still gets a record, named after the ID, but an unknown plain name gets none.
TEST(ComputerPlayerRecord, PersonasByIDOrByClassName) {
    struct Case {
        const char* name;
        const char* playerID;  // nullptr: no record
        const char* recordName;
        const char* className;
    } const cases[] = {
        {"AI:1", "AI:1", "Ms. Quennel", "VNHComputerPlayerBehaviour"},
        {"AI:L1", "AI:L1", "AI:L1", "VNHComputerPlayerBehaviourWendra1"},
        {"AI:9", "AI:9", "AI:9", "VNHComputerPlayerBehaviour"},
        {"Hadrik1", "AI:Hadrik1", "Hadrik1", "VNHComputerPlayerBehaviourHadrik1"},
        {"VNHComputerPlayerBehaviourHadrik1", "AI:Hadrik1", "Hadrik1", "VNHComputerPlayerBehaviourHadrik1"},
        {"AI:Hadrik1", "AI:Hadrik1", "Hadrik1", "VNHComputerPlayerBehaviourHadrik1"},
        {"Wendra1", "AI:Wendra1", "Wendra1", "VNHComputerPlayerBehaviourWendra1"},
        {"VNHComputerPlayerBehaviour", "AI:1", "Ms. Quennel", "VNHComputerPlayerBehaviour"},
        {"bogus", nullptr, "", ""},
        {"ME:1", nullptr, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VNHComputerPlayerRecord::behaviourClassNameForName(c.name), c.className) << c.name;
        auto record = VNHComputerPlayerRecord::recordForName(c.name);
        if (!c.playerID) {
            EXPECT_EQ(record, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->playerID(), c.playerID);
        EXPECT_EQ(record->name(), c.recordName);
        EXPECT_EQ(record->behaviour()->behaviourClassName(), c.className);
        EXPECT_EQ(record->computerPlayerBehaviour(), record->behaviour());
        EXPECT_FALSE(record->isMe());
    }
    EXPECT_EQ(VNHComputerPlayerRecord::defaultNameForPlayerID("AI:M2"), "Dr. Halvik");
    EXPECT_EQ(VNHComputerPlayerRecord::defaultNameForPlayerID("AI:M1"), "Ysolde de Tolmar");
    EXPECT_EQ(VNHComputerPlayerRecord::defaultNameForPlayerID("AI:T1"), "von Hallendrup");
}

// Lookups by ID and by name share one set of records: whichever comes first creates the record,
// and the other returns the same pointer.
TEST(ComputerPlayerDirectory, AnswersEachComputerIDWithOneRecord) {
    VNHComputerPlayerDirectory directory;
    auto first = directory.playerForPlayerID("AI:1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(directory.playerForPlayerID("AI:1"), first);
    EXPECT_EQ(directory.recordForName("AI:1"), first);
    auto hadrik = directory.recordForName("Hadrik1");
    ASSERT_NE(hadrik, nullptr);
    EXPECT_EQ(directory.playerForPlayerID("AI:Hadrik1"), hadrik);
    EXPECT_EQ(directory.playerForPlayerID("ME:1"), nullptr);
    EXPECT_EQ(directory.playerForPlayerID("G:1"), nullptr);

    // AI:L1 has not been asked for yet in this directory. The added record carries another name
    // and the base behaviour, and it is returned in place of the default one.
    auto own = std::make_shared<VNHComputerPlayerRecord>("AI:L1", "Sparring", std::make_shared<VNHComputerPlayerBehaviour>());
    directory.addRecord(own);
    EXPECT_EQ(directory.playerForPlayerID("AI:L1"), own);
}

}  // namespace
