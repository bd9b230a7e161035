/*
 * Saves a diagnostic property list of a local game that is about to give way to the match's game.
 * The file name is derived from the local state, so a repeated drop finds the earlier file and
 * returns its path. Otherwise both sides go through sideOf() into one dictionary, which is written
 * atomically and logged. takeOverTheMatchsGame() calls this before it overwrites the state, since
 * afterwards the local moves are gone.
 */
#include "online/VNHGameState+DroppedCopy.h"

#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/Md5.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr const char* kName = "-[VNHGameState keepDroppedCopy]";

// A null game still gives a side, with seed 0 and an empty move list but no "record" key. That key
// is also left out when the game has no binary form.
platform::Value sideOf(const VNHGameState* game) {
    platform::Dictionary side;
    platform::Array moves;
    if (game) {
        for (const auto& move : game->playLog()) moves.emplace_back(move.description());
        if (auto record = game->binaryRepresentation()) side["record"] = *record;
    }
    // Widened to 64 bits so that a large unsigned seed is not stored as a negative number.
    side["seed"] = int64_t(game ? game->mersenneSeed() : 0);
    side["moves"] = std::move(moves);
    return side;
}

}  // namespace

std::string VNHGameState_droppedCopiesDirectory() {
    const std::string folder = platform::appendPathComponent(platform::libraryDirectory(), "Dropped Games");
    platform::createDirectory(folder);
    return folder;
}

std::string VNHGameState_keepDroppedCopy(const VNHGameState& local, const VNHGameState* matchGame,
                                         const std::string& reason) {
    // Named by the game state it keeps: the same state dropped again (the
    // match answered alike once more, here or after a restart) is kept once.
    const std::string folder = VNHGameState_droppedCopiesDirectory();
    const auto localRecord = local.binaryRepresentation();
    // Rematch 2 with seed 255 gives "<UUID>-2-ff-<md5>.plist". The hash tells apart states that
    // share those three but differ in their record; without a record it is the hash of no bytes.
    const std::string path = platform::appendPathComponent(
        folder, platform::format("%@-%d-%x-%@.plist", local.UUID(), int(local.rematchID()), local.mersenneSeed(),
                                 platform::md5HexString(localRecord ? *localRecord : platform::Bytes())));
    // Existence alone decides: the first copy keeps its reason, date and match side, even if those
    // differ now.
    if (platform::fileExists(path)) {
        platform::logf("%s dropped our copy of %@ (%@) again: me %x with %d moves; kept once at %@", kName, local.UUID(),
                       reason, local.mersenneSeed(), int(local.playLog().size()), path);
        return path;
    }
    const platform::Date now = platform::currentDate();
    platform::Dictionary copy;
    copy["matchID"] = local.UUID();
    copy["rematchID"] = int64_t(local.rematchID());
    copy["reason"] = reason;
    copy["droppedAt"] = now;
    copy["local"] = sideOf(&local);
    copy["match"] = sideOf(matchGame);
    const platform::Bytes bytes = platform::writePropertyListXML(platform::Value(std::move(copy)));

    platform::Error error;
    // Empty bytes count as a failed write. Writing atomically matters because the check above
    // would take a half-written file for a kept copy.
    const bool written = !bytes.empty() && platform::writeFileAtomically(path, bytes, &error);
    platform::logf("%s dropped our copy of %@ (%@): me %x with %d moves vs match %x with %d moves; kept at %@", kName,
                   local.UUID(), reason, local.mersenneSeed(), int(local.playLog().size()),
                   matchGame ? matchGame->mersenneSeed() : 0u, int(matchGame ? matchGame->playLog().size() : 0),
                   written ? path : "nowhere: " + error.description());
    return written ? path : std::string();
}
