/*
 * Turns one recorded trial into saved sub-trials by working through a queue of parts. encode()
 * builds the state with open_trial(), shows the front part through _try_encode_trial() and acts on
 * the window's result: an edit is recorded in the history and the part is shown again, a decided
 * part moves from the queue to done. files_ mirrors what the results folder holds for the trial,
 * so open_trial() has to fill it before save_part() can tell which saved sub-trials a save
 * replaces. The undo handler and the loop share one state, so an undo inside an open window
 * changes what the loop sees afterwards.
 */
#include "cycle.h"

#include "encoder/dataio/loader.h"
#include "encoder/dataio/saving.h"
#include "encoder/manip/editops.h"
#include "encoder/manip/segmentation.h"
#include "penvora/errors.h"
#include "penvora/ui/uiutils.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

namespace penvora::encoder::trialcoder {

namespace {

// The copies still share their samples. An empty result is also the test for a part with nothing
// to draw.
std::vector<UiTrajPoint> on_paper_points(const UiCharacterList& characters)
{
    std::vector<UiTrajPoint> out;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            if (s->on_paper)
                out.insert(out.end(), s->trajectory.begin(), s->trajectory.end());
    return out;
}

// Counts lifted-pen points too: encode() adds this count to a part's begin to find where the
// second half of a split starts, and leaving out the spaces would shift that boundary.
size_t n_points(const UiCharacterList& characters)
{
    size_t n = 0;
    for (const auto& c : characters)
        for (const auto& s : c->strokes)
            n += s->size();
    return n;
}

// Uses the aliasing constructor of shared_ptr: the pointer addresses the vector, the reference
// count is the trial's, and no sample is copied.
std::shared_ptr<const std::vector<TrajectoryPoint>> samples_of(const RawTrialPtr& trial)
{
    // The editable points share the trial's samples, which stay alive with it.
    return std::shared_ptr<const std::vector<TrajectoryPoint>>(trial, &trial->traj_points);
}

// The default segmentation of the samples [begin, end) of the trial. A part
// that does not start the recording begins with its first touch, as the
// second part of a split trial does: no empty movement before it.
UiCharacterList default_characters(const RawTrialPtr& trial, size_t begin, size_t end)
{
    UiCharacterList chars =
        manip::create_default_characters(samples_of(trial), app_config.max_within_char_overlap, begin, end);
    if (begin > 0 && !chars.empty()) {
        auto& first = chars.front()->strokes;
        // The size check keeps at least one stroke in the character. Only a stroke without points
        // is erased, so the count n_points() gives stays the same.
        if (first.size() > 1 && !first.front()->on_paper && first.front()->empty())
            first.erase(first.begin());
    }
    return chars;
}

// Keeps sub-trial numbers increasing along the parts after a part was split.
void renumber_after(std::deque<TrialPart>& queue, size_t from)
{
    // `from` must be at least 1, as each part is compared with the one before it. Splitting part 1
    // of 1, 2, 5 gives 1, 2, 2, 5; from index 2 the second 2 becomes 3, and the loop stops at 5,
    // which is already larger.
    for (size_t i = from; i < queue.size(); ++i) {
        if (queue[i].sub_trial_num > queue[i - 1].sub_trial_num)
            break;
        queue[i].sub_trial_num = queue[i - 1].sub_trial_num + 1;
        // Saved under another number: its saving again will write it anew.
        queue[i].saved_rc.reset();
    }
}

// Skipped parts sit in done as well, so an empty queue alone does not mean the trial is coded.
bool all_saved(const TrialState& state)
{
    const auto saved = [](const TrialPart& p) { return p.saved_rc.has_value(); };
    return std::all_of(state.done.begin(), state.done.end(), saved) &&
           std::all_of(state.queue.begin(), state.queue.end(), saved);
}

// Both ranges are half-open: [0, 50) and [50, 90) only touch and give false, while [0, 51) and
// [50, 90) share sample 50.
bool overlaps(std::pair<size_t, size_t> r, size_t begin, size_t end)
{
    return r.first < end && begin < r.second;
}

// Clears the saved code of parts the results folder no longer holds as they
// are; returns whether any was cleared.
bool forget_deleted_coding(TrialState& state, const CodeSingleTrial::SavedFiles& files)
{
    bool changed = false;
    const auto check = [&](TrialPart& p) {
        if (!p.saved_rc)
            return;
        // The number and both bounds must agree. A part [0, 50) numbered 1 loses its code when the
        // folder's sub-trial 1 now holds [0, 80).
        const auto it = files.ranges.find(p.sub_trial_num);
        if (it == files.ranges.end() || it->second != std::pair<size_t, size_t>(p.begin, p.end)) {
            p.saved_rc.reset();
            changed = true;
        }
    };
    std::for_each(state.done.begin(), state.done.end(), check);
    std::for_each(state.queue.begin(), state.queue.end(), check);
    return changed;
}

} // namespace

TrialState copy_state(const TrialState& state)
{
    TrialState copy;
    copy.done = state.done; // decided parts are never edited again
    copy.edited = state.edited;
    for (const auto& p : state.queue) {
        // This copies only the pointers to the characters; without the deep copy that follows,
        // both states would share the same strokes.
        TrialPart c = p;
        c.characters = manip::copy_characters(p.characters);
        copy.queue.push_back(std::move(c));
    }
    return copy;
}

// Filters the index rows, groups the loaded sub-trials by trial, then lays each group onto its
// trial's samples. A trial without saved coding gets no entry, so callers have to look it up with
// find().
std::map<std::int64_t, manip::SavedCoding> load_saved_codings(
    const std::string& dir, const std::vector<RawTrialPtr>& trials, std::ostream& out,
    const std::set<std::pair<std::int64_t, std::int64_t>>* only)
{
    std::map<std::int64_t, RawTrialPtr> by_id;
    for (const auto& t : trials)
        by_id.emplace(t->trial_id, t);
    const CodedDataset coded = dataio::load_experiment(
        dir, std::nullopt,
        [&by_id, only](const dataio::IndexRow& row) {
            const auto id = row.find("trial_id");
            const auto sub = row.find("sub_trial_num");
            // Rows with missing or non-integer ids are left out here, before as_int() is called on
            // them.
            if (id == row.end() || sub == row.end() || !id->second.is_int() || !sub->second.is_int())
                return false;
            // A null `only` admits every sub-trial of the given trials, whereas an empty set
            // admits none.
            return by_id.count(id->second.as_int()) > 0 &&
                   (!only || only->count({id->second.as_int(), sub->second.as_int()}) > 0);
        },
        out);
    std::map<std::int64_t, std::vector<CodedTrialPtr>> sub_trials;
    for (const auto& t : coded.trials())
        sub_trials[t->trial_id].push_back(t);
    std::map<std::int64_t, manip::SavedCoding> result;
    // The loader gives each character the join the characters table records.
    for (const auto& [id, subs] : sub_trials)
        result[id] = manip::lay_saved_coding(samples_of(by_id.at(id)), subs);
    return result;
}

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
    return {manip::create_default_characters(samples_of(trial), app_config.max_within_char_overlap)};
}

