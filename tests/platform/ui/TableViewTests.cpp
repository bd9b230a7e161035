// Table views: cells only for rows in view and their reuse, geometry, updates
// between begin and end (and reloads by the data source while it is asked for
// a row), selection, swipe to delete, and pull to refresh.
#include "platform/ui/TableView.h"

#include <gtest/gtest.h>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableViewController.h"
#include "WidgetTestSupport.h"

using namespace platform::ui;

namespace {

// A data source and delegate over a list of sections of row texts, logging
// what the table tells it.
struct Rows : TableViewDataSource, TableViewDelegate {
    // The model that the table reads, section by section. Tests change it first and tell the table
    // afterwards, since the table asks for the new counts and cells while it handles the update.
    std::vector<std::vector<std::string>> sections;
    std::vector<std::string> log;
    // Counts new cells only; one that came back from the reuse queue leaves it unchanged, which is
    // how a test sees that reuse works.
    int cellsMade = 0;
    bool editable = true;
    std::optional<std::string> deleteTitle;
    // Holds three states. Empty, the tapped row is accepted; with an index path inside, that row
    // is selected instead; with an empty optional inside, the selection is refused.
    std::optional<std::optional<IndexPath>> selectInstead;
    // A section without an entry gets 22 points if withHeaders is set, and otherwise no answer,
    // which leaves the height to the table.
    std::map<long, double> headerHeights;
    std::map<IndexPath, double> rowHeights;
    // If unset, a commit is logged but the row stays in the model, as with a data source that
    // declines it.
    std::function<void(TableView&, const IndexPath&)> onCommit;
    bool withHeaders = false;
    // Called once the table asks for a cell's contents, a cell is about to
    // show, or a header is made (with the table), then cleared.
    std::function<void(TableView&)> onCell, onWillDisplay, onHeader;

    // The hook is emptied before it runs, because what it runs may reload the table. The reload
    // asks this data source again, and a hook still in place would call itself without end.
    static void once(std::function<void(TableView&)>& hook, TableView& table) {
        if (!hook) return;
        auto run = std::move(hook);
        // A moved-from std::function is in an unspecified state, so moving alone does not make the
        // hook empty.
        hook = nullptr;
        run(table);
    }

    // Each text names the place where the row began: counts of {2, 3} end with "s1r2". After a
    // move or a deletion the text still tells which row it was.
    static std::shared_ptr<Rows> make(std::vector<size_t> counts) {
        auto rows = std::make_shared<Rows>();
        for (size_t s = 0; s < counts.size(); ++s) {
            rows->sections.emplace_back();
            for (size_t r = 0; r < counts[s]; ++r)
                rows->sections.back().push_back(std::string("s").append(std::to_string(s)).append("r").append(std::to_string(r)));
        }
        return rows;
    }

    long numberOfSectionsInTableView(TableView&) override { return long(sections.size()); }
    long tableViewNumberOfRowsInSection(TableView&, long s) override { return long(sections[size_t(s)].size()); }
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& table, const IndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
            ++cellsMade;
        }
        // Set for reused cells as well, since those still carry the text of the row they showed
        // before.
        cell->textLabel()->setText(sections[size_t(ip.section)][size_t(ip.row)]);
        // Runs once the cell has its text, so a hook that changes the model leaves this call
        // returning a cell with outdated contents. The reload test below depends on that.
        once(onCell, table);
        return cell;
    }
    void tableViewWillDisplayCell(TableView& table, TableViewCell&, const IndexPath&) override {
        once(onWillDisplay, table);
    }
    ViewRef tableViewViewForHeaderInSection(TableView& table, long s) override {
        if (!withHeaders) return nullptr;
        auto header = std::make_shared<Label>();
        header->setText("header " + std::to_string(s));
        // As with the cells, the header is already made when the hook runs, so after a reload in
        // the hook the table is handed one that belongs to the old pass.
        once(onHeader, table);
        return header;
    }
    std::optional<double> tableViewHeightForHeaderInSection(TableView&, long s) override {
        auto it = headerHeights.find(s);
        if (it != headerHeights.end()) return it->second;
        return withHeaders ? std::optional<double>(22) : std::nullopt;
    }
    bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) override { return editable; }
    void tableViewCommitEditingStyle(TableView& table, TableViewCellEditingStyle, const IndexPath& ip) override {
        // Logged before the hook, so that the commit stands ahead of whatever the hook causes the
        // table to report.
        log.push_back("commit " + toString(ip));
        if (onCommit) onCommit(table, ip);
    }
    std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto it = rowHeights.find(ip);
        return it == rowHeights.end() ? std::nullopt : std::optional<double>(it->second);
    }
    std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        // Logged even if the answer is a refusal, so a test can tell a refused tap from one that
        // never asked.
        log.push_back("willSelect " + toString(ip));
        return selectInstead ? *selectInstead : std::optional<IndexPath>(ip);
    }
    void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("didSelect " + toString(ip));
    }
    void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("didDeselect " + toString(ip));
    }
    std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                           const IndexPath&) override {
        return deleteTitle;
    }
    void tableViewWillBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        log.push_back("willBeginEditing " + toString(ip));
    }
    // The path is empty when the edited row no longer exists, as after a committed deletion.
    void tableViewDidEndEditingRowAtIndexPath(TableView&, const std::optional<IndexPath>& ip) override {
        log.push_back("didEndEditing " + (ip ? toString(*ip) : std::string("none")));
    }
};

