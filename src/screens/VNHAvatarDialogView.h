// VNHAvatarDialogView: a person's speech dialog: an avatar in a frame, a name,
// a text and up to four stacked buttons (4 at the bottom), each running the
// block stored under its tag. Button 3 is optional: shown without a block, it
// is removed and buttons 1 and 2 close the gap. The dialog never closes by
// itself; a block that should close it calls dismissAnimated.
// From the scene "VNHAvatarDialogView". Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/View.h"

class VNHAvatarDialogView : public platform::ui::View, public platform::ui::SceneOwner {
public:
    static constexpr double kFadeDuration = 0.3;

    using View::View;
    const char* className() const override { return "VNHAvatarDialogView"; }

    static std::shared_ptr<VNHAvatarDialogView> avatarDialogView();

    // Nothing for a null button; a null block keeps the button's earlier one.
    void setTitle(const std::string& title, std::function<void()> actionBlock, const std::shared_ptr<platform::ui::Button>& button);
    void buttonAction(platform::ui::Control& sender);
    // Lays the dialog over the whole host view and fades it in; the completion
    // runs when the fade ends.
    void showInView(const platform::ui::ViewRef& hostView, std::function<void()> completion);
    void dismissAnimated(bool animated, std::function<void(bool finished)> completion);

    const std::map<long, std::function<void()>>& executionBlocks() const { return executionBlocks_; }

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::ImageView> o_playerAvatarImageView;
    std::weak_ptr<platform::ui::ImageView> o_playerAvatarContainerImageView;
    std::weak_ptr<platform::ui::Label> o_playerNameLabel;
    std::weak_ptr<platform::ui::Label> o_dialogTextLabel;
    std::weak_ptr<platform::ui::Button> o_button1View;
    std::weak_ptr<platform::ui::Button> o_button2View;
    std::weak_ptr<platform::ui::Button> o_button3View;
    std::weak_ptr<platform::ui::Button> o_button4View;

private:
    std::map<long, std::function<void()>> executionBlocks_;
};
