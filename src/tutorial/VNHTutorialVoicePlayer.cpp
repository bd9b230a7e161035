#include "tutorial/VNHTutorialVoicePlayer.h"

#include "platform/base/RunLoop.h"

using platform::Notification;
using platform::NotificationCenter;
using platform::RunLoop;

std::shared_ptr<VNHTutorialVoicePlayer> VNHTutorialVoicePlayer::create(std::shared_ptr<VNHSoundManager> soundManager) {
    std::shared_ptr<VNHTutorialVoicePlayer> player(new VNHTutorialVoicePlayer(std::move(soundManager)));
    std::weak_ptr<VNHTutorialVoicePlayer> weak = player;
    auto& center = NotificationCenter::defaultCenter();
    const void* object = player->soundManager_.get();
    center.addObserver(player.get(), VNHSoundManagerDidFinishPlayingVoiceOverNotification, object,
                       [weak](const Notification& n) {
                           if (auto self = weak.lock()) self->soundManagerDidFinishPlayingVoiceOver(n);
                       });
    // A failed or replaced voice-over must end the hint too, or the queue
    // would wait for it for ever.
    center.addObserver(player.get(), VNHSoundManagerDidNotFinishPlayingVoiceOverNotification, object,
                       [weak](const Notification& n) {
                           if (auto self = weak.lock()) self->soundManagerDidNotFinishPlayingVoiceOver(n);
                       });
    return player;
}

VNHTutorialVoicePlayer::VNHTutorialVoicePlayer(std::shared_ptr<VNHSoundManager> soundManager)
    : soundManager_(std::move(soundManager)) {}

VNHTutorialVoicePlayer::~VNHTutorialVoicePlayer() {
    NotificationCenter::defaultCenter().removeObserver(this);
    RunLoop::main().cancelPreviousPerformRequests(this);
}

void VNHTutorialVoicePlayer::playVoiceOfTutorialItem(const VNHTutorialItemRef& item) {
    RunLoop::main().cancelPreviousPerformRequests(this, "voiceDidFinishPlaying", platform::Value());
    currentTutorialItem_ = item;
    if (!item) return;
    // A voice-over still speaking is stopped by the new one; that stop is ours.
    isStopping_ = true;
    bool playing = soundManager_ && soundManager_->playVoiceOver(item->identifier());
    isStopping_ = false;
    if (!playing) {
        std::weak_ptr<VNHTutorialVoicePlayer> weak = weak_from_this();
        RunLoop::main().performAfterDelay(this, "voiceDidFinishPlaying", platform::Value(), 1.0, [weak] {
            if (auto self = weak.lock()) self->voiceDidFinishPlaying();
        });
    }
}

void VNHTutorialVoicePlayer::stopVoice() {
    // The item is let go as well: the engine may ask for it again, and an
    // item still held here would pass for one being spoken.
    RunLoop::main().cancelPreviousPerformRequests(this, "voiceDidFinishPlaying", platform::Value());
    currentTutorialItem_.reset();
    if (!soundManager_) return;
    isStopping_ = true;
    soundManager_->stopVoiceOver();
    isStopping_ = false;
}

void VNHTutorialVoicePlayer::cutShort() {
    auto item = currentTutorialItem_;
    if (!item) return;
    stopVoice();
    if (auto d = delegate()) d->tutorialVoicePlayerDidNotFinishVoice(*this, item);
}

bool VNHTutorialVoicePlayer::namesCurrentItem(const Notification& notification) const {
    const auto& name = notification.userInfo[VNHVoiceOverName];
    return currentTutorialItem_ && name.isString() && *name.asString() == currentTutorialItem_->identifier();
}

void VNHTutorialVoicePlayer::soundManagerDidFinishPlayingVoiceOver(const Notification& notification) {
    if (namesCurrentItem(notification)) voiceDidFinishPlaying();
}

void VNHTutorialVoicePlayer::soundManagerDidNotFinishPlayingVoiceOver(const Notification& notification) {
    if (isStopping_ || !namesCurrentItem(notification)) return;
    // Reported from inside the sound manager while it starts the voice-over
    // that replaces ours: the next hint must start after that one, not under it.
    std::weak_ptr<VNHTutorialVoicePlayer> weak = weak_from_this();
    std::weak_ptr<VNHTutorialItem> item = currentTutorialItem_;
    RunLoop::main().post([weak, item] {
        auto self = weak.lock();
        if (self && self->currentTutorialItem_ && self->currentTutorialItem_ == item.lock()) self->voiceDidNotFinishPlaying();
    });
}

void VNHTutorialVoicePlayer::voiceDidFinishPlaying() {
    auto item = std::move(currentTutorialItem_);
    currentTutorialItem_.reset();
    if (auto d = delegate()) d->tutorialVoicePlayerDidFinishVoice(*this, item);
}

void VNHTutorialVoicePlayer::voiceDidNotFinishPlaying() {
    auto item = std::move(currentTutorialItem_);
    currentTutorialItem_.reset();
    if (auto d = delegate()) d->tutorialVoicePlayerDidNotFinishVoice(*this, item);
}
