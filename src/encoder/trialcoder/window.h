#pragma once

// The window in which the coder works on one trial, or one sub-trial of a
// split trial: the trial as coloured dots, the commands as buttons and
// single keys, the selection commands (click, then confirm or cancel), and
// the participant's response.
//
// A window lives for one display only. Each command that changes or decides
// about the trial closes it and leaves `result`, `characters`,
// `user_response` and `extra_info` for the caller, which acts on them and
// usually opens a fresh window. Undo and redo are the exception when the
// caller gives an `undo_handler`: the state they bring back is shown in the
// same window, at once (show_part); without one they close it with the
// results "undo" and "redo". The window never writes files.

#include "display.h"
#include "graphicsview.h"
#include "keyguard.h"
#include "selectors.h"

#include "penvora/prompt.h"
#include "recorder/dataio/results.h"

#include <QMainWindow>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace penvora::encoder::trialcoder {

using recorder::results::RawTrialPtr;

// What the window hands back besides its result: nothing; a response
// ("rerun" after "Update...") or an error code ("next_trial" after an error
// decision); character lists ("replace_trial": the mirrored list, or the two
// parts of a split trial); the stroke to split ("split_stroke").
using ExtraInfo = std::variant<std::monostate, std::string, std::vector<UiCharacterList>, UiStrokePtr>;

// What the window shows besides the trial, and what its commands need to know
// about the trial's coding so far.
struct WindowContext {
    // Times the keys (KeyGuard); null means the system clock. Must outlive the window.
    Clock* clock = nullptr;
    // Which part of the trial this is, and how many parts it has (a split
    // trial has several); the status line names them when there are several.
    int part = 1;
    int n_parts = 1;
    // The saved code of the characters shown when they are the part's saved
    // coding, unchanged; the title shows it.
    std::optional<std::string> saved_rc;
    // What the last decision did ("Trial 12 saved as OK"), shown for a few
    // seconds; empty for nothing.
    std::string notice;
    bool can_undo = false;
    bool can_redo = false;
    // The trial holds edits that are not saved: leaving it asks first.
    bool unsaved_edits = false;
    // The results folder holds coding of this trial, which a reset deletes.
    bool has_saved_coding = false;
    // Skipping this part leaves the trial (no part of it is left to show).
    bool last_part = true;
};

// Characters counted in a response: those with points that extend nothing.
UiCharacterList response_characters(const UiCharacterList& characters);
// The number of characters (Unicode code points, not bytes) of UTF-8 text.
size_t count_characters(const std::string& text);

class TrialEncodingWindow;

// Brings back the trial's state before the last edit (`redo`: the state the
// last undo left) and shows it in `window` with show_part(); false when
// there is nothing to bring back.
using UndoHandler = std::function<bool(TrialEncodingWindow& window, bool redo)>;

class TrialEncodingWindow : public QMainWindow {
    Q_OBJECT
public:
    // `prompt` shows every message box and the response dialog and must
    // outlive the window. `screen_size` is the drawing area's (width, height)
    // in pixels; `title_prefix`, when present, is put before the title with
    // four spaces.
    TrialEncodingWindow(Prompt& prompt, RawTrialPtr trial, UiCharacterList characters,
                        std::int64_t sub_trial_num, std::pair<int, int> screen_size,
                        std::string user_response = {}, std::optional<std::string> title_prefix = std::nullopt,
                        WindowContext context = {}, QWidget* parent = nullptr);
    ~TrialEncodingWindow() override;

    RawTrialPtr trial;
    UiCharacterList characters;
    std::int64_t sub_trial_num; // kept for the caller
    std::pair<int, int> screen_size;
    std::string user_response; // UTF-8, possibly empty
    std::optional<std::string> current_command; // the active selection command
    std::unique_ptr<Selector> selection_handler;
    std::string result = "continue";
    ExtraInfo extra_info;
    std::optional<std::string> title_prefix;
    WindowContext context;
    // Set when a command changed the characters (an edit operation ran).
    bool edited = false;
    // Undo and redo in place; see the top of this file.
    UndoHandler undo_handler;

    GraphicsView* graphics_view;
    QLabel* notice_label; // what the last decision did
    QLabel* status_label; // the recorder's mark, the part, the saved code
    QLabel* instruction_label;
    QComboBox* error_code_box;
    QCheckBox* show_extending_box;
    QLineEdit* response_field;

    // The button of a command, or null for a command without one.
    QPushButton* button(const std::string& command) const;

    // The largest drawing area with which the window fits into `available`
    // (a screen's available area, in pixels): what the controls, the window's
    // margins and an allowance for the window frame leave, at least 100 x 100.
    std::pair<int, int> drawing_room(const QRect& available) const;
    // Fixes the drawing area to `size` and the window to what it then needs.
    void set_drawing_size(std::pair<int, int> size);
    // Puts the window at the top left of `available`, leaving room for the frame.
    void place_in(const QRect& available);

    // Shows another state of the trial as a fresh window would: its
    // characters (the caller has drawn them into graphics_view and sized it),
    // sub-trial, response and context (title, status line, the buttons
    // enabled). An active selection is abandoned; the result is "continue" again.
    void show_part(UiCharacterList characters, std::int64_t sub_trial_num, std::string user_response,
                   WindowContext context);

    // The error code that key `digit` (1 to 9) chooses: the configured code at
    // that position. Digits past the list choose nothing.
    void choose_error_code(int digit);
    // The code chosen in the error-code box, or empty.
    std::string chosen_error_code() const;

    // Runs one command by name, as its button does; a command whose button
    // is disabled does nothing. ProgramError for an unknown name.
    void handle_command(const std::string& command);
    void start_selection_command(const std::string& command);
    void handle_confirm();
    void handle_cancel();

    // Asks for a response until it is acceptable (and at least once when
    // `get_if_already_exists`); an absent response counts as empty. Cancel
    // gives back the response given; OK on an empty text gives an empty one.
    std::string get_valid_user_response(const std::optional<std::string>& response,
                                        const UiCharacterList& on_paper_chars, const std::string& target,
                                        bool get_if_already_exists);
    // Empty: only in mode Optional; otherwise exactly `n_chars` characters.
    static bool response_ok(const std::string& response, size_t n_chars);

    // Hands a click (scene pixels) to the active selector, if any.
    void on_graph_clicked(QPointF pos);

    // Whether the window has been closed (by a command or its title bar).
    bool is_closed() const { return closed_; }

    // The command of a typed text (already lower-cased), or null.
    static const std::string* command_for_key(const QString& text);

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build_layout();
    // Title, status line, response field and buttons from the current fields.
    void refresh();
    void finish(const std::string& new_result);
    void update_error_button();
    // Shows an edit operation's failure and redisplays the trial.
    void report_failure(const std::string& text);
    // Asks before a command that leaves the trial drops unsaved edits.
    bool may_leave();

    Prompt& prompt_;
    KeyGuard key_guard_;
    std::map<std::string, QPushButton*> buttons_;
    bool closed_ = false;
};


// Waits until the window has closed. The default shows it, gives it the
// keyboard focus and runs a nested event loop; tests pass a runner that
// drives the window instead (keys, clicks) and returns.
using WindowRunner = std::function<void(TrialEncodingWindow&)>;
void run_window(TrialEncodingWindow& window, const WindowRunner& runner = {});

} // namespace penvora::encoder::trialcoder
