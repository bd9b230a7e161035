// One timer on the main run loop, set for the next moment something happens (an
// animation starts or ends). Reports are posted to the run loop, so a completion
// never runs inside the call that ended its animation.
#include "platform/ui/AnimationEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/base/RunLoop.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

namespace platform::ui {

namespace {
constexpr double kEngineEpsilon = 1e-9;
}

struct AnimationEngine::Impl {
    std::vector<Layer*> layers;
    TimerRef timer;
    double timerTime = std::numeric_limits<double>::infinity();
};

AnimationEngine& AnimationEngine::shared() {
    static AnimationEngine* engine = new AnimationEngine();
    return *engine;
}

AnimationEngine::AnimationEngine() : impl_(new Impl) {}
AnimationEngine::~AnimationEngine() { delete impl_; }

double AnimationEngine::now() const { return RunLoop::main().now(); }

bool AnimationEngine::hasActiveAnimations() const { return activeAnimationCount() > 0; }

size_t AnimationEngine::activeAnimationCount() const {
    size_t n = 0;
    for (Layer* layer : impl_->layers)
        for (auto& r : layer->records_)
            if (!r.ended) ++n;
    return n;
}

double AnimationEngine::framesPerSecondNeeded() const {
    double needed = 0;
    for (Layer* layer : impl_->layers)
        for (auto& r : layer->records_) {
            if (r.ended) continue;
            const double fps = r.animation->preferredFramesPerSecond();
            if (fps <= 0) return 0;
            needed = std::max(needed, fps);
        }
    return needed;
}

void AnimationEngine::layerGainedAnimations(Layer* layer) {
    if (std::find(impl_->layers.begin(), impl_->layers.end(), layer) == impl_->layers.end())
        impl_->layers.push_back(layer);
}

void AnimationEngine::layerLostAnimations(Layer* layer) {
    impl_->layers.erase(std::remove(impl_->layers.begin(), impl_->layers.end(), layer), impl_->layers.end());
}

void AnimationEngine::update() {
    double now = this->now();
    auto layers = impl_->layers;
    for (Layer* layer : layers) {
        // A report handler cannot run here (reports are posted), so the layer
        // stays alive while we look at it.
        bool removed = false;
        for (size_t i = 0; i < layer->records_.size();) {
            auto& r = layer->records_[i];
            double t = now - r.animation->beginTime();
            if (!r.started && t >= -kEngineEpsilon) {
                r.started = true;
                if (r.animation->didStart) {
                    auto animation = r.animation;
                    RunLoop::main().post([animation] {
                        if (animation->didStart) animation->didStart(*animation);
                    });
                }
            }
            if (!r.ended && r.started && r.animation->hasEndedAt(t)) {
                r.ended = true;
                if (r.animation->isRemovedOnCompletion()) {
                    Layer::AnimationRecord record = std::move(r);
                    layer->records_.erase(layer->records_.begin() + static_cast<long>(i));
                    layer->stopRecord(record, true);
                    removed = true;
                    continue;
                }
                layer->stopRecord(r, true);
            }
            ++i;
        }
        if (removed) layer->noteChanged();
        if (layer->records_.empty()) layerLostAnimations(layer);
    }
    scheduleUpdate();
}

void AnimationEngine::scheduleUpdate() {
    double now = this->now();
    double next = std::numeric_limits<double>::infinity();
    for (Layer* layer : impl_->layers)
        for (auto& r : layer->records_) {
            double begin = r.animation->beginTime();
            if (!r.started) next = std::min(next, begin);
            if (!r.ended) {
                double active = r.animation->activeDuration();
                if (!std::isinf(active)) next = std::min(next, begin + active);
            }
        }
    bool timerAlive = impl_->timer && impl_->timer->isValid();
    if (std::isinf(next)) {
        if (timerAlive) impl_->timer->invalidate();
        impl_->timer.reset();
        impl_->timerTime = next;
        return;
    }
    if (timerAlive && impl_->timerTime <= next + kEngineEpsilon && impl_->timerTime >= now - kEngineEpsilon) return;
    if (timerAlive) impl_->timer->invalidate();
    impl_->timerTime = next;
    impl_->timer = RunLoop::main().scheduleTimer(std::max(0.0, next - now), false,
                                                 [](Timer&) { AnimationEngine::shared().update(); });
}

void AnimationEngine::stop() {
    // Stopped first: what the dropped animations release must not start new ones.
    stopped_ = true;
    dropAll();
}

void AnimationEngine::reset() {
    stopped_ = false;
    dropAll();
}

void AnimationEngine::dropAll() {
    // Dropping a layer's records can release the last owner of another animated
    // layer, whose destructor then leaves the list: take one layer out at a time
    // and let its records go only after it is out.
    while (!impl_->layers.empty()) {
        Layer* layer = impl_->layers.back();
        impl_->layers.pop_back();
        auto records = std::move(layer->records_);
        layer->records_.clear();
    }
    if (impl_->timer) impl_->timer->invalidate();
    impl_->timer.reset();
    impl_->timerTime = std::numeric_limits<double>::infinity();
}

}  // namespace platform::ui
