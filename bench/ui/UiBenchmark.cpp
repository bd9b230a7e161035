// Frame times of the compositor on a game-table-like scene at 640 × 1136 pixels,
// headless: a full-screen background, 60 cards (pictures at device scale), 40
// labels, 8 masked avatars and small decorations, about 150 layers in all.
// Each case reports the median and the 99th percentile of its frames (ms).
//
//   bench_ui --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Transaction.h"
#include "platform/ui/render/Renderer.h"

using namespace platform::ui;

namespace {

// Pixels per layer unit: the scene is laid out in 320 x 568 units, which fill the 640 x 1136
// surfaces only at this scale. Pictures are drawn at it too, so a 100 x 140 card has 200 x 280
// pixels.
constexpr double kScale = 2.0;

// Paints from back to front: card body, coloured panel, border, then six translucent discs running
// diagonally. `colour` must not be negative, since its remainder by 5 indexes the table.
ImageRef cardPicture(int colour) {
    static const Color colours[] = {{0.9, 0.8, 0.2, 1}, {0.2, 0.4, 0.9, 1}, {0.9, 0.9, 0.9, 1},
                                    {0.2, 0.7, 0.3, 1}, {0.8, 0.2, 0.2, 1}};
    // The flag is false here and for the avatar mask, whose corners stay unpainted; the pictures
    // filled from edge to edge pass true.
    return Image::draw(Size{100, 140}, kScale, false, [&](GraphicsContext& context) {
        context.fillRoundedRect(Rect(0, 0, 100, 140), 10, Color::rgba(0.95, 0.9, 0.8));
        context.fillRoundedRect(Rect(6, 6, 88, 128), 6, colours[colour % 5]);
        context.strokeRoundedRect(Rect(0, 0, 100, 140), 10, 2, Color::rgba(0.3, 0.2, 0.1));
        for (int i = 0; i < 6; ++i) context.fillEllipse(Rect(20 + i * 10, 40 + i * 12, 18, 18), Color::white(1, 0.3));
    });
}

// The layer tree that the cases render, built whole in the constructor. The renderer is handed a
// raw pointer to `root`, so a Scene has to outlive the rendering; `cards` and `labels` keep
// handles to what the cases change between frames.
struct Scene {
    LayerRef root = Layer::layer();
    std::vector<LayerRef> cards;
    std::vector<std::shared_ptr<Label>> labels;
    // Counted by hand as layers are made, and reported with the figures; a new kind of layer must
    // be added here as well.
    size_t layers = 0;

