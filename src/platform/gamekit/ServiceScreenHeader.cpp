/*
 * Builds the head of a table from plain views and supplies the sentences its status line can show.
 * The caller keeps the returned label and sets its text, for instance to what gameKitErrorText
 * returns: that logs the error, chooses a key by its domain and code, and has gameKitString look
 * the key up. Frames are worked out once from the table's width; later changes of width are left
 * to the autoresizing masks.
 */
#include "platform/gamekit/ServiceScreenHeader.h"

#include "platform/base/Bundle.h"
#include "platform/base/Log.h"
#include "platform/gamekit/GameKitError.h"
#include "platform/ui/Button.h"
#include "platform/ui/Font.h"

namespace platform::gamekit {

using namespace platform::ui;

std::shared_ptr<Label> installServiceScreenHeader(TableView& table, const std::string& title,
                                                  const std::string& buttonTitle, std::function<void()> action) {
    constexpr double kHeaderHeight = 88;
    // A table not laid out yet has no width, so 320 stands in. There the title spans 16 to 224 and
    // the button 224 to 304, leaving a margin of 16.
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
    // An empty action is allowed; a tap then does nothing.
    button->addTarget(
        header.get(), [action = std::move(action)](Control&, const Event*) { if (action) action(); },
        ControlEvent::TouchUpInside);
    header->addSubview(button);

    // Two lines: what went wrong and what to do about it ("… cannot be
    // reached. Try again later."), shrunk a little where German needs it.
    auto status = std::make_shared<Label>(Rect(16, 48, width - 32, 36));
    status->setAutoresizingMask(Autoresizing::FlexibleWidth);
    status->setFont(Font::systemFont(14));
    status->setNumberOfLines(2);
    status->setAdjustsFontSizeToFitWidth(true);
    status->setMinimumScaleFactor(0.8);
    status->setTextColor(Color::white(0.4));
    header->addSubview(status);
    // The button stays in reach while the rows scroll under the head.
    header->setBackgroundColor(table.backgroundColor());
    table.setTableHeaderView(header);
    table.setPinsTableHeaderView(true);
    return status;
}

std::string gameKitString(const std::string& key) { return Bundle::main().localizedString(key, "GameKit"); }

std::string gameKitErrorText(const Error& error, const char* operation) {
    platform::logf("%s error:%@", operation, error.description());
    // Stays the answer for errors of other domains and for codes not listed below.
    const char* key = "GK_SERVICE_FAILED";
    // Codes are compared only within this domain, since the same number may mean something else in
    // another.
    if (error.domain == kGameKitErrorDomain) {
        switch (error.code) {
            case GameServiceErrorCommunicationsFailure: key = "GK_SERVICE_UNREACHABLE"; break;
            case GameServiceErrorUserDenied:
            case GameServiceErrorInvalidCredentials:
            case GameServiceErrorNotAuthenticated: key = "GK_NOT_SIGNED_IN"; break;
            case GameServiceErrorTooManySessions: key = "GK_TOO_MANY_GAMES"; break;
            case GameServiceErrorInvalidPlayer: key = "GK_PLAYER_NOT_FOUND"; break;
            case GameServiceErrorInvitationsDisabled: key = "GK_INVITE_FRIENDS_ONLY"; break;
            default: break;
        }
        // A name the service says no player can have: why, as it says.
        switch (signInRefusalOf(error)) {
            // This second choice comes after the one by code, so a refused name replaces the more
            // general key set there.
            case SignInRefusal::NameTooLong: key = "GK_NAME_TOO_LONG"; break;
            case SignInRefusal::NameInvisible: key = "GK_NAME_INVISIBLE"; break;
            default: break;
        }
    }
    return gameKitString(key);
}

}  // namespace platform::gamekit
