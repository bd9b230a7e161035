// TableView: a vertical list of rows in sections, asked of a data source and
// shaped by a delegate (both held weakly). Only the rows in view have cells;
// cells that scroll out go to a reuse queue by their reuse identifier and come
// back through dequeueReusableCellWithIdentifier.
//
// Geometry: the table header view, then per section its header, its rows and
// its footer, then the table footer view; heights come from the delegate, else
// from rowHeight / sectionHeaderHeight / sectionFooterHeight. In the plain
// style a section's header stays at the top of the view while its rows scroll
// under it; a pinned table header view stays there too, over everything but
// the scroll indicators (the way out of a long list stays in reach).
//
// Updates: insertions, deletions and reloads of rows and sections between
// beginUpdates() and endUpdates() (or alone, as their own update) are applied
// together at the outermost endUpdates(): deletions and reloads name rows as
// they were before the update, insertions as they are after it. The counts the
// data source then gives must add up (rows after = rows before + inserted -
// deleted, per surviving section, and likewise for sections); when they do not,
// the table logs "-[UITableView endUpdates] invalid update: ..." and reloads
// everything without animation instead of going on with a broken picture.
// Cells of deleted rows leave with their row animation, cells of inserted rows
// arrive with theirs, and the others move to their new places, all in
// kUpdateAnimationDuration; cells of deleted rows are recycled when their
// animation ends. The data source or the delegate may reload the table (or
// update it) while it is asked for a cell or a header: what that reload lays
// out stands, and nothing of the pass that asked is kept.
//
// Selection: a touch on a row highlights it; lifting the finger on it selects
// it (delegate: willSelect, which may redirect or refuse, then didSelect; the
// row selected before is deselected first with willDeselect/didDeselect).
// Rows are not deselected by themselves.
//
// Editing: a leftward swipe over a row whose data source says it can be
// edited, and whose editing style is Delete, shows the row's delete
// confirmation button (titled by the delegate, else "Delete"); the table is
// then in editing mode (isEditing()). Tapping the button asks the data source
// to commit the deletion; the row stays in editing mode until it is deleted or
// editing ends (setEditing(false), a tap elsewhere in the table, a rightward
// swipe). setEditing(true) puts every row into editing mode, with a round
// control before each editable row that shows its confirmation button.
// willBeginEditingRow / didEndEditingRow frame swipe editing of one row.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"

namespace platform::ui {

class Label;
class SwipeGestureRecognizer;
class TableView;

struct IndexPath {
    long section = 0;
    long row = 0;
    bool operator==(const IndexPath&) const = default;
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};
inline IndexPath indexPathForRow(long row, long section) { return {section, row}; }
std::string toString(const IndexPath& indexPath);  // "[0, 3]"

// Values as the phone platform numbers them.
enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewRowAnimation { Fade = 0, Right = 1, Left = 2, Top = 3, Bottom = 4, None = 5, Middle = 6, Automatic = 100 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
enum class TableViewCellSeparatorStyle { None = 0, SingleLine = 1 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(TableView& tableView) {
        (void)tableView;
        return 1;
    }
    virtual long tableViewNumberOfRowsInSection(TableView& tableView, long section) = 0;
    virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                          const IndexPath& indexPath) = 0;
    virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    // Whether the row may be edited (swipe to delete, editing mode). No by
    // default: a data source that commits edits says yes here.
    virtual bool tableViewCanEditRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return false;
    }
    virtual void tableViewCommitEditingStyle(TableView& tableView, TableViewCellEditingStyle editingStyle,
                                             const IndexPath& indexPath) {
        (void)tableView, (void)editingStyle, (void)indexPath;
    }
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Heights: none means the table's default.
    virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForHeaderInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    virtual std::optional<double> tableViewHeightForFooterInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return std::nullopt;
    }
    virtual ViewRef tableViewViewForHeaderInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual ViewRef tableViewViewForFooterInSection(TableView& tableView, long section) {
        (void)tableView, (void)section;
        return nullptr;
    }
    virtual void tableViewWillDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) {
        (void)tableView, (void)cell, (void)indexPath;
    }
    virtual bool tableViewShouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return true;
    }
    // The row to select instead, or none to select nothing.
    virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView& tableView,
                                                                       const IndexPath& indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView& tableView,
                                                                         const IndexPath& indexPath) {
        (void)tableView;
        return indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
    virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView& tableView,
                                                                            const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return TableViewCellEditingStyle::Delete;
    }
    // None: the localized "Delete".
    virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
        TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
        return std::nullopt;
    }
    virtual void tableViewWillBeginEditingRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) {
        (void)tableView, (void)indexPath;
    }
    // The row's index path, or none when the row was deleted meanwhile.
    virtual void tableViewDidEndEditingRowAtIndexPath(TableView& tableView,
                                                      const std::optional<IndexPath>& indexPath) {
        (void)tableView, (void)indexPath;
    }
};

