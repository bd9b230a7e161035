// Speaks a hint: plays the voice-over named by the item's identifier and
// tells its delegate when it has ended, finished or not. A hint without a
// recording counts as heard after a second.
// Main thread only.
#pragma once

#include <memory>

#include "sound/VNHSoundManager.h"
#include "tutorial/VNHTutorialItem.h"

class VNHTutorialVoicePlayer;

class VNHTutorialVoicePlayerDelegate {
public:
    virtual ~VNHTutorialVoicePlayerDelegate() = default;
    virtual void tutorialVoicePlayerDidFinishVoice(VNHTutorialVoicePlayer& /*player*/, const VNHTutorialItemRef& /*item*/) {}
    virtual void tutorialVoicePlayerDidNotFinishVoice(VNHTutorialVoicePlayer& /*player*/, const VNHTutorialItemRef& /*item*/) {}
};

class VNHTutorialVoicePlayer : public std::enable_shared_from_this<VNHTutorialVoicePlayer> {
public:
    // Observes both voice-over notifications of the sound manager.
    static std::shared_ptr<VNHTutorialVoicePlayer> create(std::shared_ptr<VNHSoundManager> soundManager);
    ~VNHTutorialVoicePlayer();

    std::shared_ptr<VNHTutorialVoicePlayerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<VNHTutorialVoicePlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    const VNHTutorialItemRef& currentTutorialItem() const { return currentTutorialItem_; }

    void playVoiceOfTutorialItem(const VNHTutorialItemRef& item);
    // Stops the voice-over and forgets the item. The did-not-finish report
    // that this stop causes is not passed on: the engine that asked for the
    // stop has moved on already.
    void stopVoice();
    // Stops the item being spoken, whose moment has passed, and tells the
    // delegate at once that it did not finish.
    void cutShort();

    VNHTutorialVoicePlayer(const VNHTutorialVoicePlayer&) = delete;
    VNHTutorialVoicePlayer& operator=(const VNHTutorialVoicePlayer&) = delete;

private:
    explicit VNHTutorialVoicePlayer(std::shared_ptr<VNHSoundManager> soundManager);
    void voiceDidFinishPlaying();
    void voiceDidNotFinishPlaying();
    void soundManagerDidFinishPlayingVoiceOver(const platform::Notification& notification);
    void soundManagerDidNotFinishPlayingVoiceOver(const platform::Notification& notification);
    bool namesCurrentItem(const platform::Notification& notification) const;

    std::weak_ptr<VNHTutorialVoicePlayerDelegate> delegate_;
    VNHTutorialItemRef currentTutorialItem_;
    std::shared_ptr<VNHSoundManager> soundManager_;
    bool isStopping_ = false;
};
