// A bug report of a game against a computer persona: the opponent's name, the
// tester's message, an optional picture of the table, the game's match record
// and how many moves to take back before the questionable one. Its document
// ("*.vnhbugreport") is a keyed archive (platform/base/KeyedArchive.h).
//
// Reports arrive from outside (mailed to a tester, opened by the app), so the
// reader trusts nothing: an unreadable file gives no report, a record that
// does not decode gives no game, and the moves to take back are kept within
// the play log when a game is made of them.
//
// Any thread (a report is a plain value).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/Value.h"

class VNHGameState;

inline constexpr const char* VNHBugReportOpponentKey = "VNHBugReportOpponent";
inline constexpr const char* VNHBugReportMessageKey = "VNHBugReportMessage";
inline constexpr const char* VNHBugReportGameplayImageKey = "VNHBugReportGameplayImage";
inline constexpr const char* VNHBugReportGameStateKey = "VNHBugReportGameState";
inline constexpr const char* VNHMovesToRewindKey = "VNHMovesToRewind";
inline constexpr const char* VNHBugReportPathExtension = "vnhbugreport";
inline constexpr const char* VNHBugReportAttachmentFileName = "GameData.vnhbugreport";
inline constexpr const char* VNHBugReportMIMEType = "application/x-vnhbugreport";

class VNHAIBugReport {
public:
    std::string opponentName;
    std::string message;
    // The picture as PNG bytes; none by default.
    std::optional<platform::Bytes> gameplayImage;
    platform::Bytes gameStateBinaryRepresentation;
    int32_t movesToRewind = 0;
    // The file the report was read from (not stored in the file).
    std::string path;

    // A new state decoded from the record each time; nullptr when it does not decode.
    std::shared_ptr<VNHGameState> gameState() const;
    // Stores the state's record (nothing when it cannot be written).
    void setGameState(const VNHGameState& state);
    // A report of a running game as the form writes it: the opponent seat's
    // name, the message, no picture, nothing to take back.
    static VNHAIBugReport reportOfGame(const VNHGameState& state, std::string message);

    // The moves to take back, kept within 0 ... the play log's count − 2 (0
    // when the log holds fewer than two moves).
    int32_t clampedMovesToRewind(size_t playLogCount) const;
    // The game re-opened where the tester wants to look at it: the record's
    // game with the (clamped) moves taken back. nullptr when it does not decode.
    std::shared_ptr<VNHGameState> rewoundGameState() const;

    platform::Bytes binaryRepresentation() const;
    // nullopt when the bytes are no report archive.
    static std::optional<VNHAIBugReport> bugReportWithData(const platform::Bytes& data);
    // nullopt for a missing or unreadable file or one that is no report.
    static std::optional<VNHAIBugReport> bugReportWithContentsOfFile(const std::string& path);

    // --- Document names ---
    // The number in a report's file name: the integer at the name's tenth
    // character ("GameData-12.vnhbugreport" gives 12, "GameData.vnhbugreport"
    // 0), read as 64 bits and kept within 0 ... INT32_MAX − 1 so that the next
    // number still fits the name.
    static int64_t fileNumberOfName(const std::string& fileName);
    // "GameData.vnhbugreport" when the folder holds no report, else
    // "GameData-%d.vnhbugreport" with the largest number + 1.
    static std::string nextFreeFileNameInDirectory(const std::string& directory);
};
