// TableViewController: a controller whose view is a table view, and the
// table's data source and delegate unless told otherwise. Its view comes from
// its scene when it has one (the scene connects the table as "view" or
// "tableView"), else it makes a table of the given style. Before it appears
// the first time the table loads; on every appearance the selected row is
// deselected (animated) when clearsSelectionOnViewWillAppear is on. Setting a
// refresh control puts it on the table.
//
// Main thread only.
#pragma once

#include <memory>

#include "platform/ui/RefreshControl.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace platform::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);
    TableViewController(std::string nibName, TableViewStyle style);
    const char* className() const override { return "TableViewController"; }

    // Loads the view.
    std::shared_ptr<TableView> tableView();
    void setTableView(std::shared_ptr<TableView> tableView);
    TableViewStyle style() const { return style_; }

    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool clears) { clearsSelection_ = clears; }

    const std::shared_ptr<RefreshControl>& refreshControl() const { return refreshControl_; }
    void setRefreshControl(std::shared_ptr<RefreshControl> control);

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void registerConnections(SceneConnections& connections) override;

    // An empty table by default.
    long tableViewNumberOfRowsInSection(TableView& tableView, long section) override;
    std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                  const IndexPath& indexPath) override;

private:
    void adopt(const std::shared_ptr<TableView>& table);

    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool loadedOnce_ = false;
    std::shared_ptr<RefreshControl> refreshControl_;
    std::shared_ptr<TableView> sceneTable_;
};

}  // namespace platform::ui
