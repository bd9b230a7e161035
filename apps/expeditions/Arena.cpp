// The arena: plays headless games between computer personas from seeded
// deals, both seatings per seed, and prints per pair how the first persona
// fared, how long the personas think per move and how many games run per
// second. Each game seeds the C generator the personas draw their chances
// from, so a run is the same on every machine; the signature at the end
// changes only when some persona's play changes.
#include "Arena.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "ai/VNHHeadlessGameController.h"
#include "model/VNHGameServices.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "usage: expeditions arena [options] PERSONA PERSONA [PERSONA...]\n"
    "       expeditions arena --tournament [options] [PERSONA...]\n"
    "\n"
    "Plays headless games between computer personas: every pair of the personas\n"
    "named (one persona named alone plays itself). Each seed deals one game that\n"
    "is played twice, once from each seating, with the C generator seeded with\n"
    "the deal seed before each game. Prints per pair the first persona's wins,\n"
    "ties and losses, the mean score difference with its 95% interval, the time\n"
    "per decision of each persona and the games per second, then a signature of\n"
    "all games played that changes only when some persona's play changes.\n"
    "\n"
    "personas:\n"
    "  AI:1       Ms. Quennel, the base persona\n"
    "  AI:L1      Wendra1, always discards\n"
    "  Hadrik1    plays its lowest safe card (no player id serves it)\n"
    "  AI:M2      Dr. Halvik, Korvel1\n"
    "  AI:M1      Ysolde de Tolmar, Korvel2\n"
    "  AI:T1      von Hallendrup, Osgar1, the planner\n"
    "  Osgar2     the simpler planner (no player id serves it)\n"
    "\n"
    "options:\n"
    "  -n, --games N       games per pair, as N/2 seeds each played from both\n"
    "                      seatings (odd N rounds up); default 100\n"
    "  -s, --seed S        first deal seed; seeds S, S+1, ... (default 1)\n"
    "      --move-limit M  close a game after M moves, for personas that keep\n"
    "                      taking each other's discards (default 1000; 0: none)\n"
    "      --log           print each game's log and the check that the game\n"
    "                      reads back the same from its match record\n"
    "      --tournament    every pair, then a table of win rates and mean score\n"
    "                      differences with their 95% intervals, and standings;\n"
    "                      without personas named: AI:1 AI:M2 AI:M1 AI:T1 AI:L1\n"
    "      --json          end with one line holding a JSON object of the\n"
    "                      per-pair figures\n"
    "  -q, --quiet         no progress line\n"
    "  -h, --help          show this text\n";

// A persona's behaviour with a stopwatch around each decision.
class TimedBehaviour : public VNHComputerPlayerBehaviour {
public:
    explicit TimedBehaviour(std::shared_ptr<VNHComputerPlayerBehaviour> inner) : inner_(std::move(inner)) {}

    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override {
        const auto start = Clock::now();
        auto move = inner_->calculateMoveForCurrentPlayerInGameFlowController(controller);
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.push_back(micros);
        return move;
    }
    std::string behaviourClassName() const override { return inner_->behaviourClassName(); }

    std::vector<double> takeSamples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(samples_, {});
    }

private:
    std::shared_ptr<VNHComputerPlayerBehaviour> inner_;
    mutable std::mutex mutex_;
    mutable std::vector<double> samples_;
};

struct Persona {
    std::string name;  // as given on the command line
    std::shared_ptr<VNHComputerPlayerRecord> record;
    std::shared_ptr<TimedBehaviour> timer;
};

struct Options {
    long games = 100;
    uint32_t seed = 1;
    size_t moveLimit = 1000;
    bool log = false;
    bool json = false;
    bool quiet = false;
    bool tournament = false;
    std::vector<std::string> personas;
};

struct DecisionTimes {
    size_t count = 0;
    double mean = 0, median = 0, p99 = 0;
};

