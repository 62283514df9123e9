#pragma once

// Sound for the recorder: the player that plays a target's MP3 file (and the
// session's beep) and the reader of an MP3 file's duration. The window talks
// to an AudioPlayer so that tests need no sound card.

#include <QString>

#include <optional>
#include <string>

namespace penvora::recorder {

class AudioPlayer {
public:
    enum class LoadStatus {
        Loaded,
        BadPath, // the player cannot be handed the path at all (empty, not a local file name)
        Failed,  // the file is missing, unreadable or not an MP3 file
    };
    struct LoadResult {
        LoadStatus status = LoadStatus::Loaded;
        QString message; // why, when not loaded
    };

    virtual ~AudioPlayer();

    // Prepares the audio output. False when the system has no output device:
    // loads are still checked, but playing then makes no sound and reports no
    // error.
    virtual bool init_output() = 0;
    // Makes `path` the file that play() plays.
    virtual LoadResult load(const QString& path) = 0;
    // Plays the loaded file once from its start, without waiting for it to
    // end. The player's message when it cannot play.
    virtual std::optional<QString> play() = 0;
    // The MP3 file's duration in seconds; absent when it cannot be read as MP3.
    virtual std::optional<double> duration_seconds(const QString& path) = 0;
};

// Duration of an MP3 file in seconds, from its decoded length in samples
// (exact for files with an encoder's info tag, which gives the padding);
// absent when the file cannot be opened or holds no MPEG audio.
std::optional<double> mp3_duration_seconds(const std::string& path);

} // namespace penvora::recorder
