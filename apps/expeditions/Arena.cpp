// The arena: plays headless games between computer personas from seeded
// deals, both seatings per seed, and prints per pair how the first persona
// fared, how long the personas think per move and how many games run per
// second. Each game seeds the C generator the personas draw their chances
// from, so a run is the same on every machine; the signature at the end
// changes only when some persona's play changes.
//
// Speed: no screen waits for a move, so the personas think on the main thread
// (the global queue's work is run there), and the seeds of a pair are split
// across worker processes (--jobs). Each worker sends back what its games
// decided, and the parent takes the games in seed order, so everything but
// the timings comes out the same for any number of workers.
#include "Arena.h"
#include "Usage.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ai/VNHComputerPlayerBehaviourRegistry.h"
#include "ai/VNHComputerPlayerRecord.h"
#include "ai/VNHHeadlessGameController.h"
#include "model/VNHGameServices.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Json.h"
#include "platform/base/Log.h"
#include "platform/base/Random.h"
#include "platform/base/RunLoop.h"

namespace {

using Clock = std::chrono::steady_clock;


// A persona's behaviour with a stopwatch around each decision.
class TimedBehaviour : public VNHComputerPlayerBehaviour {
public:
    // Shares the wrapped behaviour rather than copying it. makePersona puts this object into the
    // persona's record, so a decision asked of the record runs through the stopwatch.
    explicit TimedBehaviour(std::shared_ptr<VNHComputerPlayerBehaviour> inner) : inner_(std::move(inner)) {}

    // Const, as the base class declares it, yet each call stores a sample; that is why the mutex
    // and the sample list below are mutable.
    std::optional<VNHGameMove> calculateMoveForCurrentPlayerInGameFlowController(
        const VNHGameFlowController& controller) const override {
        const auto start = Clock::now();
        auto move = inner_->calculateMoveForCurrentPlayerInGameFlowController(controller);
        // The clock is read before the lock is taken, so waiting for the mutex is not counted as
        // thinking time.
        const double micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        std::lock_guard<std::mutex> lock(mutex_);
        samples_.push_back(micros);
        return move;
    }
    // Answers with the inner behaviour's name, so whoever asks for the class name does not notice
    // the wrapper.
    std::string behaviourClassName() const override { return inner_->behaviourClassName(); }

