// Fixtures of the table tests: a screen profile, a game dealt from a seed and
// played on by a fixed rule, a game screen attached to it and rebuilt, and
// headless pictures of the table.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation_ui/DWKUIDevicePlatformAdditions.h"
#include "model/VNHGameFlowController.h"
#include "model/VNHGameState.h"
#include "model/VNHPlayerRecord.h"
#include "platform/base/Random.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/render/Renderer.h"
#include "support/TestSupport.h"
#include "table/VNHGameViewController.h"

namespace tabletest {

// The three phones the table is laid out for.
struct DeviceProfile {
    const char* name;
    double width, height, scale;
};
inline constexpr DeviceProfile kLongScreen{"long screen", 320, 568, 2.0};
inline constexpr DeviceProfile kScale3{"scale 3", 320, 693, 3.0};
inline constexpr DeviceProfile kShortPhone{"short phone", 320, 480, 2.0};

class Record : public VNHPlayerRecord {
public:
    Record(std::string id, std::string name, bool me) : id_(std::move(id)), name_(std::move(name)), me_(me) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return name_; }
    bool isMe() const override { return me_; }
    std::shared_ptr<VNHGameFlowControllerParticipant> computerPlayerBehaviour() const override { return behaviour; }
    std::shared_ptr<VNHGameFlowControllerParticipant> behaviour;

private:
    std::string id_, name_;
    bool me_;
};

// A computer seat that only counts how often the turn loop asked it to move.
class CountingBehaviour : public VNHGameFlowControllerParticipant {
public:
    void gameFlowControllerIsWaitingForPlayerMove(VNHGameFlowController&) override { ++asked; }
    void gameFlowController(VNHGameFlowController&, const VNHGameMove&) override {}
    void gameFlowControllerGameRoundDidEnd(VNHGameFlowController&) override {}
    void gameFlowControllerDidStartNewRound(VNHGameFlowController&) override {}
    void gameFlowControllerOpponentLeftGame(VNHGameFlowController&) override {}
    int asked = 0;
};

// A game between "You" (seat 0, local) and "Korvel", dealt from the seed and
// played on for `moves` moves, each the legal move the rule picks.
std::shared_ptr<VNHGameState> playedGame(uint32_t seed, int moves, uint8_t tutorialType = 0);
// Plays until the draw pile is empty.
std::shared_ptr<VNHGameState> finishedGame(uint32_t seed);
// The move of the current seat that the same rule picks; none when the
// round is over.
std::optional<VNHGameMove> chooseMove(const VNHGameState& game, int step);
// Applies one more move of the current seat, chosen by the same rule.
bool playOneMove(VNHGameState& game, int step);

class TableTest : public testsupport::VirtualClockTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void useProfile(const DeviceProfile& profile);
    // A new screen attached to a flow controller of the game, its view loaded
    // and the board rebuilt as when it appears.
    std::shared_ptr<VNHGameViewController> showGame(const std::shared_ptr<VNHGameState>& game);
    // The screen's view drawn headless at the profile's scale.
    platform::ui::ImageRef picture(VNHGameViewController& screen) const;

    std::shared_ptr<VNHGameFlowController> flow;
    double scale = 2.0;

private:
    testsupport::TempHome home_;
};

// A table test with the table's gestures installed, that records the sounds
// the table plays; `screen` is let go before the fixture's own tear-down.
class PlayingTableTest : public TableTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<VNHGameViewController> screen;
    std::vector<std::string> sounds;
};

// The game's opponent seat gets a computer seat that never moves by itself.
std::shared_ptr<CountingBehaviour> installWaitingOpponent(VNHGameState& game);
// The first hand card view of the screen that the rules let be laid (or not).
VNHCardViewRef handCardView(const VNHGameViewController& screen, bool playable);

// The table's sounds ("sound <name>") and game events ("event <name>", also
// the card-cancelled notice) in the order they happen, while started.
class TableLog {
public:
    void start();
    void stop();
    void clear() { entries_.clear(); }
    bool has(const std::string& entry) const;
    // The position of the first such entry; size() when there is none.
    size_t indexOf(const std::string& entry) const;
    const std::vector<std::string>& entries() const { return entries_; }

private:
    std::vector<std::string> entries_;
};

// Mean absolute channel difference (0..255) and the share of pixels that
// differ by more than 48 in some channel; images of other sizes compare as 255 / 1.
struct PictureDifference {
    double mean = 0;
    double share = 0;
};
PictureDifference comparePictures(const platform::ui::Image& a, const platform::ui::Image& b);
// Where a mark (a number on a track, say) is drawn fully opaque in its own
// picture, the picture of `pictured` (drawn at `scale`, the mark inside it)
// must show exactly that pixel: nothing lies over it and nothing cuts it.
// Returns how many pixels were compared; failures name the pixel.
size_t expectMarkShownWhole(const platform::ui::Image& picture, const platform::ui::View& pictured,
                            const platform::ui::ViewRef& mark, double scale, const std::string& what);
// Compares the picture with the golden file within the tolerance of the kept
// pictures; when the environment variable is "1" it writes the file instead
// and skips the test (look at the pictures before committing them).
void expectMatchesGoldenPicture(const platform::ui::Image& image, const std::string& path, const char* writeVariable);

}  // namespace tabletest
