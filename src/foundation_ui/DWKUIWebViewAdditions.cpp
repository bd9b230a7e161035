/*
 * Finds the scroll view among the web view's direct subviews by its reported class name, then
 * hides the pictures directly inside it without removing them.
 */
#include "foundation_ui/DWKUIWebViewAdditions.h"

#include <cstring>

#include "platform/ui/ImageView.h"

using namespace platform::ui;

void removeScrollViewBorderShadows(View& webView) {
    ViewRef scrollView;
    for (const ViewRef& subview : webView.subviews()) {
        if (subview && std::strcmp(subview->className(), "ScrollView") == 0) {
            scrollView = subview;
            break;
        }
    }
    if (!scrollView) return;
    for (const ViewRef& subview : scrollView->subviews()) {
        // The cast also matches subclasses of ImageView and skips null entries.
        if (dynamic_cast<ImageView*>(subview.get())) subview->setHidden(true);
    }
}
