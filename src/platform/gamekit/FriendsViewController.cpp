#include "platform/gamekit/FriendsViewController.h"

#include <algorithm>
#include <utility>

#include "platform/base/Format.h"
#include "platform/base/MainThread.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/RunLoop.h"
#include "platform/gamekit/GameKitSession.h"
#include "platform/gamekit/LocalPlayer.h"
#include "platform/gamekit/ServiceScreenHeader.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace platform::gamekit {

using namespace platform::ui;

namespace {

constexpr const char* kAskCell = "FriendsAsk";
constexpr const char* kPlayerCell = "FriendsPlayer";
constexpr double kAskButtonWidth = 64, kAnswerButtonWidth = 80;

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

void sortByAlias(std::vector<std::shared_ptr<Player>>& players) {
    std::stable_sort(players.begin(), players.end(),
                     [](const auto& a, const auto& b) { return lowered(a->alias()) < lowered(b->alias()); });
}

// The row of the name field: the field takes the row's width beside its button.
class AskCell : public TableViewCell {
public:
    AskCell() : TableViewCell(TableViewCellStyle::Default, kAskCell) {}
    void layoutSubviews() override {
        TableViewCell::layoutSubviews();
        for (const auto& v : contentView()->subviews())
            if (std::dynamic_pointer_cast<TextField>(v))
                v->setFrame(Rect(15, 7, std::max(0.0, contentView()->bounds().width() - 20), 30));
    }
};

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

FriendsViewController::FriendsViewController(std::shared_ptr<GameKitSession> session)
    : TableViewController(TableViewStyle::Grouped), session_(std::move(session)) {}

FriendsViewController::~FriendsViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

const std::shared_ptr<GameKitSession>& FriendsViewController::session() {
    if (!session_) session_ = GameKitSession::shared();
    return session_;
}

void FriendsViewController::viewDidLoad() {
    TableViewController::viewDidLoad();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<FriendsViewController>(weakSelf.lock()); };
    statusLabel_ = installServiceScreenHeader(*tableView(), gameKitString("GK_FRIENDS_TITLE"), gameKitString("GK_DONE"),
                                              [self] {
                                                  if (auto s = self()) s->done();
                                              });

    // The name field and its button live in the first row, made once.
    nameField_ = std::make_shared<TextField>(Rect(15, 7, 200, 30));
    nameField_->setBorderStyle(TextBorderStyle::RoundedRect);
    nameField_->setPlaceholder(gameKitString("GK_FRIEND_NAME_PLACEHOLDER"));
    nameField_->setReturnKeyType(ReturnKeyType::Send);
    nameField_->setAutocapitalizationType(TextAutocapitalizationType::None);
    nameField_->setDelegate(std::static_pointer_cast<TextFieldDelegate>(self()));

    // A player answered or asked while the screen is up: the lists follow,
    // and the status line says how a request of this player was answered.
    NotificationCenter::defaultCenter().addObserver(this, kLocalPlayerFriendsDidChangeNotificationName,
                                                    session()->localPlayer().get(), [self](const Notification&) {
                                                        if (auto s = self()) s->reload();
                                                    });
    reload();
}

void FriendsViewController::done() {
    closed_ = true;
    dismissViewControllerAnimated(true);
}

void FriendsViewController::viewWillDisappear(bool animated) {
    TableViewController::viewWillDisappear(animated);
    closed_ = true;
    NotificationCenter::defaultCenter().removeObserver(this);
}

// --- Loading ---

