// The clock of all animations: the main run loop's now(). The engine keeps the
// layers that have animations, ends them at their end time (a timer on the main
// run loop, so the virtual clock of the tests steps them exactly) and delivers the
// start and stop reports and the completion blocks of view animations and
// transactions.
//
// The window asks hasActiveAnimations() to decide whether to keep presenting
// frames; tests use it to check that nothing is left running.
//
// The engine lives for the whole process (it is never destroyed): a layer that
// goes late, even while the process exits, still finds it. When the app quits,
// stop() ends all animation for good.
//
// Main thread only.
#pragma once

#include <cstddef>

#include "platform/ui/Forward.h"

namespace platform::ui {

class AnimationEngine {
public:
    static AnimationEngine& shared();

    // The current time of the animation clock (RunLoop::main().now()).
    double now() const;
    // True while any layer has an animation that has not yet ended (animations
    // kept after their end, removedOnCompletion false, no longer count).
    bool hasActiveAnimations() const;
    size_t activeAnimationCount() const;
    // How many frames a second the running animations need: the highest rate
    // they ask for, or 0 when one of them wants every frame (and when none runs).
    double framesPerSecondNeeded() const;
    // Ends animations whose time is up and delivers due reports. The timer does
    // this on its own; the window calls it before drawing a frame.
    void update();
    // Forgets all state without reporting (tests, between cases); a stopped
    // engine runs again.
    void reset();
    // The app's quit: drops every animation without reports, and from now on
    // nothing animates. Layers take new values at once, animations added are
    // dropped, and the completions of view animations and transactions are
    // let go without running.
    void stop();
    bool isStopped() const { return stopped_; }

    AnimationEngine(const AnimationEngine&) = delete;
    AnimationEngine& operator=(const AnimationEngine&) = delete;

private:
    friend class Layer;
    AnimationEngine();
    ~AnimationEngine();
    struct Impl;
    Impl* impl_;
    bool stopped_ = false;
    void layerGainedAnimations(Layer* layer);
    void layerLostAnimations(Layer* layer);
    void scheduleUpdate();
    void dropAll();
};

}  // namespace platform::ui
