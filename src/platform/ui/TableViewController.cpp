/*
 * Supplies a controller with a table and wires itself in as the table's data source and delegate.
 * loadView settles which table is used and hands it to adopt, as setTableView does for a table set
 * by hand; viewWillAppear later triggers the first load of rows. The default data source answers
 * describe an empty table, so subclasses override them.
 */
#include "platform/ui/TableViewController.h"

#include "platform/ui/Screen.h"

namespace platform::ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}
TableViewController::TableViewController(std::string nibName, TableViewStyle style)
    : ViewController(std::move(nibName)), style_(style) {}

void TableViewController::registerConnections(SceneConnections& connections) {
    connections.outlet("tableView", sceneTable_);
}

void TableViewController::adopt(const std::shared_ptr<TableView>& table) {
    if (!table) return;
    auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
    // Fills empty slots alone, so a data source or delegate the table already has stays.
    // shared_from_this needs the controller to be owned by a shared_ptr by now.
    if (!table->dataSource()) table->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    if (!table->tableDelegate()) table->setTableDelegate(std::weak_ptr<TableViewDelegate>(self));
    if (refreshControl_) table->setRefreshControl(refreshControl_);
}

void TableViewController::loadView() {
    ViewController::loadView();
    if (!isViewLoaded() && sceneTable_) setView(sceneTable_);
    // Reached without a view when neither the base class nor the scene supplied one.
    if (!isViewLoaded()) setView(std::make_shared<TableView>(Screen::mainScreen().bounds(), style_));
    adopt(tableView());
}

std::shared_ptr<TableView> TableViewController::tableView() {
    const ViewRef& v = view();
    // The loaded view may be something other than a table; the cast then fails and the scene's
    // outlet, possibly null, is the answer.
    if (auto table = std::dynamic_pointer_cast<TableView>(v)) return table;
    return sceneTable_;
}

void TableViewController::setTableView(std::shared_ptr<TableView> tableView) {
    setView(tableView);
    adopt(tableView);
}

void TableViewController::setRefreshControl(std::shared_ptr<RefreshControl> control) {
    refreshControl_ = std::move(control);
    // tableView() would load the view, so before loading the control is just kept; adopt puts it
    // on the table later.
    if (isViewLoaded())
        if (auto table = tableView()) table->setRefreshControl(refreshControl_);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto table = tableView();
    if (!table) return;
    if (!loadedOnce_) {
        loadedOnce_ = true;
        table->reloadData();
    }
    if (clearsSelection_)
        if (auto selected = table->indexPathForSelectedRow()) table->deselectRowAtIndexPath(*selected, animated);
}

long TableViewController::tableViewNumberOfRowsInSection(TableView&, long) { return 0; }

std::shared_ptr<TableViewCell> TableViewController::tableViewCellForRowAtIndexPath(TableView&, const IndexPath&) {
    return nullptr;
}

}  // namespace platform::ui