void FriendsViewController::reload() {
    VNH_ASSERT_MAIN_THREAD();
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto gameSession = session();
    pending_ += 3;
    wholeLoad_ = true;
    askedDuringLoad_.clear();
    // A failure told before is told again if this load fails too.
    if (lastMessageIsError_) setMessage("");
    showStatus("");
    // A list loaded takes the place of the one shown (a failed load leaves it).
    using List = std::vector<std::shared_ptr<Player>> FriendsViewController::*;
    using Loaded = bool FriendsViewController::*;
    auto take = [weakSelf](List list, Loaded loaded, std::vector<std::shared_ptr<Player>> players,
                           std::optional<Error> error) {
        auto self = std::static_pointer_cast<FriendsViewController>(weakSelf.lock());
        if (!self) return;
        if (!error) {
            (*self).*list = std::move(players);
            sortByAlias((*self).*list);
            (*self).*loaded = true;
        } else {
            self->wholeLoad_ = false;
        }
        self->finished(error);
    };
    gameSession->localPlayer()->loadFriendRequestsWithCompletionHandler(
        [take](std::vector<std::shared_ptr<Player>> players, std::optional<Error> error) {
            take(&FriendsViewController::requests_, &FriendsViewController::requestsLoaded_, std::move(players),
                 error);
        });
    // The friends by id, then their names.
    gameSession->localPlayer()->loadFriendsWithCompletionHandler(
        [take, gameSession](std::vector<std::string> ids, std::optional<Error> error) {
            auto show = [take](std::vector<std::shared_ptr<Player>> players, std::optional<Error> failure) {
                performOnMainOrPost([take, players = std::move(players), failure]() mutable {
                    take(&FriendsViewController::friends_, &FriendsViewController::friendsLoaded_, std::move(players),
                         failure);
                });
            };
            if (error || ids.empty()) return show({}, error);
            Player::loadPlayersForIdentifiers(ids, show, gameSession);
        });
    // Who has not answered the requests this player made.
    gameSession->localPlayer()->loadSentFriendRequestsWithCompletionHandler(
        [weakSelf](std::vector<std::string> ids, std::optional<Error> error) {
            auto self = std::static_pointer_cast<FriendsViewController>(weakSelf.lock());
            if (!self) return;
            if (error)
                self->wholeLoad_ = false;
            else
                self->sentRequests_ = std::move(ids);
            self->finished(error);
        });
}

void FriendsViewController::finished(const std::optional<Error>& error, const std::string& text) {
    if (pending_ > 0) --pending_;
    if (isViewLoaded()) tableView()->reloadData();
    if (error)
        setMessage(gameKitErrorText(*error, "-[GKFriendsViewController finished:]"), true);
    else if (!text.empty())
        setMessage(text);
    if (pending_ == 0 && std::exchange(wholeLoad_, false) && !closed_) tellAnswers();
    showStatus(lastMessage_);
}

void FriendsViewController::tellAnswers() {
    // A player asked is a friend now (he accepted), or still has the request
    // (no answer yet), or neither: he declined. One who asks this player
    // himself now is in the requests shown; his own request is the answer.
    const auto listed = [](const std::vector<std::shared_ptr<Player>>& players, const std::string& id) {
        return std::any_of(players.begin(), players.end(), [&](const auto& p) { return p->playerID() == id; });
    };
    auto player = session()->localPlayer();
    std::vector<std::pair<std::string, std::string>> told;  // name, text
    for (const auto& [id, name] : player->friendRequestsAwaitingAnswer()) {
        if (askedDuringLoad_.count(id) ||
            std::find(sentRequests_.begin(), sentRequests_.end(), id) != sentRequests_.end())
            continue;
        std::string text;
        if (listed(friends_, id))
            text = platform::format(gameKitString("GK_FRIEND_ACCEPTED"), name);
        else if (!listed(requests_, id))
            text = platform::format(gameKitString("GK_FRIEND_DECLINED"), name);
        if (!text.empty()) told.emplace_back(lowered(name), text);
        player->forgetFriendRequest(id);
    }
    if (told.empty()) return;
    std::sort(told.begin(), told.end());
    std::string message;
    for (const auto& [name, text] : told) message += (message.empty() ? "" : " ") + text;
    setMessage(message);
}

void FriendsViewController::setMessage(std::string text, bool isError) {
    lastMessage_ = std::move(text);
    lastMessageIsError_ = isError;
}

void FriendsViewController::showStatus(const std::string& text) {
    if (!statusLabel_) return;
    statusLabel_->setText(pending_ > 0 && text.empty() ? gameKitString("GK_LOADING") : text);
}

// --- Choices ---

