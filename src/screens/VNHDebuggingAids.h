// The developer's tools on screen. Off unless switched on for the run
// (`expeditions --debug-aids`); then the main menu and every game table carry
// a strip of debug buttons along their top edge:
//   menu:  "Screenshot" (a picture of the window, shown full screen; a
//          two-finger tap saves it), "Tally" (wins, losses and ties of the
//          finished games per player, logged and shown), "Bug report" (the
//          newest bug-report document in the detail screen), "Banners" (every
//          achievement as a banner over the screen, one after another);
//   table: "Screenshot" and, against a computer persona, "AI bug" (the
//          bug-report form for the game on the table, its "Save" shown: a
//          saved report is what the menu's "Bug report" opens).
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/ViewController.h"

class DWKAchievementOverlayUIController;
class DWKDebugButtonsView;
class DWKDebugScreenshotViewController;
class VNHAIBugReportDetailViewController;
class VNHAIBugReportingFormViewController;
class VNHDebugGameStatistics;
class VNHGameState;

class VNHDebuggingAids {
public:
    static bool isEnabled();
    // Switching on also gives every game table its strip from then on.
    static void setEnabled(bool enabled);

    // The strips; nullptr when the controller has no view.
    static std::shared_ptr<DWKDebugButtonsView> addToMainMenu(platform::ui::ViewController& menu);
    using GameStateProvider = std::function<std::shared_ptr<VNHGameState>()>;
    static std::shared_ptr<DWKDebugButtonsView> addToGameScreen(platform::ui::ViewController& screen,
                                                                GameStateProvider gameState);

    // What the buttons do.
    static std::shared_ptr<DWKDebugScreenshotViewController> presentScreenshot(platform::ui::ViewController& presenter);
    static std::shared_ptr<VNHAIBugReportingFormViewController> presentBugReportForm(
        platform::ui::ViewController& presenter, const std::shared_ptr<VNHGameState>& gameState);
    // The finished games of the game list, tallied per player.
    static VNHDebugGameStatistics tallyFinishedGames();
    // The report with the highest number in the documents folder, if any.
    static std::optional<std::string> newestBugReportPath(const std::string& directory);
    static std::shared_ptr<VNHAIBugReportDetailViewController> presentNewestBugReport(
        platform::ui::ViewController& presenter);
    // The achievement banners of the process, and every known achievement queued to them.
    static std::shared_ptr<DWKAchievementOverlayUIController> achievementBanners();
    static void showAllAchievementBanners();
};