class TableViewTest : public widgettest::WidgetTest {
protected:
    // Rows are 44 points high unless told otherwise, so the default frame of 440 holds ten of
    // them. Heights and headers must be set on the rows before this call, as the layout at its end
    // already asks for them.
    std::shared_ptr<TableView> makeTable(const std::shared_ptr<Rows>& rows, Rect frame = Rect(0, 0, 320, 440)) {
        auto table = std::make_shared<TableView>(frame);
        table->setDataSource(rows);
        table->setTableDelegate(rows);
        window->addSubview(table);
        // Lays the table out now; the tests look at cells straight after this, with no frame of
        // the clock in between.
        window->layoutPendingViews();
        return table;
    }
    std::string textOf(const std::shared_ptr<TableView>& table, IndexPath ip) {
        auto cell = table->cellForRowAtIndexPath(ip);
        // Only rows in view have a cell, so a row outside gives a text that matches no row instead
        // of a null access.
        return cell ? cell->textLabel()->text() : "<no cell>";
    }
    Point centerOfRow(const std::shared_ptr<TableView>& table, IndexPath ip) {
        // Touches are given in window coordinates, which the null target asks for. The point holds
        // for the offset at the time of the call, so it has to be taken anew after scrolling.
        return table->convertRect(table->rectForRowAtIndexPath(ip), nullptr).center();
    }
    static bool inTable(const std::shared_ptr<TableView>& table, const ViewRef& view) {
        // Looks for a direct child, since cells and their table are parent and child with nothing
        // between.
        return view && view->superview() == table;
    }
};

TEST_F(TableViewTest, OnlyRowsInViewHaveCellsAndCellsScrolledOutAreReused) {
    auto rows = Rows::make({100});
    auto table = makeTable(rows);
    EXPECT_EQ(table->visibleCells().size(), 10u);
    EXPECT_EQ(rows->cellsMade, 10);
    // Row 10 starts at 440, exactly on the lower edge, and touching the edge does not count as
    // being in view.
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 10}), nullptr);

    // The jump replaces all ten rows at once. Their cells have to be queued before the new rows
    // are asked for, or the count of cells made would go beyond ten.
    table->setContentOffset({0, 44 * 50});
    EXPECT_EQ(rows->cellsMade, 10) << "cells scrolled out must come back for the new rows";
    EXPECT_EQ(textOf(table, {0, 50}), "s0r50");
    EXPECT_EQ(textOf(table, {0, 59}), "s0r59");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);

    // Half a row further: one more row peeks in.
    table->setContentOffset({0, 44 * 50 + 22});
    // The view now runs from 2222 to 2662, which takes in the lower half of row 50, rows 51 to 59
    // and the upper half of row 60.
    EXPECT_EQ(table->visibleCells().size(), 11u);
    EXPECT_EQ(table->contentSize().height, 4400);
}

