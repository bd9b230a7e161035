#include "screens/VNHAchievementsListView.h"

#include <cmath>

#include "platform/base/Bundle.h"
#include "platform/base/Format.h"
#include "platform/ui/ScrollView.h"
#include "players/VNHAchievementManager.h"

using namespace platform::ui;

std::vector<std::pair<std::string, std::string>> VNHAchievementsListView::rows() {
    std::vector<std::pair<std::string, std::string>> out;
    auto manager = VNHAchievementManager::achievementManager();
    if (!manager) return out;
    for (const auto& id : VNHAchievementManager::allAchievementIdentifiers()) {
        const double progress = manager->progressOfAchievementIdentifier(id);
        if (progress <= 0) continue;
        const auto description = manager->achievementDescriptionForAchievementIdentifier(id);
        out.emplace_back(description && description->title() ? *description->title() : id,
                         platform::format("%d%%", int(std::floor(progress))));
    }
    return out;
}

std::shared_ptr<VNHAchievementsListView> VNHAchievementsListView::presentInView(const ViewRef& host) {
    auto view = std::make_shared<VNHAchievementsListView>();
    const Rect hb = host->bounds();
    view->setFrame(hb);
    view->setBackgroundColor(Color{0.96, 0.95, 0.93, 1});
    auto heading = std::make_shared<Label>(Rect(10, 20, hb.width() - 20, 30));
    heading->setText(platform::Bundle::main().localizedString("ACCESS_ACHIEVEMENTS"));
    heading->setTextAlignment(TextAlignment::Center);
    view->addSubview(heading);
    auto scroll = std::make_shared<ScrollView>(Rect(0, 56, hb.width(), hb.height() - 110));
    double y = 0;
    for (const auto& [title, progress] : rows()) {
        auto name = std::make_shared<Label>(Rect(12, y, hb.width() - 84, 28));
        name->setText(title);
        auto value = std::make_shared<Label>(Rect(hb.width() - 68, y, 56, 28));
        value->setText(progress);
        value->setTextAlignment(TextAlignment::Right);
        scroll->addSubview(name);
        scroll->addSubview(value);
        y += 30;
    }
    scroll->setContentSize({hb.width(), y});
    view->addSubview(scroll);
    view->o_doneButton = std::make_shared<Button>(Rect(hb.width() / 2 - 50, hb.height() - 48, 100, 36));
    view->o_doneButton->setTitle(platform::Bundle::main().localizedString("GAME_END_WAITING_OK_BUTTON_TITLE"), ControlStates::Normal);
    view->o_doneButton->setTitleColor(Color{0.1, 0.35, 0.8, 1}, ControlStates::Normal);
    std::weak_ptr<VNHAchievementsListView> weak = view;
    view->o_doneButton->addTarget(view.get(), [weak](Control&, const Event*) {
        if (auto self = weak.lock()) self->removeFromSuperview();
    }, ControlEvent::TouchUpInside);
    view->addSubview(view->o_doneButton);
    host->addSubview(view);
    return view;
}
