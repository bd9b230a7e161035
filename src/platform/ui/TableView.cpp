/*
 * Shows rows in sections inside a scroll view, keeping cells only for the rows in view. reloadData
 * asks for counts, computeGeometry turns counts and heights into content positions, and layoutRows
 * makes, moves or recycles cells for the present bounds. Batched edits gather in pending_;
 * applyUpdates maps old index paths to new ones and animates from one geometry to the other. Calls
 * to the data source or delegate may re-enter reloadData, so rebuilds_ counts the rebuilds and the
 * loops that make views stop once it has moved. swipeRow_ holds the one row that shows a delete
 * button.
 */
#include "platform/ui/TableView.h"

#include <algorithm>
#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/ui/Label.h"
#include "platform/ui/RefreshControl.h"
#include "platform/ui/SwipeGestureRecognizer.h"

namespace platform::ui {

namespace {

// The limit is per reuse identifier, not for the whole table; recycle does not queue cells beyond
// it.
constexpr size_t kMaximumQueuedCells = 24;
constexpr double kGroupedBlankHeaderHeight = 10;
const Color kPlainHeaderBackground = Color::white(0.97);
const Color kGroupedBackground = Color::rgba(0.94, 0.94, 0.96);

// The header or footer made for a section that has only a title.
ViewRef makeTitleView(const std::string& title, bool header, TableViewStyle style) {
    auto view = std::make_shared<View>();
    if (style == TableViewStyle::Plain && header) view->setBackgroundColor(kPlainHeaderBackground);
    auto label = std::make_shared<Label>();
    label->setText(title);
    label->setFont(header && style == TableViewStyle::Plain ? Font::boldSystemFont(15) : Font::systemFont(13));
    label->setTextColor(style == TableViewStyle::Plain && header ? Color::white(0.15) : Color::white(0.43));
    label->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    view->addSubview(label);
    return view;
}

void placeTitleLabel(const ViewRef& view) {
    // A title view is known by its shape: a single subview that is a Label. The margin is 15
    // points on each side, so a view 320 wide gets a label of 290, and one narrower than 30 gets a
    // label of width 0.
    if (view->subviews().size() == 1)
        if (auto* label = dynamic_cast<Label*>(view->subviews().front().get()))
            label->setFrame(Rect(15, 0, std::max(0.0, view->bounds().width() - 30), view->bounds().height()));
}

template <class K, class V>
bool has(const std::map<K, V>& m, const K& k) {
    return m.find(k) != m.end();
}

}  // namespace

std::string toString(const IndexPath& indexPath) {
    std::string text("[");
    text += std::to_string(indexPath.section);
    text += ", ";
    text += std::to_string(indexPath.row);
    text += "]";
    return text;
}

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), style_(style) {
    setAlwaysBounceVertical(true);
    setBackgroundColor(style == TableViewStyle::Grouped ? kGroupedBackground : Color::white());
}

TableView::~TableView() = default;

void TableView::installGestures() {
    // Does nothing while no shared_ptr owns the table, as in the constructor, and nothing once the
    // recognisers exist. It can therefore be called from both didMoveToWindow and layoutSubviews.
    if (swipeLeft_ || weak_from_this().expired()) return;
    // The table holds the recognisers and they hold the action, so a strong reference here would
    // keep the table alive for ever.
    std::weak_ptr<View> weak = weak_from_this();
    auto action = [weak](GestureRecognizer& r) {
        if (auto self = std::static_pointer_cast<TableView>(weak.lock()))
            self->handleSwipe(static_cast<SwipeGestureRecognizer&>(r));
    };
    // Two recognisers are needed because handleSwipe tells the strokes apart by direction(), which
    // gives the allowed directions and not the way the finger went.
    swipeLeft_ = SwipeGestureRecognizer::create(this, action, SwipeDirections::Left);
    swipeRight_ = SwipeGestureRecognizer::create(this, action, SwipeDirections::Right);
    addGestureRecognizer(swipeLeft_);
    addGestureRecognizer(swipeRight_);
}

void TableView::didMoveToWindow() {
    ScrollView::didMoveToWindow();
    installGestures();
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // Only marks the content as stale; the next layout pass reloads. Until then the setters below
    // do not reload either, so setting up a table costs one load.
    loaded_ = false;
    setNeedsLayout();
}

void TableView::setTableDelegate(std::weak_ptr<TableViewDelegate> delegate) {
    tableDelegate_ = delegate;
    setDelegate(std::weak_ptr<ScrollViewDelegate>(delegate.lock()));
    // Heights and section views come from the delegate, so a loaded table has to be measured
    // again.
    if (loaded_) reloadData();
}

void TableView::setRowHeight(double height) {
    rowHeight_ = height;
    // Each position below the first row depends on the heights, so the geometry is rebuilt in
    // full. As with any reloadData, the selection is lost.
    if (loaded_) reloadData();
}

void TableView::setSectionHeaderHeight(double height) {
    sectionHeaderHeight_ = height;
    if (loaded_) reloadData();
}

void TableView::setSectionFooterHeight(double height) {
    sectionFooterHeight_ = height;
    if (loaded_) reloadData();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
    separatorStyle_ = style;
    // Only cells in view need the change now; configureCell gives the style to those made later.
    for (auto& [ip, cell] : visible_) cell->setSeparatorStyle(style == TableViewCellSeparatorStyle::SingleLine, separatorColor_);
}

void TableView::setSeparatorColor(const Color& color) {
    separatorColor_ = color;
    setSeparatorStyle(separatorStyle_);
}

void TableView::setBackgroundView(ViewRef view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    if (backgroundView_) {
        backgroundView_->setUserInteractionEnabled(false);
        // At index 0 the background lies below the cells. makeCell counts on this when it inserts
        // cells at index 1.
        insertSubview(backgroundView_, 0);
    }
    placeChrome();
}

void TableView::setTableHeaderView(ViewRef view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    if (loaded_) reloadData();
}

void TableView::setPinsTableHeaderView(bool pins) {
    pinsTableHeaderView_ = pins;
    placeChrome();
}

void TableView::setTableFooterView(ViewRef view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    if (loaded_) reloadData();
}

// --- Geometry ---

std::vector<long> TableView::askRowCounts(long sections) {
    std::vector<long> counts;
    auto ds = dataSource();
    // A negative answer counts as 0, so later index checks and size arithmetic can rely on counts
    // of 0 or more.
    for (long s = 0; s < sections; ++s)
        counts.push_back(ds ? std::max(0L, ds->tableViewNumberOfRowsInSection(*this, s)) : 0);
    return counts;
}

