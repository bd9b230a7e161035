/*
 * Scrolls a table to either end and points VoiceOver at the first visible row.
 */
#include "screens/VNHTableScreenScrolling.h"

#include "foundation_ui/VNHAccessibilityHelper+Posting.h"

using namespace platform::ui;

void VNHScrollTableViewToEdge(TableView& tableView, bool toBottom) {
    // A rectangle one point high is enough: for content 900 points high, the bottom one starts at
    // 899.
    tableView.scrollRectToVisible(Rect(0, toBottom ? tableView.contentSize().height - 1 : 0, 1, 1), true);
}

void VNHPostScreenDidChangeWithFirstVisibleRow(TableView& tableView) {
    const auto cells = tableView.visibleCells();
    if (cells.empty())
        postScreenDidChangeWithNextAccessiblityElement(std::nullopt);
    else
        postScreenDidChangeWithNextAccessiblityElement(AccessibilityItem(cells.front()));
}
