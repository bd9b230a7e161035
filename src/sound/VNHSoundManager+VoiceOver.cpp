// Voice-overs: named ones of one or more parts (the tutorial's hints and
// offer), announced by notification when they end, and the manual's reading,
// which reports its time stamps to a delegate as playback reaches them.
#include <cmath>

#include "platform/base/Log.h"
#include "sound/VNHSoundManager.h"

using platform::AudioPlayer;
using platform::Value;

namespace {

constexpr double kPauseBetweenParts = 0.2;
constexpr double kTimeStampTolerance = 0.01;
// Past the last stamp the next one lies beyond the end, where it is never reached.
constexpr double kBeyondTheEnd = 60.0;
const char* const kRequestedVoiceOverName = "kVNHRequestedVoiceOverName";
const char* const kRequestedVoiceOverIndex = "kVNHRequestedVoiceOverIndex";
const char* const kPlayNextVoiceOver = "playNextVoiceOver:";
const char* const kCheckIfTimeStampReached = "checkIfTimeStampReached";

}  // namespace

// --- Named voice-overs ---

int VNHSoundManager::numberOfSoundFilesForVoiceOverName(const std::optional<std::string>& name) const {
    if (!name) return 0;
    const Value& entry = voiceOverFileNames_[*name];
    if (entry.isString()) return 1;
    if (entry.isArray()) return int(entry.size());
    return 0;
}

void VNHSoundManager::sendVoiceOverFinishedNotificationForName(const std::string& name, bool didFinish) {
    platform::NotificationCenter::defaultCenter().post(
        didFinish ? VNHSoundManagerDidFinishPlayingVoiceOverNotification : VNHSoundManagerDidNotFinishPlayingVoiceOverNotification,
        this, Value(platform::Dictionary{{VNHVoiceOverName, Value(name)}}));
}

bool VNHSoundManager::playVoiceOver(const std::string& name, int32_t index) {
    if (voiceOverPlayer_ || requestedNextVoiceOver_) stopVoiceOver();

    std::optional<std::string> part;
    const Value& entry = voiceOverFileNames_[name];
    if (entry.isNull()) {
        platform::logf("!!!!---------> Voice over list doesn't contain %@", name);
    } else if (auto single = entry.asString()) {
        if (index != 0) platform::logf("FAIL! voiceOverIndex %d out of bounds (single sound, name: %@)", index, name);
        else part = *single;
    } else if (auto parts = entry.asArray()) {
        if (index >= 0 && size_t(index) < parts->size())
            if (auto s = (*parts)[size_t(index)].asString()) part = *s;
    }

    std::shared_ptr<AudioPlayer> player;
    if (part) {
        if (auto path = fileURLForSoundFileNamed(*part)) {
            platform::Error error;
            player = AudioPlayer::withContentsOfFile(*path, &error);
            // A part that cannot be decoded fails like a missing one, rather than
            // answering YES and never reporting an end.
            if (!player)
                platform::logf("%s cannot play %@: %@", "-[VNHSoundManager playVoiceOver:index:]", *path, error.description());
        }
    }

    if (player) {
        voiceOverPlayer_ = player;
        currentVoiceOverName_ = name;
        currentVoiceOverIndex_ = index;
        duckMusic(true);
        player->setDelegate(weak_from_this());
        player->prepareToPlay();
        player->play();
        return true;
    }
    currentVoiceOverName_.reset();
    duckMusic(false);
    if (index >= 1) sendVoiceOverFinishedNotificationForName(name, false);
    return false;
}

void VNHSoundManager::voiceOverPartDidFinish() {
    voiceOverPlayer_.reset();
    if (currentVoiceOverIndex_ + 1 < numberOfSoundFilesForVoiceOverName(currentVoiceOverName_)) {
        auto request = std::make_shared<const Value>(platform::Dictionary{
            {kRequestedVoiceOverName, Value(*currentVoiceOverName_)}, {kRequestedVoiceOverIndex, Value(currentVoiceOverIndex_ + 1)}});
        requestedNextVoiceOver_ = request;
        std::weak_ptr<VNHSoundManager> weakSelf = weak_from_this();
        // The music stays ducked across the pause.
        platform::RunLoop::main().performAfterDelay(this, kPlayNextVoiceOver, *request, kPauseBetweenParts, [weakSelf, request] {
            if (auto self = weakSelf.lock()) self->playNextVoiceOver(request);
        });
        return;
    }
    auto name = currentVoiceOverName_;
    currentVoiceOverName_.reset();
    if (name) sendVoiceOverFinishedNotificationForName(*name, true);
    // An observer may have started the next voice-over; then the music stays down.
    if (!currentVoiceOverName_) duckMusic(false);
}

void VNHSoundManager::playNextVoiceOver(const std::shared_ptr<const Value>& request) {
    if (!request || request != requestedNextVoiceOver_ || request->size() == 0) {
        platform::logf(
            "FAIL! Something has gone wrong; current requested voiceover (%@) does not match the voiceover in this request (%@)",
            requestedNextVoiceOver_ ? *requestedNextVoiceOver_ : Value(), request ? *request : Value());
        return;
    }
    requestedNextVoiceOver_.reset();
    playVoiceOver((*request)[kRequestedVoiceOverName].stringValue(), int32_t((*request)[kRequestedVoiceOverIndex].integerValue()));
}