// Serves footers as well, when header is false. A title that is present, even an empty one, gives
// the height set on the table. Without a title a grouped table leaves a gap of 10 points and a
// plain one leaves none.
double TableView::defaultHeaderHeight(long section, bool header) {
    auto ds = dataSource();
    std::optional<std::string> title;
    if (ds)
        title = header ? ds->tableViewTitleForHeaderInSection(*this, section)
                       : ds->tableViewTitleForFooterInSection(*this, section);
    if (title) return header ? sectionHeaderHeight_ : sectionFooterHeight_;
    return style_ == TableViewStyle::Grouped ? kGroupedBlankHeaderHeight : 0;
}

// Stacks everything from top to bottom in content coordinates and records where each part starts.
// With a table header of 50, a section header of 28 and two rows of 44, the rows start at 78 and
// 122 and the section footer at 166.
void TableView::computeGeometry(const std::vector<long>& rowCounts) {
    auto d = tableDelegate();
    sections_.clear();
    double y = tableHeaderView_ ? tableHeaderView_->frame().height() : 0;
    for (long s = 0; s < long(rowCounts.size()); ++s) {
        SectionGeometry g;
        g.top = y;
        g.headerY = y;
        // The delegate's height wins, and nullopt falls back to the table's own. Clamping to 0
        // here and below keeps a negative height from making later parts start above earlier ones.
        std::optional<double> h = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
        g.headerHeight = std::max(0.0, h ? *h : defaultHeaderHeight(s, true));
        y += g.headerHeight;
        for (long r = 0; r < rowCounts[size_t(s)]; ++r) {
            std::optional<double> rh = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
            g.rowY.push_back(y);
            g.rowHeight.push_back(std::max(0.0, rh ? *rh : rowHeight_));
            y += g.rowHeight.back();
        }
        std::optional<double> f = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
        g.footerY = y;
        g.footerHeight = std::max(0.0, f ? *f : defaultHeaderHeight(s, false));
        y += g.footerHeight;
        g.bottom = y;
        sections_.push_back(std::move(g));
    }
    if (tableFooterView_) y += tableFooterView_->frame().height();
    // Kept besides the content size so that layoutSubviews can apply a new width, and placeChrome
    // can place the footer, without measuring again.
    contentHeight_ = y;
    setContentSize({bounds().width(), y});
}

long TableView::numberOfRowsInSection(long section) const {
    // An unknown section has 0 rows, so callers can reject a bad section and a bad row with the
    // one comparison against this count.
    if (section < 0 || section >= numberOfSections()) return 0;
    return long(sections_[size_t(section)].rowY.size());
}

Rect TableView::rectForSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return Rect();
    const auto& g = sections_[size_t(section)];
    return Rect(0, g.top, bounds().width(), g.bottom - g.top);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
    // An index path that does not exist gives an empty Rect, which scrollToRowAtIndexPath tests
    // for.
    if (ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section)) return Rect();
    const auto& g = sections_[size_t(ip.section)];
    return Rect(0, g.rowY[size_t(ip.row)], bounds().width(), g.rowHeight[size_t(ip.row)]);
}

Rect TableView::rectForHeaderInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return Rect();
    const auto& g = sections_[size_t(section)];
    return Rect(0, g.headerY, bounds().width(), g.headerHeight);
}

