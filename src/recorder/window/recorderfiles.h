#pragma once

// Where the recorder finds the files it ships with: its Qt Designer form
// "recorder_ui.ui", its beep "sounds/beep_sound.mp3" and the help page.
// They lie in the recorder's data folder: the executable's own folder in the
// build tree and in a Windows installation, or <prefix>/share/penvora/recorder
// beside <prefix>/bin in a Unix installation.

#include <QString>

namespace penvora::recorder {

inline constexpr char recorder_form_file_name[] = "recorder_ui.ui";
inline constexpr char beep_sound_relative_path[] = "sounds/beep_sound.mp3";

struct RecorderFiles {
    QString form;       // the window's Designer form
    QString beep_sound; // played when a session is started
};

// The data folder for an executable in `app_dir`: the first of app_dir and
// app_dir/../share/penvora/recorder that holds the form; app_dir when none
// does (loading the form then reports the missing file).
QString find_recorder_data_dir(const QString& app_dir);

// The files in a data folder: dir/recorder_ui.ui and dir/sounds/beep_sound.mp3.
RecorderFiles recorder_files(const QString& data_dir);

// The page the help menu links to: the README.md installed with the suite
// (app_dir/../share/doc/penvora, or app_dir itself in the build tree and on
// Windows). Empty when neither exists.
QString find_help_page(const QString& app_dir);

} // namespace penvora::recorder
