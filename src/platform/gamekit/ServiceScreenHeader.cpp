#include "platform/gamekit/ServiceScreenHeader.h"

#include "platform/base/Bundle.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

namespace platform::gamekit {

using namespace platform::ui;

std::shared_ptr<Label> installServiceScreenHeader(TableView& table, const std::string& title,
                                                  const std::string& buttonTitle, std::function<void()> action) {
    constexpr double kHeaderHeight = 88;
    const double width = table.bounds().size.width > 0 ? table.bounds().size.width : 320;
    auto header = std::make_shared<View>(Rect(0, 0, width, kHeaderHeight));
    header->setAutoresizingMask(Autoresizing::FlexibleWidth);

    auto titleLabel = std::make_shared<Label>(Rect(16, 12, width - 112, 30));
    titleLabel->setFont(Font::boldSystemFont(20));
    titleLabel->setText(title);
    header->addSubview(titleLabel);

    auto button = Button::buttonWithType(ButtonType::System);
    button->setFrame(Rect(width - 96, 12, 80, 30));
    button->setAutoresizingMask(Autoresizing::FlexibleLeftMargin);
    button->setTitle(buttonTitle, ControlStates::Normal);
    button->addTarget(
        header.get(), [action = std::move(action)](Control&, const Event*) { if (action) action(); },
        ControlEvent::TouchUpInside);
    header->addSubview(button);

    auto status = std::make_shared<Label>(Rect(16, 50, width - 32, 26));
    status->setAutoresizingMask(Autoresizing::FlexibleWidth);
    status->setFont(Font::systemFont(14));
    status->setTextColor(Color::white(0.4));
    header->addSubview(status);
    // The button stays in reach while the rows scroll under the head.
    header->setBackgroundColor(table.backgroundColor());
    table.setTableHeaderView(header);
    table.setPinsTableHeaderView(true);
    return status;
}

std::string gameKitString(const std::string& key) { return Bundle::main().localizedString(key, "GameKit"); }

}  // namespace platform::gamekit
