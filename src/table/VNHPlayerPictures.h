// The pictures the table makes of a player: the avatar (a bundle image name
// or a photo file), and the round next-table pictures built once from it and
// kept until the avatar changes. Main thread only.
#pragma once

#include "model/VNHPlayerRecord.h"
#include "platform/ui/Image.h"

// The player's avatar; "AvatarUnknown_128.png" for records without one.
platform::ui::ImageRef VNHAvatarImageForPlayer(const VNHPlayerRecord* player);
platform::ui::ImageRef VNHNextTableImageForPlayer(const VNHPlayerRecord& player);
platform::ui::ImageRef VNHNextTableImageHighlightedForPlayer(const VNHPlayerRecord& player);