void FriendsViewController::askPlayerNamed(const std::string& typed) {
    VNH_ASSERT_MAIN_THREAD();
    const std::string name = trimmed(typed);
    if (name.empty()) return;
    if (name == session()->localPlayer()->alias()) {
        setMessage(gameKitString("GK_CANNOT_ASK_YOURSELF"));
        showStatus(lastMessage_);
        return;
    }
    ++pending_;
    setMessage("");
    showStatus("");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    session()->localPlayer()->sendFriendRequestToPlayerNamed(
        name, [weakSelf](std::shared_ptr<Player> player, std::optional<Error> error) {
            auto self = std::static_pointer_cast<FriendsViewController>(weakSelf.lock());
            if (!self) return;
            if (error || !player) return self->finished(error);
            if (self->nameField_) self->nameField_->setText("");
            // A request he had sent already makes friends at once.
            auto it = std::find_if(self->requests_.begin(), self->requests_.end(),
                                   [&](const auto& p) { return p->playerID() == player->playerID(); });
            const bool accepted = it != self->requests_.end();
            if (accepted) {
                self->requests_.erase(it);
                self->friends_.push_back(player);
                sortByAlias(self->friends_);
            } else {
                self->session()->localPlayer()->rememberFriendRequest(player->playerID(), player->alias());
                self->askedDuringLoad_.insert(player->playerID());
            }
            self->finished(std::nullopt, platform::format(gameKitString(accepted ? "GK_FRIEND_ACCEPTED"
                                                                                 : "GK_FRIEND_REQUEST_SENT"),
                                                          player->alias()));
            // A player who declined this one before keeps the request from
            // himself, and the service counts it as declined at once: the
            // lists read now tell the asker so instead of leaving him waiting.
            if (!accepted && !self->closed_) self->reload();
        });
}

void FriendsViewController::acceptRequest(size_t index) { answer(index, true); }

void FriendsViewController::declineRequest(size_t index) { answer(index, false); }

void FriendsViewController::answer(size_t index, bool accept) {
    VNH_ASSERT_MAIN_THREAD();
    if (index >= requests_.size()) return;
    auto player = requests_[index];
    requests_.erase(requests_.begin() + long(index));
    ++pending_;
    setMessage("");
    if (isViewLoaded()) tableView()->reloadData();
    showStatus("");
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto completion = [weakSelf, player, accept](std::optional<Error> error) {
        auto self = std::static_pointer_cast<FriendsViewController>(weakSelf.lock());
        if (!self) return;
        if (error) {
            // Not answered: the request is shown again.
            self->requests_.push_back(player);
            sortByAlias(self->requests_);
            return self->finished(error);
        }
        if (accept) {
            self->friends_.push_back(player);
            sortByAlias(self->friends_);
        }
        self->finished(std::nullopt,
                       accept ? platform::format(gameKitString("GK_FRIEND_ACCEPTED"), player->alias()) : std::string());
    };
    if (accept)
        session()->localPlayer()->acceptFriendRequest(player->playerID(), completion);
    else
        session()->localPlayer()->declineFriendRequest(player->playerID(), completion);
}

bool FriendsViewController::textFieldShouldReturn(TextField& textField) {
    askPlayerNamed(textField.text());
    return false;
}

std::shared_ptr<View> FriendsViewController::requestButton(size_t index, bool accept) const {
    const auto& buttons = accept ? acceptButtons_ : declineButtons_;
    if (index >= buttons.size() || index >= requests_.size() || !buttons[index]->window()) return nullptr;
    return buttons[index];
}

std::shared_ptr<View> FriendsViewController::acceptButtonForRequest(size_t index) const { return requestButton(index, true); }

std::shared_ptr<View> FriendsViewController::declineButtonForRequest(size_t index) const {
    return requestButton(index, false);
}

// --- Table ---

long FriendsViewController::numberOfSectionsInTableView(TableView&) { return 3; }

long FriendsViewController::tableViewNumberOfRowsInSection(TableView&, long section) {
    // An empty list says so in a row of its own.
    if (section == kRequestsSection) return long(std::max<size_t>(requests_.size(), 1));
    if (section == kFriendsSection) return long(std::max<size_t>(friends_.size(), 1));
    return 1;
}