Rect TableView::rectForFooterInSection(long section) const {
    if (section < 0 || section >= numberOfSections()) return Rect();
    const auto& g = sections_[size_t(section)];
    return Rect(0, g.footerY, bounds().width(), g.footerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
    if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
    for (long s = 0; s < numberOfSections(); ++s) {
        const auto& g = sections_[size_t(s)];
        // Intervals are half open, so a point on a shared edge belongs to the row that starts
        // there: with rows of 44 at 78 and 122, y 122 hits the second. A point in the section's
        // header or footer space matches no row and ends the search.
        if (p.y < g.top || p.y >= g.bottom) continue;
        for (size_t r = 0; r < g.rowY.size(); ++r)
            if (p.y >= g.rowY[r] && p.y < g.rowY[r] + g.rowHeight[r]) return IndexPath{s, long(r)};
        return std::nullopt;
    }
    return std::nullopt;
}

// --- Cells ---

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    auto it = reuse_.find(identifier);
    if (it == reuse_.end() || it->second.empty()) return nullptr;
    // The cell recycled last is taken first, and it leaves the queue before prepareForReuse so
    // that it cannot be handed out a second time.
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
    cell->removeFromSuperview();
    // Clears what display and editing left on the cell, without animation even when called inside
    // an animation block. Cells without a reuse identifier are reset too, but the table then lets
    // go of them.
    View::performWithoutAnimation([&] {
        cell->setAlpha(1);
        cell->setHighlighted(false);
        cell->hideDeleteConfirmation(false);
        cell->setEditing(false, false);
    });
    if (cell->reuseIdentifier().empty()) return;
    auto& queue = reuse_[cell->reuseIdentifier()];
    // A cell must be in the queue only once, or two rows could be given the same view.
    if (queue.size() < kMaximumQueuedCells && std::find(queue.begin(), queue.end(), cell) == queue.end())
        queue.push_back(cell);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
    auto it = visible_.find(ip);
    return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const {
    // Matches by address. Callbacks stored on a cell use this to find the row it shows at that
    // moment, since updates may have moved it after the callback was made.
    for (auto& [ip, c] : visible_)
        if (c.get() == &cell) return ip;
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
    std::vector<IndexPath> result;
    for (auto& [ip, cell] : visible_) result.push_back(ip);
    return result;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
    std::vector<std::shared_ptr<TableViewCell>> result;
    for (auto& [ip, cell] : visible_) result.push_back(cell);
    return result;
}

ViewRef TableView::headerViewForSection(long section) const {
    for (auto& hf : headerFooters_)
        if (hf.isHeader && hf.section == section) return hf.view;
    return nullptr;
}

bool TableView::canEditRow(const IndexPath& ip) {
    auto ds = dataSource();
    return ds && ds->tableViewCanEditRowAtIndexPath(*this, ip);
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
    // Gives back a cell that is configured, inserted and laid out; the caller has to store it in
    // visible_. The data source and the delegate are both called on the way and either may reload
    // the table. Null thus means no cell or an overtaken pass, and the caller tells them apart by
    // comparing rebuilds_.
    auto ds = dataSource();
    if (!ds) return nullptr;
    const unsigned long pass = rebuilds_;
    // A cell of a pass that a reload overtook: the reload has put its own in place.
    auto overtaken = [&](const std::shared_ptr<TableViewCell>& cell) {
        if (rebuilds_ == pass) return false;
        // The reload may have put this same cell object in view again. Then it belongs to a row
        // and must be left alone; otherwise it goes back to the queue.
        if (!indexPathForCell(*cell)) recycle(cell);
        return true;
    };
    std::shared_ptr<TableViewCell> cell;
    // A new cell is set up without animation, even inside an update.
    View::performWithoutAnimation([&] { cell = ds->tableViewCellForRowAtIndexPath(*this, ip); });
    if (!cell) {
        platform::logf("%s the data source gave no cell for %@", "-[UITableView cellForRowAtIndexPath:]",
                       toString(ip));
        return nullptr;
    }
    if (overtaken(cell)) return nullptr;
    View::performWithoutAnimation([&] {
        configureCell(*cell, ip);
        // Inserting at the bottom, just above a background view, keeps new cells under the headers
        // and scroll indicators without reordering them.
        insertSubview(cell, backgroundView_ && backgroundView_->superview().get() == this ? 1 : 0);
        cell->layoutIfNeeded();
    });
    // Comes after the set-up, so that configureCell does not overwrite what the delegate changes
    // on the cell.
    if (auto d = tableDelegate()) d->tableViewWillDisplayCell(*this, *cell, ip);
    if (overtaken(cell)) return nullptr;
    return cell;
}

void TableView::configureCell(TableViewCell& cell, const IndexPath& ip) {
    cell.setFrame(rectForRowAtIndexPath(ip));
    cell.setAlpha(1);
    cell.setHighlighted(false);
    // An empty optional never equals an index path, so with nothing selected this is false. The
    // test on swipeRow_ below works the same way.
    cell.setSelected(selected_ == ip);
    cell.setSeparatorStyle(separatorStyle_ == TableViewCellSeparatorStyle::SingleLine, separatorColor_);
    cell.setEditing(editing_ && canEditRow(ip), false);
    // The cell holds the action, so a strong reference to the cell would be a cycle. The row is
    // looked up when the action runs, because its index path may have changed by then.
    std::weak_ptr<View> weakTable = weak_from_this();
    std::weak_ptr<View> weakCell = cell.weak_from_this();
    cell.setEditingControlAction([weakTable, weakCell] {
        auto table = std::static_pointer_cast<TableView>(weakTable.lock());
        auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
        if (!table || !c) return;
        if (auto ip = table->indexPathForCell(*c)) table->showDeleteConfirmationForRowAtIndexPath(*ip, true);
    });
    // A swiped row that was scrolled away lost its button in recycle; it gets it back here,
    // without animation, when it returns.
    if (swipeRow_ == ip && !cell.showingDeleteConfirmation()) {
        auto d = tableDelegate();
        auto title = d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : std::nullopt;
        std::weak_ptr<View> weakC = cell.weak_from_this();
        cell.showDeleteConfirmation(title.value_or(Bundle::main().localizedString("Delete")), false, [weakTable, weakC] {
            auto table = std::static_pointer_cast<TableView>(weakTable.lock());
            auto c = std::static_pointer_cast<TableViewCell>(weakC.lock());
            if (table && c) table->commitDeleteForCell(c);
        });
    }
}

// --- Layout ---

void TableView::layoutSubviews() {
    ScrollView::layoutSubviews();
    installGestures();
    // Taken on the first layout and after a new data source. reloadData ends in layoutRows, so
    // there is nothing more to lay out.
    if (!loaded_) {
        reloadData();
        return;
    }
    // A new width leaves the heights as measured and asks the delegate nothing; layoutRows then
    // gives the cells their new width.
    if (!nearlyEqual(contentSize().width, bounds().width())) setContentSize({bounds().width(), contentHeight_});
    layoutRows();
}

void TableView::contentOffsetDidChange() {
    if (loaded_) layoutRows();
}

// A touch on the pinned header (its button, say) acts at once, gliding or not.
bool TableView::touchStopsScrolling(Point location) const {
    return !(pinsTableHeaderView_ && tableHeaderView_ && tableHeaderView_->frame().contains(location));
}

void TableView::scrollGeometryDidChange() {
    if (loaded_) layoutHeadersAndFooters();
}

void TableView::layoutRows(bool animatedMoves) {
    // Works in three steps: collect the rows in view, let go of cells for other rows, then move or
    // make what is needed. Letting go comes first so that the cells recycled here can serve the
    // rows made in the same pass.
    const Rect visible = bounds();
    std::set<IndexPath> needed;
    for (long s = 0; s < numberOfSections(); ++s) {
        const auto& g = sections_[size_t(s)];
        if (g.bottom <= visible.minY() || g.top >= visible.maxY()) continue;
        for (size_t r = 0; r < g.rowY.size(); ++r) {
            // A row of height 0 never gets a cell.
            if (g.rowHeight[r] <= 0) continue;
            // A row that only touches the edge is not in view: with the visible top at 122, a row
            // at 78 of height 44 ends at 122 and is left out.
            if (g.rowY[r] + g.rowHeight[r] > visible.minY() && g.rowY[r] < visible.maxY()) needed.insert({s, long(r)});
        }
    }
    for (auto it = visible_.begin(); it != visible_.end();) {
        if (needed.count(it->first)) {
            ++it;
            continue;
        }
        auto cell = it->second;
        const Rect target = rectForRowAtIndexPath(it->first);
        it = visible_.erase(it);
        // applyUpdates passes true from inside its animation block, so the new frame is animated.
        // The cell stays in the view tree and waits in leaving_ until that method hands it to the
        // completion.
        if (animatedMoves) {
            // It slides to its new place out of view, then goes.
            cell->setFrame(target);
            leaving_.push_back(cell);
        } else {
            recycle(cell);
        }
    }
    const unsigned long pass = rebuilds_;
    for (const IndexPath& ip : needed) {
        auto it = visible_.find(ip);
        if (it != visible_.end()) {
            const Rect r = rectForRowAtIndexPath(ip);
            if (it->second->frame() != r) it->second->setFrame(r);
            continue;
        }
        auto cell = makeCell(ip);
        if (rebuilds_ != pass) return;  // the data source reloaded: that laid everything out
        // A row without a cell stays blank and is asked for again on the next layout.
        if (cell) visible_[ip] = cell;
    }
    layoutHeadersAndFooters();
    placeChrome();
}

Rect TableView::headerFrameOnScreen(long section) const {
    Rect r = rectForHeaderInSection(section);
    if (style_ != TableViewStyle::Plain || r.height() <= 0) return r;
    // Plain headers stay at the top while their rows scroll under them.
    const auto& g = sections_[size_t(section)];
    // Take a header at 100 of height 20 whose section has its footer at 300. With the top at 50 it
    // stays at 100, with the top at 150 it floats at 150, and with the top at 290 it is held at
    // 280, so that it ends where the footer begins.
    const double top = contentOffset().y + contentInset().top;
    const double limit = g.footerY - r.height();
    r.origin.y = std::max(g.headerY, std::min(top, limit));
    return r;
}

ViewRef TableView::makeHeaderFooter(long section, bool header) {
    auto d = tableDelegate();
    auto ds = dataSource();
    ViewRef view;
    // A view from the delegate wins over a title. Set-up is kept out of any running animation,
    // since applyUpdates can get here from inside its animation block.
    View::performWithoutAnimation([&] {
        if (d) view = header ? d->tableViewViewForHeaderInSection(*this, section)
                             : d->tableViewViewForFooterInSection(*this, section);
        if (!view && ds) {
            auto title = header ? ds->tableViewTitleForHeaderInSection(*this, section)
                                : ds->tableViewTitleForFooterInSection(*this, section);
            if (title) view = makeTitleView(*title, header, style_);
        }
    });
    return view;
}

void TableView::layoutHeadersAndFooters() {
    const Rect visible = bounds();
    std::vector<HeaderFooter> keep;
    auto wanted = [&](long s, bool header) {
        if (s >= numberOfSections()) return false;
        const Rect r = header ? headerFrameOnScreen(s) : rectForFooterInSection(s);
        return r.height() > 0 && r.maxY() > visible.minY() && r.minY() < visible.maxY();
    };
    // Section views are not queued for reuse as cells are. One that scrolls out of view is
    // removed, and asked for again when its section returns.
    for (auto& hf : headerFooters_) {
        if (wanted(hf.section, hf.isHeader)) {
            keep.push_back(hf);
        } else {
            hf.view->removeFromSuperview();
        }
    }
    headerFooters_ = std::move(keep);
    const unsigned long pass = rebuilds_;
    for (long s = 0; s < numberOfSections(); ++s) {
        for (bool header : {true, false}) {
            if (!wanted(s, header)) continue;
            auto found = std::find_if(headerFooters_.begin(), headerFooters_.end(),
                                      [&](const HeaderFooter& hf) { return hf.section == s && hf.isHeader == header; });
            const Rect frame = header ? headerFrameOnScreen(s) : rectForFooterInSection(s);
            if (found != headerFooters_.end()) {
                if (found->view->frame() != frame) found->view->setFrame(frame);
                placeTitleLabel(found->view);
                continue;
            }
            ViewRef view = makeHeaderFooter(s, header);
            if (rebuilds_ != pass) return;  // the delegate reloaded: that made the headers
            // Space without a view is normal, such as the 10-point gap of a grouped section that
            // has no title.
            if (!view) continue;
            View::performWithoutAnimation([&] {
                view->setFrame(frame);
                placeTitleLabel(view);
                addSubview(view);
            });
            headerFooters_.push_back({view, header, s});
        }
    }
}

void TableView::placeChrome() {
    const Rect b = bounds();
    if (backgroundView_) {
        // The bounds move with the content offset, so a frame equal to them keeps the background
        // still on the screen while the rows scroll.
        backgroundView_->setFrame(b);
        if (subviews().front() != backgroundView_) sendSubviewToBack(backgroundView_.get());
    }
    if (tableHeaderView_) {
        const Rect f = tableHeaderView_->frame();
        // Pinned, it rides down with content pulled past the top, but never up.
        const double y = pinsTableHeaderView_ ? std::max(0.0, contentOffset().y + contentInset().top) : 0;
        // With a top inset of 64, a pinned header is at 0 for offset -64 and at 100 for offset 36,
        // which keeps it right below the inset. At offset -100 the sum is negative, so it stays at
        // 0 and moves with the content.
        tableHeaderView_->setFrame(Rect(0, y, b.width(), f.height()));
    }
    if (tableFooterView_) {
        const Rect f = tableFooterView_->frame();
        tableFooterView_->setFrame(Rect(0, contentHeight_ - f.height(), b.width(), f.height()));
    }
    // Floating headers above the rows, indicators above everything.
    for (auto& hf : headerFooters_)
        if (hf.isHeader && subviews().back() != hf.view) bringSubviewToFront(hf.view.get());
    // The order of these steps sets the stacking: the pinned table header goes over the section
    // headers raised before it, and the indicators go over both.
    if (pinsTableHeaderView_ && tableHeaderView_ && subviews().back() != tableHeaderView_)
        bringSubviewToFront(tableHeaderView_.get());
    for (const ViewRef& bar : {verticalScrollIndicator(), horizontalScrollIndicator()})
        if (bar && subviews().back() != bar) bringSubviewToFront(bar.get());
}

// --- Reloading ---

void TableView::reloadData() {
    // Counted up first, so that a makeCell or layout loop further up the call stack can tell that
    // it was overtaken.
    ++rebuilds_;
    // Edits gathered for the old content mean nothing after a full load. The nesting depth is left
    // alone, so an open beginUpdates still pairs with its endUpdates, which then finds nothing to
    // apply.
    pending_ = Updates();
    // Must come before visible_ is emptied, since the cell that shows the button is found through
    // it.
    endSwipeEditing(false, true);
    tracked_.reset();
    if (selected_) {
        if (auto cell = cellForRowAtIndexPath(*selected_)) cell->setSelected(false);
        selected_.reset();
    }
    // Recycled rather than dropped, so that the layout at the end can use the same cells again.
    for (auto& [ip, cell] : visible_) recycle(cell);
    visible_.clear();
    for (auto& hf : headerFooters_) hf.view->removeFromSuperview();
    headerFooters_.clear();
    // Set before the offset and layout work below: from here on scroll callbacks lay out rows, and
    // a layout pass does not start another reload.
    loaded_ = true;
    auto ds = dataSource();
    const long sections = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
    computeGeometry(askRowCounts(sections));
    const Point offset = contentOffset();
    const Point maxOffset = maximumContentOffset();
    // Shorter content can leave the offset past the end: 500 with a new maximum of 300 goes back
    // to 300. During a drag the offset is left to the finger.
    if (!isDragging() && offset.y > maxOffset.y) setContentOffset({offset.x, maxOffset.y});
    layoutRows();
}

// Like the other edit methods, this opens its own nesting level. Called alone it is applied at
// once; called between beginUpdates and endUpdates it only joins the batch.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    beginUpdates();
    for (auto& ip : indexPaths) pending_.reloadedRows[ip] = animation;
    endUpdates();
}

