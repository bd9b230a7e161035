/*
 * Turns a game into a report, the report into archive bytes and back, and picks file names for new
 * reports. The game is held as its encoded record, not as a live object, so each request for it
 * decodes a fresh state. Reading checks each value's type and keeps the default where it does not
 * fit; the rewind count is stored as read and limited only when it is used.
 */
#include "screens/VNHAIBugReport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/KeyedArchive.h"

std::shared_ptr<VNHGameState> VNHAIBugReport::gameState() const {
    if (gameStateBinaryRepresentation.empty()) return nullptr;
    return VNHGameState::initWithBinaryRepresentation(gameStateBinaryRepresentation);
}

void VNHAIBugReport::setGameState(const VNHGameState& state) {
    // A state that cannot be encoded leaves an empty record, for which gameState() returns
    // nullptr.
    gameStateBinaryRepresentation = state.binaryRepresentation().value_or(platform::Bytes{});
}

VNHAIBugReport VNHAIBugReport::reportOfGame(const VNHGameState& state, std::string message) {
    VNHAIBugReport report;
    if (auto opponent = state.opponentGamePlayer()) report.opponentName = opponent->playerName();
    report.message = std::move(message);
    report.setGameState(state);
    return report;
}

int32_t VNHAIBugReport::clampedMovesToRewind(size_t playLogCount) const {
    // The count is made signed before subtracting; as a size_t, 1 - 2 would wrap to a huge number.
    // With 10 moves in the log, a request for 50 gives 8 and one for -3 gives 0.
    const int64_t most = std::max<int64_t>(0, int64_t(playLogCount) - 2);
    return int32_t(std::clamp<int64_t>(movesToRewind, 0, most));
}

std::shared_ptr<VNHGameState> VNHAIBugReport::rewoundGameState() const {
    auto state = gameState();
    if (!state) return nullptr;
    // The limit is worked out once, before the first undo, so changes to the log during the loop
    // do not affect it. The stored record stays as it was.
    for (int32_t m = clampedMovesToRewind(state->playLog().size()); m > 0; --m) state->undoLastGameMove();
    return state;
}

platform::Bytes VNHAIBugReport::binaryRepresentation() const {
    platform::KeyedArchiver archiver;
    archiver.encodeObject(platform::Value(opponentName), VNHBugReportOpponentKey);
    archiver.encodeObject(platform::Value(message), VNHBugReportMessageKey);
    // Without a picture the key is still written, with an empty value, which reads back as no
    // picture.
    archiver.encodeObject(gameplayImage ? platform::Value(*gameplayImage) : platform::Value(),
                          VNHBugReportGameplayImageKey);
    archiver.encodeObject(platform::Value(gameStateBinaryRepresentation), VNHBugReportGameStateKey);
    archiver.encodeInt32(movesToRewind, VNHMovesToRewindKey);
    return archiver.finishEncoding();
}

std::optional<VNHAIBugReport> VNHAIBugReport::bugReportWithData(const platform::Bytes& data) {
    auto reader = platform::KeyedUnarchiver::withData(data);
    // The game record's key marks an archive as a report. Its value may still fail to decode
    // later.
    if (!reader || !reader->containsValueForKey(VNHBugReportGameStateKey)) return std::nullopt;
    VNHAIBugReport report;
    const platform::Value opponent = reader->decodeObject(VNHBugReportOpponentKey);
    const platform::Value message = reader->decodeObject(VNHBugReportMessageKey);
    const platform::Value image = reader->decodeObject(VNHBugReportGameplayImageKey);
    const platform::Value record = reader->decodeObject(VNHBugReportGameStateKey);
    if (auto s = opponent.asString()) report.opponentName = *s;
    if (auto s = message.asString()) report.message = *s;
    if (auto d = image.asData()) report.gameplayImage = *d;
    if (auto d = record.asData()) report.gameStateBinaryRepresentation = *d;
    report.movesToRewind = reader->decodeInt32(VNHMovesToRewindKey);
    return report;
}

std::optional<VNHAIBugReport> VNHAIBugReport::bugReportWithContentsOfFile(const std::string& path) {
    auto data = platform::readFile(path);
    if (!data) return std::nullopt;
    auto report = bugReportWithData(*data);
    // The path is not in the archive, so it is filled in here.
    if (report) report->path = path;
    return report;
}

int64_t VNHAIBugReport::fileNumberOfName(const std::string& fileName) {
    constexpr int64_t kMost = std::numeric_limits<int32_t>::max() - 1;
    // Nine is the length of "GameData-". The prefix itself is not compared, only skipped.
    if (fileName.size() <= 9) return 0;
    size_t i = 9;
    while (i < fileName.size() && std::isspace(static_cast<unsigned char>(fileName[i]))) ++i;
    bool negative = false;
    if (i < fileName.size() && (fileName[i] == '-' || fileName[i] == '+')) negative = fileName[i++] == '-';
    // Digits past the largest number we keep change nothing, so stop there
    // rather than overflow.
    int64_t n = 0;
    for (; i < fileName.size() && std::isdigit(static_cast<unsigned char>(fileName[i])); ++i) {
        // Capped after each digit, n is at most INT32_MAX, so n * 10 + 9 fits easily in 64 bits.
        n = std::min<int64_t>(n * 10 + (fileName[i] - '0'), kMost + 1);
    }
    if (negative) return 0;
    return std::min(n, kMost);
}

std::string VNHAIBugReport::nextFreeFileNameInDirectory(const std::string& directory) {
    int64_t v = 0;
    std::error_code ec;
    // The error_code forms do not throw. A folder that cannot be opened counts as empty, and an
    // error midway ends the scan with the numbers seen so far.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (it->path().extension() != std::string(".") + VNHBugReportPathExtension) continue;
        const int64_t n = fileNumberOfName(name);
        // The comparison includes equality so that "GameData.vnhbugreport", number 0, raises v to
        // 1. With number 3 also present, v becomes 4 in whatever order the files come, and the
        // name is "GameData-4.vnhbugreport".
        if (n >= v) v = n + 1;
    }
    // Numbers are never negative, so v is still 0 only if no report was found.
    if (v == 0) return VNHBugReportAttachmentFileName;
    return "GameData-" + std::to_string(v) + "." + VNHBugReportPathExtension;
}
