// What a player tells its delegate. Main thread.
#pragma once

namespace platform {

class AudioPlayer;

class AudioPlayerDelegate {
public:
    virtual ~AudioPlayerDelegate() = default;
    // The player played to its end (successfully) or stopped at damaged data
    // (not successfully). Not called for stop() or pause().
    virtual void audioPlayerDidFinishPlaying(AudioPlayer& player, bool successfully) = 0;
};

}  // namespace platform