void TableView::reloadSections(const std::set<long>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (long s : sections) {
        // A reload is a deletion and an insertion under the same number. The section counts still
        // balance, and the section's rows are not matched one by one, so its row count may change
        // freely.
        pending_.deletedSections[s] = animation;
        pending_.insertedSections[s] = animation;
    }
    endUpdates();
}

// --- Updates ---

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
    // An endUpdates without a beginUpdates is ignored, which keeps the depth from going below 0.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    applyUpdates();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    beginUpdates();
    // These index paths are numbered as after the whole batch, while those of deleted and reloaded
    // rows are numbered as before it.
    for (auto& ip : indexPaths) pending_.insertedRows[ip] = animation;
    endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& indexPaths, TableViewRowAnimation animation) {
    beginUpdates();
    for (auto& ip : indexPaths) pending_.deletedRows[ip] = animation;
    endUpdates();
}

void TableView::insertSections(const std::set<long>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (long s : sections) pending_.insertedSections[s] = animation;
    endUpdates();
}

void TableView::deleteSections(const std::set<long>& sections, TableViewRowAnimation animation) {
    beginUpdates();
    for (long s : sections) pending_.deletedSections[s] = animation;
    endUpdates();
}

// Checks the batch against the data source, maps the surviving rows from old to new index paths,
// carries over the state kept by index path, then measures again and animates. A batch that does
// not add up is logged and answered with a full reload, so the table still ends up matching its
// data.
void TableView::applyUpdates() {
    // Taken out before anything is called, so that edits made from within a callback start a batch
    // of their own.
    Updates u = std::move(pending_);
    pending_ = Updates();
    if (!loaded_) return;  // the first layout loads everything anyway
    if (u.empty()) return;
    // Counted as a rebuild even though cells are kept, because a makeCell interrupted further up
    // the stack holds an index path of the old numbering.
    const unsigned long pass = ++rebuilds_;

    auto fail = [this](const std::string& why) {
        platform::logf("%s invalid update: %@", "-[UITableView endUpdates]", why);
        reloadData();
    };

    // Sections: old -> new.
    const long oldSectionCount = numberOfSections();
    // numberOfSections still answers from the old geometry, while the data source must already
    // answer with the changed data. The checks below compare the two.
    auto ds = dataSource();
    const long newSectionCount = ds ? std::max(0L, ds->numberOfSectionsInTableView(*this)) : 0;
    // Deletions are numbered as before the update and insertions as after it, so each is checked
    // against its own count.
    for (auto& [s, a] : u.deletedSections)
        if (s < 0 || s >= oldSectionCount) return fail("deletion of section " + std::to_string(s) + " that does not exist");
    for (auto& [s, a] : u.insertedSections)
        if (s < 0 || s >= newSectionCount) return fail("insertion of section " + std::to_string(s) + " beyond the sections after the update");
    // Three sections with one deleted and two inserted must now be four.
    if (newSectionCount != oldSectionCount - long(u.deletedSections.size()) + long(u.insertedSections.size())) {
        return fail("the number of sections after the update (" + std::to_string(newSectionCount) +
                    ") must equal the number before it (" + std::to_string(oldSectionCount) + ") plus " +
                    std::to_string(u.insertedSections.size()) + " inserted minus " +
                    std::to_string(u.deletedSections.size()) + " deleted");
    }
    // Holds the new number of each old section, or -1 for a deleted one. With three sections, 1
    // deleted and 0 inserted, the survivors 0 and 2 fill the new places 1 and 2, which gives 1,
    // -1, 2.
    std::vector<long> oldToNewSection(size_t(oldSectionCount), -1);
    {
        std::vector<long> surviving;
        for (long s = 0; s < oldSectionCount; ++s)
            if (!has(u.deletedSections, s)) surviving.push_back(s);
        size_t k = 0;
        // k stays within surviving because the count check above made the number of places not
        // inserted equal to the number of survivors. The row loop below relies on its own check in
        // the same way.
        for (long ns = 0; ns < newSectionCount; ++ns)
            if (!has(u.insertedSections, ns)) oldToNewSection[size_t(surviving[k++])] = ns;
    }

    // Rows: old -> new, checked per surviving section.
    const std::vector<long> newCounts = askRowCounts(newSectionCount);
    // Holds surviving rows only, reloaded ones included. An old row without an entry is treated as
    // leaving from here on.
    std::map<IndexPath, IndexPath> rowMap;
    for (long s = 0; s < oldSectionCount; ++s) {
        const long ns = oldToNewSection[size_t(s)];
        if (ns < 0) continue;
        const long oldCount = numberOfRowsInSection(s);
        // The sets are built per section, with deletions matched by the old section number and
        // insertions by the new one, as the two can differ.
        std::set<long> deleted, inserted;
        for (auto& [ip, a] : u.deletedRows)
            if (ip.section == s) {
                if (ip.row < 0 || ip.row >= oldCount) return fail("deletion of row " + toString(ip) + " that does not exist");
                deleted.insert(ip.row);
            }
        for (auto& [ip, a] : u.insertedRows)
            if (ip.section == ns) {
                if (ip.row < 0 || ip.row >= newCounts[size_t(ns)])
                    return fail("insertion of row " + toString(ip) + " beyond the rows after the update");
                inserted.insert(ip.row);
            }
        const long expected = oldCount - long(deleted.size()) + long(inserted.size());
        if (newCounts[size_t(ns)] != expected) {
            return fail("the number of rows in section " + std::to_string(ns) + " after the update (" +
                        std::to_string(newCounts[size_t(ns)]) + ") must equal the number before it (" +
                        std::to_string(oldCount) + ") plus " + std::to_string(inserted.size()) + " inserted minus " +
                        std::to_string(deleted.size()) + " deleted");
        }
        // With four rows, row 1 deleted and a row inserted at 0, the survivors 0, 2 and 3 take the
        // places left over, 1, 2 and 3.
        std::vector<long> survivors;
        for (long r = 0; r < oldCount; ++r)
            if (!deleted.count(r)) survivors.push_back(r);
        size_t k = 0;
        for (long nr = 0; nr < newCounts[size_t(ns)]; ++nr)
            if (!inserted.count(nr)) rowMap[{s, survivors[k++]}] = {ns, nr};
    }
    // A reloaded row must survive the batch, as its new place is read from rowMap below.
    for (auto& [ip, a] : u.reloadedRows)
        if (!has(rowMap, ip)) return fail("reload of row " + toString(ip) + " that does not exist or is deleted");

    // What arrives, and where surviving rows were before.
    std::map<IndexPath, TableViewRowAnimation> arriving;
    for (auto& [ip, a] : u.insertedRows) arriving[ip] = a;
    // Entered after the single rows, so a row listed on its own inside an inserted section takes
    // the section's animation.
    for (auto& [s, a] : u.insertedSections)
        for (long r = 0; r < newCounts[size_t(s)]; ++r) arriving[{s, r}] = a;
    // A reloaded row counts as arriving at its new place, while its old cell leaves further down.
    for (auto& [ip, a] : u.reloadedRows) arriving[rowMap[ip]] = a;
    // Read from the old geometry, so this has to come before computeGeometry replaces it. The key
    // is the new index path, which is what the animation block looks up.
    std::map<IndexPath, Rect> oldRects;
    for (auto& [oldIp, newIp] : rowMap) oldRects[newIp] = rectForRowAtIndexPath(oldIp);

    // Selection and swipe editing follow their rows.
    if (selected_) {
        // A row that was deleted or reloaded loses the selection; any other keeps it under its new
        // number.
        auto it = rowMap.find(*selected_);
        selected_ = it == rowMap.end() || has(u.reloadedRows, *selected_) ? std::nullopt
                                                                          : std::optional<IndexPath>(it->second);
    }
    bool swipeEnded = false;
    if (swipeRow_) {
        auto it = rowMap.find(*swipeRow_);
        if (it == rowMap.end()) {
            swipeRow_.reset();
            swipeEnded = true;
        } else {
            swipeRow_ = it->second;
        }
    }
    // A touch being held is not carried over, so lifting the finger after an update selects
    // nothing.
    tracked_.reset();

    // Cells that leave, and cells that stay under their new index paths.
    auto oldVisible = std::move(visible_);
    // A map that was moved from is only promised to be in some valid state, so it is emptied
    // explicitly.
    visible_.clear();
    std::vector<std::pair<std::shared_ptr<TableViewCell>, TableViewRowAnimation>> dying;
    for (auto& [oldIp, cell] : oldVisible) {
        auto it = rowMap.find(oldIp);
        if (it != rowMap.end() && !has(u.reloadedRows, oldIp)) {
            visible_[it->second] = cell;
            continue;
        }
        TableViewRowAnimation a = TableViewRowAnimation::Fade;
        // The row's own animation wins over that of its deleted section.
        if (has(u.deletedRows, oldIp)) a = u.deletedRows[oldIp];
        else if (has(u.reloadedRows, oldIp)) a = u.reloadedRows[oldIp];
        else if (has(u.deletedSections, oldIp.section)) a = u.deletedSections[oldIp.section];
        dying.emplace_back(cell, a);
    }
    std::vector<std::pair<ViewRef, TableViewRowAnimation>> dyingHeaders;
    {
        std::vector<HeaderFooter> keep;
        for (auto& hf : headerFooters_) {
            const long ns = hf.section < oldSectionCount ? oldToNewSection[size_t(hf.section)] : -1;
            if (ns < 0) {
                dyingHeaders.emplace_back(hf.view, has(u.deletedSections, hf.section) ? u.deletedSections[hf.section]
                                                                                      : TableViewRowAnimation::Fade);
            } else {
                // The view of a surviving section is kept under the new number and is not asked
                // for again, so a changed title shows only once the section is reloaded or its
                // view has scrolled out and back.
                hf.section = ns;
                keep.push_back(hf);
            }
        }
        headerFooters_ = std::move(keep);
    }

    // From here on the geometry is the new one. visible_ already has the new keys, so a layout set
    // off by the change of offset finds cells and positions that agree.
    computeGeometry(newCounts);
    const Point offset = contentOffset();
    const Point maxOffset = maximumContentOffset();
    // Deleting rows can shorten the content, so the offset is held to the new end just as in
    // reloadData.
    if (!isDragging() && offset.y > maxOffset.y) setContentOffset({offset.x, maxOffset.y});

    // Everything moves in one animation; leaving views are recycled at its end.
    auto self = std::static_pointer_cast<TableView>(shared_from_this());
    // Filled by the animations block, which runs after the completion is made.
    auto leavingViews = std::make_shared<std::vector<ViewRef>>();
    std::vector<ViewRef>& leaving = *leavingViews;
    // The animations block uses this method's locals by reference and so has to run before this
    // call returns. The completion runs later and holds only a weak pointer to the table and the
    // shared list of views.
    View::animateWithDuration(
        kUpdateAnimationDuration, 0, ViewAnimationOption::BeginFromCurrentState,
        [&] {
            for (auto& [cell, a] : dying) {
                leaving.push_back(cell);
                animateOut(cell, a, nullptr);
            }
            for (auto& [view, a] : dyingHeaders) {
                leaving.push_back(view);
                animateOut(view, a, nullptr);
            }
            // Rows that were out of view come from their old places, new rows
            // with their animation.
            const Rect visible = bounds();
            for (long s = 0; s < numberOfSections() && rebuilds_ == pass; ++s) {
                for (long r = 0; r < numberOfRowsInSection(s); ++r) {
                    const IndexPath ip{s, r};
                    const Rect rect = rectForRowAtIndexPath(ip);
                    // Cells that stay are skipped here; layoutRows moves them below, in the same
                    // animation.
                    if (has(visible_, ip) || rect.height() <= 0 || rect.maxY() <= visible.minY() ||
                        rect.minY() >= visible.maxY())
                        continue;
                    auto cell = makeCell(ip);
                    if (rebuilds_ != pass) break;  // the data source reloaded: that laid everything out
                    if (!cell) continue;
                    // Stored at once, so that layoutRows does not make a second cell for the row.
                    visible_[ip] = cell;
                    if (has(arriving, ip)) {
                        prepareIn(cell, rect, arriving[ip]);
                    } else if (has(oldRects, ip)) {
                        View::performWithoutAnimation([&] { cell->setFrame(oldRects[ip]); });
                        // A row that lay below the view at 500 and moves to 456 when one of 44 is
                        // deleted above it is first put at 500 without animation, then slides to
                        // 456.
                        cell->setFrame(rect);
                    }
                }
            }
            // Moves the staying cells and the section views. Cells that end up out of view go to
            // leaving_, which is emptied into the list for the completion.
            if (rebuilds_ == pass) layoutRows(true);
            for (auto& view : leaving_) leaving.push_back(view);
            leaving_.clear();
        },
        [weakSelf = std::weak_ptr<TableView>(self), leavingViews](bool) {
            auto self = weakSelf.lock();
            if (!self) return;
            for (auto& view : *leavingViews) {
                if (auto cell = std::dynamic_pointer_cast<TableViewCell>(view)) {
                    // A cell that was given to a row again in the meantime is in use and must not
                    // be queued.
                    if (!self->indexPathForCell(*cell)) self->recycle(cell);
                } else {
                    view->removeFromSuperview();
                }
            }
        });
    for (auto& [view, a] : dyingHeaders)
        if (a == TableViewRowAnimation::None) view->removeFromSuperview();
    // Told last, when rows, selection and geometry are the new ones, since the delegate may call
    // back into the table. The deleted row has no index path any more, hence nullopt.
    if (swipeEnded)
        if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, std::nullopt);
}

