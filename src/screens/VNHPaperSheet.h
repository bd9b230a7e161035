// What the papers laid over the table share (the end-of-game sheet and the
// level goals): their buttons, and coming and going in a clear container of
// the host's full size that darkens while the paper fades in. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/View.h"

// A button of the paper's kind, added to the parent.
std::shared_ptr<platform::ui::Button> VNHPaperButton(platform::ui::View& parent, const platform::ui::Rect& frame,
                                                     const char* background = "PaperButtonBackground");

struct VNHPaperContainers {
    platform::ui::ViewRef container;  // full size of the host, darkens behind the paper
    platform::ui::ViewRef flip;       // between container and paper, when asked for
};

// Puts the paper, centred, into a new container (and flip container) over the
// host. Animated: from alpha 0 and the start transform to the paper's place over
// 0.3 s; else at once. `finished` runs when the paper is in place.
VNHPaperContainers VNHPresentPaper(const platform::ui::ViewRef& paper, const platform::ui::ViewRef& host, bool animated,
                                   const platform::ui::AffineTransform& startTransform, bool withFlipContainer,
                                   std::function<void()> finished);

// Fades the paper out (towards the end transform) while the container clears,
// then removes the container and runs the completion.
void VNHDismissPaper(const platform::ui::ViewRef& paper, const platform::ui::ViewRef& container, bool animated,
                     const platform::ui::AffineTransform& endTransform, std::function<void()> completion);
