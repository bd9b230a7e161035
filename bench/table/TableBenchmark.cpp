// The game table, headless at 640 x 1136 pixels: the full board rebuild, and a
// full frame of the table, each for a new game (the baseline: no card laid or
// discarded yet) and for a late game with every card placed (tracks, piles,
// hand); the frames during an own drag and during an opponent's move against
// the full frame as baseline. Each case reports the median and the 99th percentile (ms).
//
//   bench_table --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/VNHGamePlayer.h"
#include "model/VNHGameState.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Random.h"
#include "platform/ui/Screen.h"
#include "platform/ui/render/Renderer.h"
#include "table/VNHGameViewController.h"
#include "table/VNHGameViewInteractionController.h"
#include "table/VNHTablePlay.h"

using namespace platform::ui;

namespace {

class Seat : public VNHPlayerRecord {
public:
    Seat(std::string id, bool me) : id_(std::move(id)), me_(me) {}
    std::string playerID() const override { return id_; }
    std::string name() const override { return me_ ? "You" : "Korvel"; }
    bool isMe() const override { return me_; }

private:
    std::string id_;
    bool me_;
};

// The current seat lays the first card it can, else (and every third move)
// discards; it draws from the draw pile.
VNHGameMove ruleMove(VNHGameState& state, int i) {
    const auto seat = state.currentPlayer();
    std::optional<VNHGameMove> move;
    for (const VNHCard* card : seat->handCards())
        if ((move = state.proposedMoveForPlayCard(card, seat))) break;
    if (!move || i % 3 == 2) move = state.proposedMoveForDiscardCard(seat->handCards()[size_t(i) % 8], seat);
    state.addCardDrawnToMoveIfNecessary(*move);
    return *move;
}

// A game played on for `moves` moves: each seat lays the first card it can,
// else discards its first card, and draws from the draw pile.
std::shared_ptr<VNHGameState> game(int moves) {
    auto state = std::make_shared<VNHGameState>();
    state->basicSetupWithSeed(424242);
    state->setupForStartOfRound();
    state->setMyPlayerIndex(0);
    state->gamePlayers()[0]->setPlayer(std::make_shared<Seat>("ME:1", true));
    state->gamePlayers()[1]->setPlayer(std::make_shared<Seat>("AI:1", false));
    for (int i = 0; i < moves && state->drawPile().size() > 1; ++i) state->applyGameMove(ruleMove(*state, i), true);
    return state;
}

struct Table {
    std::shared_ptr<VNHGameFlowController> flow = std::make_shared<VNHGameFlowController>();
    std::shared_ptr<VNHGameViewController> screen = VNHGameViewController::gameViewController();
    explicit Table(int moves) {
        flow->setGameState(game(moves));
        screen->setGameFlowController(flow);
        screen->loadViewIfNeeded();
        screen->viewWillAppear(false);
    }
    size_t cardViews() const {
        size_t n = screen->handcardViews().size();
        for (const auto& pile : screen->centerRowPiles()) n += pile.size() - 1;
        for (const auto& track : screen->myExpeditionProgressViews()) n += track->cardsPlayed().size();
        for (const auto& track : screen->opponentExpeditionProgressViews()) n += track->cardsPlayed().size();
        return n;
    }
};

template <class Frame>
void measure(benchmark::State& state, Frame&& frame, size_t cards) {
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["cards_on_table"] = double(cards);
}

void rebuild(benchmark::State& state, int moves) {
    Table table(moves);
    measure(state, [&] {
        table.screen->adjustToGameStateAnimated(false);
        platform::RunLoop::main().advance(1.0);  // lets the lid frames run out
    }, table.cardViews());
}

void frame(benchmark::State& state, int moves) {
    Table table(moves);
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    Layer* root = table.screen->view()->layer().get();
    renderer.render({root}, surface.surface(), 2.0);
    measure(state, [&] {
        renderer.invalidate();
        renderer.render({root}, surface.surface(), 2.0);
    }, table.cardViews());
}

// Frames while a hand card follows the finger: each frame one drag step, the
// clock a frame on, and the changed picture drawn.
void BM_FrameDuringOwnDrag(benchmark::State& state) {
    Table table(0);
    auto controller = std::dynamic_pointer_cast<VNHGameViewInteractionController>(table.screen->interactionController());
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    Layer* root = table.screen->view()->layer().get();
    renderer.render({root}, surface.surface(), 2.0);
    auto card = table.screen->handcardViews().front();
    controller->dragBegan(card);
    int step = 0;
    measure(state, [&] {
        const double y = 500 - 3.0 * (step++ % 100);
        controller->dragChanged(card, platform::ui::Point{160, y}, -180);
        platform::RunLoop::main().advance(1.0 / 60);
        renderer.render({root}, surface.surface(), 2.0);
    }, table.cardViews());
}

// Frames while the opponent's move is shown (to the centre, onto its pile or
// track, the board after it); a new move whenever one has been shown. Also
// the time from handing the opponent's decided move to the turn loop to the
// start of its animation.
void BM_FrameDuringOpponentMove(benchmark::State& state) {
    Table table(0);
    auto& game = *table.flow->gameState();
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    Layer* root = table.screen->view()->layer().get();
    renderer.render({root}, surface.surface(), 2.0);
    std::vector<double> toStart;
    int i = 0;
    const auto opponentMoves = [&] {
        if (table.screen->isInOpponentMoveAnimation() || game.drawPile().size() < 2) return;
        if (game.currentPlayer() == game.myGamePlayer()) game.applyGameMove(ruleMove(game, i++), true);
        VNHGameMove move = ruleMove(game, i++);
        move.setCardDrawn(nullptr);
        const auto start = std::chrono::steady_clock::now();
        table.flow->applyGameMove(move);
        if (table.screen->currentOpponentCardView())
            toStart.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    opponentMoves();
    measure(state, [&] {
        platform::RunLoop::main().advance(1.0 / 60);
        renderer.render({root}, surface.surface(), 2.0);
        opponentMoves();
    }, table.cardViews());
    std::sort(toStart.begin(), toStart.end());
    if (!toStart.empty()) {
        state.counters["decision_to_animation_median_ms"] = toStart[toStart.size() / 2];
        state.counters["decision_to_animation_p99_ms"] = toStart[std::min(toStart.size() - 1, toStart.size() * 99 / 100)];
    }
}

void BM_BoardRebuildNewGame(benchmark::State& state) { rebuild(state, 0); }
void BM_BoardRebuildEveryCardPlaced(benchmark::State& state) { rebuild(state, 80); }
void BM_TableFrameNewGame(benchmark::State& state) { frame(state, 0); }
void BM_TableFrameEveryCardPlaced(benchmark::State& state) { frame(state, 80); }

}  // namespace

BENCHMARK(BM_BoardRebuildNewGame)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardRebuildEveryCardPlaced)->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrameNewGame)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableFrameEveryCardPlaced)->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDuringOwnDrag)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameDuringOpponentMove)->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    platform::RunLoop::main().useVirtualClock();
    // A home of its own, so the player store made by the screen is thrown away.
    char home[] = "/tmp/vnh-bench-table-XXXXXX";
    if (mkdtemp(home)) setenv("VNH_HOME", home, 1);
    platform::srandom(1);
    Screen::mainScreen().resetToDefaultProfile();  // 320 x 568 at 2x: 640 x 1136 pixels
    VNHInstallTableInteraction();  // registers the scenes too
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