DecisionTimes summarize(std::vector<double> samples) {
    DecisionTimes times;
    times.count = samples.size();
    if (samples.empty()) return times;
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    times.mean = sum / double(samples.size());
    times.median = samples[(samples.size() - 1) / 2];
    const auto rank = size_t(std::ceil(0.99 * double(samples.size())));
    times.p99 = samples[std::max<size_t>(rank, 1) - 1];
    return times;
}

struct PairResult {
    std::string first, second;
    long games = 0, wins = 0, ties = 0, losses = 0, unfinished = 0, knowledge = 0, roundTripsSame = 0,
         roundTripsChecked = 0;
    double meanDifference = 0, intervalLow = 0, intervalHigh = 0, gamesPerSecond = 0;
    DecisionTimes firstTimes, secondTimes;
};

// FNV-1a over everything a game's play decides.
struct Signature {
    uint64_t hash = 1469598103934665603ull;
    void add(uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    void add(int64_t value) {
        for (int i = 0; i < 8; ++i) add(uint8_t(uint64_t(value) >> (8 * i)));
    }
    std::string text() const {
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
        return buffer;
    }
};

bool parseNumber(const char* text, long long& value) {
    if (!text || !*text) return false;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return end && *end == '\0';
}

// Returns 0 to go on, else the exit code.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](long long& number, long long minimum) {
            if (i + 1 >= argc || !parseNumber(argv[i + 1], number) || number < minimum) {
                std::fprintf(stderr, "expeditions arena: %s needs a number of at least %lld\n", arg.c_str(), minimum);
                return false;
            }
            ++i;
            return true;
        };
        long long number = 0;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return -1;
        } else if (arg == "-n" || arg == "--games") {
            if (!value(number, 1)) return 2;
            options.games = long(number);
        } else if (arg == "-s" || arg == "--seed") {
            if (!value(number, 0) || number > 0xFFFFFFFFll) return 2;
            options.seed = uint32_t(number);
        } else if (arg == "--move-limit") {
            if (!value(number, 0)) return 2;
            options.moveLimit = size_t(number);
        } else if (arg == "--log") {
            options.log = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--tournament") {
            options.tournament = true;
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "expeditions arena: unknown option '%s'\n\n%s", arg.c_str(), kUsage);
            return 2;
        } else {
            options.personas.push_back(arg);
        }
    }
    if (options.personas.empty() && options.tournament) options.personas = {"AI:1", "AI:M2", "AI:M1", "AI:T1", "AI:L1"};
    if (options.personas.empty()) {
        std::fprintf(stderr, "expeditions arena: name at least one persona\n\n%s", kUsage);
        return 2;
    }
    return 0;
}

std::string signed1(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.1f", value);
    return buffer;
}

class Arena {
public:
    explicit Arena(Options options) : options_(std::move(options)) {}

    int run() {
        directory_ = std::make_shared<VNHComputerPlayerDirectory>();
        auto previousDirectory = VNHGameServices::shared().setPlayerDirectory(directory_);
        // Games between personas are nobody's: no result, statistics or store.
        auto previousHandOffs = VNHGameServices::shared().setHandOffs(nullptr);
        int status = setUpPersonas();
        if (status == 0) status = playAllPairs();
        VNHGameServices::shared().setHandOffs(previousHandOffs);
        VNHGameServices::shared().setPlayerDirectory(previousDirectory);
        return status;
    }

private:
    int setUpPersonas() {
        for (const std::string& name : options_.personas) {
            const std::string className = VNHComputerPlayerRecord::behaviourClassNameForName(name);
            if (className.empty()) {
                std::fprintf(stderr, "expeditions arena: '%s' is no computer persona (try AI:1, AI:L1 or Hadrik1)\n",
                             name.c_str());
                return 2;
            }
            auto plain = VNHComputerPlayerRecord::recordForName(name);
            if (!plain) {
                std::fprintf(stderr, "expeditions arena: the persona %s (%s) is not built yet\n", name.c_str(),
                             className.c_str());
                return 2;
            }
            Persona persona;
            persona.name = name;
            persona.timer = std::make_shared<TimedBehaviour>(plain->behaviour());
            persona.record =
                std::make_shared<VNHComputerPlayerRecord>(plain->playerID(), plain->name(), persona.timer);
            // The record reader finds the same persona when a game is read back.
            directory_->addRecord(persona.record);
            personas_.push_back(std::move(persona));
        }
        return 0;
    }

