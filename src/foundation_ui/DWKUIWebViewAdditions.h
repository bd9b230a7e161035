// Hiding the shadow pictures a web view's scroll view shows at its edges when
// pulled past its content (UIWebView(DWKUIWebViewAdditions)). Main thread only.
#pragma once

#include "platform/ui/View.h"

// The scroll view is the web view's first subview that is a scroll view
// (className "ScrollView"); every image view directly inside it is hidden.
// Nothing happens when there is no scroll view.
void removeScrollViewBorderShadows(platform::ui::View& webView);
