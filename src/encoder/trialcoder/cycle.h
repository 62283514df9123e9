#pragma once

// Coding one recorded trial, from its default segmentation to saved
// sub-trials: coding windows one after the other, each result acted on
// (saved, re-segmented, split, moved on).

#include "settings.h"
#include "splitdialog.h"
#include "window.h"

#include "penvora/prompt.h"
#include "recorder/dataio/results.h"

#include <cstdint>
#include <deque>
#include <iostream>
#include <optional>
#include <string>
#include <tuple>

namespace penvora::encoder::trialcoder {

// How the cycle waits for the coder: coding windows, the settings dialog
// opened from a window, and the split-stroke dialog. Empty runners show the
// real, modal thing; tests drive them instead.
struct CycleRunners {
    WindowRunner window;
    SettingsDialogRunner settings;
    SplitDialogRunner split;
};

// What one window left: its result, its characters and its extra value.
struct WindowOutcome {
    std::string result;
    UiCharacterList characters;
    ExtraInfo extra_info;
};

class CodeSingleTrial {
public:
    // Saves into the coded results folder `out_dir`; `dataset_title` is shown
    // in every window title. `prompt` shows the windows' message boxes and
    // questions and must outlive the cycle. Console lines (the saver's ERROR
    // lines) go to `out`.
    CodeSingleTrial(Prompt& prompt, std::string out_dir, std::optional<std::string> dataset_title = std::nullopt,
                    CycleRunners runners = {}, std::ostream& out = std::cout);

    std::string out_dir;
    int inner_margin = 25; // pixels
    int outer_margin = 25; // pixels
    std::optional<std::string> dataset_title;

    // Codes the trial fully, both parts of a split included, saving each
    // accepted sub-trial, and returns what the session does next: "quit",
    // "next", "prev" or "choose_trial". Errors while saving or deleting are
    // not caught; ProgramError "Bug: unknown rc ({rc})" for a result no
    // window gives.
    std::string encode(const RawTrialPtr& trial);

    // Shows one window on `characters` (or, for a (sub-)trial without any
    // on-paper point, none: it is saved as "empty" at once) and saves an
    // accepted sub-trial. Sub-trial 1 first removes every saved sub-trial of
    // the trial, so no trace of an earlier coding stays.
    WindowOutcome _try_encode_trial(const RawTrialPtr& trial, const UiCharacterList& characters,
                                    std::int64_t sub_trial_num, const std::optional<std::string>& response);

    // One list: the trial's default characters with the current overlap
    // setting, sharing the trial's samples.
    std::deque<UiCharacterList> _init_trial_queue(const RawTrialPtr& trial) const;

    // "[Saving to .../{dataset_title}]", or empty without a title.
    std::string title_prefix() const;

private:
    Prompt& prompt_;
    CycleRunners runners_;
    std::ostream& out_;
};

} // namespace penvora::encoder::trialcoder