    int playAllPairs() {
        std::vector<std::pair<size_t, size_t>> pairs;
        if (personas_.size() == 1) pairs.emplace_back(0, 0);
        for (size_t i = 0; i < personas_.size(); ++i) {
            for (size_t j = i + 1; j < personas_.size(); ++j) pairs.emplace_back(i, j);
        }
        platform::LogCapture capture;
        std::vector<PairResult> results;
        for (size_t p = 0; p < pairs.size(); ++p) {
            PairResult result;
            const int status = playPair(personas_[pairs[p].first], personas_[pairs[p].second], p, pairs.size(),
                                        capture, result);
            if (status != 0) return status;
            printResult(result);
            results.push_back(result);
        }
        if (options_.tournament) printTournament(results);
        std::printf("signature: %s (%ld games)\n", signature_.text().c_str(), gamesPlayed_);
        if (options_.json) printJson(results);
        return 0;
    }

    // Prints and forgets what the games logged; counts what the rule
    // behaviours' hidden-card knowledge makes them log.
    void takeLogLines(platform::LogCapture& capture, PairResult& result) {
        for (const std::string& line : capture.lines()) {
            if (line.find("had knowledge") != std::string::npos) {
                if (line.rfind("AI ", 0) == 0) ++result.knowledge;
                continue;
            }
            if (line.rfind("-[VNHHeadlessGameController", 0) == 0) {
                if (options_.log) std::printf("%s\n", line.c_str());
                continue;
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        capture.clear();
    }

    int playPair(Persona& first, Persona& second, size_t pairIndex, size_t pairCount, platform::LogCapture& capture,
                 PairResult& result) {
        result.first = first.name;
        result.second = second.name;
        first.timer->takeSamples();
        second.timer->takeSamples();
        const long seeds = (options_.games + 1) / 2;
        std::vector<double> differences;
        const auto start = Clock::now();
        auto lastProgress = start;
        bool progressShown = false;
        const bool progressWanted = !options_.quiet && isatty(STDERR_FILENO);

        for (long s = 0; s < seeds; ++s) {
            const uint32_t seed = uint32_t(options_.seed + uint32_t(s));
            for (int seating = 0; seating < 2; ++seating) {
                Persona& atSeat0 = seating == 0 ? first : second;
                Persona& atSeat1 = seating == 0 ? second : first;
                auto controller =
                    VNHHeadlessGameController::headlessGameControllerForPlayer(atSeat0.record, atSeat1.record, seed);
                controller->setShouldPrintGameLog(options_.log);
                controller->setMoveLimit(options_.moveLimit);
                bool finished = false;
                controller->setDidFinishGameCompletionBlock([&finished](VNHHeadlessGameController&) { finished = true; });
                // After the game exists: making its identifier reseeds the C generator.
                platform::srandom(seed);
                controller->playGame();
                if (!platform::RunLoop::main().runUntil([&finished] { return finished; }, 120.0)) {
                    takeLogLines(capture, result);
                    std::fprintf(stderr,
                                 "\nexpeditions arena: game of seed %u (%s vs %s) did not end: a refused move?\n%s\n",
                                 seed, atSeat0.name.c_str(), atSeat1.name.c_str(),
                                 controller->gameFlowController()->gameState()->neatGameLogDescription().c_str());
                    return 1;
                }
                // Let the round trip and its log lines finish.
                platform::RunLoop::main().drain();
                if (auto same = controller->roundTripWasSame()) {
                    ++result.roundTripsChecked;
                    if (*same) ++result.roundTripsSame;
                }
                takeLogLines(capture, result);

                const VNHGameState& game = *controller->gameFlowController()->gameState();
                const int firstSeat = seating == 0 ? 0 : 1;
                const int64_t firstScore = game.gamePlayers()[size_t(firstSeat)]->currentScore();
                const int64_t secondScore = game.gamePlayers()[size_t(1 - firstSeat)]->currentScore();
                signature_.add(int64_t(seed));
                signature_.add(int64_t(seating));
                for (const auto& move : game.playLog()) {
                    for (uint8_t byte : move.binaryRepresentation()) signature_.add(byte);
                }
                signature_.add(firstScore);
                signature_.add(secondScore);
                ++gamesPlayed_;
                ++result.games;
                if (!game.roundFinished()) {
                    ++result.unfinished;
                    continue;
                }
                differences.push_back(double(firstScore - secondScore));
                if (firstScore > secondScore) {
                    ++result.wins;
                } else if (firstScore == secondScore) {
                    ++result.ties;
                } else {
                    ++result.losses;
                }
            }
            const auto now = Clock::now();
            if (progressWanted && now - start > std::chrono::seconds(1) &&
                now - lastProgress > std::chrono::milliseconds(200)) {
                lastProgress = now;
                progressShown = true;
                std::fprintf(stderr, "\r  pair %zu/%zu %s vs %s: %ld/%ld games", pairIndex + 1, pairCount,
                             first.name.c_str(), second.name.c_str(), result.games, seeds * 2);
                std::fflush(stderr);
            }
        }
        if (progressShown) std::fprintf(stderr, "\r%*s\r", 72, "");

        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.gamesPerSecond = seconds > 0 ? double(result.games) / seconds : 0;
        if (!differences.empty()) {
            double sum = 0;
            for (double d : differences) sum += d;
            const double n = double(differences.size());
            result.meanDifference = sum / n;
            double squares = 0;
            for (double d : differences) squares += (d - result.meanDifference) * (d - result.meanDifference);
            const double sd = differences.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
            const double halfWidth = 1.96 * sd / std::sqrt(n);
            result.intervalLow = result.meanDifference - halfWidth;
            result.intervalHigh = result.meanDifference + halfWidth;
        }
        if (&first == &second) {
            result.firstTimes = summarize(first.timer->takeSamples());
            result.secondTimes = result.firstTimes;
        } else {
            result.firstTimes = summarize(first.timer->takeSamples());
            result.secondTimes = summarize(second.timer->takeSamples());
        }
        return 0;
    }

    void printResult(const PairResult& r) const {
        std::printf("%s vs %s: %ld games", r.first.c_str(), r.second.c_str(), r.games);
        if (r.unfinished) std::printf(" (%ld closed unfinished at the move limit)", r.unfinished);
        std::printf("\n  %s: %ld wins, %ld ties, %ld losses\n", r.first.c_str(), r.wins, r.ties, r.losses);
        std::printf("  score difference (%s - %s): mean %s, 95%% interval [%s, %s]\n", r.first.c_str(),
                    r.second.c_str(), signed1(r.meanDifference).c_str(), signed1(r.intervalLow).c_str(),
                    signed1(r.intervalHigh).c_str());
        auto times = [](const std::string& name, const DecisionTimes& t) {
            std::printf("  decision time %s: mean %.1f us, median %.1f us, p99 %.1f us (%zu decisions)\n", name.c_str(),
                        t.mean, t.median, t.p99, t.count);
        };
        times(r.first, r.firstTimes);
        if (r.first != r.second) times(r.second, r.secondTimes);
        std::printf("  games per second: %.1f\n", r.gamesPerSecond);
        if (r.knowledge) std::printf("  moves that named the hidden card: %ld\n", r.knowledge);
        if (r.roundTripsChecked) {
            std::printf("  match-record round trips the same: %ld of %ld\n", r.roundTripsSame, r.roundTripsChecked);
        }
    }

    // The pairs in one table (seen from the first persona of each pair), then
    // each persona's record over all its games. A tie counts half a win.
    void printTournament(const std::vector<PairResult>& results) const {
        auto rate = [](long wins, long ties, long games) {
            return games > 0 ? 100.0 * (double(wins) + 0.5 * double(ties)) / double(games) : 0.0;
        };
        std::printf("\ntournament, %ld games per pair from seed %u (both seatings per seed):\n",
                    results.empty() ? 0L : results.front().games, options_.seed);
        std::printf("  %-8s %-8s %6s %5s %5s %6s %7s %10s   %-17s\n", "first", "second", "games", "wins", "ties",
                    "losses", "win %", "mean diff", "95% interval");
        for (const auto& r : results) {
            std::printf("  %-8s %-8s %6ld %5ld %5ld %6ld %6.1f%% %10s   [%s, %s]\n", r.first.c_str(), r.second.c_str(),
                        r.games, r.wins, r.ties, r.losses, rate(r.wins, r.ties, r.games), signed1(r.meanDifference).c_str(),
                        signed1(r.intervalLow).c_str(), signed1(r.intervalHigh).c_str());
        }
        std::printf("  standings:\n");
        for (const Persona& persona : personas_) {
            long games = 0, wins = 0, ties = 0, losses = 0;
            double differenceSum = 0;
            for (const auto& r : results) {
                if (r.first == r.second) continue;
                const bool first = r.first == persona.name;
                if (!first && r.second != persona.name) continue;
                const long decided = r.wins + r.ties + r.losses;
                games += decided;
                wins += first ? r.wins : r.losses;
                losses += first ? r.losses : r.wins;
                ties += r.ties;
                differenceSum += (first ? 1 : -1) * r.meanDifference * double(decided);
            }
            std::printf("  %-8s %6ld games: %5ld wins, %4ld ties, %5ld losses, %5.1f%% won, mean score difference %s\n",
                        persona.name.c_str(), games, wins, ties, losses, rate(wins, ties, games),
                        signed1(games > 0 ? differenceSum / double(games) : 0).c_str());
        }
        std::printf("\n");
    }

    void printJson(const std::vector<PairResult>& results) const {
        platform::Array pairs;
        auto times = [](const DecisionTimes& t) {
            platform::Dictionary d;
            d["decisions"] = platform::Value(static_cast<unsigned long>(t.count));
            d["meanMicros"] = t.mean;
            d["medianMicros"] = t.median;
            d["p99Micros"] = t.p99;
            return platform::Value(std::move(d));
        };
        for (const auto& r : results) {
            platform::Dictionary d;
            d["pair"] = r.first + " vs " + r.second;
            d["first"] = r.first;
            d["second"] = r.second;
            d["games"] = r.games;
            d["wins"] = r.wins;
            d["ties"] = r.ties;
            d["losses"] = r.losses;
            d["unfinished"] = r.unfinished;
            d["meanScoreDifference"] = r.meanDifference;
            d["scoreDifferenceInterval95"] = platform::Array{r.intervalLow, r.intervalHigh};
            platform::Dictionary decision;
            decision[r.first] = times(r.firstTimes);
            decision[r.second] = times(r.secondTimes);
            d["decisionTime"] = platform::Value(std::move(decision));
            d["gamesPerSecond"] = r.gamesPerSecond;
            pairs.push_back(platform::Value(std::move(d)));
        }
        platform::Dictionary top;
        top["pairs"] = platform::Value(std::move(pairs));
        top["signature"] = signature_.text();
        top["games"] = gamesPlayed_;
        std::printf("%s\n", platform::writeJson(platform::Value(std::move(top))).value_or("{}").c_str());
    }

    Options options_;
    std::shared_ptr<VNHComputerPlayerDirectory> directory_;
    std::vector<Persona> personas_;
    Signature signature_;
    long gamesPlayed_ = 0;
};

}  // namespace

const char* arenaUsage() { return kUsage; }

int runArena(int argc, char** argv) {
    Options options;
    const int status = parseOptions(argc, argv, options);
    if (status == -1) return 0;
    if (status != 0) return status;
    return Arena(std::move(options)).run();
}
