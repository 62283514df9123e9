#pragma once

// Coding one recorded trial, from its default segmentation (or the coding
// saved for it earlier) to saved sub-trials: coding windows one after the
// other, each result acted on (saved, re-segmented, split, undone, moved on).
//
// A trial is coded in parts: the whole trial, or the sub-trials it was split
// into. Each part holds a run of the trial's samples. Opening a trial lays the
// coding the results folder holds for it onto its samples: parts saved before
// are shown as saved (and may be edited and saved again), the samples no saved
// part holds form the parts still to code, in their default segmentation. The
// trial is coded when every part is saved.

#include "settings.h"
#include "splitdialog.h"
#include "window.h"

#include "encoder/manip/history.h"
#include "encoder/manip/savedcoding.h"
#include "penvora/clock.h"
#include "penvora/prompt.h"
#include "recorder/dataio/results.h"

#include <QPointer>
#include <QRect>

#include <cstdint>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

class QScreen;

namespace penvora::encoder::trialcoder {

// How the cycle meets the coder: coding windows, the settings dialog opened
// from a window, and the split-stroke dialog. Empty runners show the real,
// modal thing; tests drive them instead.
struct CycleRunners {
    WindowRunner window;
    SettingsDialogRunner settings;
    SplitDialogRunner split;
    // The screen area (pixels) windows and dialogs are fitted into. Empty: the
    // available area of the screen the last window was on, at first of the
    // screen under the mouse pointer.
    std::function<QRect()> screen_area;
    // Times the keys of the windows and dialogs (KeyGuard); null: the system
    // clock. Must outlive the cycle.
    Clock* clock = nullptr;
};

// What one window left: its result, its characters and its extra value.
struct WindowOutcome {
    std::string result;
    UiCharacterList characters;
    ExtraInfo extra_info;
    std::string user_response;
    bool edited = false; // a command of the window changed the characters
};

// One part of a recorded trial: the whole trial, or one sub-trial of a split
// trial.
struct TrialPart {
    UiCharacterList characters;
    std::int64_t sub_trial_num = 1;
    size_t begin = 0; // the trial's samples [begin, end) it holds
    size_t end = 0;
    std::string response; // handed to its next window
    // The code it is saved with, while `characters` and `response` are what
    // the results folder holds for it under `sub_trial_num`.
    std::optional<std::string> saved_rc;
};

// Where the coding of one trial stands; undo and redo bring such states back.
struct TrialState {
    std::vector<TrialPart> done;  // parts decided (saved or skipped), in order
    std::deque<TrialPart> queue;  // the part shown next, then the later ones
    bool edited = false;          // it holds edits that are not saved
};

// A copy whose parts still to code hold copies of their characters (over the
// same samples), so that edits of the one leave the other as it was.
TrialState copy_state(const TrialState& state);

// The coding the results folder `dir` holds for each of `trials` that has
// any, with its joins, laid onto the trial's samples
// (manip::lay_saved_coding); only the sub-trials `only` lists when given.
// The loader's lines go to `out`; its errors (a file that cannot be read) come out.
std::map<std::int64_t, manip::SavedCoding> load_saved_codings(
    const std::string& dir, const std::vector<RawTrialPtr>& trials, std::ostream& out,
    const std::set<std::pair<std::int64_t, std::int64_t>>* only = nullptr);

class CodeSingleTrial {
public:
    // Saves into the coded results folder `out_dir`; `dataset_title` is shown
    // in every window title. `prompt` shows the windows' message boxes and
    // questions and must outlive the cycle. Console lines (the loader's and
    // saver's ERROR and WARNING lines) go to `out`.
    CodeSingleTrial(Prompt& prompt, std::string out_dir, std::optional<std::string> dataset_title = std::nullopt,
                    CycleRunners runners = {}, std::ostream& out = std::cout);

    std::string out_dir;
    int inner_margin = 25; // pixels
    int outer_margin = 25; // pixels
    std::optional<std::string> dataset_title;

    // Codes the trial: shows its parts that have no saved coding (all of
    // them, from the first, when every part is saved), saving each accepted
    // part, and returns what the session does next: "quit", "next", "prev" or
    // "choose_trial". Sets the trial's `processed` flag exactly when every
    // part of it is saved. Errors while saving or deleting are not caught;
    // ProgramError "Bug: unknown rc ({rc})" for a result no window gives.
    std::string encode(const RawTrialPtr& trial);

    // Shows one window on the first part of `state` still to code (none for a
    // part without any on-paper point: that is saved as "empty" at once,
    // unless it is saved already) and saves it when the coder accepts or
    // rejects it. Before a part is saved, the saved sub-trials of the trial
    // that hold any of its samples are removed, so no trace of an earlier
    // coding of those samples stays. `undo` serves undo and redo in the
    // window; it may replace `state`.
    WindowOutcome _try_encode_trial(const RawTrialPtr& trial, TrialState& state, const WindowContext& context,
                                    const UndoHandler& undo = {});

    // One list: the trial's default characters with the current overlap
    // setting, sharing the trial's samples.
    std::deque<UiCharacterList> _init_trial_queue(const RawTrialPtr& trial) const;

    // The parts of the trial as the results folder holds it: saved parts as
    // saved, the rest in their default segmentation; the parts before the
    // first one without saved coding are done (none when every part is
    // saved). A saved coding that cannot be read is reported on the console
    // and the trial is shown as if uncoded.
    TrialState open_trial(const RawTrialPtr& trial);

    // "[Saving to .../{dataset_title}]", or empty without a title.
    std::string title_prefix() const;

    // The screen area the next window is fitted into.
    QRect screen_area() const;

    // What the trial's sub-trials in the results folder hold, as far as
    // this cycle knows: the samples of each, and those it could not place.
    struct SavedFiles {
        std::int64_t trial_id = 0;
        std::map<std::int64_t, std::pair<size_t, size_t>> ranges; // sub-trial -> samples [begin, end)
        std::vector<std::int64_t> unmatched; // sub-trials whose samples are unknown
        bool unreadable = false;             // the coding could not be loaded at all
        bool any() const { return !ranges.empty() || !unmatched.empty() || unreadable; }
    };

private:
    // Scales the part to what the window's controls leave of the screen and draws it.
    void draw_part(TrialEncodingWindow& window, const TrialPart& part) const;
    // Removes what the part's save replaces, saves it, and records it as saved.
    void save_part(const RawTrialPtr& trial, TrialPart& part, const std::string& response, const std::string& rc);
    std::string part_name(const RawTrialPtr& trial, const TrialState& state) const;

    Prompt& prompt_;
    CycleRunners runners_;
    std::ostream& out_;
    SavedFiles files_;
    QPointer<QScreen> last_screen_;
    // What the last decision did, for the next window.
    std::string notice_;
};

} // namespace penvora::encoder::trialcoder
