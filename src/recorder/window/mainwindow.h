#pragma once

// The recorder's main window. It keeps the whole recorder state in plain
// fields; the form's widgets are loaded from a Qt Designer file and found by
// object name. The tablet, the dialogs, the clock, the sound and the console
// come in as services.
//
// Coordinates: tablet samples are in the context's output units (0 to
// X_AXIS_OUTPUT_RANGE_MAX across, y upward); the drawn path is in scene units
// with y downward, a sample (x, y) drawn at (X_AXIS_OUTPUT_RANGE_MAX - x, y).
// Clock readings of the session and the trial are monotonic, in seconds.

#include "recorder/dataio/sessionfolder.h"
#include "recorder/dataio/sessionrecord.h"
#include "recorder/sound/audio.h"
#include "recorder/tablet/sampleclock.h"
#include "recorder/tablet/wintab.h"
#include "recorder/window/recorderfiles.h"

#include "penvora/clock.h"
#include "penvora/prompt.h"

#include <QMainWindow>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QCloseEvent;
class QGraphicsPathItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QLineEdit;
class QPaintEvent;
class QResizeEvent;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace penvora::recorder {

// Milliseconds between two tablet polls.
inline constexpr int TABLET_POLL_TIME = 50;

// The pressure level of a raw Wintab pressure: floor(raw / 327.67), so 0 to
// 32767 gives 0 to 100 and anything below 327.67 (level 0) is a lifted pen.
int pressure_level(std::uint32_t raw_pressure);

// What the window talks to besides Qt; all must outlive it.
struct RecorderServices {
    wintab::Wintab& tablet;
    Prompt& prompt;
    Clock& clock;
    AudioPlayer& audio;
    std::ostream& console; // the recorder's diagnostics (standard output in the program)
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window: sets `title`, opens the tablet context on the
    // window's native handle (kept in tablet.hctx), starts `poll_timer` on
    // tabletPoll, sets the state below, loads the form `files.form` onto the
    // window, creates `cfg_window`, looks up the form's widgets, shows `scene`
    // in the drawing area, then init_ui (which shows the window). Throws
    // IoError when the form cannot be read or parsed and ValueError naming
    // every widget the form lacks; the context is closed again then.
    MainWindow(RecorderServices services, RecorderFiles files, QWidget* parent = nullptr);
    // Closes the tablet context when quitting has not closed it.
    ~MainWindow() override;

    wintab::Wintab& tablet;
    Prompt& prompt;
    Clock& clock;
    AudioPlayer& audio;
    std::ostream& console;
    RecorderFiles files;
    // The page "Online help" links to (a local file or a web address).
    QString help_page_url;
    // Runs a modal dialog until it closes (QDialog::exec); tests replace it.
    std::function<void(QDialog&)> run_dialog;

    // ---- state
    QString title = QStringLiteral("Penvora Recorder"); // window title prefix
    QTimer* poll_timer = nullptr; // every TABLET_POLL_TIME ms, for the window's life
    // The last processed tablet sample: output units, pressure level.
    int pen_x = 0;
    int pen_y = 0;
    int pen_pressure = 0;
    int rotation_angle = 0; // display rotation in degrees: 0, 90, 180 or 270
    std::vector<dataio::Target> targets; // in file order
    int curr_target_index = -1;          // into targets; -1 before the first
    std::int64_t trial_unique_id = 1;    // id of the next trial
    // Rows of a continued session's index whose target the targets list no
    // longer holds: written back with every save, never dropped.
    std::vector<dataio::Trial> unmatched_trials;
    // The session record of the running session ("session.json"); absent
    // outside a session, and in a continued session whose unreadable record
    // could not be kept aside.
    std::optional<dataio::SessionRecord> session_record;
    std::optional<QString> targets_file_name;   // absolute path of the loaded targets file
    std::optional<QString> results_folder_path; // the session folder
    std::optional<QString> sounds_folder_path;  // folder of the targets' MP3 files
    // Writer of the trial being recorded (of the last one between trials).
    std::unique_ptr<dataio::Trajectory> current_active_trajectory;
    // Clock readings in seconds.
    std::optional<double> session_start_time;
    std::optional<double> current_trial_start_time;
    bool session_started = false;
    bool trial_started = false;   // started and not yet closed
    bool recording_on = false;    // recorded and not yet saved
    bool cyclic_remaining_targets = true; // only "OK" trials count as completed
    bool allow_sound_play = false;
    bool skip_ok_targets = false;
    // total_targets, completed_ok, completed_error, remaining; empty until the
    // first stats_reset.
    std::map<std::string, int> stats;
    // The packets' own times mapped onto `clock`, one offset per trial.
    wintab::SampleClock sample_clock;
    QPainterPath path; // the pen path of the current trial, scene coordinates
    QGraphicsScene* scene = nullptr;
    QDialog* cfg_window = nullptr; // the session configuration dialog