    // Hands over the samples and leaves the list empty in one step under the lock. playGame relies
    // on this: what it takes after a game belongs to that game alone.
    std::vector<double> takeSamples() {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(samples_, {});
    }

private:
    std::shared_ptr<VNHComputerPlayerBehaviour> inner_;
    mutable std::mutex mutex_;
    mutable std::vector<double> samples_;
};

// A player as the arena uses it. The timer is the same object that the record holds as its
// behaviour, so samples gathered while the record plays can be fetched here.
struct Persona {
    std::string name;  // as given on the command line
    std::shared_ptr<VNHComputerPlayerRecord> record;
    std::shared_ptr<TimedBehaviour> timer;
};

// What the command line can set, with the values that hold when an option is left out.
struct Options {
    long games = 100;
    uint32_t seed = 1;
    // hardware_concurrency may return 0 when the count is not known, so at least one job is
    // assumed.
    long jobs = std::max(1L, long(std::thread::hardware_concurrency()));
    size_t moveLimit = 1000;
    bool log = false;
    bool json = false;
    bool quiet = false;
    bool tournament = false;
    std::vector<std::string> personas;
};

// Figures in microseconds. They stay 0 when no decision was timed, and the count then tells that
// the zeros are not measurements.
struct DecisionTimes {
    size_t count = 0;
    double mean = 0, median = 0, p99 = 0;
};

// Takes its own copy of the samples because it sorts them; the callers move theirs in.
DecisionTimes summarize(std::vector<double> samples) {
    DecisionTimes times;
    times.count = samples.size();
    if (samples.empty()) return times;
    std::sort(samples.begin(), samples.end());
    double sum = 0;
    for (double s : samples) sum += s;
    times.mean = sum / double(samples.size());
    // The lower of the two middle samples when the count is even: of 4 samples it is index 1, of 5
    // it is index 2. The value is thus one that was really measured, not an average of two.
    times.median = samples[(samples.size() - 1) / 2];
    // Nearest-rank percentile, counted from 1. With 10 samples, 0.99 * 10 = 9.9 rounds up to rank
    // 10, which is index 9, the slowest sample; with fewer than 100 samples p99 is simply the
    // maximum.
    const auto rank = size_t(std::ceil(0.99 * double(samples.size())));
    times.p99 = samples[std::max<size_t>(rank, 1) - 1];
    return times;
}

// The tally of one pair, seen from its first persona: wins are the first's wins, and a positive
// difference favours it. The games add up as wins, ties, losses and unfinished ones.
struct PairResult {
    std::string first, second;
    long games = 0, wins = 0, ties = 0, losses = 0, unfinished = 0, knowledge = 0, roundTripsSame = 0,
         roundTripsChecked = 0;
    double meanDifference = 0, intervalLow = 0, intervalHigh = 0, gamesPerSecond = 0;
    DecisionTimes firstTimes, secondTimes;
};

// FNV-1a over everything a game's play decides.
struct Signature {
    // Starting value of the running hash. Each added byte changes it, so the same bytes in another
    // order give another result; records must therefore be added in a fixed order.
    uint64_t hash = 1469598103934665603ull;
    void add(uint8_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    // Feeds the eight bytes of the value, lowest first, by shifting, so the result does not depend
    // on the machine's byte order. Callers cast other integer types to int64_t, because the choice
    // between the two overloads would otherwise be ambiguous.
    void add(int64_t value) {
        for (int i = 0; i < 8; ++i) add(uint8_t(uint64_t(value) >> (8 * i)));
    }
    std::string text() const {
        // Sixteen hex digits and the terminating zero; the format pads with zeros, so the text has
        // the same length for any hash.
        char buffer[17];
        std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(hash));
        return buffer;
    }
};

// What one game decided, as a worker hands it to the parent.
struct GameRecord {
    // The seed and the seating together name a game within its pair. Fields added to this struct
    // must also be added to RecordWriter::frame and RecordReader::record, in the same place in
    // both.
    uint32_t seed = 0;
    uint32_t seating = 0;
    bool finished = false;  // the round was played out (not closed at the move limit)
    int8_t roundTrip = -1;  // -1: not checked, 0: read back differently, 1: the same
    // These belong to the pair's first and second persona, wherever they sat, not to seat 0 and
    // seat 1.
    int64_t firstScore = 0, secondScore = 0;
    Bytes moves;  // the play log, move after move as the match record writes them
    std::vector<std::string> logLines;  // what the game logged, less the lines counted below
    uint32_t knowledge = 0;             // moves whose behaviour named the hidden card
    std::vector<double> firstMicros, secondMicros;  // decision times of the pair's two personas
    // Doubles as the stop signal: playSeeds, playSeedsInWorkers and playPair end the pair at a
    // record in which this is not empty.
    std::string failure;  // why the game did not end; empty when it did
};

// Records travel through a pipe as frames: a 32-bit length, then the fields.
class RecordWriter {
public:
    // Writes the lowest given number of bytes, least significant first: number(258, 4) appends 2,
    // 1, 0, 0. Higher bytes are dropped, so the width has to fit the value.
    void number(uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bytes_.push_back(uint8_t(value >> (8 * i)));
    }
    // Sends the bit pattern instead of a text form, so the parent gets exactly the double the
    // worker measured.
    void real(double value) {
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        number(bits, 8);
    }
    // A 32-bit size, then the raw bytes. Text uses the same form, so it may contain line breaks or
    // zero bytes.
    void blob(const uint8_t* data, size_t size) {
        number(size, 4);
        bytes_.insert(bytes_.end(), data, data + size);
    }
    void text(const std::string& value) { blob(reinterpret_cast<const uint8_t*>(value.data()), value.size()); }
    void reals(const std::vector<double>& values) {
        number(values.size(), 4);
        for (double v : values) real(v);
    }

