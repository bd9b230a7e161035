// `expeditions arena`: the same report for any number of worker processes,
// and a report of its own for each of two personas of the same name.
#include "Arena.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/Files.h"
#include "platform/base/Json.h"
#include "support/TestSupport.h"

namespace {

struct ArenaRun {
    int status = -1;
    std::string output;
};

// Runs `expeditions arena ARGS...` and takes what it prints.
ArenaRun arena(std::vector<std::string> words) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/out.txt";
    words.insert(words.begin(), "arena");
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(file, STDOUT_FILENO);
    ArenaRun run;
    run.status = runArena(int(args.size()), args.data());
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(file);
    auto bytes = platform::readFile(path);
    if (bytes) run.output.assign(bytes->begin(), bytes->end());
    return run;
}

// The report less what depends on the clock, and the games' identifiers
// (made from the kernel's randomness) in their logs.
std::string withoutTimings(const std::string& text) {
    static const std::regex identifier("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
    static const std::regex times(R"(mean [0-9.]+ us, median [0-9.]+ us, p99 [0-9.]+ us)");
    static const std::regex rate(R"(games per second: [0-9.]+)");
    static const std::regex json(R"re("(meanMicros|medianMicros|p99Micros|gamesPerSecond)":[-+0-9.eE]+)re");
    std::string out = std::regex_replace(text, times, "mean _, median _, p99 _");
    out = std::regex_replace(out, rate, "games per second: _");
    out = std::regex_replace(out, identifier, "(identifier)");
    return std::regex_replace(out, json, "\"$1\":0");
}

class ArenaTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override {
        VirtualClockTest::SetUp();
        // The arena runs in real time, as the app does.
        loop().useRealClock();
    }
    void TearDown() override {
        loop().useVirtualClock();
        VirtualClockTest::TearDown();
    }
};

TEST_F(ArenaTest, EveryNumberOfJobsPrintsTheSameGamesFiguresAndSignature) {
    // Three pairs, 11 seeds each (an odd count of games rounds up), with the
    // games' logs, read-back checks and the rule behaviours' log lines.
    const std::vector<std::string> common = {"AI:1", "AI:L1", "Hadrik1", "-n", "21", "-s", "5", "--log", "--json"};
    auto with = [&](const char* jobs) {
        auto words = common;
        words.push_back("--jobs");
        words.push_back(jobs);
        return arena(words);
    };
    const ArenaRun one = with("1");
    ASSERT_EQ(one.status, 0) << one.output;
    ASSERT_NE(one.output.find("signature: "), std::string::npos);
    ASSERT_NE(one.output.find("description was the same"), std::string::npos);
    const std::string expected = withoutTimings(one.output);
    for (const char* jobs : {"2", "3", "40"}) {
        SCOPED_TRACE(jobs);
        const ArenaRun run = with(jobs);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(withoutTimings(run.output), expected);
    }
}

TEST_F(ArenaTest, APersonaNamedTwiceOrPlayingItselfReportsEachOfItsTwoSeats) {
    struct Case {
        std::vector<std::string> personas;
    };
    const Case cases[] = {{{"AI:1", "AI:1"}}, {{"AI:1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.personas.size());
        auto words = c.personas;
        for (const char* word : {"-n", "6", "--json", "-j", "1"}) words.push_back(word);
        const ArenaRun run = arena(words);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find("decision time AI:1 (first): "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("decision time AI:1 (second): "), std::string::npos) << run.output;

        const std::string line = run.output.substr(run.output.rfind("\n{") + 1);
        const auto json = platform::parseJson(line);
        ASSERT_TRUE(json) << line;
        const platform::Value& times = (*json)["pairs"].at(0)["decisionTime"];
        ASSERT_TRUE(times.isDictionary());
        EXPECT_EQ(times.asDictionary()->size(), 2u);
        const long first = times["AI:1 (first)"]["decisions"].integerValue();
        const long second = times["AI:1 (second)"]["decisions"].integerValue();
        // Six games, each seat moving in every game: both seats decided, about as often.
        EXPECT_GT(first, 60);
        EXPECT_GT(second, 60);
        EXPECT_LT(std::abs(first - second), 8);
    }
}

TEST_F(ArenaTest, RefusesAJobsCountBelowOne) {
    EXPECT_EQ(arena({"AI:1", "AI:L1", "--jobs", "0"}).status, 2);
    EXPECT_EQ(arena({"AI:1", "AI:L1", "-j", "x"}).status, 2);
}

}  // namespace