void TableView::animateOut(const ViewRef& view, TableViewRowAnimation animation, std::function<void()>) {
    // Called inside the update's animation block, so the end state set at the bottom is reached
    // gradually. The view itself stays in the tree until it is removed later.
    Rect f = view->frame();
    switch (animation) {
    case TableViewRowAnimation::None:
        // Hidden at once instead of fading with the rest.
        View::performWithoutAnimation([&] { view->setAlpha(0); });
        return;
    case TableViewRowAnimation::Right:
        f.origin.x += f.size.width;
        break;
    case TableViewRowAnimation::Left:
        f.origin.x -= f.size.width;
        break;
    case TableViewRowAnimation::Top:
        f.origin.y -= f.size.height;
        break;
    case TableViewRowAnimation::Bottom:
        f.origin.y += f.size.height;
        break;
    case TableViewRowAnimation::Middle:
        // Collapses to the centre line: a row at 100 of height 44 ends at 122 with height 0.
        f = Rect(f.minX(), f.midY(), f.width(), 0);
        break;
    case TableViewRowAnimation::Fade:
    case TableViewRowAnimation::Automatic:
        break;
    }
    view->setFrame(f);
    view->setAlpha(0);
}

// The counterpart of animateOut: the start state is set without animation and the final one with
// it, so the enclosing block animates the way between them. Without the first step the view would
// set out from wherever makeCell had put it.
void TableView::prepareIn(const ViewRef& view, const Rect& finalFrame, TableViewRowAnimation animation) {
    if (animation == TableViewRowAnimation::None) {
        View::performWithoutAnimation([&] {
            view->setFrame(finalFrame);
            view->setAlpha(1);
        });
        return;
    }
    Rect start = finalFrame;
    switch (animation) {
    case TableViewRowAnimation::Right:
        start.origin.x += start.size.width;
        break;
    case TableViewRowAnimation::Left:
        start.origin.x -= start.size.width;
        break;
    case TableViewRowAnimation::Top:
        start.origin.y -= start.size.height;
        break;
    case TableViewRowAnimation::Bottom:
        start.origin.y += start.size.height;
        break;
    case TableViewRowAnimation::Middle:
        start = Rect(start.minX(), start.midY(), start.width(), 0);
        break;
    // Fade and Automatic begin in the final place and change only the alpha.
    default:
        break;
    }
    View::performWithoutAnimation([&] {
        view->setFrame(start);
        view->setAlpha(0);
    });
    view->setFrame(finalFrame);
    view->setAlpha(1);
}

