// The row pictures of the menus' lists: brown for games on the device, green
// for online ones, each with its selected look. Main thread only.
#pragma once

#include <memory>

#include "platform/ui/ImageView.h"

void VNHSetRowBackgrounds(const std::weak_ptr<platform::ui::ImageView>& background,
                          const std::weak_ptr<platform::ui::ImageView>& selected, bool green);
