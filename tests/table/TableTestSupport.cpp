/*
 * Deals games from a seed, plays them on by a fixed rule, shows them on a game screen under a
 * chosen phone profile, and compares headless pictures of the result or logs its sounds and
 * events. Moves run from legalMoves through chooseMove to applyGameMove, with no random choice on
 * the way, so seed and step number settle which move is picked. The fixtures set up state the
 * whole process shares (screen, defaults, random seed) before a test. PlayingTableTest and
 * TableLog use the same single observer slot for sounds, so whichever set it last hears them.
 */
#include "table/TableTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "model/VNHGamePlayer.h"
#include "platform/base/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "table/VNHTablePlay.h"
#include "table/VNHTableSounds.h"

namespace tabletest {

namespace {

// Crosses what can be done with a hand card (play, discard) with where the next card can come from
// (draw pile, a discard pile). The order follows the hand and then the piles, and chooseMove picks
// by index, so a change of order here changes the games that come from every seed.
std::vector<VNHGameMove> legalMoves(const VNHGameState& game) {
    std::vector<VNHGameMove> moves;
    const auto& seat = game.currentPlayer();
    if (!seat || game.drawPile().empty()) return moves;
    for (const VNHCard* handCard : seat->handCards()) {
        std::vector<VNHGameMove> bases;
        if (auto play = game.proposedMoveForPlayCard(handCard, seat)) bases.push_back(*play);
        if (auto discard = game.proposedMoveForDiscardCard(handCard, seat)) bases.push_back(*discard);
        for (const VNHGameMove& base : bases) {
            VNHGameMove fromDrawPile = base;
            game.addCardDrawnToMoveIfNecessary(fromDrawPile);
            moves.push_back(fromDrawPile);
            for (uint8_t type = 0; type < VNHExpeditionTypeCount; ++type) {
                const auto& pile = game.expeditionDrawPiles()[type];
                // A discard may not draw from the pile of its own colour, where the discarded card
                // itself goes; a play may draw from any pile that has cards.
                if (pile.empty() || (!base.isPlayMove() && handCard->expeditionType() == type)) continue;
                VNHGameMove fromDiscard = base;
                fromDiscard.setCardDrawn(pile.back());
                fromDiscard.setIsDrawCardFromDiscardPile(true);
                moves.push_back(fromDiscard);
            }
        }
    }
    return moves;
}

}  // namespace

std::optional<VNHGameMove> chooseMove(const VNHGameState& game, int step) {
    const std::vector<VNHGameMove> moves = legalMoves(game);
    if (moves.empty()) return std::nullopt;
    // Two plays, then a discard; mostly drawing from the draw pile, every
    // fifth move from a discard pile, so piles and expeditions both grow.
    const bool wantPlay = step % 3 != 2, wantDiscardPile = step % 5 == 4;
    // Step 4, for example, wants a play (4 % 3 is 1) that draws from a discard pile (4 % 5 is 4);
    // step 2 wants a discard that draws from the draw pile.
    std::vector<VNHGameMove> pool;
    for (const auto& m : moves)
        if (m.isPlayMove() == wantPlay && m.isDrawCardFromDiscardPile() == wantDiscardPile) pool.push_back(m);
    // The wish for a draw source is given up first, then the wish for a play or discard, so a move
    // is found whenever a legal one exists.
    if (pool.empty())
        for (const auto& m : moves)
            if (m.isPlayMove() == wantPlay) pool.push_back(m);
    if (pool.empty()) pool = moves;
    // Spreads the picks over the pool without a random source: step 4 gives 31, which in a pool of
    // 6 is index 1.
    VNHGameMove move = pool[size_t(step * 7 + 3) % pool.size()];
    // Every third step carries the next type, 0 to 9 in turn: step 3 gives 1, step 27 gives 9,
    // step 30 gives 0 again.
    move.setEmoticonType(uint8_t(step % 3 == 0 ? (step / 3) % 10 : 0));
    return move;
}

// False both when no move is left and when the game refuses the move; the loops below end on it.
bool playOneMove(VNHGameState& game, int step) {
    const auto move = chooseMove(game, step);
    return move && game.applyGameMove(*move, true);
}

// The step count starts at seed % 5, so seed 7 opens with step 2, a discard. The game has fewer
// than `moves` moves when the round runs out first.
std::shared_ptr<VNHGameState> playedGame(uint32_t seed, int moves, uint8_t tutorialType) {
    auto game = std::make_shared<VNHGameState>();
    if (tutorialType) game->setTutorialType(tutorialType);
    game->basicSetupWithSeed(seed);
    game->setupForStartOfRound();
    game->setMyPlayerIndex(0);
    game->gamePlayers()[0]->setPlayer(std::make_shared<Record>("ME:1", "You", true));
    game->gamePlayers()[1]->setPlayer(std::make_shared<Record>("AI:1", "Korvel", false));
    for (int i = 0; i < moves; ++i)
        if (!playOneMove(*game, i + int(seed % 5))) break;
    return game;
}

// Counts steps from 0 whatever the seed, so its moves can differ from those of playedGame with the
// same seed. The break keeps a refused move from looping forever.
std::shared_ptr<VNHGameState> finishedGame(uint32_t seed) {
    auto game = playedGame(seed, 0);
    for (int i = 0; !game->drawPile().empty(); ++i)
        if (!playOneMove(*game, i)) break;
    return game;
}

void TableTest::SetUp() {
    VirtualClockTest::SetUp();
    // Static, so the scenes are registered once per process and not again for each test's new
    // fixture.
    static bool registered = false;
    if (!registered) {
        VNHRegisterTableScenes();
        registered = true;
    }
    platform::UserDefaults::standard().setBool("ColorblindMode", false);
    platform::srandom(20);
    useProfile(kLongScreen);
}

void TableTest::TearDown() {
    platform::ui::Screen::mainScreen().resetToDefaultProfile();
    DWK_resetDeviceChecksForTesting();
    VirtualClockTest::TearDown();
}

// Also sets `scale`, which picture() draws at. The device checks are reset after the screen has
// its new size, and the named images are dropped so that none looked up for the former scale is
// used again.
void TableTest::useProfile(const DeviceProfile& profile) {
    auto& screen = platform::ui::Screen::mainScreen();
    screen.setSize(platform::ui::Size{profile.width, profile.height});
    screen.setScale(profile.scale);
    scale = profile.scale;
    DWK_resetDeviceChecksForTesting();
    platform::ui::Image::clearNamedCache();
}

// The flow controller is attached before the view loads. It stays in `flow`, and a second call
// replaces it there.
std::shared_ptr<VNHGameViewController> TableTest::showGame(const std::shared_ptr<VNHGameState>& game) {
    flow = std::make_shared<VNHGameFlowController>();
    flow->setGameState(game);
    auto screen = VNHGameViewController::gameViewController();
    screen->setGameFlowController(flow);
    screen->loadViewIfNeeded();
    screen->viewWillAppear(false);  // rebuilds the board
    return screen;
}

// One point becomes `scale` pixels: a view that fills the long screen, 320 by 568, comes out as
// 640 by 1136.
platform::ui::ImageRef TableTest::picture(VNHGameViewController& screen) const {
    return platform::ui::render::imageOfView(*screen.view(), scale, true, platform::ui::LayerTree::Model);
}

void PlayingTableTest::SetUp() {
    TableTest::SetUp();
    VNHInstallTableInteraction();
    VNHTableEffectObserver() = [this](const std::string& s) { sounds.push_back(s); };
}

// The observer holds `this`, so it goes first; the screen is then released while the profile and
// the virtual clock are still in place.
void PlayingTableTest::TearDown() {
    VNHTableEffectObserver() = nullptr;
    screen.reset();
    TableTest::TearDown();
}

PictureDifference comparePictures(const platform::ui::Image& a, const platform::ui::Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return {255, 1};
    double sum = 0;
    size_t differing = 0;
    const size_t count = size_t(a.pixelWidth()) * size_t(a.pixelHeight());
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x) {
            const uint32_t p = a.pixelAt(x, y), q = b.pixelAt(x, y);
            int worst = 0;
            // Starts at bit 8 to leave out alpha, the lowest byte. In a picture of 100 pixels, one
            // channel of one pixel off by 60 gives a mean of 60 / 300 = 0.2 and a share of 0.01.
            for (int shift = 8; shift < 32; shift += 8) {
                const int d = std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                sum += d;
                worst = std::max(worst, d);
            }
            if (worst > 48) ++differing;
        }
    return {sum / double(count * 3), double(differing) / double(count)};
}