    // ---- the form's widgets, named as in the form
    QPushButton* start_ssn_btn = nullptr;
    QPushButton* continue_ssn_btn = nullptr;
    QPushButton* end_ssn_btn = nullptr;
    QPushButton* quit_btn = nullptr;
    QPushButton* next_btn = nullptr;
    QPushButton* prv_btn = nullptr;
    QPushButton* goto_btn = nullptr;
    QComboBox* combobox_targets = nullptr;
    QPushButton* play_btn = nullptr;
    QPushButton* reset_btn = nullptr;
    QRadioButton* radiobtn_ok = nullptr;
    QRadioButton* radiobtn_err = nullptr;
    QComboBox* combobox_errortype = nullptr;
    QTextEdit* target_textedit = nullptr;
    QTextEdit* targetnum_textedit_value = nullptr;
    QGraphicsView* tablet_paint_graphicsview = nullptr;
    QPushButton* rotate_btn = nullptr;
    QPushButton* mirror_btn = nullptr;
    QPushButton* plus_btn = nullptr;
    QPushButton* minus_btn = nullptr;
    QLabel* stats_targetsname_label = nullptr;
    QLabel* stats_total_label = nullptr;
    QLabel* stats_complete_label = nullptr;
    QLabel* stats_remaining_label = nullptr;
    QAction* actionAddError = nullptr;
    QAction* sounds_settings = nullptr;
    QAction* actionOnline_help = nullptr;

    // ---- the configuration dialog's widgets (built into cfg_window when it
    // is first shown in a session)
    QLabel* cfg_sound_label = nullptr;
    QPushButton* cfg_sound_folder_btn = nullptr;
    QLabel* label_chosen_folder = nullptr;
    QRadioButton* cfg_cyclic_on_rb = nullptr;
    QRadioButton* cfg_cyclic_off_rb = nullptr;
    QLineEdit* lineedit_error_types = nullptr;
    QPushButton* cfg_ok_btn = nullptr;

    // ---- start-up and sessions
    void init_ui();
    void f_btn_start_ssn();
    // True when a session was continued.
    bool f_btn_continue_ssn();
    void f_btn_end_ssn();
    void f_btn_quit();
    // Asks for the targets file (a new session) or takes the session folder's
    // copy (a continued one) and loads it, offering another try after a
    // failure; false when the experimenter declines.
    bool choose_targets_file(bool continue_session);
    // Asks for the session folder until a usable one is chosen; false when the
    // experimenter declines.
    bool pop_folder_selector(bool continue_session);
    // Loads the targets file into `targets` and the goto list. Shows the
    // loader's missing-column pair as a warning; throws IoError on any failure.
    void load_targets(const QString& targets_file_path);
    void pop_config_menu();
    bool pop_soundfiles_folder();
    void cfg_set_cyclic_targets_on();
    void cfg_set_cyclic_targets_off();
    void check_cfg_before_exit();
    void fill_combox_errors();
    void create_dir_copy_targets();
    // Restores codes, trials, the rows of targets no longer listed and the
    // next trial id from the session folder's "trials.csv" (nothing when the
    // folder has none). Throws penvora::Error when it cannot be read.
    dataio::RestoredTrials load_trials_csv();
    void reset_session();
    // Adds an event of the running session to its record ("start",
    // "continue" with the program version and tablet; "rotation" with the
    // angle; "end", "quit") and saves the record with the window's current
    // rotation, error types and completion choice.
    void record_session_event(const std::string& event);
    // Saves the session record as it stands; a failure is shown once per session.
    void save_session_record();