// --- Scrolling to rows ---

void TableView::scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition position, bool animated) {
    const Rect r = rectForRowAtIndexPath(ip);
    // Only an index path that does not exist is turned away here: a row of height 0 still has the
    // table's width and is scrolled to.
    if (r.height() <= 0 && r.width() <= 0) return;
    const Rect b = bounds();
    const EdgeInsets inset = contentInset();
    double y = b.minY();
    switch (position) {
    case TableViewScrollPosition::None:
        scrollRectToVisible(r, animated);
        return;
    case TableViewScrollPosition::Top:
        y = r.minY() - inset.top;
        break;
    case TableViewScrollPosition::Middle:
        // Centres the row in the part the insets leave free. With bounds 564 high, a top inset of
        // 64 and the row's middle at 500, y is 500 - 64 - 250 = 186.
        y = r.midY() - inset.top - (b.height() - inset.top - inset.bottom) / 2;
        break;
    case TableViewScrollPosition::Bottom:
        // With bounds 500 high and a bottom inset of 50, a row that ends at 600 gives y 150, so it
        // ends 450 down the view, right above the inset.
        y = r.maxY() - (b.height() - inset.bottom);
        break;
    }
    // Rows near either end cannot reach the place asked for; the first row wanted in the middle
    // stays near the top.
    y = std::max(minimumContentOffset().y, std::min(maximumContentOffset().y, y));
    setContentOffset({b.minX(), y}, animated);
}