size_t expectMarkShownWhole(const platform::ui::Image& picture, const platform::ui::View& pictured,
                            const platform::ui::ViewRef& mark, double scale, const std::string& what) {
    auto own = std::dynamic_pointer_cast<platform::ui::ImageView>(mark);
    if (!own || !own->image() || !mark->superview()) {
        ADD_FAILURE() << what << ": the mark has no picture";
        return 0;
    }
    const platform::ui::Image& ink = *own->image();
    // A frame is given in its superview's coordinates, hence the conversion from there.
    const platform::ui::Rect f = mark->superview()->convertRect(mark->frame(), &pictured);
    const double ox = f.minX() * scale, oy = f.minY() * scale;
    // The mark's pixels are compared one to one, which needs a whole pixel origin: at scale 2,
    // 10.5 points is pixel 21, but 10.25 falls between two.
    EXPECT_NEAR(ox, std::round(ox), 1e-6) << what << ": not on the pixel grid";
    EXPECT_NEAR(oy, std::round(oy), 1e-6) << what << ": not on the pixel grid";
    size_t compared = 0;
    for (int y = 0; y < ink.pixelHeight(); ++y)
        for (int x = 0; x < ink.pixelWidth(); ++x) {
            const uint32_t drawn = ink.pixelAt(x, y);
            // A partly transparent pixel blends with what lies beneath it, so its shown colour
            // can't be foretold from the mark alone.
            if ((drawn & 0xFF) != 0xFF) continue;
            const int tx = int(std::lround(ox)) + x, ty = int(std::lround(oy)) + y;
            if (tx < 0 || ty < 0 || tx >= picture.pixelWidth() || ty >= picture.pixelHeight()) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") lies outside the picture";
                return compared;
            }
            const uint32_t shown = picture.pixelAt(tx, ty);
            // Alpha counts here too. A channel may be off by 2; the first pixel beyond that ends
            // the comparison, so a covered mark gives one failure and not one per pixel.
            for (int shift : {24, 16, 8, 0})
                if (std::abs(int((shown >> shift) & 0xFF) - int((drawn >> shift) & 0xFF)) > 2) {
                    ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") of the mark is shown as " << std::hex
                                  << shown << " instead of " << drawn;
                    return compared;
                }
            ++compared;
        }
    return compared;
}

