// How the sound manager reports the voiced manual's progress to the manual page.
#pragma once

class VNHManualVoiceOverDelegate {
public:
    virtual ~VNHManualVoiceOverDelegate() = default;
    // The recording reached one of its time stamps (the very value handed in).
    virtual void manualVoiceOverPlaybackReachedTimestamp(double timeStamp) = 0;
    // The recording played to its end; the manager has let go of it.
    virtual void manualVoiceOverPlaybackFinished() = 0;
};