    explicit Scene(bool tilted) {
        // The whole build sits in one transaction with actions disabled, so that setting
        // properties is not meant to start animations before the first frame.
        Transaction::begin();
        Transaction::setDisableActions(true);
        root->setFrame(Rect(0, 0, 320, 568));
        root->setContents(Image::draw(Size{320, 568}, kScale, true, [](GraphicsContext& context) {
            context.fillRect(Rect(0, 0, 320, 568), Color::rgba(0.15, 0.3, 0.2));
            for (int i = 0; i < 40; ++i) context.fillRect(Rect(0, i * 14.2, 320, 7), Color::white(1, 0.04));
        }));
        ++layers;
        ImageRef pictures[5];
        // Five pictures serve all 60 cards, twelve cards to each, so card layers share images
        // rather than owning one apiece.
        for (int i = 0; i < 5; ++i) pictures[i] = cardPicture(i);
        const ImageRef avatar = Image::draw(Size{45, 45}, kScale, true, [](GraphicsContext& context) {
            context.fillRect(Rect(0, 0, 45, 45), Color::rgba(0.6, 0.5, 0.4));
            context.fillEllipse(Rect(10, 5, 25, 25), Color::rgba(0.9, 0.8, 0.7));
        });
        const ImageRef disc = Image::draw(Size{45, 45}, kScale, false, [](GraphicsContext& context) {
            context.fillEllipse(Rect(0, 0, 45, 45), Color::black());
        });
        for (int i = 0; i < 60; ++i) {
            LayerRef card = Layer::layer();
            card->setBounds(Rect(0, 0, 100, 140));
            // Ten columns 26 apart and six rows 70 apart: card 33 lands at (118, 300). The steps
            // are far smaller than a card, so neighbours overlap and much of the area is painted
            // several times.
            card->setPosition(Point{std::round(40 + (i % 10) * 26), std::round(90 + (i / 10) * 70)});
            card->setContents(pictures[i % 5]);
            // The angle runs from -0.06 to 0.06 in steps of 0.02 and repeats every seven cards;
            // card 3 gets 0 and is only scaled.
            if (tilted) {
                // The discard piles: scaled to 0.55 and tilted by a degree or two.
                card->setTransform(Transform3D::makeRotation((i % 7 - 3) * 0.02, 0, 0, 1).scaled(0.55, 0.55, 1));
            }
            root->addSublayer(card);
            cards.push_back(card);
            ++layers;
        }
        for (int i = 0; i < 40; ++i) {
            auto label = std::make_shared<Label>(Rect(10 + (i % 4) * 76, 20 + (i / 4) * 52, 70, 20));
            label->setText(i % 2 ? "Expedition" : "Score 42");
            label->setFont(Font::withName(kGameFontName, 16));
            label->setTextColor(Color::white());
            label->setShadowColor(Color::rgba(0, 0, 0, 0.5));
            label->setShadowOffset(Size{0, 1});
            root->addSublayer(label->layer());
            // The tree receives just the label's layer; this list keeps the Label itself, whose
            // text a case changes later.
            labels.push_back(label);
            ++layers;
        }
        for (int i = 0; i < 8; ++i) {
            LayerRef photo = Layer::layer();
            photo->setFrame(Rect(10 + i * 38, 500, 45, 45));
            photo->setContents(avatar);
            LayerRef mask = Layer::layer();
            mask->setFrame(Rect(0, 0, 45, 45));
            mask->setContents(disc);
            photo->setMask(mask);
            root->addSublayer(photo);
            // The mask counts too, although it hangs on the photo and not among the root's
            // sublayers.
            layers += 2;
        }
        // Dots top the count up to 150. Backdrop, cards, labels and masked photos make 1 + 60 + 40
        // + 16 = 117, so 33 dots are added and the limit of 40 is not reached.
        for (int i = 0; i < 40 && layers < 150; ++i) {
            LayerRef dot = Layer::layer();
            dot->setFrame(Rect(5 + i * 7.5, 555, 6, 6));
            dot->setBackgroundColor(Color::rgba(1, 0.8, 0.2, 0.8));
            dot->setCornerRadius(3);
            root->addSublayer(dot);
            ++layers;
        }
        Transaction::commit();
    }
};

// Runs `frame` once per iteration, timing each, and reports median and p99.
template <class Frame>
void measure(benchmark::State& state, Frame&& frame, size_t layers) {
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        frame();
        const auto end = std::chrono::steady_clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one timed frame. With 300 sorted times the median is entry 150, the upper of
    // the two middle ones, and p99 is entry 297, with two slower frames above it.
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    state.counters["layers"] = static_cast<double>(layers);
}

void fullFrames(benchmark::State& state, bool tilted) {
    Scene scene(tilted);
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    // Rendered once before timing starts, so that the cost of a first frame stays out of the
    // figures.
    renderer.render({scene.root.get()}, surface.surface(), kScale);
    measure(state, [&] {
        // Nothing in the scene changes between these frames; invalidating each time is what asks
        // for a full redraw. The moving cases leave it out and change layers instead.
        renderer.invalidate();
        renderer.render({scene.root.get()}, surface.surface(), kScale);
    }, scene.layers);
}

void BM_FullFrameTranslatedCards(benchmark::State& state) { fullFrames(state, false); }
// Tilted cards are also shrunk to 0.55, about 30 % of the area, so the gap to the untilted case
// reflects covered pixels as well as rotation.
void BM_FullFrameTiltedScaledCards(benchmark::State& state) { fullFrames(state, true); }

// A card dragged across the table: the frames the window shows while a finger moves.
void BM_DragOneCard(benchmark::State& state) {
    Scene scene(false);
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    renderer.render({scene.root.get()}, surface.surface(), kScale);
    LayerRef card = scene.cards[33];
    int step = 0;
    measure(state, [&] {
        Transaction::begin();
        Transaction::setDisableActions(true);
        // x repeats every 200 steps and y every 300, so the path closes after 600, exactly this
        // case's iteration count: no position comes twice. At step 200 the card jumps back from x
        // 259 to 60.
        card->setPosition(Point{60.0 + (step % 200), 200 + (step % 300) * 0.7});
        card->setTransform(Transform3D::makeTranslation(0, -20, 0));
        Transaction::commit();
        ++step;
        renderer.render({scene.root.get()}, surface.surface(), kScale);
    }, scene.layers);
}

// Cards flying (tilting as they go) and a score label changing every frame.
void flyingCards(benchmark::State& state, int count) {
    Scene scene(false);
    render::RenderSurface surface(640, 1136);
    render::Renderer renderer;
    renderer.render({scene.root.get()}, surface.surface(), kScale);
    int step = 0;
    measure(state, [&] {
        Transaction::begin();
        Transaction::setDisableActions(true);
        for (int i = 0; i < count; ++i) {
            // Every seventh card flies, so `count` may be at most 9 (index 56 of 60); a tenth
            // would read index 63, past the end.
            LayerRef& card = scene.cards[i * 7];
            // Cards start spread out and move 3 across and 2 down a frame, wrapping within x 50 to
            // 269 and y 100 to 499. At step 0 the second card is at (80, 150).
            card->setPosition(Point{50.0 + (step * 3 + i * 30) % 220, 100.0 + (step * 2 + i * 50) % 400});
            card->setTransform(Transform3D::makeRotation(0.05 * ((step + i) % 10), 0, 0, 1));
        }
        scene.labels[5]->setText("Score " + std::to_string(step % 100));
        Transaction::commit();
        ++step;
        renderer.render({scene.root.get()}, surface.surface(), kScale);
    }, scene.layers);
}

// A move as the table plays it: the card laid and the card drawn.
void BM_TwoCardsFlyingAndALabelChanging(benchmark::State& state) { flyingCards(state, 2); }
// A stress case: most of the screen changes every frame.
void BM_EightCardsFlyingAndALabelChanging(benchmark::State& state) { flyingCards(state, 8); }

}  // namespace

// Fixed iteration counts give every run the same number of samples, and the moving cases the same
// sequence of positions.
BENCHMARK(BM_FullFrameTranslatedCards)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameTiltedScaledCards)->Iterations(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragOneCard)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoCardsFlyingAndALabelChanging)->Iterations(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EightCardsFlyingAndALabelChanging)->Iterations(600)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    platform::RunLoop::main().adoptCurrentThread();
    // Motion in these cases comes from their step counters; none of them advances this clock.
    platform::RunLoop::main().useVirtualClock();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
