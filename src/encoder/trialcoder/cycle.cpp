#include "cycle.h"

#include "encoder/dataio/saving.h"
#include "encoder/manip/editops.h"
#include "encoder/manip/segmentation.h"
#include "penvora/errors.h"
#include "penvora/ui/uiutils.h"

#include <memory>
#include <vector>

namespace penvora::encoder::trialcoder {

namespace {

std::vector<UiTrajPoint> on_paper_points(const UiCharacterList& characters)
{
    std::vector<UiTrajPoint> out;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            if (s->on_paper)
                out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
    return out;
}

} // namespace

CodeSingleTrial::CodeSingleTrial(Prompt& prompt, std::string out_dir_, std::optional<std::string> dataset_title_,
                                 CycleRunners runners, std::ostream& out)
    : out_dir(std::move(out_dir_)),
      dataset_title(std::move(dataset_title_)),
      prompt_(prompt),
      runners_(std::move(runners)),
      out_(out)
{
}

std::string CodeSingleTrial::title_prefix() const
{
    return dataset_title ? "[Saving to .../" + *dataset_title + "]" : std::string();
}

std::deque<UiCharacterList> CodeSingleTrial::_init_trial_queue(const RawTrialPtr& trial) const
{
    // The editable points share the trial's samples, which stay alive with it.
    const std::shared_ptr<const std::vector<TrajectoryPoint>> samples(trial, &trial->traj_points);
    return {manip::create_default_characters(samples, app_config.max_within_char_overlap)};
}

WindowOutcome CodeSingleTrial::_try_encode_trial(const RawTrialPtr& trial, const UiCharacterList& characters,
                                                 std::int64_t sub_trial_num,
                                                 const std::optional<std::string>& response)
{
    ensure_application();
    const std::vector<UiTrajPoint> points = on_paper_points(characters);
    if (points.empty()) {
        dataio::save_trial(*trial, "", "empty", characters, sub_trial_num, out_dir, out_);
        trial->processed = true;
        return {"next_trial", {}, {}};
    }

    const ExpandRatio scale = _get_expand_ratio(points, screen_size(), inner_margin, outer_margin);
    TrialEncodingWindow window(prompt_, trial, characters, sub_trial_num, scale.size, response.value_or(""),
                               title_prefix());
    _plot_dots_for_markup(characters, *window.graphics_view, scale.size, scale.ratio, scale.origin(), inner_margin);
    run_window(window, runners_.window);

    if (window.result == "next_trial") {
        const std::string* code = std::get_if<std::string>(&window.extra_info);
        const std::string rc = code && !code->empty() ? *code : "OK";
        // Coded again from its first sub-trial, the trial's earlier sub-trials
        // all go, in the same step that saves the new one.
        dataio::save_trial(*trial, window.user_response, rc, window.characters, sub_trial_num, out_dir, out_,
                           sub_trial_num == 1 ? dataio::Replaces::WholeTrial : dataio::Replaces::SubTrial);
        trial->processed = true;
    }
    return {window.result, window.characters, window.extra_info};
}

std::string CodeSingleTrial::encode(const RawTrialPtr& trial)
{
    std::deque<UiCharacterList> queue = _init_trial_queue(trial);
    std::int64_t sub_trial_num = 1;
    // A response typed with "Update..." for the next window.
    std::optional<std::string> handed_response;

    while (!queue.empty()) {
        UiCharacterList characters = std::move(queue.front());
        queue.pop_front();
        WindowOutcome outcome;
        do {
            outcome = _try_encode_trial(trial, characters, sub_trial_num, handed_response);
            characters = outcome.characters;
        } while (outcome.result == "continue");
        handed_response.reset();

        const std::string& rc = outcome.result;
        if (rc == "quit") {
            return "quit";
        } else if (rc == "settings") {
            show_settings_screen(true, runners_.settings);
            queue = _init_trial_queue(trial);
            sub_trial_num = 1;
        } else if (rc == "choose_trial") {
            return "choose_trial";
        } else if (rc == "reset_trial") {
            queue = _init_trial_queue(trial);
            sub_trial_num = 1;
            dataio::delete_trial(out_dir, trial->trial_id, std::nullopt, out_);
            trial->processed = false;
        } else if (rc == "replace_trial") {
            const auto* lists = std::get_if<std::vector<UiCharacterList>>(&outcome.extra_info);
            if (!lists)
                throw ProgramError("PEncoder problem: \"replace_trial\" without character lists");
            queue.insert(queue.begin(), lists->begin(), lists->end());
        } else if (rc == "next_trial" || rc == "skip_trial") {
            ++sub_trial_num;
        } else if (rc == "prev_trial") {
            return "prev";
        } else if (rc == "split_stroke") {
            const auto* stroke = std::get_if<UiStrokePtr>(&outcome.extra_info);
            if (!stroke || !*stroke)
                throw ProgramError("PEncoder problem: \"split_stroke\" without a stroke");
            SplitStrokeDialog dialog;
            if (const std::optional<UiTrajPoint> point =
                    dialog.run(**stroke, inner_margin, outer_margin, 6, runners_.split))
                characters = manip::split_stroke(characters, *stroke, *point);
            queue.push_front(std::move(characters));
        } else if (rc == "rerun") {
            queue.push_front(std::move(characters));
            if (const std::string* typed = std::get_if<std::string>(&outcome.extra_info))
                handed_response = *typed;
        } else {
            throw ProgramError("Bug: unknown rc (" + rc + ")");
        }
    }
    return "next";
}

} // namespace penvora::encoder::trialcoder