TEST_F(TableViewTest, GeometryFollowsHeadersAndRowHeights) {
    auto rows = Rows::make({2, 3});
    rows->headerHeights = {{0, 30}, {1, 50}};
    rows->rowHeights = {{{1, 1}, 80}};
    auto table = makeTable(rows);
    // Section 0 has its header from 0 to 30 and rows at 30 and 74, ending at 118. The next header
    // adds 50, so its rows start at 168 and 212; the second is 80 high, which puts the last at 292
    // and the end of the content at 336.
    struct Case {
        IndexPath ip;
        double y, height;
    } cases[] = {
        {{0, 0}, 30, 44}, {{0, 1}, 74, 44}, {{1, 0}, 168, 44}, {{1, 1}, 212, 80}, {{1, 2}, 292, 44},
    };
    for (const auto& c : cases) {
        const Rect r = table->rectForRowAtIndexPath(c.ip);
        EXPECT_EQ(r.minY(), c.y) << toString(c.ip);
        EXPECT_EQ(r.height(), c.height) << toString(c.ip);
        // One point below the row's top is surely inside the row rather than on the border with
        // its neighbour.
        EXPECT_EQ(table->indexPathForRowAtPoint({10, c.y + 1}), std::optional<IndexPath>(c.ip)) << toString(c.ip);
    }
    EXPECT_EQ(table->rectForHeaderInSection(1), Rect(0, 118, 320, 50));
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 120}), std::nullopt) << "a header is no row";
    EXPECT_EQ(table->contentSize().height, 336);
}

TEST_F(TableViewTest, DeletionsAndInsertionsMoveTheSurvivingCells) {
    auto rows = Rows::make({5});
    auto table = makeTable(rows);
    // The cells are kept by pointer, so the checks can tell a cell that moved from a new one with
    // the same text.
    auto cellOfRow1 = table->cellForRowAtIndexPath({0, 1});
    auto cellOfRow0 = table->cellForRowAtIndexPath({0, 0});

    // The model changes first: the table compares its own count less the deletion with what the
    // data source now says, here 5 - 1 = 4.
    rows->sections[0].erase(rows->sections[0].begin());
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), cellOfRow1) << "the cell stays with its row";
    // The frame holds its final place from the start; only what is drawn takes time to get there.
    EXPECT_EQ(cellOfRow1->frame().minY(), 0);
    EXPECT_TRUE(inTable(table, cellOfRow0)) << "the deleted row's cell fades out first";
    advance(TableView::kUpdateAnimationDuration + 0.01);
    EXPECT_FALSE(inTable(table, cellOfRow0));
    // Dequeuing takes the cell out of the queue, so the insertion below cannot be given this one.
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Row"), cellOfRow0) << "and is then reused";

    rows->sections[0].insert(rows->sections[0].begin(), "new");
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Left);
    EXPECT_EQ(textOf(table, {0, 0}), "new");
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}), cellOfRow1);
    EXPECT_EQ(cellOfRow1->frame().minY(), 44);
}

TEST_F(TableViewTest, UpdatesBetweenBeginAndEndApplyTogether) {
    auto rows = Rows::make({2, 4});
    auto table = makeTable(rows);
    table->selectRowAtIndexPath(IndexPath{1, 3}, false, TableViewScrollPosition::None);

    table->beginUpdates();
    // Deletions name rows as they were; insertions as they will be.
    rows->sections[1].erase(rows->sections[1].begin() + 1);  // s1r1
    // Row 1 is counted in the old order s1r0 to s1r3. The insertion at 3 further down counts in
    // the new one, where s1r0, s1r2 and s1r3 come first and "end" is fourth.
    table->deleteRowsAtIndexPaths({{1, 1}}, TableViewRowAnimation::Automatic);
    rows->sections[0].insert(rows->sections[0].begin(), "top");
    table->insertRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Top);
    rows->sections[1].push_back("end");
    table->insertRowsAtIndexPaths({{1, 3}}, TableViewRowAnimation::Bottom);
    // The model already holds three rows here, but the table answers from what it last took in, so
    // both numberings stay usable until the end.
    EXPECT_EQ(table->numberOfRowsInSection(0), 2) << "nothing happens before endUpdates";
    table->endUpdates();

    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    EXPECT_EQ(table->numberOfRowsInSection(1), 4);
    // The seven rows take 308 of 440 points, so each of them is in view and textOf finds its cell.
    for (long s = 0; s < 2; ++s)
        for (long r = 0; r < table->numberOfRowsInSection(s); ++r)
            EXPECT_EQ(textOf(table, {s, r}), rows->sections[size_t(s)][size_t(r)]) << s << "," << r;
    // The selected s1r3 moved from place 3 to 2, as one row above it went and the new one came in
    // below it.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{1, 2})) << "selection follows its row";

    table->beginUpdates();
    rows->sections.erase(rows->sections.begin());
    table->deleteSections({0}, TableViewRowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(textOf(table, {0, 0}), "s1r0");
    // Taking out section 0 lowers the section of the selected row by one and leaves its place
    // within the section alone.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 2}));
}