void expectMatchesGoldenPicture(const platform::ui::Image& image, const std::string& path, const char* writeVariable) {
    if (const char* write = std::getenv(writeVariable); write && std::string(write) == "1") {
        const auto png = image.pngData();
        ASSERT_TRUE(png);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        // Leaves only this function: the caller runs on, and further pictures it compares are
        // written as well.
        GTEST_SKIP() << "wrote " << path;
    }
    const auto golden = platform::ui::Image::withContentsOfFile(path);
    ASSERT_TRUE(golden) << "no golden picture " << path;
    const PictureDifference d = comparePictures(image, *golden);
    // Both limits must hold: the mean catches a slight shift of the whole picture, the share a
    // small spot that is plainly wrong. At 640 by 1136 up to 3635 pixels may differ strongly.
    EXPECT_LT(d.mean, 1.5) << path;
    EXPECT_LT(d.share, 0.005) << path;
}

// The cast is unchecked, so the opponent's player must be a Record, as playedGame makes it.
std::shared_ptr<CountingBehaviour> installWaitingOpponent(VNHGameState& game) {
    auto behaviour = std::make_shared<CountingBehaviour>();
    std::static_pointer_cast<Record>(game.opponentGamePlayer()->player())->behaviour = behaviour;
    return behaviour;
}

VNHCardViewRef handCardView(const VNHGameViewController& screen, bool playable) {
    for (const auto& v : screen.handcardViews())
        if (screen.canPlayCard(v->card()) == playable) return v;
    return nullptr;
}

// Both handlers hold `this`, so stop() has to run before the log is destroyed. Entries of an
// earlier run are kept until clear().
void TableLog::start() {
    VNHTableEffectObserver() = [this](const std::string& s) { entries_.push_back("sound " + s); };
    platform::NotificationCenter::defaultCenter().addObserver(this, "", nullptr, [this](const platform::Notification& n) {
        // rfind from position 0 matches at the very start only, so it tests for a prefix.
        if (n.name.rfind("VNHEvent", 0) == 0 || n.name.find("Canceled") != std::string::npos)
            entries_.push_back("event " + n.name);
    });
}

// Empties the sound slot without putting back an observer that start() replaced; the entries stay
// readable.
void TableLog::stop() {
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    VNHTableEffectObserver() = nullptr;
}

bool TableLog::has(const std::string& entry) const { return indexOf(entry) < entries_.size(); }

// Since a missing entry counts as size(), a test that one entry comes before another also passes
// when the later one never happened; ask has() for that one too.
size_t TableLog::indexOf(const std::string& entry) const {
    return size_t(std::find(entries_.begin(), entries_.end(), entry) - entries_.begin());
}

}  // namespace tabletest
