/*
 * Puts developer buttons on the main menu and the game table and carries out what they do:
 * screenshots, a tally of finished games, bug reports and achievement banners. Enabling sets a
 * flag for the whole process and hooks the loading of the table's view, so tables loaded later get
 * their strip; the menu gets its own through addToMainMenu. Blocks that need a screen hold it
 * weakly and look it up when tapped. The methods that present a screen return it, or null when
 * something they need is absent.
 */
#include "screens/VNHDebuggingAids.h"

#include <filesystem>

#include "foundation_ui/CALayerDWKAdditions.h"
#include "foundation_ui/DWKAlert.h"
#include "model/VNHGameState.h"
#include "platform/base/AppHome.h"
#include "platform/base/Log.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Window.h"
#include "players/VNHAchievementManager.h"
#include "players/VNHGameManager.h"
#include "players/VNHPersistentGame.h"
#include "screens/DWKAchievementOverlayUIController.h"
#include "screens/DWKDebugButtonsView.h"
#include "screens/DWKDebugScreenshotViewController.h"
#include "screens/VNHAIBugReport.h"
#include "screens/VNHAIBugReportDetailViewController.h"
#include "screens/VNHAIBugReportingFormViewController.h"
#include "screens/VNHDebugGameStatistics.h"
#include "table/VNHGameViewController.h"

using namespace platform::ui;

namespace {

// A static inside the function is set up on first use, so the flag does not depend on the order in
// which files are initialised. Returning a reference lets one function serve both reading and
// writing.
bool& enabledFlag() {
    static bool enabled = false;
    return enabled;
}

// The controller's strip along the top edge, starting with the screenshot button.
std::shared_ptr<DWKDebugButtonsView> stripWithScreenshotButton(ViewController& controller) {
    const ViewRef& view = controller.view();
    if (!view) return nullptr;
    // The controller's view holds the strip and the strip holds this block, so a strong reference
    // back to the controller would keep all of them alive.
    std::weak_ptr<ViewController> weak = controller.shared_from_this();
    auto strip = DWK_addDebugButtonsViewOnEdge(view, DWKRectEdge::Top);
    strip->addDebugButtonWithTitleBlock("Screenshot", [weak] {
        if (auto controller = weak.lock()) VNHDebuggingAids::presentScreenshot(*controller);
    });
    return strip;
}

}  // namespace

bool VNHDebuggingAids::isEnabled() { return enabledFlag(); }

void VNHDebuggingAids::setEnabled(bool enabled) {
    enabledFlag() = enabled;
    // Fetches the current collaborators, changes one and puts the set back, so the others keep
    // their values. An earlier didLoadView is replaced.
    auto collaborators = VNHGameViewController::collaborators();
    collaborators.didLoadView = [](VNHGameViewController& screen) {
        // The hook remains after the aids are switched off, so the flag is read at each load.
        // Strips already added to a loaded table are not taken away.
        if (!isEnabled()) return;
        std::weak_ptr<VNHGameViewController> weak =
            std::static_pointer_cast<VNHGameViewController>(screen.shared_from_this());
        // Once the screen is gone the provider returns null, which the button's block treats as no
        // game on the table.
        addToGameScreen(screen, [weak]() -> std::shared_ptr<VNHGameState> {
            auto screen = weak.lock();
            return screen ? screen->gameState() : nullptr;
        });
    };
    VNHGameViewController::setCollaborators(std::move(collaborators));
}

std::shared_ptr<DWKDebugButtonsView> VNHDebuggingAids::addToMainMenu(ViewController& menu) {
    auto strip = stripWithScreenshotButton(menu);
    if (!strip) return nullptr;
    std::weak_ptr<ViewController> weak = menu.shared_from_this();
    strip->addDebugButtonWithTitleBlock("Tally", [] {
        // Counted afresh at each tap, then both logged and shown, so the figures remain in the log
        // after the alert is closed.
        VNHDebugGameStatistics tally = tallyFinishedGames();
        tally.setShouldLogOpponents(true);
        tally.logNeatDescription();
        std::make_shared<DWKAlert>("Tally", tally.neatDescription(), "OK", std::vector<std::string>{})
            ->showAlertWithCompletionBlock([](long) {});
    });
    strip->addDebugButtonWithTitleBlock("Bug report", [weak] {
        if (auto menu = weak.lock()) presentNewestBugReport(*menu);
    });
    strip->addDebugButtonWithTitleBlock("Banners", [] { showAllAchievementBanners(); });
    return strip;
}

std::shared_ptr<DWKDebugButtonsView> VNHDebuggingAids::addToGameScreen(ViewController& screen,
                                                                       GameStateProvider gameState) {
    auto strip = stripWithScreenshotButton(screen);
    if (!strip) return nullptr;
    std::weak_ptr<ViewController> weak = screen.shared_from_this();
    // The game on the table when tapped (a rematch brings a new one).
    strip->addDebugButtonWithTitleBlock("AI bug", [weak, gameState] {
        auto screen = weak.lock();
        auto state = gameState ? gameState() : nullptr;
        auto opponent = state ? state->opponentGamePlayer() : nullptr;
        // A missing provider or game has already become a null opponent, so this one test covers
        // those cases as well.
        if (!screen || !opponent || !opponent->isAI()) {
            platform::logf("-[VNHDebuggingAids reportAIBug] no game against a computer persona on the table");
            return;
        }
        presentBugReportForm(*screen, state);
    });
    // Folded away at first: the table's top bar stays usable.
    strip->hide();
    return strip;
}