TEST_F(TableViewTest, UpdatesThatDoNotAddUpAreLoggedAndReloaded) {
    auto rows = Rows::make({3});
    auto table = makeTable(rows);
    platform::LogCapture capture;
    rows->sections[0].push_back("sneaked in");
    // The table knew three rows and is told of one deletion, so it expects two, but the data
    // source says four because of the row nobody announced. The table then gives up on moving
    // cells and reloads.
    table->deleteRowsAtIndexPaths({{0, 0}}, TableViewRowAnimation::Fade);
    EXPECT_TRUE(capture.contains("invalid update"));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4) << "the table shows what the data source says";
    EXPECT_EQ(textOf(table, {0, 3}), "sneaked in");
}

// A data source whose rows change while the table asks it for a row or a
// header, and which reloads the table there and then (a store that saves when a
// row's record is read, and says so at once). Whatever pass of the table asked
// (a reload, the first showing, scrolling, an update), the reload's rows stand:
// the table keeps no cell or header of the pass that asked, which would
// otherwise stay drawn over the rows, untouched by any later reload.
TEST_F(TableViewTest, AReloadByTheDataSourceWhileItIsAskedLeavesNothingOfTheOldPassBehind) {
    enum class Asked { CellContents, CellAboutToShow, Header };
    enum class Pass { Reload, FirstShowing, Scrolling, Update };
    const std::pair<Asked, const char*> askedCases[] = {
        {Asked::CellContents, "cell contents"}, {Asked::CellAboutToShow, "cell about to show"}, {Asked::Header, "header"}};
    const std::pair<Pass, const char*> passCases[] = {
        {Pass::Reload, "reload"}, {Pass::FirstShowing, "first showing"}, {Pass::Scrolling, "scrolling"}, {Pass::Update, "update"}};
    // Twelve runs, each with its own rows and table, so nothing left over from one combination can
    // hide or cause a failure in the next.
    for (auto [asked, askedName] : askedCases) {
        for (auto [pass, passName] : passCases) {
            SCOPED_TRACE(std::string(passName) + ", asked for a " + askedName);
            // Section 0 is longer than the view, so that scrolling brings rows in.
            auto rows = Rows::make({12, 3});
            rows->withHeaders = true;
            auto table = std::make_shared<TableView>(Rect(0, 0, 320, 440));
            table->setDataSource(rows);
            table->setTableDelegate(rows);
            // For the first showing the table stays out of the window until the hook is set;
            // otherwise this layout would ask for the cells too early.
            if (pass != Pass::FirstShowing) {
                window->addSubview(table);
                window->layoutPendingViews();
            }
            // Meanwhile the first row reads otherwise, and the last row of
            // section 0 moves to the top of section 1 (a game that ended).
            bool reloaded = false;
            // Runs in the middle of the table's own pass and changes the counts of both sections,
            // from 12 and 3 to 11 and 4 where no section was inserted. Row numbers the outer pass
            // still holds may then no longer fit the model.
            auto change = [&](TableView& t) {
                rows->sections[0].front() = "changed";
                rows->sections[1].insert(rows->sections[1].begin(), rows->sections[0].back());
                rows->sections[0].pop_back();
                t.reloadData();
                // Captured by reference, which is sound because the hook fires, if at all, within
                // this run of the loop.
                reloaded = true;
            };
            (asked == Asked::CellContents ? rows->onCell : asked == Asked::CellAboutToShow ? rows->onWillDisplay
                                                                                           : rows->onHeader) = change;
            // The one hook of this run was set after the layout above, so it is the pass chosen
            // here that uses it up.
            switch (pass) {
                case Pass::Reload: table->reloadData(); break;
                case Pass::FirstShowing:
                    window->addSubview(table);
                    window->layoutPendingViews();
                    break;
                // Moves the lower edge from 440 to 572, which brings in rows 10 and 11 below a
                // header of 22 points.
                case Pass::Scrolling: table->setContentOffset({0, 44 * 3}); break;
                case Pass::Update:
                    // A new section on top: its header and its rows are made.
                    rows->sections.insert(rows->sections.begin(), {"inserted", "inserted too"});
                    // The model has its new section before the table is told, so the hook now
                    // works on the inserted rows: "inserted" becomes "changed", and "inserted too"
                    // moves on to the section below.
                    table->insertSections({0}, TableViewRowAnimation::Automatic);
                    break;
            }
            // A header is asked for only when one comes into view: scrolling
            // keeps the floating one; the other passes make it.
            if (pass == Pass::Scrolling && asked == Asked::Header) table->setContentOffset({0, 44 * 12});
            // Without this, a hook that never fired would let all the checks below pass without
            // testing anything.
            ASSERT_TRUE(reloaded) << "the data source was not asked";
            // Cells that are fading out may still be subviews; they have to be gone before the
            // search, or they would be taken for strays.
            finishAnimations();
            window->layoutPendingViews();

            // The table's cells and headers are the ones it holds, and only those.
            const auto held = table->visibleCells();
            ASSERT_FALSE(held.empty());
            // Only direct children are searched. A label found here is therefore a header from the
            // data source, not the text label inside a cell.
            for (const ViewRef& view : table->subviews()) {
                if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
                    EXPECT_TRUE(std::find(held.begin(), held.end(), cell) != held.end())
                        << "a cell the table does not hold, showing \"" << cell->textLabel()->text() << "\"";
                } else if (auto label = std::dynamic_pointer_cast<Label>(view)) {
                    // Stays -1 if no section claims this very view. Views are compared by
                    // identity, since a stray header may carry the same text as a proper one.
                    long section = -1;
                    for (long s = 0; s < table->numberOfSections(); ++s)
                        if (table->headerViewForSection(s) == view) section = s;
                    EXPECT_GE(section, 0) << "a header the table does not hold: \"" << label->text() << "\"";
                }
            }
            // Each row in view shows what the data source says, and a touch there reaches its cell.
            for (const IndexPath& ip : table->indexPathsForVisibleRows()) {
                EXPECT_EQ(textOf(table, ip), rows->sections[size_t(ip.section)][size_t(ip.row)]) << toString(ip);
                // A row may be partly scrolled out, and the centre of its whole rect could then
                // lie outside the table. The centre of the part in view is what a finger can
                // reach.
                const Rect shown = table->rectForRowAtIndexPath(ip).intersection(table->bounds());
                ViewRef touched = window->hitTest(table->convertPoint(shown.center(), nullptr), nullptr);
                while (touched && !std::dynamic_pointer_cast<TableViewCell>(touched)) touched = touched->superview();
                auto touchedCell = std::dynamic_pointer_cast<TableViewCell>(touched);
                // Comparing the cell and not just its text finds a stray that lies over the right
                // one. If the walk up from the touched view met no cell, the pointer is null and
                // the check fails.
                EXPECT_TRUE(touchedCell == table->cellForRowAtIndexPath(ip))
                    << "a touch on " << toString(ip) << " reaches "
                    << (touchedCell ? "a cell showing \"" + touchedCell->textLabel()->text() + "\"" : "no cell");
            }
            // Both tables would otherwise share the same frame in the window, and the hit tests of
            // the next run could meet this one.
            table->removeFromSuperview();
        }
    }
}

