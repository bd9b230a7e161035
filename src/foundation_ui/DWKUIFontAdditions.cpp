/*
 * Changes the typeface of labels and button titles while keeping their size, which is read from
 * the current font before that font is replaced.
 */
#include "foundation_ui/DWKUIFontAdditions.h"

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"

using namespace platform::ui;

FontRef gameFontOfSize(double pointSize) { return Font::withName(kGameFontName, pointSize); }

void replaceFontOfViewsWithGameFont(const std::vector<ViewRef>& views) {
    for (const ViewRef& view : views) {
        // A null entry fails both casts and is passed over.
        if (auto label = std::dynamic_pointer_cast<Label>(view)) {
            label->setFont(gameFontOfSize(label->font()->pointSize()));
        } else if (auto button = std::dynamic_pointer_cast<Button>(view)) {
            const auto& title = button->titleLabel();
            title->setFont(gameFontOfSize(title->font()->pointSize()));
        }
    }
}
