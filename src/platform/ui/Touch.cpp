/*
 * Answers questions about a touch from the state the dispatcher stores in it: locations are kept
 * in window coordinates and converted on request, and views and recognisers are held weakly.
 */
#include "platform/ui/Touch.h"

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/View.h"

namespace platform::ui {

Point Touch::locationInView(const View* view) const {
    if (!view) return location_;
    // A null source view means that the point is in window coordinates.
    return view->convertPointFromView(location_, nullptr);
}

Point Touch::previousLocationInView(const View* view) const {
    if (!view) return previousLocation_;
    return view->convertPointFromView(previousLocation_, nullptr);
}

std::vector<std::shared_ptr<GestureRecognizer>> Touch::gestureRecognizers() const {
    std::vector<std::shared_ptr<GestureRecognizer>> result;
    // Recognisers destroyed during the touch are left out.
    for (auto& weak : recognizers_)
        if (auto r = weak.lock()) result.push_back(r);
    return result;
}

TouchSet Event::touchesForView(const View* view) const {
    TouchSet result;
    // A null view matches touches whose own view is gone.
    for (auto& t : touches_)
        if (t->view().get() == view) result.push_back(t);
    return result;
}

TouchSet Event::touchesForGestureRecognizer(const GestureRecognizer* recognizer) const {
    TouchSet result;
    for (auto& t : touches_)
        for (auto& weak : t->recognizers_)
            if (weak.lock().get() == recognizer) result.push_back(t);
    return result;
}

}  // namespace platform::ui