std::shared_ptr<DWKDebugScreenshotViewController> VNHDebuggingAids::presentScreenshot(ViewController& presenter) {
    auto window = presenter.view() ? presenter.view()->window() : nullptr;
    if (!window) return nullptr;
    // Draws the layer of the whole window, not just the presenter's view. It is taken before the
    // screenshot screen is presented, so that screen is not in the picture.
    auto picture = DWKImageRepresentationWithMaskPath(*window->layer(), std::nullopt);
    if (!picture) return nullptr;
    auto screen = std::make_shared<DWKDebugScreenshotViewController>();
    screen->setScreenshotImage(picture);
    presenter.presentViewController(screen, true);
    return screen;
}

std::shared_ptr<VNHAIBugReportingFormViewController> VNHDebuggingAids::presentBugReportForm(
    ViewController& presenter, const std::shared_ptr<VNHGameState>& gameState) {
    if (!gameState) return nullptr;
    auto form = VNHAIBugReportingFormViewController::bugReportingFormViewController();
    form->setGameState(gameState);
    // The game is set first, so it is there when the view loads. The view is loaded now because
    // the button below is reached before the form is presented.
    form->loadViewIfNeeded();
    // A desktop often has no mail program to take the report: the tester may
    // keep it as a document instead, which the app opens again.
    form->O_localsaveButton()->setAlpha(1);
    presenter.presentViewController(form, true);
    return form;
}

VNHDebugGameStatistics VNHDebuggingAids::tallyFinishedGames() {
    VNHDebugGameStatistics tally;
    auto manager = VNHGameManager::gameManager();
    auto list = manager ? manager->finishedGamesFetchedResultsController() : nullptr;
    if (!list) return tally;
    for (const auto& object : list->fetchedObjects()) {
        auto game = std::dynamic_pointer_cast<VNHPersistentGame>(object);
        // Each game is rebuilt from its stored bytes. An object of another class, or bytes that
        // yield no state, is passed over and the tally goes on.
        auto state = game ? VNHGameState::initWithBinaryRepresentation(game->binarySerialisation()) : nullptr;
        // The state itself is asked whether the round is finished, as an unfinished one would be
        // tallied with interim scores.
        if (state && state->roundFinished()) tally.registerResultForGameState(*state);
    }
    return tally;
}

// Newest means the highest number in the file name; the file's modification time plays no part.
std::optional<std::string> VNHDebuggingAids::newestBugReportPath(const std::string& directory) {
    std::optional<std::string> newest;
    int64_t highest = -1;
    std::error_code ec;
    // With the error code, a missing or unreadable directory ends the loop instead of throwing. A
    // failure midway keeps the best path found up to then.
    for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        // extension() includes the leading dot, so one is put before the constant.
        if (it->path().extension() != std::string(".") + VNHBugReportPathExtension) continue;
        // Compared as a number, since as text GameData-9 would sort after GameData-10.
        const int64_t number = VNHAIBugReport::fileNumberOfName(it->path().filename().string());
        // Two files of one number (GameData-5, GameData-05): the later name,
        // whatever order the file system lists them in.
        if (number > highest || (number == highest && it->path().string() > *newest)) {
            highest = number;
            newest = it->path().string();
        }
    }
    return newest;
}

std::shared_ptr<VNHAIBugReportDetailViewController> VNHDebuggingAids::presentNewestBugReport(ViewController& presenter) {
    const auto path = newestBugReportPath(platform::documentsDirectory());
    // No file and an unreadable file both end up as an empty report and share the log line below.
    // When the newest cannot be read, no older one is tried.
    auto report = path ? VNHAIBugReport::bugReportWithContentsOfFile(*path) : std::nullopt;
    if (!report) {
        platform::logf("-[VNHDebuggingAids presentNewestBugReport:] no readable bug report in %@",
                       platform::documentsDirectory());
        return nullptr;
    }
    auto detail = std::make_shared<VNHAIBugReportDetailViewController>();
    detail->setBugReport(std::make_shared<VNHAIBugReport>(std::move(*report)));
    presenter.presentViewController(detail, true);
    return detail;
}

std::shared_ptr<DWKAchievementOverlayUIController> VNHDebuggingAids::achievementBanners() {
    // Never destroyed: at exit its destructor would reach a notification
    // centre that may already be gone.
    static const auto* banners = new std::shared_ptr<DWKAchievementOverlayUIController>(
        std::make_shared<DWKAchievementOverlayUIController>());
    // The caller gets a shared pointer to the one controller; letting go of it does not destroy
    // the controller, which the static still holds.
    return *banners;
}

void VNHDebuggingAids::showAllAchievementBanners() {
    auto manager = VNHAchievementManager::achievementManager();
    if (!manager) return;
    // Goes through the full list of identifiers, earned or not, and passes each description to the
    // same shared controller.
    for (const auto& id : VNHAchievementManager::allAchievementIdentifiers())
        achievementBanners()->showAchievement(manager->achievementDescriptionForAchievementIdentifier(id));
}