    // ---- recording trials
    void tabletPoll();
    void clean_display();
    // Starts a trial whose start reading is `at` (clock ticks): the time of
    // the sample that started it, or a reading taken now.
    void start_trial(std::optional<std::int64_t> at = std::nullopt);
    void set_recording_on();
    void open_trajectory(const QString& unique_id);
    void set_recording_off();
    void f_btn_rb();
    void toggle_rb(bool state);
    void toggle_buttons(bool state);
    void f_btn_reset();
    void close_current_trial();
    void save_trial_record_off();
    void save_trials_file();
    void save_remaining_targets_file();
    void f_btn_play();
    void f_btn_rotate();
    // Turns the view clockwise until `rotation_angle` is `angle` (a multiple
    // of 90), as the rotate button would, without recording it.
    void set_rotation(int angle);
    void f_btn_mirror();
    void f_btn_plus();
    void f_btn_minus();

    // ---- target navigation
    void f_btn_next();
    void f_btn_prv();
    void f_btn_goto();
    void read_next_target(bool from_goto = false, int goto_index = 0);
    void read_next_error_target(bool read_backwards = false);
    void read_prev_target();
    void update_target_textfields(const QString& target, const QString& target_id);
    void f_menu_add_error();
    void f_menu_online_help();

    // An information box with an OK button, waited for: the about-style box
    // on Windows, a plain one elsewhere, both over this window.
    void show_info_msg(const QString& title, const QString& msg);

    // Sets the four counters to 0.
    void stats_reset();
    // Counts `targets` into `stats` and writes the three statistics labels.
    // Completed: code "OK" (completed_ok) or any other non-empty code
    // (completed_error); an empty code is remaining, and so is an error while
    // cyclic_remaining_targets holds.
    void stats_update();

protected:
    // Puts the current path into the scene.
    void paintEvent(QPaintEvent* event) override;
    // A close by the window's frame asks and saves as the quit button does.
    void closeEvent(QCloseEvent* event) override;
    // The drawing area keeps the whole output range in view.
    void resizeEvent(QResizeEvent* event) override;

private:
    // While held, tabletPoll leaves the packets queued for a later poll: no
    // poll runs inside another one (a message box opened by a poll runs the
    // event loop) or in the middle of closing or resetting a trial.
    class PollHold;

    // Runs a handler of a signal: an error escaping it is shown and printed,
    // and the window goes on.
    void guarded(const std::function<void()>& handler);
    void load_form(const QString& form_path);
    void find_form_widgets(const QString& form_path);
    void build_cfg_window();
    // The view: the display controls' turns, flips and zooms, after a scale
    // that fits the output range (turned as shown) into the drawing area.
    void fit_view();
    void sync_path_item();
    // Closes the context and the window after a confirmed quit.
    void quit_confirmed();
    bool ask_quit();
    // Initialises the audio output; says once on the console when there is none.
    void init_audio_output();
    void play_beep();
    // The enabled states of a running session's controls.
    void enter_session_controls();
    // The current target; null without one.
    dataio::Target* current_target();
    // A continued session: the session record read back (rotation, error
    // types, completion choice restored), or a new one when the folder has
    // none or an unreadable one.
    void restore_session_record();
    // Seconds from the session's first start to now, for a continued session:
    // from the record's start, else worked out from the index (and then kept
    // as the record's start); never less than a time in session of the index.
    double seconds_since_session_start(const dataio::RestoredTrials& restored);
    // Shows the first target not yet completed (by the completion choice), in
    // list order; with none, moves on from the last target as next would.
    void show_first_target_not_done();
    // The tablet as the driver describes it now.
    dataio::TabletDescription tablet_description();
    double now_seconds() const;
    void print_error(const std::exception& e) const;

    // The trial's summary on the console and its row of "trial_timing.csv".
    void report_trial_timing(const dataio::Target& target);

    QGraphicsPathItem* path_item_ = nullptr;
    int polls_held_ = 0;
    // Serial number of the last packet taken, for counting lost packets.
    std::optional<std::uint32_t> last_serial_;
    // Of the trial's current recording (reset by a reset).
    std::uint64_t trial_lost_packets_ = 0;
    std::uint64_t trial_samples_without_time_ = 0;
    // Clock readings: when the current target's text was set, when its sound
    // was started.
    std::optional<std::int64_t> target_shown_ticks_;
    std::optional<std::int64_t> sound_started_ticks_;
    bool quitting_ = false;
    bool cfg_confirmed_ = false; // the configuration dialog's OK was accepted
    bool audio_output_reported_ = false;
    bool record_failure_shown_ = false;
    // The last row written to the current trial's file had the pen down; only
    // then does a lift write its extra row.
    bool trial_pen_down_ = false;
    QTransform view_controls_; // what the display controls did, in screen terms
};

} // namespace penvora::recorder
