// Reads arbitrary bytes as a bug-report document, then does what opening one
// does: decodes its game and takes back its moves. A report that reads is
// written again and read back to the same fields. The sanitizers watch every
// read.
//
// A report is a keyed archive: a property list (XML or binary) whose objects
// hold the game record as data, which byte-level mutation of the text would
// almost never keep readable. The custom mutator therefore works on the
// archive's records: it mutates one field of a report that reads (the record's
// bytes, the texts, the moves to take back, the picture) or damages the
// archive's structure (a reference, an object's type, a missing key), and
// writes the result as XML or binary. Bytes that are no property list get the
// usual byte mutations. Among the seeds are reports nested at and just past
// the 512 levels a property list may have.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "model/VNHGameState.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "screens/VNHAIBugReport.h"
#include "support/FuzzDefaults.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using platform::Bytes;
using platform::Value;

// The bytes mutated in place by libFuzzer's own mutators, allowed to grow.
Bytes mutated(Bytes bytes, size_t room) {
    const size_t size = bytes.size();
    bytes.resize(size + room);
    bytes.resize(LLVMFuzzerMutate(bytes.data(), size, bytes.size()));
    return bytes;
}

std::string mutated(const std::string& text, size_t room) {
    const Bytes out = mutated(Bytes(text.begin(), text.end()), room);
    return std::string(out.begin(), out.end());
}

// One field of a report that reads.
Bytes mutateReport(VNHAIBugReport report, std::mt19937& random, bool binary) {
    switch (random() % 6) {
        case 0:
        case 1: report.gameStateBinaryRepresentation = mutated(report.gameStateBinaryRepresentation, 64); break;
        case 2: report.message = mutated(report.message, 32); break;
        case 3: report.opponentName = mutated(report.opponentName, 16); break;
        case 4: {
            static const int32_t edges[] = {0, 1, 2, -1, 7, 60, 120, INT32_MAX, INT32_MIN};
            report.movesToRewind = random() % 2 ? edges[random() % std::size(edges)] : int32_t(random() % 130);
            break;
        }
        default:
            if (report.gameplayImage && random() % 2)
                report.gameplayImage.reset();
            else
                report.gameplayImage = mutated(report.gameplayImage.value_or(Bytes{0x89, 'P', 'N', 'G'}), 64);
    }
    const Bytes xml = report.binaryRepresentation();
    if (!binary) return xml;
    auto archive = platform::parsePropertyList(xml);
    return archive ? platform::writePropertyListBinary(*archive) : xml;
}

// The archive's structure, damaged in one place.
Value damageArchive(Value archive, std::mt19937& random) {
    Value& top = archive.dictionary()["$top"];
    Value& objects = archive.dictionary()["$objects"];
    static const char* keys[] = {"VNHBugReportOpponent", "VNHBugReportMessage", "VNHBugReportGameplayImage",
                                 "VNHBugReportGameState", "VNHMovesToRewind"};
    const std::string key = keys[random() % std::size(keys)];
    // Only a list of objects can be damaged in place (an input may hold anything there).
    const int64_t count = objects.isArray() ? int64_t(objects.size()) : 0;
    switch (random() % 7) {
        case 0: top.dictionary().erase(key); break;
        case 1:  // a reference anywhere, in or past the list
            top.dictionary()[key] = Value(platform::Dictionary{{"CF$UID", Value(int64_t(random() % (count + 3)) - 1)}});
            break;
        case 2: top.dictionary()[key] = Value(int64_t(int32_t(random()))); break;
        case 3: top.dictionary()[key] = Value(std::string("not a reference")); break;
        case 4:  // an object of another type
            if (count > 0) {
                static const Value others[] = {Value(int64_t(5)), Value(true), Value(platform::Array{}),
                                               Value(platform::Dictionary{}), Value(std::string("$null")),
                                               Value(Bytes{1, 2, 3})};
                objects.array()[size_t(random() % count)] = others[random() % std::size(others)];
            }
            break;
        case 5:
            if (count > 1) std::swap(objects.array()[size_t(random() % count)], objects.array()[size_t(random() % count)]);
            break;
        default: archive.dictionary()[random() % 2 ? "$objects" : "$top"] = Value(std::string("gone")); break;
    }
    return archive;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // A report carries a whole game record and maybe a picture.
    return vnhfuzz::addDefaultOptions(argc, argv, {"-max_len=16384"});
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
    std::mt19937 random(seed);
    const Bytes input(data, data + size);
    Bytes out;
    const bool binary = size >= 6 && std::memcmp(data, "bplist", 6) == 0 ? random() % 4 != 0 : random() % 4 == 0;
    if (random() % 8 != 0) {
        if (auto report = VNHAIBugReport::bugReportWithData(input); report && random() % 4 != 0) {
            out = mutateReport(std::move(*report), random, binary);
        } else if (auto archive = platform::parsePropertyList(input); archive && archive->isDictionary()) {
            const Value damaged = damageArchive(*archive, random);
            out = binary ? platform::writePropertyListBinary(damaged) : platform::writePropertyListXML(damaged);
        }
    }
    if (out.empty() || out.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, out.data(), out.size());
    return out.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::LogCapture quiet;  // decoding failures log; keep the run readable (and its memory flat)
    auto report = VNHAIBugReport::bugReportWithData(platform::Bytes(data, data + size));
    if (!report) return 0;
    if (auto state = report->rewoundGameState()) {
        const size_t played = report->gameState()->playLog().size();
        if (state->playLog().size() + size_t(report->clampedMovesToRewind(played)) != played) std::abort();
    }
    auto again = VNHAIBugReport::bugReportWithData(report->binaryRepresentation());
    if (!again || again->opponentName != report->opponentName || again->message != report->message ||
        again->gameplayImage != report->gameplayImage ||
        again->gameStateBinaryRepresentation != report->gameStateBinaryRepresentation ||
        again->movesToRewind != report->movesToRewind)
        std::abort();
    return 0;
}
