// TableViewCell: one row of a table view. Its content goes into contentView(),
// which moves aside while the row is in editing mode or shows its delete
// confirmation button; the background and selected-background views sit
// behind it, an accessory at its right edge and a separator line at its
// bottom. The built-in styles offer a text label, a detail label and an image
// view, made on first use.
//
// Like every view of the kit, a cell cannot add subviews while it is being
// constructed: its own parts appear on first use (contentView() and the
// labels), and subclasses build theirs after construction (in a scene
// builder, or in an init step of their own).
//
// Highlighted and selected rows show the selected background (a light grey
// one unless set) and switch the labels and image views in the content view
// to their highlighted look, unless the selection style is None.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Accessibility.h"
#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace platform::ui {

class Button;
class ImageView;
class Label;
class TableView;

// Values as the phone platform numbers them.
enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

class TableViewCell : public View, public Accessible {
public:
    // Width of the delete confirmation button at least, and of the editing
    // control that editing mode puts before the content.
    static constexpr double kDeleteButtonMinimumWidth = 82;
    static constexpr double kEditingControlWidth = 38;
    static constexpr double kEditingAnimationDuration = 0.3;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default, std::string reuseIdentifier = "");
    ~TableViewCell() override;
    const char* className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return style_; }
    const std::string& reuseIdentifier() const { return reuseIdentifier_; }
    // Scenes that make cells give them their identifier here.
    void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }

    const ViewRef& contentView();
    // The built-in parts (style Default has no detail label: null).
    const std::shared_ptr<Label>& textLabel();
    std::shared_ptr<Label> detailTextLabel();
    const std::shared_ptr<ImageView>& imageView();

    const ViewRef& backgroundView() const { return backgroundView_; }
    void setBackgroundView(ViewRef view);
    const ViewRef& selectedBackgroundView() const { return selectedBackgroundView_; }
    void setSelectedBackgroundView(ViewRef view);

    TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
    void setAccessoryType(TableViewCellAccessoryType type);
    const ViewRef& accessoryView() const { return accessoryView_; }
    void setAccessoryView(ViewRef view);

    TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { setSelected(selected, false); }
    virtual void setSelected(bool selected, bool animated);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { setHighlighted(highlighted, false); }
    virtual void setHighlighted(bool highlighted, bool animated);

    // Editing mode: a round delete control before the content.
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    // The delete confirmation button at the right edge (swipe to delete).
    bool showingDeleteConfirmation() const { return deleteButton_ != nullptr; }
    const std::shared_ptr<Button>& deleteConfirmationButton() const { return deleteButton_; }

    // Insets of the separator line (left and right are used).
    EdgeInsets separatorInset() const { return separatorInset_; }
    void setSeparatorInset(const EdgeInsets& insets);

    // Called by the table before it hands the cell out again.
    virtual void prepareForReuse() {}

    void layoutSubviews() override;

protected:
    // Accessibility: a row is one element; its label joins the texts of the
    // labels in its content view with ", ".
    std::string fallbackAccessibilityLabel() const override;
    AccessibilityTraits fallbackAccessibilityTraits() const override;
    bool fallbackIsAccessibilityElement() const override;

private:
    friend class TableView;
    void install();
    void applyHighlight();
    void updateAccessory();
    // From the table.
    void showDeleteConfirmation(const std::string& title, bool animated, std::function<void()> action);
    void hideDeleteConfirmation(bool animated);
    void setSeparatorStyle(bool visible, const Color& color);
    void setEditingControlAction(std::function<void()> action) { editingControlAction_ = std::move(action); }
    double contentShift() const;

    TableViewCellStyle style_;
    std::string reuseIdentifier_;
    bool installed_ = false;
    ViewRef contentView_;
    std::shared_ptr<Label> textLabel_;
    std::shared_ptr<Label> detailTextLabel_;
    std::shared_ptr<ImageView> imageView_;
    ViewRef backgroundView_;
    ViewRef selectedBackgroundView_;
    ViewRef defaultSelectedBackground_;
    TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
    ViewRef accessoryView_;
    ViewRef builtInAccessory_;
    TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    std::shared_ptr<Button> deleteButton_;
    std::shared_ptr<Button> editingControl_;
    std::function<void()> editingControlAction_;
    ViewRef separator_;
    bool separatorVisible_ = false;
    EdgeInsets separatorInset_{0, 15, 0, 0};
};

}  // namespace platform::ui
