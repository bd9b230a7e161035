// A strip of small debug buttons along the top or bottom edge of any view,
// each running an action or a block; its first button hides and shows the
// rest. Reached through the view functions below, which keep one strip per
// view. A developer's tool, not shown by the app. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/View.h"

namespace platform::ui {
class Button;
}

enum class DWKRectEdge { Top = 1, Bottom = 3 };

class DWKDebugButtonsView : public platform::ui::View {
public:
    static inline const platform::ui::Rect kButtonBaseBounds{0, 0, 1024, 30};
    static inline const platform::ui::Size kButtonDistance{4, 4};
    static inline const platform::ui::Size kGapSize{2, 10};

    // Made by create(): the strip adds itself to the superview.
    static std::shared_ptr<DWKDebugButtonsView> create(const platform::ui::ViewRef& superview, DWKRectEdge edge);
    const char* className() const override { return "DWKDebugButtonsView"; }

    DWKRectEdge edge() const { return edge_; }
    double additionalInsetFromEdge() const { return inset_; }
    void setAdditionalInsetFromEdge(double inset);
    const std::vector<platform::ui::ViewRef>& elementsArray() const { return elements_; }
    size_t buttonBlockCount() const { return blocks_.size(); }

    std::shared_ptr<platform::ui::Button> buttonWithTitle(const std::string& title) const;
    std::shared_ptr<platform::ui::Button> addDebugButtonWithTitle(const std::string& title, std::function<void()> action);
    // The block runs when the button's tag names an existing block.
    std::shared_ptr<platform::ui::Button> addDebugButtonWithTitleBlock(const std::string& title, std::function<void()> block);
    void addDebugButtonGap();
    void blockButtonAction(platform::ui::Button& sender);
    void hide();
    void show();
    void layoutButtons();
    void layoutSubviews() override;

private:
    explicit DWKDebugButtonsView(DWKRectEdge edge);
    void setToggle(const std::string& title, bool showing);

    DWKRectEdge edge_;
    double inset_ = 0;
    std::vector<platform::ui::ViewRef> elements_;
    std::vector<std::function<void()>> blocks_;
    bool layingOut_ = false;
};

// The view's strip, made on the given edge when it has none.
std::shared_ptr<DWKDebugButtonsView> DWK_addDebugButtonsViewOnEdge(const platform::ui::ViewRef& view, DWKRectEdge edge);
// The view's strip, made at the bottom edge when it has none.
std::shared_ptr<DWKDebugButtonsView> DWK_debugButtonsView(const platform::ui::ViewRef& view);
std::shared_ptr<platform::ui::Button> DWK_addDebugButtonWithTitle(const platform::ui::ViewRef& view, const std::string& title,
                                                                  std::function<void()> action);
std::shared_ptr<platform::ui::Button> DWK_addDebugButtonWithTitleBlock(const platform::ui::ViewRef& view,
                                                                       const std::string& title, std::function<void()> block);
void DWK_addDebugButtonGap(const platform::ui::ViewRef& view);