class TableView : public ScrollView {
public:
    static constexpr double kUpdateAnimationDuration = 0.3;
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kDefaultSectionHeaderHeight = 22;
    static constexpr double kDefaultSectionFooterHeight = 22;

    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    const char* className() const override { return "TableView"; }

    TableViewStyle style() const { return style_; }

    std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
    // Also the scroll view's delegate.
    void setTableDelegate(std::weak_ptr<TableViewDelegate> delegate);

    double rowHeight() const { return rowHeight_; }
    void setRowHeight(double height);
    double sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(double height);
    TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(TableViewCellSeparatorStyle style);
    Color separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const Color& color);

    // Stays behind the rows, filling the view.
    const ViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(ViewRef view);
    const ViewRef& tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(ViewRef view);
    // The table header view stays at the top of the view while the rows
    // scroll under it (off by default: it scrolls away with them).
    bool pinsTableHeaderView() const { return pinsTableHeaderView_; }
    void setPinsTableHeaderView(bool pins);
    const ViewRef& tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(ViewRef view);

    // --- Data ---
    // Asks the data source and the delegate again; selection and editing end.
    void reloadData();
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void reloadSections(const std::set<long>& sections, TableViewRowAnimation animation);
    long numberOfSections() const { return long(sections_.size()); }
    long numberOfRowsInSection(long section) const;

    // --- Updates (see the file comment) ---
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation);
    void insertSections(const std::set<long>& sections, TableViewRowAnimation animation);
    void deleteSections(const std::set<long>& sections, TableViewRowAnimation animation);

    // --- Cells ---
    // A cell waiting for reuse under the identifier, after prepareForReuse; null
    // when none waits.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The cell on screen for the row, or null.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& indexPath) const;
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    // point in the table's (content) coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
    std::vector<IndexPath> indexPathsForVisibleRows() const;
    std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
    // The header view on screen for the section, or null.
    ViewRef headerViewForSection(long section) const;

    // --- Geometry (content coordinates) ---
    Rect rectForSection(long section) const;
    Rect rectForRowAtIndexPath(const IndexPath& indexPath) const;
    Rect rectForHeaderInSection(long section) const;
    Rect rectForFooterInSection(long section) const;
    void scrollToRowAtIndexPath(const IndexPath& indexPath, TableViewScrollPosition position, bool animated);

    // --- Selection ---
    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    std::optional<IndexPath> indexPathForSelectedRow() const { return selected_; }
    // By code: no delegate calls.
    void selectRowAtIndexPath(const std::optional<IndexPath>& indexPath, bool animated,
                              TableViewScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // --- Editing (see the file comment) ---
    bool isEditing() const { return editing_ || swipeRow_.has_value(); }
    void setEditing(bool editing) { setEditing(editing, false); }
    void setEditing(bool editing, bool animated);
    // The row showing its delete confirmation button, if any.
    std::optional<IndexPath> indexPathForRowShowingDeleteConfirmation() const { return swipeRow_; }
    // What a leftward swipe over the row does (also for keyboard and reader use).
    bool showDeleteConfirmationForRowAtIndexPath(const IndexPath& indexPath, bool animated);

    // --- Responder and layout ---
    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches, const Event& event) override;
    void touchesMoved(const TouchSet& touches, const Event& event) override;
    void touchesEnded(const TouchSet& touches, const Event& event) override;
    void touchesCancelled(const TouchSet& touches, const Event& event) override;
    void didMoveToWindow() override;