// --- Selection ---

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip, bool animated,
                                     TableViewScrollPosition position) {
    if (!ip) {
        if (selected_) deselectRowAtIndexPath(*selected_, animated);
        return;
    }
    // Selection by code: no delegate selection method is called here. userSelect makes those calls
    // around this method.
    if (ip->row < 0 || ip->row >= numberOfRowsInSection(ip->section)) return;
    if (selected_ && *selected_ != *ip)
        if (auto old = cellForRowAtIndexPath(*selected_)) old->setSelected(false, false);
    // Recorded even when the row is out of view; configureCell then marks its cell when it is
    // made.
    selected_ = ip;
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
    // A row other than the selected one is ignored, so a late call cannot clear a newer selection.
    if (selected_ != ip) return;
    selected_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setSelected(false, animated);
}

void TableView::userSelect(const IndexPath& ip) {
    // The delegate may send the selection to another row, or refuse it with nullopt. The old row
    // is reported as deselected before the new one is selected, and the last call comes when the
    // selection is already in place. A tap on the row already selected skips the deselection but
    // is reported again.
    auto d = tableDelegate();
    std::optional<IndexPath> target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional<IndexPath>(ip);
    if (!target) return;
    if (selected_ && *selected_ != *target) {
        std::optional<IndexPath> old = d ? d->tableViewWillDeselectRowAtIndexPath(*this, *selected_) : selected_;
        if (old) {
            const IndexPath was = *old;
            deselectRowAtIndexPath(was, false);
            if (d) d->tableViewDidDeselectRowAtIndexPath(*this, was);
        }
    }
    selectRowAtIndexPath(*target, false, TableViewScrollPosition::None);
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
}