    // Lays the fields out in the order in which RecordReader::record takes them; no names or tags
    // are sent, so the two must change together.
    static Bytes frame(const GameRecord& r) {
        RecordWriter w;
        w.number(0, 4);  // the length, filled in below
        w.number(r.seed, 4);
        w.number(r.seating, 4);
        w.number(r.finished, 1);
        // The value -1 for "not checked" travels as the byte 255 and becomes -1 again through the
        // reader's int8_t cast.
        w.number(uint8_t(r.roundTrip), 1);
        w.number(uint64_t(r.firstScore), 8);
        w.number(uint64_t(r.secondScore), 8);
        w.blob(r.moves.data(), r.moves.size());
        w.number(r.logLines.size(), 4);
        for (const auto& line : r.logLines) w.text(line);
        w.number(r.knowledge, 4);
        w.reals(r.firstMicros);
        w.reals(r.secondMicros);
        w.text(r.failure);
        // The length leaves out its own four bytes. A record with no moves, log lines, samples or
        // failure text has 50 bytes of fields, so its frame is 54 bytes long and begins with 50.
        const uint64_t length = w.bytes_.size() - 4;
        for (int i = 0; i < 4; ++i) w.bytes_[size_t(i)] = uint8_t(length >> (8 * i));
        // The explicit move is needed because a member of a local object is not moved out by a
        // plain return; without it the whole frame would be copied.
        return std::move(w.bytes_);
    }

private:
    Bytes bytes_;
};

// The counterpart of RecordWriter over bytes it does not own; the buffer must outlive the reader.
// Reading past the end does not throw: it yields zeros or empty values and clears ok(), so a
// caller can read a row of fields and check once.
class RecordReader {
public:
    RecordReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}
    bool ok() const { return ok_; }
    uint64_t number(int bytes) {
        if (end_ - at_ < bytes) return fail();
        uint64_t value = 0;
        // The byte is widened to 64 bits before the shift, since shifts of up to 56 bits would not
        // fit an int.
        for (int i = 0; i < bytes; ++i) value |= uint64_t(*at_++) << (8 * i);
        return value;
    }
    double real() {
        const uint64_t bits = number(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    Bytes blob() {
        const uint64_t size = number(4);
        // The size is compared with what is left before anything is allocated, so a damaged size
        // cannot make the reader reserve or copy beyond the buffer. The comma runs fail() and then
        // returns an empty value.
        if (uint64_t(end_ - at_) < size) return fail(), Bytes();
        Bytes value(at_, at_ + size);
        at_ += size;
        return value;
    }
    std::string text() {
        const Bytes bytes = blob();
        return std::string(bytes.begin(), bytes.end());
    }
    std::vector<double> reals() {
        const uint64_t count = number(4);
        // Divides the remaining bytes by 8 instead of multiplying the count. With 20 bytes left,
        // up to 2 doubles are accepted and a count of 3 fails before the vector is made.
        if (uint64_t(end_ - at_) / 8 < count) return fail(), std::vector<double>();
        std::vector<double> values(count);
        for (double& v : values) v = real();
        return values;
    }

    // A frame's fields (without its length); nothing when they do not add up.
    static std::optional<GameRecord> record(const uint8_t* data, size_t size) {
        RecordReader in(data, size);
        GameRecord r;
        r.seed = uint32_t(in.number(4));
        r.seating = uint32_t(in.number(4));
        r.finished = in.number(1) != 0;
        r.roundTrip = int8_t(in.number(1));
        r.firstScore = int64_t(in.number(8));
        r.secondScore = int64_t(in.number(8));
        r.moves = in.blob();
        const uint64_t lines = in.number(4);
        // Checking ok() in the loop matters for a damaged count: without it, a count of billions
        // would go on appending empty lines after the data had run out.
        for (uint64_t i = 0; i < lines && in.ok(); ++i) r.logLines.push_back(in.text());
        r.knowledge = uint32_t(in.number(4));
        r.firstMicros = in.reals();
        r.secondMicros = in.reals();
        r.failure = in.text();
        // Both tests are needed. Bytes left over show up as at_ short of end_, but a failed read
        // moves at_ to end_, so only ok_ tells that case from a frame read exactly to its end.
        if (!in.ok() || in.at_ != in.end_) return std::nullopt;
        return r;
    }

private:
    // Makes the failure stick: with at_ at the end, later reads find no bytes and ok_ stays false.
    // Returning 0 lets number() pass it straight on.
    uint64_t fail() {
        ok_ = false;
        at_ = end_;
        return 0;
    }
    const uint8_t* at_;
    const uint8_t* end_;
    bool ok_ = true;
};

// The frames complete in a buffer; calls back with each frame's fields.
// Returns the bytes used.
template <class Each>
size_t forEachFrame(const Bytes& buffer, size_t from, Each&& each) {
    // The start must not lie beyond the buffer's size, or the unsigned subtraction would wrap
    // round. Each step below keeps to that, as it moves on only over frames that are completely
    // there.
    while (buffer.size() - from >= 4) {
        uint64_t length = 0;
        for (int i = 0; i < 4; ++i) length |= uint64_t(buffer[from + size_t(i)]) << (8 * i);
        // The rest of the frame has not arrived yet. Stopping before the step leaves the returned
        // offset at this frame's length field, so the next call, with more data, starts over from
        // there.
        if (buffer.size() - from - 4 < length) break;
        each(buffer.data() + from + 4, size_t(length));
        from += 4 + size_t(length);
    }
    return from;
}

// A pipe may take only part of the bytes at once, so the loop goes on from what was accepted and
// retries a write that a signal interrupted. An empty buffer counts as written without any call.
bool writeAll(int fd, const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Accepts the text only if all of it was used: "12" passes, "12x" and an empty string do not. The
// value may have been overwritten even when the answer is false.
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
        // Reads the argument after the option and moves i onto it, so the loop does not take the
        // number for a persona. On a missing, malformed or too small number it prints the message
        // itself and leaves i alone.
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
            std::fputs(kArenaUsage, stdout);
            // Not an exit code: -1 means that help was printed, and runArena turns it into 0.
            return -1;
        } else if (arg == "-n" || arg == "--games") {
            if (!value(number, 1)) return 2;
            options.games = long(number);
        } else if (arg == "-s" || arg == "--seed") {
            if (!value(number, 0) || number > 0xFFFFFFFFll) return 2;
            options.seed = uint32_t(number);
        } else if (arg == "-j" || arg == "--jobs") {
            if (!value(number, 1)) return 2;
            // At most 1024 workers are accepted whatever was asked for; playPair lowers the number
            // further to the count of seeds.
            options.jobs = long(std::min(number, 1024LL));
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
            std::fprintf(stderr, "expeditions arena: unknown option '%s'\n\n%s", arg.c_str(), kArenaUsage);
            return 2;
        } else {
            options.personas.push_back(arg);
        }
    }
    // Only a tournament has default personas. These five give ten pairs; personas named on the
    // command line replace the whole list.
    if (options.personas.empty() && options.tournament) options.personas = {"AI:1", "AI:M2", "AI:M1", "AI:T1", "AI:L1"};
    if (options.personas.empty()) {
        std::fprintf(stderr, "expeditions arena: name at least one persona\n\n%s", kArenaUsage);
        return 2;
    }
    return 0;
}