TEST_F(TableViewTest, DeletingTheSelectedRowClearsTheSelection) {
    auto rows = Rows::make({3});
    auto table = makeTable(rows);
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    rows->sections[0].erase(rows->sections[0].begin() + 1);
    table->deleteRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
    // The selection must not pass to the row that moves up into [0, 1]; following a row applies
    // only to rows that survive.
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, TappingARowSelectsItThroughTheDelegate) {
    auto rows = Rows::make({5});
    auto table = makeTable(rows);
    tap(centerOfRow(table, {0, 2}));
    EXPECT_EQ(rows->log, (std::vector<std::string>{"willSelect [0, 2]", "didSelect [0, 2]"}));
    EXPECT_TRUE(table->cellForRowAtIndexPath({0, 2})->isSelected());

    rows->log.clear();
    // The delegate is asked about the new row before the old one is let go, so a refusal can still
    // leave the old selection in place.
    tap(centerOfRow(table, {0, 4}));
    EXPECT_EQ(rows->log,
              (std::vector<std::string>{"willSelect [0, 4]", "didDeselect [0, 2]", "didSelect [0, 4]"}));
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 2})->isSelected());
}

TEST_F(TableViewTest, WillSelectMayRedirectOrRefuse) {
    auto rows = Rows::make({5});
    auto table = makeTable(rows);
    rows->selectInstead = std::optional<IndexPath>(IndexPath{0, 0});
    tap(centerOfRow(table, {0, 3}));
    EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 0}));

    // The outer optional is set and the inner one is empty, which is the refusal; assigning
    // std::nullopt would empty the outer one and accept the tap.
    rows->selectInstead = std::optional<IndexPath>();
    rows->log.clear();
    tap(centerOfRow(table, {0, 3}));
    // With a refusal neither didDeselect nor didSelect follows, and the row selected earlier stays
    // selected.
    EXPECT_EQ(rows->log, std::vector<std::string>{"willSelect [0, 3]"});
    EXPECT_EQ(table->indexPathForSelectedRow(), std::optional<IndexPath>(IndexPath{0, 0}));
}