protected:
    void contentOffsetDidChange() override;
    bool touchStopsScrolling(Point location) const override;
    void scrollGeometryDidChange() override;

private:
    struct SectionGeometry {
        double headerY = 0, headerHeight = 0;
        std::vector<double> rowY;
        std::vector<double> rowHeight;
        double footerY = 0, footerHeight = 0;
        double top = 0, bottom = 0;
    };
    struct Updates {
        std::map<long, TableViewRowAnimation> deletedSections, insertedSections;
        std::map<IndexPath, TableViewRowAnimation> deletedRows, insertedRows, reloadedRows;
        bool empty() const {
            return deletedSections.empty() && insertedSections.empty() && deletedRows.empty() &&
                   insertedRows.empty() && reloadedRows.empty();
        }
    };
    struct HeaderFooter {
        ViewRef view;
        bool isHeader = true;
        long section = 0;
    };

    void installGestures();
    std::vector<long> askRowCounts(long sections);
    void computeGeometry(const std::vector<long>& rowCounts);
    void layoutRows(bool animatedMoves = false);
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& indexPath);
    void recycle(const std::shared_ptr<TableViewCell>& cell);
    void configureCell(TableViewCell& cell, const IndexPath& indexPath);
    ViewRef makeHeaderFooter(long section, bool header);
    void layoutHeadersAndFooters();
    Rect headerFrameOnScreen(long section) const;
    void placeChrome();
    void applyUpdates();
    void animateOut(const ViewRef& view, TableViewRowAnimation animation, std::function<void()> done);
    void prepareIn(const ViewRef& view, const Rect& finalFrame, TableViewRowAnimation animation);
    void endSwipeEditing(bool animated, bool notify);
    void commitDeleteForCell(const std::shared_ptr<TableViewCell>& cell);
    void handleSwipe(SwipeGestureRecognizer& swipe);
    bool canEditRow(const IndexPath& indexPath);
    void userSelect(const IndexPath& indexPath);
    Point locationOf(const TouchSet& touches) const;
    double defaultHeaderHeight(long section, bool header);

    TableViewStyle style_;
    std::weak_ptr<TableViewDataSource> dataSource_;
    std::weak_ptr<TableViewDelegate> tableDelegate_;
    double rowHeight_ = kDefaultRowHeight;
    double sectionHeaderHeight_ = kDefaultSectionHeaderHeight;
    double sectionFooterHeight_ = kDefaultSectionFooterHeight;
    TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
    Color separatorColor_ = Color::rgba(0.78, 0.78, 0.8);
    ViewRef backgroundView_;
    ViewRef tableHeaderView_;
    ViewRef tableFooterView_;

    bool loaded_ = false;
    bool pinsTableHeaderView_ = false;
    std::vector<SectionGeometry> sections_;
    double contentHeight_ = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> reuse_;
    std::vector<HeaderFooter> headerFooters_;
    // Cells and headers on their way out (update animations).
    std::vector<ViewRef> leaving_;

    int updateDepth_ = 0;
    Updates pending_;
    // Counts the times the rows were laid out anew (reloads, applied updates).
    // A data source may reload the table while it is asked for a cell or a
    // header (its store saves when a record is read, say): the pass that asked
    // then stops, and what it was given goes, so that nothing of it stays
    // drawn over the reload's rows.
    unsigned long rebuilds_ = 0;

    bool allowsSelection_ = true;
    bool allowsSelectionDuringEditing_ = false;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> tracked_;
    bool touchSwallowed_ = false;

    bool editing_ = false;
    std::optional<IndexPath> swipeRow_;
    std::shared_ptr<SwipeGestureRecognizer> swipeLeft_;
    std::shared_ptr<SwipeGestureRecognizer> swipeRight_;
};

}  // namespace platform::ui