std::string signed1(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%+.1f", value);
    return buffer;
}

// One run of the arena. It first builds the personas, then plays and prints pair after pair,
// feeding one signature across all of them, and closes with the totals. Games run either in this
// process or in forked workers, but in both cases their results enter the tally through the same
// function in playPair.
class Arena {
public:
    explicit Arena(Options options) : options_(std::move(options)) {}

    // Puts the arena's own player directory into the shared game services for the length of the
    // run and gives the earlier services back afterwards, also when a persona was refused or a
    // pair failed.
    int run() {
        directory_ = std::make_shared<VNHComputerPlayerDirectory>();
        auto previousDirectory = VNHGameServices::shared().setPlayerDirectory(directory_);
        // Games between personas are nobody's: no result, statistics or store.
        auto previousHandOffs = VNHGameServices::shared().setHandOffs(nullptr);
        int status = setUpPersonas();
        if (status == 0) {
            // Nothing waits for a screen: the personas think on this thread.
            platform::dispatch::GlobalQueueOnMainThread onMainThread;
            status = playAllPairs();
        }
        VNHGameServices::shared().setHandOffs(previousHandOffs);
        VNHGameServices::shared().setPlayerDirectory(previousDirectory);
        return status;
    }

private:
    // Builds a second record with the same ID and name as the plain one, but with the timed
    // behaviour in place of the bare one. The timer is shared between the record and the returned
    // persona.
    static Persona makePersona(const std::string& name, const VNHComputerPlayerRecord& plain) {
        Persona persona;
        persona.name = name;
        persona.timer = std::make_shared<TimedBehaviour>(plain.behaviour());
        persona.record = std::make_shared<VNHComputerPlayerRecord>(plain.playerID(), plain.name(), persona.timer);
        return persona;
    }

    int setUpPersonas() {
        for (const std::string& name : options_.personas) {
            // Asked before the record so that two refusals can be told apart: an empty class name
            // means the name is no persona, while a class name without a record means the persona
            // exists only by name.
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
            Persona persona = makePersona(name, *plain);
            // The record reader finds the same persona when a game is read back.
            directory_->addRecord(persona.record);
            personas_.push_back(std::move(persona));
            // Two stopwatches are needed here because playGame empties the first persona's timer
            // before the second's; with one timer for both seats, the first would get every sample
            // and the second none. The opponent is not added to the directory, as it has the same
            // ID.
            if (options_.personas.size() == 1) {
                // Playing itself: the second seat gets a stopwatch of its own.
                selfOpponent_ = makePersona(name, *plain);
            }
        }
        return 0;
    }

    // Returns at the first pair that fails, so that no table, signature or JSON is printed for a
    // run that is incomplete.
    int playAllPairs() {
        // The pairs point into personas_, which must therefore not grow or shrink from here on.
        std::vector<std::pair<Persona*, Persona*>> pairs;
        if (personas_.size() == 1) pairs.emplace_back(&personas_[0], &selfOpponent_);
        for (size_t i = 0; i < personas_.size(); ++i) {
            // Starting at i + 1 gives each pair once and none with itself; both seatings are
            // played within the pair, so the reverse pair would add nothing.
            for (size_t j = i + 1; j < personas_.size(); ++j) pairs.emplace_back(&personas_[i], &personas_[j]);
        }
        // One capture serves all the pairs. playGame empties it after each game, so that log lines
        // are credited to the game that made them.
        platform::LogCapture capture;
        std::vector<PairResult> results;
        for (size_t p = 0; p < pairs.size(); ++p) {
            PairResult result;
            const int status = playPair(*pairs[p].first, *pairs[p].second, p, pairs.size(), capture, result);
            if (status != 0) return status;
            printResult(result);
            results.push_back(result);
        }
        if (options_.tournament) printTournament(results);
        std::printf("signature: %s (%ld games)\n", signature_.text().c_str(), gamesPlayed_);
        if (options_.json) printJson(results);
        return 0;
    }

    // Keeps what a game logged, less the lines that the rule behaviours'
    // hidden-card knowledge makes them (and the turn loop) log: those are counted.
    static void keepLogLines(std::vector<std::string> lines, GameRecord& record) {
        for (std::string& line : lines) {
            if (line.find("had knowledge") != std::string::npos) {
                // The search with position 0 tests for a prefix. Every line with the phrase is
                // left out of the record, but only those that begin with "AI " add to the count.
                if (line.rfind("AI ", 0) == 0) ++record.knowledge;
                continue;
            }
            record.logLines.push_back(std::move(line));
        }
    }

