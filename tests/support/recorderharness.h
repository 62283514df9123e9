#pragma once

// The recorder window run headless: fed tablet packets, a fake clock, scripted
// dialogs, sound and configuration dialog. Needs a QApplication.
//
// record_scripted_session() records a whole session into a folder through the
// window, the way an experimenter and a participant would; later end-to-end
// tests (coding, plotting) can start from its folder.

#include "support/fakeclock.h"
#include "support/scriptedaudio.h"
#include "support/scriptedprompt.h"

#include "recorder/window/mainwindow.h"
#include "recorder/window/qttabletlayer.h"

#include <QPoint>

#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace penvora::testing {

// The shipped form and beep of the source tree.
recorder::RecorderFiles source_recorder_files();

// What the configuration dialog is to be given when it next opens.
// Absent fields leave the dialog as it opened.
struct ConfigScript {
    std::optional<QString> error_types;  // typed into the error-types field
    std::optional<bool> cyclic;          // true: "Only trials that were coded as 'OK'."
    std::optional<QString> sound_folder; // chosen with "Choose folder with MP3 files"
    bool press_ok = true;                // false: closed by its frame
};

class RecorderHarness {
public:
    explicit RecorderHarness(recorder::RecorderFiles files = source_recorder_files());
    ~RecorderHarness();

    std::ostringstream console;
    recorder::wintab::QtTabletLayer layer;
    recorder::wintab::Wintab tablet;
    ScriptedPrompt prompt;
    FakeClock clock;
    ScriptedAudio audio;
    recorder::RecorderServices services;
    // Given to the configuration dialog, one per opening; an opening without
    // one confirms the dialog as it is.
    std::deque<ConfigScript> configs;
    int config_openings = 0;

    // The window; its poll timer is stopped: tests poll with poll().
    recorder::MainWindow& w() { return *window_; }

    // Queues one packet (output units, raw pressure 0..32767).
    void feed(int x, int y, std::uint32_t raw_pressure);
    // Advances the clocks by `ms` and polls once.
    void poll(int ms = 50);
    // One poll per point: the pen goes down at the first point and writes
    // through the others; then one more poll lifts it one unit to the right
    // of the last point, as a pen drifts while it leaves the paper.
    void stroke(const std::vector<QPoint>& points, std::uint32_t raw_pressure = 16384);
    // One poll per point with the pen above the tablet.
    void hover(const std::vector<QPoint>& points);
    // Writes `text` (digits and lower-case letters) with its left end of the
    // baseline at `origin` (tablet units, y up), glyphs `size` units high:
    // one stroke per pen stroke of each glyph, hovering between strokes.
    void write_text(const std::string& text, QPoint origin, double size = 200);

    // Starts a new session through the start button: answers the file and
    // folder dialogs and configures the session.
    void start_session(const QString& targets_file, const QString& folder, ConfigScript config = {});
    // Continues the session in `folder` through the continue button.
    void continue_session(const QString& folder, ConfigScript config = {});
    // Ends the session through its button (answering Yes).
    void end_session();

    void click_ok();
    void click_error(const QString& error_type);
    void next();
    void previous();
    // Goes to the goto list's entry `entry`.
    void go_to(int entry);

private:
    void run_config(QDialog& dialog);
    std::unique_ptr<recorder::MainWindow> window_;
};

// What record_scripted_session recorded.
struct RecordedSession {
    std::string folder;
    std::vector<std::string> target_ids;   // trial by trial, in trial id order
    std::vector<std::string> codes;        // the trials' rc, in trial id order
};

// Records a session of four targets ("1" cat, "2" dog, "3" sun, "4" tree)
// into `folder` (which must exist and be empty) through the recorder window:
// written words with several strokes, hovering between strokes, marks OK and
// "Motor", one target left without a mark, the end of the session. The
// display is turned to `rotation_angle` first. Needs a QApplication.
RecordedSession record_scripted_session(const std::string& folder, int rotation_angle = 180);

} // namespace penvora::testing
