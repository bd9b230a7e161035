/*
 * Keeps a player's id and alias behind one mutex, draws a picture from them and loads other
 * players through the session. Service work goes to GameKitSession::perform as two functions: the
 * first gets the connection, the second turns the CallResult into the completion's arguments. A
 * photo takes the same path although its work fetches nothing, so an error of the session still
 * reaches the caller before avatarImage draws. The drawing takes its text from initials and its
 * colour from colourFor, and needs no Player object.
 */
#include "platform/gamekit/Player.h"

#include <cmath>

#include "platform/gamekit/GameKitSession.h"
#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace platform::gamekit {

namespace {

// The first character (one UTF-8 sequence) of a word, upper-cased when ASCII.
std::string firstCharacter(const std::string& word) {
    if (word.empty()) return {};
    size_t length = 1;
    // Without the cast a signed char would make bytes from 0x80 up negative, and the tests below
    // would take each for a single byte.
    uint8_t c = uint8_t(word[0]);
    // The lead byte tells the length of the sequence: "é" is C3 A9, so C3 gives 2.
    if (c >= 0xF0)
        length = 4;
    else if (c >= 0xE0)
        length = 3;
    else if (c >= 0xC0)
        length = 2;
    std::string out = word.substr(0, std::min(length, word.size()));
    if (out.size() == 1 && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

ui::Color colourFor(const std::string& playerID) {
    // FNV-1a of the id picks a hue; saturation and brightness stay where
    // white initials read well.
    uint32_t h = 2166136261u;
    // The unsigned product wraps at 32 bits, which the hash relies on. Another constant or order
    // of steps would give players new colours.
    for (char c : playerID) h = (h ^ uint8_t(c)) * 16777619u;
    // The hue runs from 0 to just under 6, its whole part choosing the case below. A remainder of
    // 90 gives 1.5, so c = 0.396, x = 0.198, m = 0.324 and the colour is (0.522, 0.72, 0.324).
    double hue = (h % 360) / 60.0, s = 0.55, v = 0.72;
    double c = v * s, x = c * (1 - std::fabs(std::fmod(hue, 2.0) - 1)), m = v - c;
    double r = 0, g = 0, b = 0;
    switch (int(hue)) {
    case 0: r = c, g = x; break;
    case 1: r = x, g = c; break;
    case 2: g = c, b = x; break;
    case 3: g = x, b = c; break;
    case 4: r = x, b = c; break;
    default: r = c, b = x; break;
    }
    return ui::Color::rgba(r + m, g + m, b + m);
}

}  // namespace

Player::Player(std::string playerID, std::string alias, std::weak_ptr<GameKitSession> session)
    : session_(std::move(session)), playerID_(std::move(playerID)), alias_(std::move(alias)) {}

std::string Player::playerID() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return playerID_;
}

std::string Player::alias() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alias_;
}

// The strings come by value, so only moves are done under the lock.
void Player::setIdentity(std::string playerID, std::string alias) {
    std::lock_guard<std::mutex> lock(mutex_);
    playerID_ = std::move(playerID);
    alias_ = std::move(alias);
}

// Takes the first character of the first two words, split at spaces, hyphens, underscores and
// dots: "jean-luc picard" gives "JL".
std::string Player::initials(const std::string& alias) {
    std::string out;
    size_t i = 0;
    int count = 0;
    while (i < alias.size() && count < 2) {
        while (i < alias.size() && (alias[i] == ' ' || alias[i] == '-' || alias[i] == '_' || alias[i] == '.')) ++i;
        if (i >= alias.size()) break;
        out += firstCharacter(alias.substr(i));
        ++count;
        while (i < alias.size() && !(alias[i] == ' ' || alias[i] == '-' || alias[i] == '_' || alias[i] == '.')) ++i;
    }
    // An alias that is empty or all separators still gets a sign on its disc.
    return out.empty() ? "?" : out;
}

ui::ImageRef Player::avatarImage(const std::string& playerID, const std::string& alias, double points, double scale) {
    std::string text = initials(alias);
    ui::Color disc = colourFor(playerID);
    // A photo is square and opaque, as the service's photos are: screens cut
    // it round where they show people round, and the player cache keeps it
    // as a JPEG, which has no transparency (corners left clear came back
    // black). The disc lies on a darker ground of its own colour.
    const ui::Color ground{disc.red * 0.62, disc.green * 0.62, disc.blue * 0.62, 1};
    return ui::Image::draw({points, points}, scale, true, [&](ui::GraphicsContext& context) {
        context.fillRect({0, 0, points, points}, ground);
        context.fillEllipse({0, 0, points, points}, disc);
        ui::TextStyle style;
        style.font = ui::Font::boldSystemFont(points * 0.4);
        style.color = ui::Color::white();
        style.alignment = ui::TextAlignment::Center;
        // The measured height centres the line vertically; the text style only centres it across.
        double height = ui::measureText(text, style, points).height;
        context.drawText(text, {0, (points - height) / 2, points, height}, style);
    });
}

void Player::loadPlayersForIdentifiers(const std::vector<std::string>& playerIDs, PlayersCompletion completion,
                                       std::shared_ptr<GameKitSession> session) {
    auto s = GameKitSession::orShared(session);
    std::weak_ptr<GameKitSession> weak = s;
    s->perform<std::vector<ServiceAccount>>(
        GameKitCall::LoadPlayers, false,
        [playerIDs](GameServiceConnection& c) { return c.loadPlayers(playerIDs); },
        [weak, completion](CallResult<std::vector<ServiceAccount>> r) {
            std::vector<std::shared_ptr<Player>> players;
            if (r.value)
                for (const auto& a : *r.value) players.push_back(std::make_shared<Player>(a.playerID, a.alias, weak));
            // On a failure the list is empty and the error goes with it.
            if (completion) completion(std::move(players), r.error);
        });
}

void Player::loadPhotoForSize(int size, PhotoCompletion completion) {
    auto s = session_.lock();
    if (!s) s = GameKitSession::shared();
    // Copied now, because the completion does not hold this player and may run after he is gone.
    std::string id = playerID(), name = alias();
    // Any value other than PhotoSizeSmall gets the normal size.
    double points = size == PhotoSizeSmall ? 64 : 128;
    s->perform<Done>(
        GameKitCall::LoadPhoto, false, [](GameServiceConnection&) -> ServiceResult<Done> { return Done{}; },
        [id, name, points, completion](CallResult<Done> r) {
            if (!completion) return;
            if (r.error) return completion(nullptr, r.error);
            completion(avatarImage(id, name, points, 2.0), std::nullopt);
        });
}

}  // namespace platform::gamekit