std::optional<std::string> FriendsViewController::tableViewTitleForHeaderInSection(TableView&, long section) {
    switch (section) {
    case kAskSection: return gameKitString("GK_ASK_FRIEND_SECTION");
    case kRequestsSection: return gameKitString("GK_FRIEND_REQUESTS_SECTION");
    case kFriendsSection: return gameKitString("GK_FRIENDS_SECTION");
    default: return std::nullopt;
    }
}

std::shared_ptr<TableViewCell> FriendsViewController::tableViewCellForRowAtIndexPath(TableView& tableView,
                                                                                   const IndexPath& indexPath) {
    std::weak_ptr<ViewController> weakSelf = weak_from_this();
    auto self = [weakSelf] { return std::static_pointer_cast<FriendsViewController>(weakSelf.lock()); };
    if (indexPath.section == kAskSection) {
        auto cell = tableView.dequeueReusableCellWithIdentifier(kAskCell);
        if (!cell) {
            cell = std::make_shared<AskCell>();
            cell->setSelectionStyle(TableViewCellSelectionStyle::None);
            auto ask = Button::buttonWithType(ButtonType::System);
            ask->setFrame(Rect(0, 0, kAskButtonWidth, 30));
            ask->setTitle(gameKitString("GK_ASK_FRIEND"), ControlStates::Normal);
            ask->addTarget(
                this,
                [self](Control&, const Event*) {
                    if (auto s = self(); s && s->nameField_) s->askPlayerNamed(s->nameField_->text());
                },
                ControlEvent::TouchUpInside);
            cell->setAccessoryView(ask);
        }
        if (nameField_ && nameField_->superview() != cell->contentView()) cell->contentView()->addSubview(nameField_);
        return cell;
    }

    auto cell = tableView.dequeueReusableCellWithIdentifier(kPlayerCell);
    if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, kPlayerCell);
    cell->setSelectionStyle(TableViewCellSelectionStyle::None);
    cell->setAccessoryView(nullptr);
    cell->imageView()->setImage(nullptr);
    const bool requests = indexPath.section == kRequestsSection;
    const auto& players = requests ? requests_ : friends_;
    if (players.empty()) {
        // A list the service never gave claims nothing: the status line says
        // why it is missing.
        const bool loaded = requests ? requestsLoaded_ : friendsLoaded_;
        cell->textLabel()->setText(
            loaded ? gameKitString(requests ? "GK_NO_FRIEND_REQUESTS" : "GK_NO_FRIENDS_YET") : std::string());
        cell->textLabel()->setTextColor(Color::white(0.5));
        return cell;
    }
    if (indexPath.row < 0 || size_t(indexPath.row) >= players.size()) return cell;
    const auto& player = players[size_t(indexPath.row)];
    cell->textLabel()->setText(player->alias());
    cell->textLabel()->setTextColor(Color::black());
    cell->imageView()->setImage(Player::avatarImage(player->playerID(), player->alias(), 32));
    if (!requests) return cell;

    // Accept and decline, side by side.
    const size_t index = size_t(indexPath.row);
    auto answers = std::make_shared<View>(Rect(0, 0, 2 * kAnswerButtonWidth, 30));
    for (const bool accept : {true, false}) {
        auto button = Button::buttonWithType(ButtonType::System);
        button->setFrame(Rect(accept ? 0 : kAnswerButtonWidth, 0, kAnswerButtonWidth, 30));
        button->setTitle(gameKitString(accept ? "GK_ACCEPT_FRIEND" : "GK_DECLINE_FRIEND"), ControlStates::Normal);
        std::weak_ptr<Player> weakPlayer = player;
        button->addTarget(
            this,
            [self, weakPlayer, accept](Control&, const Event*) {
                auto s = self();
                auto chosen = weakPlayer.lock();
                if (!s || !chosen) return;
                auto it = std::find(s->requests_.begin(), s->requests_.end(), chosen);
                if (it != s->requests_.end()) s->answer(size_t(it - s->requests_.begin()), accept);
            },
            ControlEvent::TouchUpInside);
        answers->addSubview(button);
        auto& buttons = accept ? acceptButtons_ : declineButtons_;
        if (buttons.size() <= index) buttons.resize(index + 1);
        buttons[index] = button;
    }
    cell->setAccessoryView(answers);
    return cell;
}

}  // namespace platform::gamekit
