#pragma once

// The recorder's main window. It keeps the whole recorder state in plain
// fields; the form's widgets are loaded from a Qt Designer file and found by
// object name. The tablet, the dialogs and the clock come in as services.

#include "recorder/dataio.h"
#include "recorder/wintab.h"

#include "penvora/clock.h"
#include "penvora/prompt.h"

#include <QMainWindow>
#include <QPainterPath>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QDialog;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QTimer;

namespace penvora::recorder {

// Milliseconds between two tablet polls.
inline constexpr int TABLET_POLL_TIME = 50;

// What the window talks to besides Qt; all must outlive it.
struct RecorderServices {
    wintab::Wintab& tablet;
    Prompt& prompt;
    Clock& clock;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Builds the window: sets `title`, opens the tablet context on the
    // window's native handle (kept in tablet.hctx), starts `poll_timer`, sets
    // the state below, loads the form `form_path` onto the window, creates
    // `cfg_window`, looks up the form's widgets and shows `scene` in the
    // drawing area. Throws IoError when the form cannot be read or parsed and
    // ValueError naming every widget the form lacks; the context is closed
    // again then.
    MainWindow(RecorderServices services, const QString& form_path, QWidget* parent = nullptr);
    ~MainWindow() override;

    wintab::Wintab& tablet;
    Prompt& prompt;
    Clock& clock;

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

private:
    void load_form(const QString& form_path);
    void find_form_widgets(const QString& form_path);
};

} // namespace penvora::recorder
