// Whole seeded games of each persona: one table, one row per persona.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>

#include "ai/PersonaTestSupport.h"

namespace {

struct PersonaGameCase {
    const char* persona;
    // Wins out of the games against the always-discarding behaviour.
    int minWinsAgainstTheDiscarder;
};

std::ostream& operator<<(std::ostream& out, const PersonaGameCase& c) { return out << c.persona; }

const PersonaGameCase kPersonaGameCases[] = {
    {"AI:M2", 47},
    {"AI:M1", 47},
    {"AI:T1", 47},
    // The simpler planner loses a game in ten or so: it plans colours it has
    // not opened and pays 100 for every discard, so it opens colours freely.
    {"Osgar2", 42},
};

class PersonaGames : public personatest::PersonaGameTest, public ::testing::WithParamInterface<PersonaGameCase> {};

TEST_P(PersonaGames, SeededGamesAgainstEveryBehaviourEndWithoutARefusedMove) {
    checkSeededGamesOf(GetParam().persona, {3, 8});
}

TEST_P(PersonaGames, BeatsTheAlwaysDiscardingBehaviourInNearlyEveryGame) {
    expectWinsAgainstTheDiscarder(GetParam().persona, GetParam().minWinsAgainstTheDiscarder);
}

INSTANTIATE_TEST_SUITE_P(Personas, PersonaGames, ::testing::ValuesIn(kPersonaGameCases),
                         [](const ::testing::TestParamInfo<PersonaGameCase>& info) {
                             std::string name = info.param.persona;
                             for (char& ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

}  // namespace