// --- Touches ---

Point TableView::locationOf(const TouchSet& touches) const {
    return touches.empty() ? Point{} : touches.front()->locationInView(this);
}

void TableView::touchesBegan(const TouchSet& touches, const Event&) {
    tracked_.reset();
    touchSwallowed_ = false;
    if (swipeRow_) {
        // A touch elsewhere only ends the swipe.
        endSwipeEditing(true, true);
        // tracked_ stays empty, so the rest of this touch neither highlights nor selects a row.
        touchSwallowed_ = true;
        return;
    }
    if (takeTouchThatStoppedScrolling()) return;
    if (!allowsSelection_ || (editing_ && !allowsSelectionDuringEditing_)) return;
    auto ip = indexPathForRowAtPoint(locationOf(touches));
    if (!ip) return;
    if (auto d = tableDelegate())
        if (!d->tableViewShouldHighlightRowAtIndexPath(*this, *ip)) return;
    // Set only once the delegate has agreed; the other touch methods do nothing without it.
    tracked_ = ip;
    if (auto cell = cellForRowAtIndexPath(*ip)) cell->setHighlighted(true, false);
}

void TableView::touchesMoved(const TouchSet& touches, const Event&) {
    if (!tracked_) return;
    // Leaving the row gives up the tap for good: coming back does not highlight it again.
    if (rectForRowAtIndexPath(*tracked_).contains(locationOf(touches))) return;
    if (auto cell = cellForRowAtIndexPath(*tracked_)) cell->setHighlighted(false, false);
    tracked_.reset();
}

void TableView::touchesEnded(const TouchSet& touches, const Event&) {
    if (!tracked_) return;
    const IndexPath ip = *tracked_;
    // Cleared before userSelect, whose delegate calls may reload or update the table.
    tracked_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setHighlighted(false, false);
    if (rectForRowAtIndexPath(ip).contains(locationOf(touches))) userSelect(ip);
}

void TableView::touchesCancelled(const TouchSet&, const Event&) {
    if (!tracked_) return;
    if (auto cell = cellForRowAtIndexPath(*tracked_)) cell->setHighlighted(false, false);
    tracked_.reset();
}

// --- Editing ---

void TableView::handleSwipe(SwipeGestureRecognizer& swipe) {
    if (swipe.state() != GestureRecognizerState::Recognized) return;
    // A swipe to the right anywhere in the table closes the open delete button, whichever row it
    // is on.
    if (swipe.direction() == SwipeDirections::Right) {
        endSwipeEditing(true, true);
        return;
    }
    // In editing mode the cells' own editing controls open the confirmation instead.
    if (editing_) return;
    if (auto ip = indexPathForRowAtPoint(swipe.locationInView(this))) showDeleteConfirmationForRowAtIndexPath(*ip, true);
}

// Returns true when the row shows the confirmation or already did, and false when it does not
// exist, cannot be edited or has another editing style. Only one row at a time can have it.
bool TableView::showDeleteConfirmationForRowAtIndexPath(const IndexPath& ip, bool animated) {
    if (ip.row < 0 || ip.row >= numberOfRowsInSection(ip.section) || !canEditRow(ip)) return false;
    auto d = tableDelegate();
    const TableViewCellEditingStyle style =
        d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
    if (style != TableViewCellEditingStyle::Delete) return false;
    if (swipeRow_ == ip) return true;
    // The previous row is closed and reported as ended before the delegate hears that the new one
    // begins.
    endSwipeEditing(animated, true);
    if (d) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
    // Kept even when the row has no cell in view; configureCell adds the button once the cell is
    // made.
    swipeRow_ = ip;
    auto title = d ? d->tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip) : std::nullopt;
    if (auto cell = cellForRowAtIndexPath(ip)) {
        std::weak_ptr<View> weakTable = weak_from_this();
        std::weak_ptr<View> weakCell = cell->weak_from_this();
        cell->showDeleteConfirmation(title.value_or(Bundle::main().localizedString("Delete")), animated,
                                     [weakTable, weakCell] {
                                         auto table = std::static_pointer_cast<TableView>(weakTable.lock());
                                         auto c = std::static_pointer_cast<TableViewCell>(weakCell.lock());
                                         if (table && c) table->commitDeleteForCell(c);
                                     });
    }
    return true;
}

void TableView::endSwipeEditing(bool animated, bool notify) {
    if (!swipeRow_) return;
    const IndexPath ip = *swipeRow_;
    // Reset before the delegate is told, so that a reload from within that call does not end the
    // same swipe twice.
    swipeRow_.reset();
    if (auto cell = cellForRowAtIndexPath(ip)) cell->hideDeleteConfirmation(animated);
    if (notify)
        if (auto d = tableDelegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
}

void TableView::commitDeleteForCell(const std::shared_ptr<TableViewCell>& cell) {
    auto ip = indexPathForCell(*cell);
    auto ds = dataSource();
    // The table does not remove the row itself. That is left to the data source, which has to
    // change its data and then call deleteRowsAtIndexPaths or reload. A cell that shows no row by
    // now is ignored.
    if (ip && ds) ds->tableViewCommitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
}

void TableView::setEditing(bool editing, bool animated) {
    // An open delete button is closed even when the mode does not change.
    endSwipeEditing(animated, true);
    if (editing == editing_) return;
    editing_ = editing;
    // Rows that cannot be edited stay out of editing mode. Cells made later get the same treatment
    // in configureCell.
    for (auto& [ip, cell] : visible_) cell->setEditing(editing && canEditRow(ip), animated);
}

}  // namespace platform::ui
