#pragma once

// A coder for tests: plays the person in front of the encoder. Prompts
// (folder choosers, boxes, Yes/No, typed responses) are answered by a
// ScriptedPrompt; coding windows, the settings dialog, questions, the trial
// chooser and the split dialog are driven by steps queued in order. Every
// window and question shown is recorded.
//
// A step that is needed but not queued fails the test and ends the session
// by throwing ScriptEnded (the encoder reports it as an error in the
// program), so a wrong walk never hangs a test.

#include "support/fakeclock.h"
#include "support/scriptedprompt.h"

#include "encoder/expcoder.h"
#include "encoder/trialcoder.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace penvora::testing {

using encoder::expcoder::ChooseTrialDialog;
using encoder::expcoder::QuestionDialog;
using encoder::trialcoder::SettingsDialog;
using encoder::trialcoder::SplitStrokeDialog;
using encoder::trialcoder::TrialEncodingWindow;
using encoder::trialcoder::UiCharacterPtr;
using encoder::trialcoder::UiStrokePtr;

struct ScriptEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One step in one coding window: it drives the window until it closes.
using WindowStep = std::function<void(TrialEncodingWindow&)>;

class ScriptedCoder {
public:
    ScriptedPrompt prompt;
    // The windows' clock. Before each step the coder looks at the window for
    // a while (the clock moves past the time a new window ignores keys), unless
    // `hurried` is set: then keys come as fast as the step sends them.
    FakeClock clock;
    bool hurried = false;
    // The screen the windows and dialogs are fitted into.
    QRect screen{0, 0, 1600, 1000};

    std::deque<WindowStep> windows;
    // Used when `windows` is empty; unset: running out fails.
    WindowStep every_other_window;
    std::deque<std::function<int(SettingsDialog&)>> settings;
    std::deque<std::function<int(QuestionDialog&)>> questions;
    std::deque<std::function<int(ChooseTrialDialog&)>> trial_choices;
    std::deque<std::function<int(SplitStrokeDialog&)>> splits;

    struct Shown {
        std::int64_t trial_id, sub_trial_num;
        bool operator==(const Shown& o) const { return trial_id == o.trial_id && sub_trial_num == o.sub_trial_num; }
    };
    // Every coding window, in order, and its title.
    std::vector<Shown> shown;
    std::vector<QString> window_titles;
    struct Question {
        QString title;
        QStringList lines, options;
        bool in_one_line;
    };
    // Every question dialog, in order.
    std::vector<Question> asked;

    // The encoder's console.
    std::ostringstream out, err;

    // The runners and streams through which the encoder meets this coder.
    encoder::expcoder::CoderUi ui();
    encoder::trialcoder::CycleRunners cycle_runners();

    // The trial ids of `shown`, sub-trials 2 and later left out.
    std::vector<std::int64_t> trials_shown() const;
    // Whether every queued step and answer was used.
    bool all_steps_used() const;
};

// ---- steps (compose them with `steps`)

// A typed key, as the keyboard gives it ("a", "q", a Hebrew letter).
WindowStep key(const QString& text);
// A key press with modifiers (Ctrl+Z); `text` is what the keyboard gives with it.
WindowStep key_combo(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text = {});
// `n` presses of a held key that produces `text`: the first a real press,
// the others repeated by the keyboard (auto-repeat), as the window receives them.
WindowStep held_key(const QString& text, int n);
// Return (confirm a selection) and Escape (cancel it).
WindowStep press_return();
WindowStep press_escape();
// A left click on the drawing area at the first drawn point of the stroke
// that `pick` chooses from the window's characters.
WindowStep click(std::function<UiStrokePtr(const TrialEncodingWindow&)> pick);
// The n-th (0-based) on-paper stroke of the trial / the first on-paper
// stroke of the n-th character.
std::function<UiStrokePtr(const TrialEncodingWindow&)> stroke(size_t n);
std::function<UiStrokePtr(const TrialEncodingWindow&)> character(size_t n);
WindowStep steps(std::vector<WindowStep> all);

// Accepts as correct ("a"), typing `response` in the response dialog when
// the window asks for one. The response must fit the trial's characters.
WindowStep accept(ScriptedPrompt& prompt, const QString& response);
// Rejects with an error code: its digit key chooses it, then "o".
WindowStep reject(const QString& error_code);
// "q" and Yes.
WindowStep quit(ScriptedPrompt& prompt);
// "r" and Yes.
WindowStep reset(ScriptedPrompt& prompt);

// Settings steps: OK as shown, or after setting the overlap (percent) / the
// response mode.
std::function<int(SettingsDialog&)> settings_ok();
std::function<int(SettingsDialog&)> settings_with(std::optional<QString> overlap_percent,
                                                  std::optional<int> response_mode = std::nullopt);
// A question answered with option `index`, or closed without an answer (-1).
std::function<int(QuestionDialog&)> answer(int index);
// The trial chooser: the entry of trial `trial_id` chosen, then OK.
std::function<int(ChooseTrialDialog&)> go_to(std::int64_t trial_id);
// The split dialog: a click on the n-th (0-based, in time) point, then Return.
std::function<int(SplitStrokeDialog&)> split_at_point(size_t n);

// Codes the raw session folder `raw_dir` into the existing folder
// `coded_dir` the way a hurried coder would: settings with responses
// optional, then every trial accepted with its default segmentation and the
// response `response_for` gives (empty: none; otherwise it must have as many
// characters as the segmentation found), until the "Finished encoding"
// message. Folders with coding already in them are not handled (the test
// fails). Returns the coder, with what was shown and asked.
using ResponseFor = std::function<QString(const encoder::trialcoder::RawTrialPtr& trial, size_t n_chars)>;
// The stimulus without spaces when it has as many characters as were found, else none.
QString target_if_it_fits(const encoder::trialcoder::RawTrialPtr& trial, size_t n_chars);
std::unique_ptr<ScriptedCoder> code_raw_folder_accepting_every_trial(const std::string& raw_dir,
                                                                    const std::string& coded_dir,
                                                                    const ResponseFor& response_for = target_if_it_fits);

} // namespace penvora::testing