    // Prints what a game logged.
    void takeLogLines(const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            // Lines of the game controller are the play log and go to stdout, on request only.
            // Anything else a game logged is shown on stderr regardless of the options, so it does
            // not mix with the results.
            if (line.rfind("-[VNHHeadlessGameController", 0) == 0) {
                if (options_.log) std::printf("%s\n", line.c_str());
                continue;
            }
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    // One game, from the seating given (0: the pair's first persona at seat 0).
    GameRecord playGame(Persona& first, Persona& second, uint32_t seed, uint32_t seating,
                        platform::LogCapture& capture) {
        GameRecord record;
        record.seed = seed;
        record.seating = seating;
        // The seat decides who is handed to the controller first. The personas keep their roles as
        // first and second of the pair for the samples and scores below.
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
        // Runs the main run loop until the completion block has set the flag, or for 120 seconds
        // at most; a game that stalls thus turns into a failure record instead of hanging the
        // arena.
        const bool ended = platform::RunLoop::main().runUntil([&finished] { return finished; }, 120.0);
        // Let the round trip and its log lines finish.
        if (ended) platform::RunLoop::main().drain();
        // Collected before the check for a failure, so a game that did not end still brings its
        // log lines along.
        keepLogLines(capture.lines(), record);
        capture.clear();
        record.firstMicros = first.timer->takeSamples();
        record.secondMicros = second.timer->takeSamples();
        const VNHGameState& game = *controller->gameFlowController()->gameState();
        // Such a record carries the play log in its failure text, for the reader of the message.
        // Scores and moves stay at their defaults, and playPair does not count the game.
        if (!ended) {
            char head[160];
            std::snprintf(head, sizeof head, "game of seed %u (%s vs %s) did not end: a refused move?", seed,
                          atSeat0.name.c_str(), atSeat1.name.c_str());
            record.failure = std::string(head) + "\n" + game.neatGameLogDescription();
            return record;
        }
        // The answer is optional: with none, the field stays at -1 and the game is left out of the
        // round-trip count.
        if (auto same = controller->roundTripWasSame()) record.roundTrip = *same ? 1 : 0;
        // Turns seats back into personas. In seating 1 the first persona sat at seat 1, so its
        // score is read from index 1 and the other's from index 0.
        const size_t firstSeat = seating == 0 ? 0 : 1;
        record.firstScore = game.gamePlayers()[firstSeat]->currentScore();
        record.secondScore = game.gamePlayers()[1 - firstSeat]->currentScore();
        for (const auto& move : game.playLog()) {
            const Bytes bytes = move.binaryRepresentation();
            record.moves.insert(record.moves.end(), bytes.begin(), bytes.end());
        }
        record.finished = game.roundFinished();
        return record;
    }

    // Plays the seeds [begin, end) of the pair from both seatings, handing on
    // each game's record; stops after a game that did not end.
    template <class Sink>
    void playSeeds(Persona& first, Persona& second, long begin, long end, platform::LogCapture& capture,
                   Sink&& sink) {
        for (long s = begin; s < end; ++s) {
            // With --seed 5 the first games are seed 5 in seating 0, seed 5 in seating 1, then
            // seed 6 in seating 0. Playing one deal from both sides evens out the luck of the
            // deal.
            const uint32_t seed = uint32_t(options_.seed + uint32_t(s));
            for (uint32_t seating = 0; seating < 2; ++seating) {
                GameRecord record = playGame(first, second, seed, seating, capture);
                const bool failed = !record.failure.empty();
                // The record of a failed game is handed on too, before the return: it is what
                // tells the receiver that the pair ended here.
                sink(std::move(record));
                if (failed) return;
            }
        }
    }

    // Plays the seeds in worker processes, contiguous ranges of seeds each,
    // and gives back their records in seed order. Calls progress with the
    // number of games finished so far.
    std::optional<std::vector<GameRecord>> playSeedsInWorkers(Persona& first, Persona& second, long seeds,
                                                              long workerCount, platform::LogCapture& capture,
                                                              const std::function<void(long)>& progress) {
        // The parent's view of one child process. The buffer keeps everything received, and parsed
        // is the offset up to which complete frames have been seen; an fd of -1 means the pipe is
        // closed.
        struct Worker {
            pid_t pid = -1;
            int fd = -1;
            Bytes buffer;
            size_t parsed = 0;
            long games = 0;
        };
        std::vector<Worker> workers(static_cast<size_t>(workerCount));
        // A forked child gets a copy of whatever stdio still holds. Flushing first leaves it
        // nothing that it could print a second time.
        std::fflush(stdout);
        std::fflush(stderr);
        for (long w = 0; w < workerCount; ++w) {
            // Half-open ranges that join without gaps, even when the division leaves a remainder:
            // 10 seeds over 4 workers give 0-2, 2-5, 5-7 and 7-10.
            const long begin = seeds * w / workerCount, end = seeds * (w + 1) / workerCount;
            int fds[2];
            if (::pipe(fds) != 0) {
                std::perror("expeditions arena: pipe");
                return std::nullopt;
            }
            const pid_t pid = ::fork();
            if (pid < 0) {
                std::perror("expeditions arena: fork");
                ::close(fds[0]);
                ::close(fds[1]);
                return std::nullopt;
            }
            if (pid == 0) {
                ::close(fds[0]);
                // The child inherited the read ends of the workers started before it. If it kept
                // them open, those pipes would still have a reader after the parent was gone, and
                // their writers would not notice.
                for (long earlier = 0; earlier < w; ++earlier) ::close(workers[size_t(earlier)].fd);
                // Drops lines the parent had captured before the fork, which would otherwise end
                // up in the record of this worker's first game.
                capture.clear();
                // Games go out in batches: a write (and a wake-up of the
                // parent) per game would cost more than the game.
                bool written = true;
                Bytes batch;
                playSeeds(first, second, begin, end, capture, [&](GameRecord&& record) {
                    const Bytes frame = RecordWriter::frame(record);
                    batch.insert(batch.end(), frame.begin(), frame.end());
                    // Sends once at least 32 KB have gathered. After a failed write nothing more
                    // is written, because written stays false, and the exit code reports it.
                    if (batch.size() >= 32768) {
                        written = written && writeAll(fds[1], batch);
                        batch.clear();
                    }
                });
                // The last batch is usually below the threshold and would be lost without this
                // write.
                written = written && writeAll(fds[1], batch);
                // No exit handlers, no stdio flush: the parent owns those.
                ::_exit(written ? 0 : 1);
            }
            ::close(fds[1]);
            // The parent has closed its write end by now, before the next fork, so only this
            // worker holds it. Its exit therefore ends the stream, which the read loop below takes
            // as the sign that it is done.
            workers[size_t(w)].pid = pid;
            workers[size_t(w)].fd = fds[0];
        }

        // Read every pipe as it fills, so that no worker blocks on a full one.
        long open = workerCount;
        long gamesDone = 0;
        uint8_t chunk[65536];
        while (open > 0) {
            // Rebuilt each round from the pipes still open. As closed ones are left out, the
            // position in polls is not the worker's number, and owners maps it back.
            std::vector<pollfd> polls;
            std::vector<size_t> owners;
            for (size_t w = 0; w < workers.size(); ++w) {
                if (workers[w].fd < 0) continue;
                polls.push_back(pollfd{workers[w].fd, POLLIN, 0});
                owners.push_back(w);
            }
            if (::poll(polls.data(), polls.size(), -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("expeditions arena: poll");
                break;
            }
            for (size_t i = 0; i < polls.size(); ++i) {
                // Any event counts, not only readable data: a worker that has exited may report
                // just a hang-up, and the read that follows then returns 0.
                if (!polls[i].revents) continue;
                Worker& worker = workers[owners[i]];
                const ssize_t n = ::read(worker.fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                // End of stream and a read error are treated alike here; the exit status and the
                // leftover bytes are checked further down.
                if (n <= 0) {
                    ::close(worker.fd);
                    worker.fd = -1;
                    --open;
                    continue;
                }
                worker.buffer.insert(worker.buffer.end(), chunk, chunk + n);
                // Only counts frames for the progress display. A frame may be split over several
                // reads, so parsing resumes at the stored offset each time. The fields are decoded
                // later, when the workers' records can be taken in order.
                worker.parsed = forEachFrame(worker.buffer, worker.parsed, [&](const uint8_t*, size_t) {
                    ++worker.games;
                    ++gamesDone;
                });
                progress(gamesDone);
            }
        }
        for (Worker& worker : workers) {
            // Pipes are still open here only if the loop was left because poll failed.
            if (worker.fd >= 0) ::close(worker.fd);
        }

        std::vector<int> statuses(workers.size(), 0);
        // Collects each child's exit status, so that none is left as a zombie; a wait interrupted
        // by a signal is repeated.
        for (size_t w = 0; w < workers.size(); ++w) {
            while (::waitpid(workers[w].pid, &statuses[w], 0) < 0 && errno == EINTR) {
            }
        }

        bool allWell = true;
        std::vector<GameRecord> records;
        // Goes by worker number, not by who finished first. The ranges of seeds rise with that
        // number, so the records come out in seed order.
        for (long w = 0; w < workerCount; ++w) {
            Worker& worker = workers[size_t(w)];
            const int status = statuses[size_t(w)];
            // Bytes beyond the last complete frame mean that the worker broke off in the middle of
            // a record, so its games cannot be counted as complete.
            bool well = WIFEXITED(status) && WEXITSTATUS(status) == 0 && worker.parsed == worker.buffer.size();
            forEachFrame(worker.buffer, 0, [&](const uint8_t* data, size_t size) {
                auto record = RecordReader::record(data, size);
                if (!record) {
                    well = false;
                    return;
                }
                records.push_back(std::move(*record));
            });
            // A failed game is the last record its worker sends. Breaking off here drops the
            // records of the later seeds, just as a run in a single process would not have played
            // them.
            const bool stoppedEarly = !records.empty() && !records.back().failure.empty();
            if (!well && !stoppedEarly) {
                std::fprintf(stderr, "\nexpeditions arena: the worker for seeds %ld to %ld failed (status %d)\n",
                             long(options_.seed) + seeds * w / workerCount,
                             long(options_.seed) + seeds * (w + 1) / workerCount - 1, status);
                allWell = false;
            }
            // Later games do not count once one did not end.
            if (stoppedEarly) break;
        }
        if (!allWell) return std::nullopt;
        return records;
    }

    // Plays one pair and fills in its result. A nonzero return means that the result is incomplete
    // and must not be printed.
    int playPair(Persona& first, Persona& second, size_t pairIndex, size_t pairCount, platform::LogCapture& capture,
                 PairResult& result) {
        result.first = first.name;
        result.second = second.name;
        // Throws away samples from before this pair, so that its times contain only its own games.
        first.timer->takeSamples();
        second.timer->takeSamples();
        // Each seed is played twice, so an odd number of games is rounded up: 101 games become 51
        // seeds and 102 games.
        const long seeds = (options_.games + 1) / 2;
        std::vector<double> differences, firstMicros, secondMicros;
        const auto start = Clock::now();
        auto lastProgress = start;
        bool progressShown = false;
        const bool progressWanted = !options_.quiet && isatty(STDERR_FILENO);
        auto progress = [&](long games) {
            const auto now = Clock::now();
            // Shows nothing in the first second, then updates at most every 200 milliseconds;
            // short pairs print no progress line at all.
            if (!progressWanted || now - start <= std::chrono::seconds(1) ||
                now - lastProgress <= std::chrono::milliseconds(200)) {
                return;
            }
            lastProgress = now;
            progressShown = true;
            std::fprintf(stderr, "\r  pair %zu/%zu %s vs %s: %ld/%ld games", pairIndex + 1, pairCount,
                         first.name.c_str(), second.name.c_str(), games, seeds * 2);
            std::fflush(stderr);
        };

        // Takes in one game's record, in seed order. False after a game that did not end.
        auto take = [&](const GameRecord& record) {
            // Log lines, hidden-card moves and decision times are taken even from a game that did
            // not end; the signature and the game counts below are not touched by it.
            takeLogLines(record.logLines);
            result.knowledge += record.knowledge;
            firstMicros.insert(firstMicros.end(), record.firstMicros.begin(), record.firstMicros.end());
            secondMicros.insert(secondMicros.end(), record.secondMicros.begin(), record.secondMicros.end());
            if (!record.failure.empty()) {
                std::fprintf(stderr, "\nexpeditions arena: %s\n", record.failure.c_str());
                return false;
            }
            if (record.roundTrip >= 0) {
                ++result.roundTripsChecked;
                if (record.roundTrip == 1) ++result.roundTripsSame;
            }
            // Feeds the signature with what the play decided, and with no timing, as timings
            // differ from run to run.
            signature_.add(int64_t(record.seed));
            signature_.add(int64_t(record.seating));
            for (uint8_t byte : record.moves) signature_.add(byte);
            signature_.add(record.firstScore);
            signature_.add(record.secondScore);
            ++gamesPlayed_;
            ++result.games;
            // A game closed at the move limit counts as a game and goes into the signature, but it
            // is no win, tie or loss, and its score does not enter the mean.
            if (!record.finished) {
                ++result.unfinished;
                return true;
            }
            differences.push_back(double(record.firstScore - record.secondScore));
            if (record.firstScore > record.secondScore) {
                ++result.wins;
            } else if (record.firstScore == record.secondScore) {
                ++result.ties;
            } else {
                ++result.losses;
            }
            return true;
        };

        // No more workers than seeds, so that each range holds at least one seed.
        const long workerCount = std::min(options_.jobs, seeds);
        bool allEnded = true;
        if (workerCount <= 1) {
            playSeeds(first, second, 0, seeds, capture, [&](GameRecord&& record) {
                // take() comes first on purpose: with the operands swapped, a record after a
                // failure would be skipped without its log lines being printed.
                allEnded = take(record) && allEnded;
                progress(result.games);
            });
        } else {
            auto records = playSeedsInWorkers(first, second, seeds, workerCount, capture, progress);
            if (!records) return 1;
            for (const GameRecord& record : *records) {
                if (!take(record)) {
                    allEnded = false;
                    break;
                }
            }
        }
        // Overwrites the progress line with blanks and returns the cursor to the start, so the
        // next output begins on a clean line.
        if (progressShown) std::fprintf(stderr, "\r%*s\r", 72, "");
        if (!allEnded) return 1;

        // Wall-clock time for the whole pair, which with workers includes starting them and
        // decoding their records.
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.gamesPerSecond = seconds > 0 ? double(result.games) / seconds : 0;
        if (!differences.empty()) {
            double sum = 0;
            for (double d : differences) sum += d;
            const double n = double(differences.size());
            result.meanDifference = sum / n;
            double squares = 0;
            for (double d : differences) squares += (d - result.meanDifference) * (d - result.meanDifference);
            // The sample deviation divides by n - 1, so a single game has none and its interval
            // shrinks to the mean itself.
            const double sd = differences.size() > 1 ? std::sqrt(squares / (n - 1)) : 0;
            // Half of a 95% interval under a normal approximation. Differences of 10 and 20 have
            // mean 15 and deviation 7.07; 1.96 * 7.07 / 1.41 is 9.8, so the interval runs from 5.2
            // to 24.8.
            const double halfWidth = 1.96 * sd / std::sqrt(n);
            result.intervalLow = result.meanDifference - halfWidth;
            result.intervalHigh = result.meanDifference + halfWidth;
        }
        result.firstTimes = summarize(std::move(firstMicros));
        result.secondTimes = summarize(std::move(secondMicros));
        return 0;
    }

    // What the output calls each of a pair's personas: its name, or, when both
    // have the same name, the name and which of the pair it is.
    static std::pair<std::string, std::string> seatLabels(const PairResult& r) {
        // The labels have to differ because printJson uses them as dictionary keys: for a persona
        // playing itself, the second entry would replace the first.
        if (r.first != r.second) return {r.first, r.second};
        return {r.first + " (first)", r.second + " (second)"};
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
        const auto [firstLabel, secondLabel] = seatLabels(r);
        times(firstLabel, r.firstTimes);
        times(secondLabel, r.secondTimes);
        std::printf("  games per second: %.1f\n", r.gamesPerSecond);
        if (r.knowledge) std::printf("  moves that named the hidden card: %ld\n", r.knowledge);
        if (r.roundTripsChecked) {
            std::printf("  match-record round trips the same: %ld of %ld\n", r.roundTripsSame, r.roundTripsChecked);
        }
    }

    // The pairs in one table (seen from the first persona of each pair), then
    // each persona's record over all its games. A tie counts half a win.
    void printTournament(const std::vector<PairResult>& results) const {
        // In percent: 3 wins and 2 ties in 10 games give 100 * (3 + 1) / 10 = 40. No games give 0
        // instead of a division by zero.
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
                // When both sides have the same name, wins and losses cannot be credited to one of
                // them.
                if (r.first == r.second) continue;
                const bool first = r.first == persona.name;
                if (!first && r.second != persona.name) continue;
                // Leaves out games closed at the move limit. The pair's mean difference was taken
                // over exactly these games, so multiplying it by this number gives back the sum.
                const long decided = r.wins + r.ties + r.losses;
                games += decided;
                // Results are stored from the first persona's side, so for the second one wins and
                // losses trade places and the difference changes its sign.
                wins += first ? r.wins : r.losses;
                losses += first ? r.losses : r.wins;
                ties += r.ties;
                // Weights each pair by its games. A mean of +4 over 10 games as first and of -2
                // over 30 games as second add 40 and 60, which makes 100 / 40 = +2.5 overall.
                differenceSum += (first ? 1 : -1) * r.meanDifference * double(decided);
            }
            std::printf("  %-8s %6ld games: %5ld wins, %4ld ties, %5ld losses, %5.1f%% won, mean score difference %s\n",
                        persona.name.c_str(), games, wins, ties, losses, rate(wins, ties, games),
                        signed1(games > 0 ? differenceSum / double(games) : 0).c_str());
        }
        std::printf("\n");
    }

    // Prints the same results as the text output on a single line after it, with the numbers
    // unrounded by the text formats.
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
            const auto [firstLabel, secondLabel] = seatLabels(r);
            decision[firstLabel] = times(r.firstTimes);
            decision[secondLabel] = times(r.secondTimes);
            d["decisionTime"] = platform::Value(std::move(decision));
            d["gamesPerSecond"] = r.gamesPerSecond;
            pairs.push_back(platform::Value(std::move(d)));
        }
        platform::Dictionary top;
        top["pairs"] = platform::Value(std::move(pairs));
        top["signature"] = signature_.text();
        top["games"] = gamesPlayed_;
        // If the writer gives no text, an empty object is printed, so that the line is still valid
        // JSON.
        std::printf("%s\n", platform::writeJson(platform::Value(std::move(top))).value_or("{}").c_str());
    }

    Options options_;
    std::shared_ptr<VNHComputerPlayerDirectory> directory_;
    // Filled by setUpPersonas and fixed after that, in the order of the command line, which also
    // sets the order of the pairs.
    std::vector<Persona> personas_;
    Persona selfOpponent_;  // the second seat of a persona named alone
    // Runs on across the pairs, so it depends on their order as well as on their games.
    Signature signature_;
    long gamesPlayed_ = 0;
};

}  // namespace

const char* arenaUsage() { return kArenaUsage; }

// The return value is the exit code: 0 for a finished run or for help, 2 for a bad command line or
// persona, 1 when a pair could not be played to its end.
int runArena(int argc, char** argv) {
    Options options;
    const int status = parseOptions(argc, argv, options);
    if (status == -1) return 0;
    if (status != 0) return status;
    return Arena(std::move(options)).run();
}
