#include "online/VNHGameState+DroppedCopy.h"

#include <cmath>

#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Files.h"
#include "platform/base/Format.h"
#include "platform/base/Log.h"
#include "platform/base/PropertyList.h"
#include "platform/base/RunLoop.h"

namespace {

constexpr const char* kName = "-[VNHGameState keepDroppedCopy]";

platform::Value sideOf(const VNHGameState* game) {
    platform::Dictionary side;
    platform::Array moves;
    if (game) {
        for (const auto& move : game->playLog()) moves.emplace_back(move.description());
        if (auto record = game->binaryRepresentation()) side["record"] = *record;
    }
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
    const platform::Date now = platform::currentDate();
    platform::Dictionary copy;
    copy["matchID"] = local.UUID();
    copy["rematchID"] = int64_t(local.rematchID());
    copy["reason"] = reason;
    copy["droppedAt"] = now;
    copy["local"] = sideOf(&local);
    copy["match"] = sideOf(matchGame);
    const platform::Bytes bytes = platform::writePropertyListXML(platform::Value(std::move(copy)));

    const std::string folder = VNHGameState_droppedCopiesDirectory();
    const std::string stem = platform::format("%@-%d-%lld", local.UUID(), int(local.rematchID()),
                                              (long long)std::floor(now.secondsSince1970));
    std::string path = platform::appendPathComponent(folder, stem + ".plist");
    for (int n = 2; platform::fileExists(path); ++n)
        path = platform::appendPathComponent(folder, platform::format("%@-%d.plist", stem, n));
    platform::Error error;
    const bool written = !bytes.empty() && platform::writeFileAtomically(path, bytes, &error);
    platform::logf("%s dropped our copy of %@ (%@): me %x with %d moves vs match %x with %d moves; kept at %@", kName,
                   local.UUID(), reason, local.mersenneSeed(), int(local.playLog().size()),
                   matchGame ? matchGame->mersenneSeed() : 0u, int(matchGame ? matchGame->playLog().size() : 0),
                   written ? path : "nowhere: " + error.description());
    return written ? path : std::string();
}