TEST_F(TableViewTest, ADragThatScrollsSelectsNothing) {
    auto rows = Rows::make({30});
    auto table = makeTable(rows);
    const Point start = centerOfRow(table, {0, 5});
    drag({start, {start.x, start.y - 20}, {start.x, start.y - 60}});
    // Not even willSelect may appear: the touch began on a row, but the delegate is asked only
    // about taps, and the highlight has to go once scrolling starts.
    EXPECT_TRUE(rows->log.empty());
    EXPECT_FALSE(table->cellForRowAtIndexPath({0, 5})->isHighlighted());
    EXPECT_GT(table->contentOffset().y, 0);
}

TEST_F(TableViewTest, ATapThatStopsGlidingRowsSelectsNothingButTheNextTapDoes) {
    auto rows = Rows::make({100});
    auto table = makeTable(rows);
    drag({{160, 400}, {160, 340}, {160, 260}, {160, 180}});
    advance(0.05);
    ASSERT_TRUE(table->isDecelerating());
    tap({160, 200});
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_TRUE(rows->log.empty());
    tap({160, 200});
    // The two entries are willSelect and didSelect. The rows stand still by now, so the same point
    // counts as an ordinary tap.
    EXPECT_EQ(rows->log.size(), 2u);
}

TEST_F(TableViewTest, SwipeToDeleteShowsTheButtonAndCommits) {
    auto rows = Rows::make({5});
    rows->deleteTitle = "Withdraw";
    // Captures the shared pointer by reference: a copy stored in the rows' own hook would keep the
    // rows alive for good. The model loses the row before the table is told, as in any deletion.
    rows->onCommit = [&](TableView& t, const IndexPath& ip) {
        rows->sections[0].erase(rows->sections[0].begin() + ip.row);
        t.deleteRowsAtIndexPaths({ip}, TableViewRowAnimation::Automatic);
    };
    auto table = makeTable(rows);
    const Point p = centerOfRow(table, {0, 1});
    drag({{250, p.y}, {235, p.y}, {210, p.y}, {180, p.y}, {160, p.y}});
    EXPECT_TRUE(table->isEditing());
    EXPECT_EQ(table->indexPathForRowShowingDeleteConfirmation(), std::optional<IndexPath>(IndexPath{0, 1}));
    EXPECT_EQ(table->contentOffset().y, 0) << "a sideways stroke does not scroll";
    auto cell = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    auto button = cell->deleteConfirmationButton();
    EXPECT_EQ(button->currentTitle(), std::optional<std::string>("Withdraw"));
    // The button may still be sliding in; its centre is taken for the tap below only once it has
    // come to rest.
    finishAnimations();

    tap(button->convertRect(button->bounds(), nullptr).center());
    // The commit removes the row before editing ends, so there is no index path left to report and
    // the last entry says none.
    EXPECT_EQ(rows->log, (std::vector<std::string>{"willBeginEditing [0, 1]", "commit [0, 1]", "didEndEditing none"}));
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    EXPECT_EQ(textOf(table, {0, 1}), "s0r2");
}

