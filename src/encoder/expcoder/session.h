#pragma once

// The encoder as the coder meets it: choose the recorded session and the
// folder that receives the coding, decide what to do with coding that is
// already there, show the settings once, then walk through the trials, each
// coded by the single-trial cycle, forward, backward or to a chosen trial.

#include "dialogs.h"

#include "encoder/trialcoder/cycle.h"
#include "penvora/folderlock.h"
#include "penvora/prompt.h"
#include "recorder/dataio/results.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penvora::encoder::expcoder {

using recorder::results::RawDataset;

// How the session talks to the coder. `prompt` shows message boxes,
// questions and folder choosers and must outlive the session; empty runners
// show the real, modal windows and dialogs. Console lines go to `out`,
// error reports to `err`.
struct CoderUi {
    explicit CoderUi(Prompt& prompt_) : prompt(prompt_) {}

    Prompt& prompt;
    trialcoder::CycleRunners cycle;
    QuestionDialogRunner question;
    ChooseTrialDialogRunner choose_trial;
    std::ostream* out = &std::cout;
    std::ostream* err = &std::cerr;
};

// The encoder's entry: Qt's dialogs and windows (QtPrompt). Creates the
// application object when there is none. Returns when the coding session
// ends; ProgramError "Error in program (ENC-ASK-01)" when a question that
// needs an answer was closed without one.
void run();
void run(const CoderUi& ui);

// A folder chooser showing folders only, opened at `initial_dir` (the home
// folder when absent); absent when the coder cancels.
std::optional<std::string> choose_directory(Prompt& prompt, const QString& title,
                                            const std::optional<std::string>& initial_dir);

// Asks for a raw session folder until one loads, reporting each folder that
// is not a raw session or does not load; absent when the coder cancels.
std::optional<std::pair<RawDataset, std::string>> _load_raw_exp_ui(const CoderUi& ui);

// Takes the coded folder's lock into `lock` for the session and completes
// or cleans up what a cut save left there. When another program holds the
// lock, the coder is told who ("Folder in use") and the folder is left
// untouched; other failures show "Error in PEncoder". Returns whether
// coding may go on.
bool _lock_coded_folder(const std::string& coded_dir, std::optional<FolderLock>& lock, const CoderUi& ui);

// True when the folder is no coded results folder and is a raw session.
bool _is_recorder_results_dir(const std::string& dir_name);

// Compares the coding already in `coded_dir` with the session and asks what
// to do with it; marks as processed the trials whose coding is to stay.
// Trials count as coded when the sub-trials of theirs whose coding loads
// (dataio::codings_that_load) hold every part of them: a split trial of which
// one part was saved is still to be coded, and the walk offers the missing
// part. Returns whether coding goes on.
bool _mark_processed_trials(const RawDataset& raw_exp, const std::string& coded_dir, const CoderUi& ui);

// "quit", "all" (the folder was emptied) or "some" (go on). A question
// closed without an answer: the "Error in program (ENC-ASK-01)" box, then
// ProgramError. A folder that cannot be emptied is reported and gives "quit";
// what was not deleted stays.
std::string _ask_when_target_directory_contains_data(const std::string& coded_dir, const QStringList& question,
                                                     const CoderUi& ui);
// The same for a partly coded session; closing the question asks again.
std::string _ask_when_session_partially_encoded(const std::string& coded_dir, std::int64_t last_coded_trial,
                                                bool some_trials_skipped, const CoderUi& ui);

// Shows the settings once, then walks the trials (session order), passing
// over processed ones unless the coder went to one, until the walk leaves
// the end or the coder quits; then, unless quitting, says whether every
// trial is coded. Errors of the coding cycle (saving included) come out.
void code_experiment(const std::vector<RawTrialPtr>& trials, const std::string& out_dir, const CoderUi& ui);

// Whether every raw trial is coded in `encoded_dir`, every part of it, by
// sub-trials whose coding loads, and the folder codes no other trial. A
// folder that cannot be read is reported and gives false.
bool _all_trials_are_coded(const std::string& encoded_dir, const std::vector<RawTrialPtr>& raw_trials,
                           const CoderUi& ui);

// The last `n` names of the path joined by "/": the folder's own name as
// given, then its ancestors' names from the absolute path, as many as exist.
std::string last_n_basenames(const std::string& path, int n);

} // namespace penvora::encoder::expcoder
