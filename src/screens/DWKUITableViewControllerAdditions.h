// UITableViewController(DWKUITableViewControllerAdditions): the scene-named
// factory of DWKViewControllerBase for table controllers (the game list and
// the new-game screen). Main thread only.
#pragma once

#include <memory>
#include <type_traits>

#include "platform/ui/TableViewController.h"

// A new controller of the class; its table comes from the scene named after
// the class when the view loads.
template <class T>
std::shared_ptr<T> DWK_tableViewControllerWithDefaultNib() {
    static_assert(std::is_base_of_v<platform::ui::TableViewController, T>);
    return std::make_shared<T>();
}
