#pragma once

// The recorder's AudioPlayer on Qt Multimedia (QMediaPlayer; on Linux
// GStreamer decodes the MP3 files) with durations from libmpg123.

#include "recorder/sound/audio.h"

#include <QObject>

#include <functional>
#include <iostream>
#include <ostream>

class QMediaPlayer;

namespace penvora::recorder {

class QtAudioPlayer : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    using OutputCheck = std::function<bool()>;

    // `has_output_device` tells init_output whether sound can be heard (by
    // default: the system names a default audio output). Errors the player
    // reports while it plays, after play() returned, are written to `out` as
    // the line "error" and the player's message.
    explicit QtAudioPlayer(OutputCheck has_output_device = default_output_device_exists,
                           std::ostream& out = std::cout, QObject* parent = nullptr);
    ~QtAudioPlayer() override;

    bool init_output() override;
    // Checks the file first (a readable regular file that decodes as MP3), so a
    // bad file is reported at once rather than later by the player.
    LoadResult load(const QString& path) override;
    std::optional<QString> play() override;
    std::optional<double> duration_seconds(const QString& path) override;

    static bool default_output_device_exists();

private:
    OutputCheck has_output_device_;
    std::ostream& out_;
    bool output_ = false;
    bool loaded_ = false;
    QMediaPlayer* player_ = nullptr; // created with the first load that has an output
};

} // namespace penvora::recorder
