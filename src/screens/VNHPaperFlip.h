// Turning a sheet of paper over: the front narrows to its edge, the back
// takes its place in the same superview and widens again. Main thread only.
#pragma once

#include <functional>

#include "platform/ui/View.h"

// Replaces `from` by `to` in from's superview over `duration` seconds; from
// the right turns the right edge towards the viewer first. The completion
// runs once `to` is fully shown.
void VNHFlipPaper(const platform::ui::ViewRef& from, const platform::ui::ViewRef& to, double duration, bool fromRight,
                  std::function<void()> completion);
