/*
 * Measures how long an MP3 file plays by counting its samples with mpg123; a file that cannot be
 * opened or measured yields no value.
 */
#include "audio.h"

#include <mpg123.h>

#include <memory>
#include <mutex>

namespace penvora::recorder {

AudioPlayer::~AudioPlayer() = default;

std::optional<double> mp3_duration_seconds(const std::string& path)
{
    // Library setup runs once per process, even when several threads ask for a duration together.
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> handle(mpg123_new(nullptr, &err), mpg123_delete);
    if (!handle)
        return std::nullopt;
    // The library writes its notes on bad frames to stderr otherwise.
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (mpg123_open(handle.get(), path.c_str()) != MPG123_OK)
        return std::nullopt;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    std::optional<double> seconds;
    if (mpg123_getformat(handle.get(), &rate, &channels, &encoding) == MPG123_OK && rate > 0 &&
        mpg123_scan(handle.get()) == MPG123_OK) {
        // The scan has walked the whole file, so this length is counted rather than estimated. It
        // is per channel: 441000 samples at 44100 Hz give 10 seconds, in stereo too.
        const off_t samples = mpg123_length(handle.get());
        if (samples > 0)
            seconds = static_cast<double>(samples) / static_cast<double>(rate);
    }
    mpg123_close(handle.get());
    return seconds;
}

} // namespace penvora::recorder
