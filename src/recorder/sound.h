#pragma once

// The recorder's sound: the AudioPlayer the window talks to, MP3 durations
// and the player on Qt Multimedia. No display needed; the beep
// (beep_sound.mp3) is installed with the recorder's data files.

#include "recorder/sound/audio.h"
#include "recorder/sound/qtaudioplayer.h"
