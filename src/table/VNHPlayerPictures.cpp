/*
 * Picks a player's avatar and keeps the two round next-table pictures made from it, one entry per
 * player ID. Both next-table getters go through nextTablePictures, so whichever is called first
 * builds the pair and the other reuses it.
 */
#include "table/VNHPlayerPictures.h"

#include <map>
#include <string>

#include "foundation_ui/VNHUIImageAdditions.h"
#include "players/VNHPlayer.h"
#include "table/VNHTableArt.h"

using platform::ui::ImageRef;

namespace {

// The pictures with the avatar generation and name they were built from; a difference in either
// means a rebuild.
struct Kept {
    uint64_t generation = 0;
    std::string avatar;
    ImageRef normal, highlighted;
};

std::map<std::string, Kept>& keptPictures() {
    static auto* kept = new std::map<std::string, Kept>();
    return *kept;
}

const Kept& nextTablePictures(const VNHPlayerRecord& player) {
    const auto* stored = dynamic_cast<const VNHPlayer*>(&player);
    const uint64_t generation = stored ? stored->avatarGeneration() : 0;
    const std::string avatar = stored ? stored->ensuredAvatarImage() : "AvatarUnknown_128.png";
    Kept& kept = keptPictures()[player.playerID()];
    // A null normal picture also leads here, so a failed build is tried again on the next call.
    if (!kept.normal || kept.generation != generation || kept.avatar != avatar) {
        const ImageRef picture = VNHAvatarImageForPlayer(&player);
        kept = Kept{generation, avatar, picture ? VNH_nextTableImage(picture) : nullptr,
                    picture ? VNH_nextTableImageHighlighted(picture) : nullptr};
    }
    return kept;
}

}  // namespace

ImageRef VNHAvatarImageForPlayer(const VNHPlayerRecord* player) {
    const auto* stored = dynamic_cast<const VNHPlayer*>(player);
    const std::string avatar = stored ? stored->ensuredAvatarImage() : "AvatarUnknown_128.png";
    // A leading slash marks a photo file. If it can't be loaded, the bundle lookup and then the
    // unknown-avatar picture follow.
    if (!avatar.empty() && avatar.front() == '/') {
        if (auto photo = platform::ui::Image::withContentsOfFile(avatar)) return photo;
    }
    if (auto picture = platform::ui::Image::named(avatar)) return picture;
    return VNHTableImage("AvatarUnknown_128.png");
}

ImageRef VNHNextTableImageForPlayer(const VNHPlayerRecord& player) { return nextTablePictures(player).normal; }

ImageRef VNHNextTableImageHighlightedForPlayer(const VNHPlayerRecord& player) {
    return nextTablePictures(player).highlighted;
}