TEST_F(TableViewTest, ATapElsewhereEndsSwipeEditingWithoutSelecting) {
    auto rows = Rows::make({5});
    auto table = makeTable(rows);
    ASSERT_TRUE(table->showDeleteConfirmationForRowAtIndexPath({0, 1}, false));
    // Drops what the opening of the button logged, so that the list below holds the effects of the
    // tap alone.
    rows->log.clear();
    tap(centerOfRow(table, {0, 3}));
    // The tap is used up by closing the button: willSelect is not asked for the row under the
    // finger, and the row that was being edited still exists and is named.
    EXPECT_EQ(rows->log, std::vector<std::string>{"didEndEditing [0, 1]"});
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(TableViewTest, ACommitTheDataSourceDeclinesKeepsTheRowEditingUntilEditingEnds) {
    auto rows = Rows::make({3});
    auto table = makeTable(rows);
    ASSERT_TRUE(table->showDeleteConfirmationForRowAtIndexPath({0, 0}, false));
    auto button = table->cellForRowAtIndexPath({0, 0})->deleteConfirmationButton();
    // Fires the button's action directly. No onCommit is set, so the commit changes nothing in the
    // model, and the table must not close the row on the assumption that it was deleted.
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    EXPECT_TRUE(table->isEditing());
    table->setEditing(false, true);
    EXPECT_FALSE(table->isEditing());
    EXPECT_EQ(rows->log.back(), "didEndEditing [0, 0]");
}

TEST_F(TableViewTest, RowsTheDataSourceCannotEditOfferNoDeleteButton) {
    auto rows = Rows::make({3});
    rows->editable = false;
    auto table = makeTable(rows);
    EXPECT_FALSE(table->showDeleteConfirmationForRowAtIndexPath({0, 0}, false));
    const Point p = centerOfRow(table, {0, 0});
    // The same stroke that opens the button in the swipe test, to show that the swipe asks for
    // permission just like the direct call above.
    drag({{250, p.y}, {230, p.y}, {200, p.y}, {170, p.y}});
    EXPECT_FALSE(table->isEditing());
}

TEST_F(TableViewTest, PlainHeadersStayAtTheTopWhileTheirRowsScroll) {
    auto rows = Rows::make({20, 20});
    rows->headerHeights = {{0, 30}, {1, 30}};
    // With withHeaders unset the rows return no header view, so the header the test finds must be
    // one the table made from this title.
    struct Titled : Rows {
        std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, long s) override {
            return "Section " + std::to_string(s);
        }
    };
    // make returns plain Rows, so the sections and heights are copied over into the derived type.
    auto titled = std::make_shared<Titled>();
    titled->sections = rows->sections;
    titled->headerHeights = rows->headerHeights;
    auto table = makeTable(titled);
    table->setContentOffset({0, 300});
    auto header = table->headerViewForSection(0);
    ASSERT_TRUE(header);
    // Frames are in content coordinates, so a header held at the view's top edge has the offset
    // itself as its position.
    EXPECT_EQ(header->frame().minY(), 300);
    // Near the end of section 0 the next header pushes it up.
    table->setContentOffset({0, 30 + 20 * 44 - 10});
    // Section 0 ends at 30 + 880 = 910 and the offset is 900. Held at the top, the header would
    // reach down to 930 and cover the next one; it is pushed up to end at 910 instead.
    EXPECT_EQ(table->headerViewForSection(0)->frame().maxY(), 30 + 20 * 44);
}

// A pinned table header (a screen's way out) stays at the top, in front of
// the rows that scroll under it; an unpinned one scrolls away.
TEST_F(TableViewTest, APinnedTableHeaderStaysInReachWhileTheRowsScrollUnderIt) {
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "pinned" : "not pinned");
        auto rows = Rows::make({60});
        auto table = makeTable(rows);
        auto header = std::make_shared<View>(Rect(0, 0, 320, 88));
        auto done = std::make_shared<Button>(Rect(230, 12, 80, 30));
        header->addSubview(done);
        table->setTableHeaderView(header);
        table->setPinsTableHeaderView(pinned);
        window->layoutPendingViews();
        // Taken in window coordinates before any scrolling, so it marks the place where a pinned
        // button must still be found later.
        const Point button = done->convertRect(done->bounds(), nullptr).center();
        table->setContentOffset({0, 1000});
        auto hit = window->hitTest(button, nullptr);
        // Unpinned, the header has left with the content and the touch lands on something else.
        EXPECT_EQ(hit == done, pinned);
        const Point expected = pinned ? button : Point{button.x, button.y - 1000};
        EXPECT_EQ(done->convertRect(done->bounds(), nullptr).center(), expected);
        // Pulled past the top, a pinned header comes down with the rows.
        table->setContentOffset({0, -40});
        // In content coordinates 0 is the header's natural place, at this offset 40 points below
        // the view's top edge. Pinning holds it back only when scrolling would carry it off, so
        // both variants agree here.
        EXPECT_EQ(header->frame().minY(), 0);
        if (pinned) {
            // While the rows glide, its button answers the first tap (a tap
            // on the rows only stops them).
            int taps = 0;
            done->addTarget(this, [&](Control&, const Event*) { ++taps; }, ControlEvent::TouchUpInside);
            // Starts well inside the content, so the flick has room to glide before it meets an
            // edge.
            table->setContentOffset({0, 500});
            drag({{160, 400}, {160, 340}, {160, 260}, {160, 180}});
            ASSERT_TRUE(table->isDecelerating());
            tap(button);
            EXPECT_EQ(taps, 1);
            // The tap went to the button alone: it acted at once and did not stop the glide,
            // unlike the tap on the rows that follows.
            EXPECT_TRUE(table->isDecelerating());
            tap({160, 300});
            EXPECT_FALSE(table->isDecelerating());
            EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
        }
        // Clears the window, so the hit test of the next round does not find this table.
        table->removeFromSuperview();
    }
}

