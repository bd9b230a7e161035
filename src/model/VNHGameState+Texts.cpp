// Texts of a game that only read it: the debug log and the emoticon texts.

#include "model/VNHGameState.h"
#include "platform/base/Bundle.h"
#include "platform/base/Format.h"

// Collects the log as separate lines and joins them at the end, without a trailing newline.
// Without seats the opening hands and the score line drop out, while the header, the separators
// and the moves remain.
std::string VNHGameState::neatGameLogDescription() const {
    std::vector<std::string> lines;
    lines.push_back(std::string(39, '='));
    lines.push_back(platform::format("%@ %d - %x - online? %@ rematchState:%d startIndex:%d", UUID_, rematchID_,
                                     mersenneSeed_, isOnlineGame() ? "YES" : "NO", rematchState_,
                                     firstMatchStartingPlayerIndex_));
    for (const auto& seat : gamePlayers_) lines.push_back(seat->neatLogDescription());

    std::shared_ptr<VNHGamePlayer> starter;
    std::shared_ptr<VNHGamePlayer> other;
    if (!gamePlayers_.empty()) {
        // The modulo keeps the index inside the seat list whatever value is stored. With two seats
        // and startingPlayerIndex_ 1, starter is seat 1 and other is seat (1 + 1) % 2 = 0; with a
        // single seat both point to the same one.
        const size_t startIndex = startingPlayerIndex_ % gamePlayers_.size();
        starter = gamePlayers_[startIndex];
        other = gamePlayers_[(startIndex + 1) % gamePlayers_.size()];
    }
    if (starter && other) {
        lines.push_back(starter->startHandString());
        lines.push_back(platform::format("\n%@ (start) vs %@     %lu cards left\n", starter->playerName(),
                                         other->playerName(), drawPile_.size()));
        lines.push_back("     " + other->startHandString());
    }
    lines.push_back(std::string(16, '-'));
    // Two moves share a line, so five moves give three lines and the last holds one move; the
    // check on i + 1 keeps an odd count from reading past the log.
    for (size_t i = 0; i < playLog_.size(); i += 2) {
        std::string line = playLog_[i].neatLogDescription();
        if (i + 1 < playLog_.size()) line += playLog_[i + 1].neatLogDescription();
        lines.push_back(line);
    }
    lines.push_back(std::string(16, '-'));
    if (starter && other) {
        lines.push_back(starter->currentStackValuesString() + platform::format("        %ld", starter->currentScore()) +
                        platform::format(" %@  vs  %@", starter->playerName(), other->playerName()) +
                        platform::format("                      %ld", other->currentScore()) +
                        other->currentStackValuesString());
    }
    lines.push_back(std::string(32, '='));

    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) text += "\n";
        text += lines[i];
    }
    return text;
}

std::string VNHGameState::imageForGameStateMoveEmoticon(uint8_t emoticon) {
    return platform::format("Emoticon_%02d", int(emoticon));
}

std::optional<std::string> VNHGameState::emojiStringForGameStateMoveEmoticon(uint8_t emoticon) {
    if (emoticon == VNHGameStateMoveEmoticonNone) return std::nullopt;
    // The key has no underscore, unlike the image name: emoticon 3 looks up "Emoticon03" here and
    // gives "Emoticon_03" there.
    return platform::Bundle::main().localizedString(platform::format("Emoticon%02d", int(emoticon)));
}

std::string VNHGameState::debugStringForGameStateMoveEmoticon(uint8_t emoticon) {
    static const char* const texts[] = {" x ", ":-D", ":'(", ":-P", "=:@", "8-|", ";-)", ":( ", "|P|", "<3 "};
    // The position in the table is the emoticon's value, so 3 gives ":-P". The bound is computed
    // from the table and follows when a text is added.
    if (emoticon < sizeof(texts) / sizeof(texts[0])) return texts[emoticon];
    return platform::format("%02ud", unsigned(emoticon));
}
