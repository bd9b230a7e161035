// VNHShortDialogView: a message with a left and a right button, drawn in the
// game's style; its owner adds it, sets the texts and wires the buttons.
// From the scene "VNHShortDialogView". Main thread only.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Scene.h"
#include "platform/ui/View.h"

class VNHShortDialogView : public platform::ui::View, public platform::ui::SceneOwner {
public:
    using View::View;
    const char* className() const override { return "VNHShortDialogView"; }

    static std::shared_ptr<VNHShortDialogView> shortDialogView();

    void registerConnections(platform::ui::SceneConnections& connections) override;
    void awakeFromNib() override;

    std::weak_ptr<platform::ui::Label> o_messageLabel;
    std::weak_ptr<platform::ui::Button> o_leftButton;
    std::weak_ptr<platform::ui::Button> o_rightButton;
};