TEST_F(TableViewTest, PullingDownFarEnoughRefreshesOnce) {
    auto rows = Rows::make({3});
    auto table = makeTable(rows);
    auto refresh = std::make_shared<RefreshControl>();
    int refreshes = 0;
    refresh->addTarget(nullptr, [&](Control&, const Event*) { ++refreshes; }, ControlEvent::ValueChanged);
    table->setRefreshControl(refresh);

    // Pull by 200 points (the rubber band halves it), then rest before lifting.
    down({160, 100});
    for (int y = 120; y <= 300; y += 20) move({160, double(y)});
    move({160, 300}, 0.3);
    // The pull of 200 points stretches the content by 100, and the refresh starts while the finger
    // is still down. Holding on and lifting must not start another.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    up({160, 300});
    finishAnimations();
    // The table makes room by widening its top inset. That moves the smallest offset to -kHeight,
    // so the spring back ends there by itself and not at 0.
    EXPECT_EQ(table->contentInset().top, RefreshControl::kHeight);
    EXPECT_EQ(table->contentOffset().y, -RefreshControl::kHeight) << "the spinner stays in view";

    refresh->endRefreshing();
    finishAnimations();
    EXPECT_EQ(table->contentInset().top, 0);
    // Removing the inset alone would leave the offset outside its range, so the content has to
    // slide back up as well.
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(TableViewTest, AShortPullDoesNotRefresh) {
    auto rows = Rows::make({3});
    auto table = makeTable(rows);
    auto refresh = std::make_shared<RefreshControl>();
    table->setRefreshControl(refresh);
    // The finger travels 80 points, which the rubber band turns into 40, too little to set off a
    // refresh.
    drag({{160, 100}, {160, 140}, {160, 180}});
    EXPECT_FALSE(refresh->isRefreshing());
    finishAnimations();
    EXPECT_EQ(table->contentOffset().y, 0);
}

// A controller made without a scene is the data source of its own table.
class CountingListController : public TableViewController {
public:
    long tableViewNumberOfRowsInSection(TableView&, long) override { return 3; }
    // Reads no model: the text is simply the row number, and the same dequeue, make and fill steps
    // apply as in Rows.
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& t, const IndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifier("C");
        if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "C");
        cell->textLabel()->setText(std::to_string(ip.row));
        return cell;
    }
};

TEST_F(TableViewTest, ATableControllerServesItsTableAndClearsTheSelectionWhenShown) {
    auto controller = std::make_shared<CountingListController>();
    ViewController::setRootViewController(*window, controller);
    window->layoutPendingViews();
    auto table = controller->tableView();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->numberOfRowsInSection(0), 3);
    table->selectRowAtIndexPath(IndexPath{0, 1}, false, TableViewScrollPosition::None);
    // A full disappearance comes first, begin and end together, so that what follows counts as the
    // screen coming back.
    controller->beginAppearanceTransition(false, false);
    controller->endAppearanceTransition();
    // The matching end is left out on purpose of the check: the selection has to be gone as soon
    // as the appearance begins, not when it is over.
    controller->beginAppearanceTransition(true, true);
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
}

}  // namespace
