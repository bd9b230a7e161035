/*
 * Swaps the pictures of a row's normal and selected backgrounds to brown or green; each image view
 * is checked on its own, so one that is gone leaves the other working.
 */
#include "screens/VNHRowBackgrounds.h"

#include "table/VNHTableArt.h"

void VNHSetRowBackgrounds(const std::weak_ptr<platform::ui::ImageView>& background,
                          const std::weak_ptr<platform::ui::ImageView>& selected, bool green) {
    if (auto view = background.lock())
        view->setImage(VNHTableImage(green ? "TableViewCellBackgroundNoInsetGreen" : "TableViewCellBackgroundNoInset"));
    if (auto view = selected.lock())
        view->setImage(VNHTableImage(green ? "TableViewCellBackgroundNoInsetSelectedGreen"
                                           : "TableViewCellBackgroundNoInsetSelected"));
}