// Tries in turn the runner's area, the last window's screen, the screen under the pointer and the
// primary screen; the fixed rectangle is for when Qt reports no screen.
QRect CodeSingleTrial::screen_area() const
{
    if (runners_.screen_area)
        return runners_.screen_area();
    ensure_application();
    // A QPointer becomes null by itself when its screen object is destroyed, so a disconnected
    // monitor leads on to the next choice.
    QScreen* screen = last_screen_;
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// Rebuilds files_ and the parts from the results folder, which is why encode() also calls it after
// a reset or a changed overlap. It does not touch the edit history.
TrialState CodeSingleTrial::open_trial(const RawTrialPtr& trial)
{
    const size_t n = trial->traj_points.size();
    files_ = SavedFiles{};
    files_.trial_id = trial->trial_id;
    manip::SavedCoding saved;
    // `saved` is assigned only once loading has succeeded, so a failed first attempt leaves it
    // empty for the second.
    const auto load = [&](const std::set<std::pair<std::int64_t, std::int64_t>>* only) {
        auto all = load_saved_codings(out_dir, {trial}, out_, only);
        if (auto it = all.find(trial->trial_id); it != all.end())
            saved = std::move(it->second);
    };
    try {
        // The inner handler retries with just the codings that load; an Error during that retry
        // reaches the outer handler, which gives up on the saved coding.
        try {
            load(nullptr);
        } catch (const Error&) {
            // Some file of the folder does not load: what does is shown, the
            // trial's sub-trials that do not are replaced when it is saved.
            std::ostringstream ignored;
            const auto loading = dataio::codings_that_load(out_dir, ignored);
            const std::set<std::pair<std::int64_t, std::int64_t>> keys(loading.begin(), loading.end());
            load(&keys);
            // The index also lists sub-trials that failed to load. Their sample ranges are
            // unknown, so they join the unmatched ones.
            if (const auto index = dataio::_load_trials_index(out_dir, ignored))
                for (const auto& row : index->rows) {
                    const std::int64_t sub = row.at("sub_trial_num").as_int();
                    if (row.at("trial_id").as_int() == trial->trial_id && !keys.count({trial->trial_id, sub}))
                        saved.unmatched.push_back(sub);
                }
        }
    } catch (const Error& e) {
        out_ << "WARNING: the saved coding of trial #" << trial->trial_id
             << " cannot be loaded; it is replaced when the trial is saved: " << e.what() << std::endl;
        // Makes the next save_part() replace the whole trial, since single sub-trials cannot be
        // told apart.
        files_.unreadable = true;
    }
    // unique() drops only neighbouring duplicates, so the sort has to come first; each sub-trial
    // then gets one warning.
    std::sort(saved.unmatched.begin(), saved.unmatched.end());
    saved.unmatched.erase(std::unique(saved.unmatched.begin(), saved.unmatched.end()), saved.unmatched.end());
    for (const auto u : saved.unmatched)
        out_ << "WARNING: the saved coding of trial #" << trial->trial_id << " (sub-trial=" << u
             << ") does not hold the recorded samples; it is replaced when the trial is saved" << std::endl;
    files_.unmatched = saved.unmatched;

    std::vector<TrialPart> parts;
    size_t cursor = 0;
    // Fills the samples between saved ranges with uncoded parts. With 100 samples and sub-trial 2
    // saved for [40, 70), the parts become 1: [0, 40), 2: [40, 70) and 3: [70, 100). The cursor
    // follows the saved ranges, so they must come in sample order.
    const auto add_gap = [&](size_t end) {
        if (cursor >= end)
            return;
        TrialPart gap;
        gap.characters = default_characters(trial, cursor, end);
        gap.sub_trial_num = parts.empty() ? 1 : parts.back().sub_trial_num + 1;
        gap.begin = cursor;
        gap.end = end;
        parts.push_back(std::move(gap));
    };
    for (auto& s : saved.sub_trials) {
        files_.ranges[s.sub_trial_num] = {s.begin, s.end};
        add_gap(s.begin);
        TrialPart part;
        part.characters = std::move(s.characters);
        part.sub_trial_num = s.sub_trial_num;
        part.begin = s.begin;
        part.end = s.end;
        part.response = s.response;
        part.saved_rc = s.rc;
        parts.push_back(std::move(part));
        cursor = s.end;
    }
    add_gap(n);
    // encode() and _try_encode_trial() work on the front of the queue, so there must be a part
    // even here. It has no on-paper points and is saved as "empty" without a window.
    if (parts.empty()) { // a recording without samples
        TrialPart whole;
        whole.characters = default_characters(trial, 0, 0);
        parts.push_back(std::move(whole));
    }

    TrialState state;
    const auto first_unsaved =
        std::find_if(parts.begin(), parts.end(), [](const TrialPart& p) { return !p.saved_rc; });
    // For parts saved, unsaved, saved, the first goes to done and the other two are queued. When
    // all are saved, everything is queued so that the coder can look through the trial again.
    const auto start = first_unsaved == parts.end() ? parts.begin() : first_unsaved;
    state.done.assign(std::make_move_iterator(parts.begin()), std::make_move_iterator(start));
    state.queue.assign(std::make_move_iterator(start), std::make_move_iterator(parts.end()));
    return state;
}

// Names the front of the queue, so it must be called before that part moves to done: one part done
// and two queued give "part 2 of 3".
std::string CodeSingleTrial::part_name(const RawTrialPtr& trial, const TrialState& state) const
{
    std::string name = "Trial " + std::to_string(trial->trial_id);
    const size_t n_parts = state.done.size() + state.queue.size();
    if (n_parts > 1)
        name += " part " + std::to_string(state.done.size() + 1) + " of " + std::to_string(n_parts);
    return name;
}

// The part is marked as saved last, so an error while deleting or saving leaves its saved_rc as it
// was.
void CodeSingleTrial::save_part(const RawTrialPtr& trial, TrialPart& part, const std::string& response,
                                const std::string& rc)
{
    const std::int64_t sub = part.sub_trial_num;
    // What the save replaces besides the part's own sub-trial: the saved
    // sub-trials holding any of its samples, and those whose samples are unknown.
    std::vector<std::int64_t> replaced = files_.unmatched;
    std::vector<std::int64_t> kept;
    // Saving sub-trial 1 as [0, 60) while the folder holds 2 as [40, 100) puts 2 into `replaced`;
    // nothing is kept, so the whole trial is replaced in one go. If the folder also holds 3 as
    // [100, 150), 3 is kept and 2 is deleted by itself.
    for (const auto& [n, range] : files_.ranges)
        if (n != sub)
            (overlaps(range, part.begin, part.end) ? replaced : kept).push_back(n);
    // The part's own number can be among the unmatched ones; the save itself replaces that
    // sub-trial, so it needs no separate deletion.
    replaced.erase(std::remove(replaced.begin(), replaced.end(), sub), replaced.end());
    dataio::Replaces replaces = dataio::Replaces::SubTrial;
    if (files_.unreadable || (kept.empty() && !replaced.empty())) {
        // Every other sub-trial goes: one change of the folder does it all.
        replaces = dataio::Replaces::WholeTrial;
        files_.ranges.clear();
        files_.unreadable = false;
    } else {
        for (const auto n : replaced) {
            dataio::delete_trial(out_dir, trial->trial_id, n, out_);
            files_.ranges.erase(n);
        }
    }
    // These sub-trials were either deleted above or go with the whole-trial save below.
    files_.unmatched.clear();
    dataio::save_trial(*trial, response, rc, part.characters, sub, out_dir, out_, replaces);
    files_.ranges[sub] = {part.begin, part.end};
    part.response = response;
    part.saved_rc = rc;
}

// On-paper points alone decide the scale, so a wide lifted movement does not shrink the writing.
// Both callers make sure first that the part has such points.
void CodeSingleTrial::draw_part(TrialEncodingWindow& window, const TrialPart& part) const
{
    const ExpandRatio scale = _get_expand_ratio(on_paper_points(part.characters),
                                                window.drawing_room(screen_area()), inner_margin, outer_margin);
    window.set_drawing_size(scale.size);
    _plot_dots_for_markup(part.characters, *window.graphics_view, scale.size, scale.ratio, scale.origin(),
                          inner_margin);
}

// Needs a non-empty queue and leaves the part in it; moving it on is up to encode().
WindowOutcome CodeSingleTrial::_try_encode_trial(const RawTrialPtr& trial, TrialState& state,
                                                 const WindowContext& context, const UndoHandler& undo)
{
    ensure_application();
    // Answering "next_trial" without a window lets encode() move the part on like an accepted one.
    if (on_paper_points(state.queue.front().characters).empty()) {
        TrialPart& part = state.queue.front();
        if (!part.saved_rc)
            save_part(trial, part, "", "empty");
        return {"next_trial", part.characters, {}, part.response, false};
    }

    // Valid only until the window runs: the undo handler assigns to `state`, so the part is
    // fetched again afterwards.
    const TrialPart& shown = state.queue.front();
    TrialEncodingWindow window(prompt_, trial, shown.characters, shown.sub_trial_num, {0, 0}, shown.response,
                               title_prefix(), context);
    window.undo_handler = undo;
    draw_part(window, shown);
    window.place_in(screen_area());
    run_window(window, runners_.window);
    // The next window is fitted into the screen the coder left this one on. The handle is null
    // when no native window was created.
    if (QWindow* handle = window.windowHandle(); handle && handle->screen())
        last_screen_ = handle->screen();

    // Undo and redo in the window may have brought another part to the front.
    TrialPart& part = state.queue.front();
    // Other results write nothing here; encode() acts on them. A missing or empty code counts as
    // "OK".
    if (window.result == "next_trial") {
        const std::string* code = std::get_if<std::string>(&window.extra_info);
        const std::string rc = code && !code->empty() ? *code : "OK";
        save_part(trial, part, window.user_response, rc);
    }
    return {window.result, window.characters, window.extra_info, window.user_response, window.edited};
}

std::string CodeSingleTrial::encode(const RawTrialPtr& trial)
{
    TrialState state = open_trial(trial);
    manip::EditHistory<TrialState> history;
    // open_trial() puts a saved part in front only when every part is saved.
    if (!state.queue.empty() && state.queue.front().saved_rc) {
        // A coded trial shown again: its default segmentation is one undo away.
        TrialState fresh;
        // Keeps number 1 and covers all samples, so accepting it makes save_part() replace the
        // other saved sub-trials that overlap it.
        TrialPart whole;
        whole.characters = default_characters(trial, 0, trial->traj_points.size());
        whole.end = trial->traj_points.size();
        fresh.queue.push_back(std::move(whole));
        history.record(std::move(fresh));
    }
    // Reads the history and files_ at the moment of the call, so it has to come after any change
    // to them.
    const auto context_for = [&](const TrialState& s) {
        WindowContext context;
        context.clock = runners_.clock;
        context.part = static_cast<int>(s.done.size()) + 1;
        context.n_parts = static_cast<int>(s.done.size() + s.queue.size());
        context.saved_rc = s.queue.front().saved_rc;
        context.can_undo = history.can_undo();
        context.can_redo = history.can_redo();
        context.unsaved_edits = s.edited;
        context.has_saved_coding = files_.any();
        context.last_part = s.queue.size() == 1;
        return context;
    };
    // The trial as it was before the window's edit: what undo brings back.
    TrialState before;
    // Runs while the window is open. Returning false tells the window that there was nothing to
    // undo or redo.
    const UndoHandler undo_in_place = [&](TrialEncodingWindow& window, bool redo) {
        if (!(redo ? history.can_redo() : history.can_undo()))
            return false;
        state = redo ? history.redo(std::move(state)) : history.undo(std::move(state));
        // Coding a reset deleted is no longer saved, whatever the state says.
        if (forget_deleted_coding(state, files_))
            state.edited = true;
        // A later edit in the same window must record the state shown now, not the one from before
        // the undo.
        before = copy_state(state);
        const TrialPart& part = state.queue.front();
        WindowContext context = context_for(state);
        context.notice = redo ? "Edit redone" : "Edit undone";
        if (on_paper_points(part.characters).empty()) {
            // Nothing to draw: the cycle takes the part as it takes any other.
            window.result = "continue";
            window.close();
            return true;
        }
        draw_part(window, part);
        window.show_part(part.characters, part.sub_trial_num, part.response, context);
        return true;
    };
    const auto leave = [&](std::string answer) {
        trial->processed = all_saved(state);
        return answer;
    };

    // Opened to code the parts it misses: its saved parts are passed over.
    const bool completing = !state.queue.empty() && !state.queue.front().saved_rc;

    while (!state.queue.empty()) {
        if (completing && state.queue.front().saved_rc) {
            state.done.push_back(std::move(state.queue.front()));
            state.queue.pop_front();
            continue;
        }
        // Taken before the window opens, because editing may change the shared stroke objects in
        // place.
        before = copy_state(state);
        WindowContext context = context_for(state);
        // The exchange empties notice_, so each notice is shown in one window only.
        context.notice = std::exchange(notice_, std::string());

        WindowOutcome outcome = _try_encode_trial(trial, state, context, undo_in_place);
        // Fetched after the window, as undo may have replaced `state`. The reference must not be
        // used once a branch assigns `state` or pops the queue.
        TrialPart& part = state.queue.front();
        const std::string name = part_name(trial, state);
        const std::string& rc = outcome.result;
        // Clearing saved_rc makes the part count as uncoded until it is saved again, even while
        // the folder still holds its earlier coding.
        const auto take_edit = [&] {
            history.record(before);
            part.characters = outcome.characters;
            part.saved_rc.reset();
            state.edited = true;
        };

        if (rc == "continue") {
            // Split or merged characters keep the response typed for the part.
            if (outcome.edited)
                take_edit();
        } else if (rc == "rerun") {
            // A string here is the response the coder typed; it counts as an edit only when it
            // differs from the part's response.
            if (const std::string* typed = std::get_if<std::string>(&outcome.extra_info)) {
                if (*typed != part.response) {
                    take_edit();
                    part.response = *typed;
                }
            } else if (outcome.edited) {
                // Joined, unjoined or deleted: the response typed before no longer counts.
                take_edit();
                part.response.clear();
            }
            // Otherwise only the view changed (show extending characters).
        } else if (rc == "replace_trial") {
            const auto* lists = std::get_if<std::vector<UiCharacterList>>(&outcome.extra_info);
            if (!lists || lists->empty() || lists->size() > 2)
                throw ProgramError("PEncoder problem: \"replace_trial\" without character lists");
            // Called for the history record and the cleared code; the characters it stores are
            // overwritten by the next line.
            take_edit();
            part.characters = lists->front();
            part.response.clear();
            if (lists->size() == 2) {
                TrialPart second;
                second.characters = lists->back();
                second.sub_trial_num = part.sub_trial_num + 1;
                // Splitting [0, 100) with 60 points in the first list gives [0, 60) and [60, 100).
                // The count needs part.characters to hold the first list already, and part.end has
                // to be copied before it is cut.
                second.begin = part.begin + n_points(part.characters);
                second.end = part.end;
                part.end = second.begin;
                state.queue.insert(state.queue.begin() + 1, std::move(second));
                // Index 2 is the first part behind the two halves; the second half already has the
                // number after the first.
                renumber_after(state.queue, 2);
            }
        } else if (rc == "split_stroke") {
            const auto* stroke = std::get_if<UiStrokePtr>(&outcome.extra_info);
            if (!stroke || !*stroke)
                throw ProgramError("PEncoder problem: \"split_stroke\" without a stroke");
            // When the dialog returns no point, nothing is recorded and the same part is shown
            // again.
            SplitStrokeDialog dialog;
            dialog.clock = runners_.clock;
            if (const std::optional<UiTrajPoint> point = dialog.run(**stroke, inner_margin, outer_margin, 6,
                                                                    runners_.split, screen_area())) {
                // Has to come before take_edit(), which copies outcome.characters into the part.
                outcome.characters = manip::split_stroke(outcome.characters, *stroke, *point);
                take_edit();
                part.response.clear();
            }
        } else if (rc == "next_trial") {
            // saved_rc is set by now, either by save_part() or because an empty part was saved
            // before.
            notice_ = name + " saved as " + *part.saved_rc;
            state.done.push_back(std::move(part));
            state.queue.pop_front();
            // The recorded states predate this save, so undo must not reach back to them. A skip
            // saves nothing and keeps the history.
            history.clear();
            state.edited = false;
            trial->processed = all_saved(state);
        } else if (rc == "skip_trial") {
            // Asks files_ instead of saved_rc, because an edited part has lost its code while the
            // folder may still hold the old coding. After a split from [0, 100) to [0, 60) the
            // bounds differ, and the part counts as not saved.
            const auto saved = files_.ranges.find(part.sub_trial_num);
            const bool kept = saved != files_.ranges.end() &&
                              saved->second == std::pair<size_t, size_t>(part.begin, part.end);
            notice_ = name + (kept ? " skipped; its saved coding stays" : " skipped, not saved");
            state.done.push_back(std::move(part));
            state.queue.pop_front();
        } else if (rc == "settings") {
            // Remembered before the dialog can change it, so that other changed settings leave the
            // segmentation alone.
            const double overlap = app_config.max_within_char_overlap;
            // Only a new overlap changes the segmentation; edits stay one undo away.
            if (show_settings_screen(true, runners_.settings) && app_config.max_within_char_overlap != overlap) {
                history.record(before);
                state = open_trial(trial);
                notice_ = "Segmented again with the new overlap";
            }
        } else if (rc == "reset_trial") {
            history.record(before);
            // Has to be read before open_trial() rebuilds files_. Undo can still bring the
            // characters back after the deletion; forget_deleted_coding() then clears their saved
            // codes.
            const bool had_coding = files_.any();
            dataio::delete_trial(out_dir, trial->trial_id, std::nullopt, out_);
            state = open_trial(trial);
            trial->processed = false;
            if (had_coding)
                notice_ = "Trial " + std::to_string(trial->trial_id) + " reset: its saved coding is deleted";
        } else if (rc == "quit") {
            return leave("quit");
        } else if (rc == "prev_trial") {
            return leave("prev");
        } else if (rc == "choose_trial") {
            return leave("choose_trial");
        } else {
            throw ProgramError("Bug: unknown rc (" + rc + ")");
        }
    }
    // The queue is empty, but `processed` still becomes false when a part was skipped without
    // being saved.
    return leave("next");
}

} // namespace penvora::encoder::trialcoder
