// The bar at the top of a navigation controller: the title of the top item,
// its left item (or a back button titled after the item below) and its right
// item. Items belong to controllers (ViewController::navigationItem()); the
// bar shows the navigation controller's stack of them.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class Label;
class NavigationBar;

// Values as the phone platform numbers them.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20
};
enum class BarButtonItemStyle { Plain = 0, Bordered = 1, Done = 2 };
enum class BarStyle { Default = 0, Black = 1 };

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;

    BarButtonItem(std::string title, BarButtonItemStyle style, Action action);
    BarButtonItem(ImageRef image, BarButtonItemStyle style, Action action);
    // System items take their title from the string tables ("Done", "Cancel" ...).
    BarButtonItem(BarButtonSystemItem systemItem, Action action);
    explicit BarButtonItem(ViewRef customView);

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const ImageRef& image() const { return image_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style);
    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    const ViewRef& customView() const { return customView_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    long tag() const { return tag_; }
    void setTag(long tag) { tag_ = tag; }
    void setAction(Action action) { action_ = std::move(action); }

    // What a tap on it does (tests and the reader call it too).
    void performAction();
    // The view the bar shows for it; null while it is on no bar.
    ViewRef view() const { return view_.lock(); }

private:
    friend class NavigationBar;
    void changed();

    std::string title_;
    ImageRef image_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    std::optional<BarButtonSystemItem> systemItem_;
    ViewRef customView_;
    bool enabled_ = true;
    std::optional<Color> tintColor_;
    long tag_ = 0;
    Action action_;
    std::weak_ptr<View> view_;
    std::weak_ptr<View> bar_;
};

class NavigationItem {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const ViewRef& titleView() const { return titleView_; }
    void setTitleView(ViewRef view);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);
    // What the back button shows on the item above this one; none: this title.
    const std::shared_ptr<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(std::shared_ptr<BarButtonItem> item);
    bool hidesBackButton() const { return hidesBackButton_; }
    void setHidesBackButton(bool hides);

private:
    friend class NavigationBar;
    void changed();

    std::string title_;
    ViewRef titleView_;
    std::shared_ptr<BarButtonItem> left_;
    std::shared_ptr<BarButtonItem> right_;
    std::shared_ptr<BarButtonItem> back_;
    bool hidesBackButton_ = false;
    std::weak_ptr<View> bar_;
};

class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;

    explicit NavigationBar(const Rect& frame = Rect());
    const char* className() const override { return "NavigationBar"; }

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    // The colour of the bar's buttons; none: the default blue (white on black).
    std::optional<Color> tintColor() const { return tintColor_; }
    void setTintColor(std::optional<Color> color);
    // The bar's own colour; none: the style's.
    std::optional<Color> barTintColor() const { return barTintColor_; }
    void setBarTintColor(std::optional<Color> color);

    // Bottom to top; the last one is shown.
    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items);
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    std::shared_ptr<NavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }
    // What the back button does (the navigation controller pops).
    void setBackAction(std::function<void()> action) { backAction_ = std::move(action); }

    // The views shown now (tests).
    const std::shared_ptr<Label>& titleLabel();
    ViewRef leftView() const { return left_; }
    ViewRef rightView() const { return right_; }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    // Rebuilds the shown views from the top item.
    void refresh();

private:
    ViewRef viewFor(const std::shared_ptr<BarButtonItem>& item);
    Color effectiveTint() const;

    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> tintColor_;
    std::optional<Color> barTintColor_;
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::function<void()> backAction_;
    // The back button's item, made by the bar.
    std::shared_ptr<BarButtonItem> backButtonItem_;
    std::shared_ptr<Label> titleLabel_;
    ViewRef left_;
    ViewRef right_;
    ViewRef titleView_;
    ViewRef hairline_;
};

}  // namespace platform::ui