void VNHSoundManager::stopVoiceOver() {
    if (!voiceOverPlayer_ && !requestedNextVoiceOver_) return;
    if (requestedNextVoiceOver_)
        platform::RunLoop::main().cancelPreviousPerformRequests(this, kPlayNextVoiceOver, *requestedNextVoiceOver_);
    requestedNextVoiceOver_.reset();
    auto name = currentVoiceOverName_;
    if (voiceOverPlayer_) {
        voiceOverPlayer_->stop();
        voiceOverPlayer_->setDelegate({});
        voiceOverPlayer_.reset();
    }
    currentVoiceOverName_.reset();
    duckMusic(false);
    if (name) sendVoiceOverFinishedNotificationForName(*name, false);
}

// --- The manual's reading ---

void VNHSoundManager::prepareToPlayManualVoiceOverAtPath(const std::string& path, const std::vector<double>& timeStamps) {
    if (manualVoiceOverPlayer_) {
        manualVoiceOverPlayer_->stop();
        manualVoiceOverPlayer_->setDelegate({});
        manualVoiceOverPlayer_.reset();
        // Checks pending for the old recording must not report into the new one.
        cancelTimeStampChecks();
    }
    platform::Error error;
    auto player = AudioPlayer::withContentsOfFile(path, &error);
    if (!player) {
        platform::logf("Error: %@", error.description());
        return;
    }
    manualVoiceOverPlayer_ = player;
    player->prepareToPlay();
    manualVoiceOverTimeStamps_ = timeStamps;
    nextManualVoiceOverTimeStamp_ = -1.0;
    player->setDelegate(weak_from_this());
}

// The next stamp is the first, in the caller's order, not before the playback
// position. After a stamp was reported, only stamps after it qualify: the
// position may still stand at (or just before) the stamp it reached, and
// choosing it again would report it over and over.
void VNHSoundManager::updateNextVoiceOverTimeStamp(std::optional<double> reportedTimeStamp) {
    double now = manualVoiceOverPlayer_ ? manualVoiceOverPlayer_->currentTime() : 0.0;
    for (double stamp : manualVoiceOverTimeStamps_) {
        if (stamp >= now && (!reportedTimeStamp || stamp > *reportedTimeStamp)) {
            nextManualVoiceOverTimeStamp_ = stamp;
            return;
        }
    }
    nextManualVoiceOverTimeStamp_ = (manualVoiceOverPlayer_ ? manualVoiceOverPlayer_->duration() : 0.0) + kBeyondTheEnd;
}

void VNHSoundManager::performCheckIfTimeStampReachedAfter(double delay) {
    std::weak_ptr<VNHSoundManager> weakSelf = weak_from_this();
    platform::RunLoop::main().performAfterDelay(this, kCheckIfTimeStampReached, Value(), std::max(delay, 0.0), [weakSelf] {
        if (auto self = weakSelf.lock()) self->checkIfTimeStampReached();
    });
}

void VNHSoundManager::cancelTimeStampChecks() {
    platform::RunLoop::main().cancelPreviousPerformRequests(this, kCheckIfTimeStampReached, Value());
}

void VNHSoundManager::playManualVoiceOver() {
    // Without a recording there is nothing to play, and the music must not be
    // left ducked with nothing to bring it back.
    if (!manualVoiceOverPlayer_) return;
    duckMusic(true);
    updateNextVoiceOverTimeStamp();
    manualVoiceOverPlayer_->play();
    cancelTimeStampChecks();
    performCheckIfTimeStampReachedAfter(nextManualVoiceOverTimeStamp_ - manualVoiceOverPlayer_->currentTime());
}

void VNHSoundManager::checkIfTimeStampReached() {
    // Before the first play and after the end there is no stamp to report.
    if (!manualVoiceOverPlayer_ || nextManualVoiceOverTimeStamp_ < 0) return;
    if (manualVoiceOverPlayer_->currentTime() >= nextManualVoiceOverTimeStamp_ - kTimeStampTolerance) {
        double reached = nextManualVoiceOverTimeStamp_;
        if (auto delegate = manualVoiceOverDelegate_.lock()) delegate->manualVoiceOverPlaybackReachedTimestamp(reached);
        if (!manualVoiceOverPlayer_) return;  // the delegate let go of the recording
        updateNextVoiceOverTimeStamp(reached);
    }
    if (manualVoiceOverPlayer_ && manualVoiceOverPlayer_->isPlaying() &&
        nextManualVoiceOverTimeStamp_ <= manualVoiceOverPlayer_->duration())
        performCheckIfTimeStampReachedAfter(nextManualVoiceOverTimeStamp_ - manualVoiceOverPlayer_->currentTime());
}

void VNHSoundManager::manualVoiceOverSkipForward() {
    if (!manualVoiceOverPlayer_) return;
    manualVoiceOverPlayer_->setCurrentTime(nextManualVoiceOverTimeStamp_);
    cancelTimeStampChecks();
    performCheckIfTimeStampReachedAfter(0);
}

void VNHSoundManager::pauseManualVoiceOver() {
    cancelTimeStampChecks();
    if (manualVoiceOverPlayer_ && manualVoiceOverPlayer_->isPlaying()) {
        manualVoiceOverPlayer_->stop();
        duckMusic(false);
    }
}

bool VNHSoundManager::isManualVoiceOverPlaying() const {
    return manualVoiceOverPlayer_ && manualVoiceOverPlayer_->isPlaying();
}

void VNHSoundManager::manualVoiceOverDidFinish() {
    manualVoiceOverPlayer_.reset();
    cancelTimeStampChecks();
    nextManualVoiceOverTimeStamp_ = 0;
    manualVoiceOverTimeStamps_.clear();
    duckMusic(false);
    if (auto delegate = manualVoiceOverDelegate_.lock()) delegate->manualVoiceOverPlaybackFinished();
}
