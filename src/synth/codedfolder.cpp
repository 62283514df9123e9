/*
 * Turns synthetic trials into coded results in two parallel forms: CSV files on disk and an
 * in-memory dataset. Both walk the same row list, which pairs a trial with one of its codings, and
 * both take trajectory file names from the same function, so rows and names agree. Strokes hold
 * index ranges into their trial's sample array. A change to the columns or typing of one form
 * needs a matching change in the other.
 */
#include "codedfolder.h"

#include "encoder/dataio.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"

#include <algorithm>
#include <ostream>

namespace penvora::synth {

namespace {

// An empty string, a sign or a decimal point gives false, so such values stay text and are not
// passed to std::stoll.
bool all_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Copies the half-open range [begin, end): begin 3 and end 5 give samples 3 and 4.
std::vector<TrajectoryPoint> stroke_points(const SynthTrial& t, const SynthStroke& s)
{
    return {t.points.begin() + static_cast<long>(s.begin), t.points.begin() + static_cast<long>(s.end)};
}

} // namespace

std::string coded_traj_file_name(std::int64_t trial_id, std::int64_t sub_trial_num, std::string_view target_id)
{
    std::string name = "trajectory_trial_" + std::to_string(trial_id);
    if (sub_trial_num != 1)
        name += "_" + std::to_string(sub_trial_num);
    name += "_target_";
    name.append(target_id);
    name += ".csv";
    return name;
}

// The first pass takes the trials not re-coded, the second the re-coded ones, so trials 1, 2
// (re-coded) and 3 come out as 1, 3, 2. The pointers refer into `trials`, which must outlive the
// result and not be resized meanwhile.
std::vector<std::pair<const SynthTrial*, const SynthCoding*>> coded_rows(const std::vector<SynthTrial>& trials)
{
    std::vector<std::pair<const SynthTrial*, const SynthCoding*>> rows;
    for (int pass = 0; pass < 2; ++pass)
        for (const auto& t : trials)
            if (t.recoded == (pass == 1))
                for (const auto& c : t.codings)
                    rows.emplace_back(&t, &c);
    return rows;
}

std::uint64_t write_coded_folder(const std::string& dir, const std::vector<SynthTrial>& trials)
{
    std::uint64_t bytes = 0;
    std::string index, strokes;
    CsvWriter index_w(index), strokes_w(strokes);
    index_w.write_row(encoder::dataio::trials_index_cols);
    strokes_w.write_row(encoder::dataio::strokes_cols);

    std::string traj;
    for (const auto& [t, c] : coded_rows(trials)) {
        const std::string file_name = coded_traj_file_name(t->trial_id, c->sub_trial_num, t->target_id);
        index_w.add_int(t->trial_id).add(t->target_id).add_int(c->sub_trial_num).add(t->target).add(c->response);
        index_w.add_fixed(t->time_in_session, 3).add(c->rc).add_int(0).add(file_name).add(t->time_in_day).add(t->date);
        if (t->sound_file_length)
            index_w.add_double(*t->sound_file_length);
        else
            index_w.add_int(0);
        index_w.end_row();

        // The buffer is reused for each sub-trial; without clearing it, a file would also hold the
        // rows of those before.
        traj.clear();
        CsvWriter traj_w(traj);
        traj_w.write_row({"char_num", "stroke", "pen_down", "x", "y", "pressure", "time"});
        for (size_t i = 0; i < c->strokes.size(); ++i) {
            const SynthStroke& s = c->strokes[i];
            // Strokes are numbered from 1 through the whole sub-trial, not restarted at each
            // character.
            const auto num = static_cast<std::int64_t>(i + 1);
            strokes_w.add_int(t->trial_id).add_int(c->sub_trial_num).add_int(s.char_num).add_int(num);
            strokes_w.add_int(s.on_paper ? 1 : 0).end_row();
            for (size_t p = s.begin; p < s.end; ++p) {
                const TrajectoryPoint& pt = t->points[p];
                traj_w.add_int(s.char_num).add_int(num).add_int(s.on_paper ? 1 : 0).add_double(pt.x).add_double(pt.y);
                // Zero and negative pressure both become a plain 0.
                if (pt.z > 0)
                    traj_w.add_double(pt.z);
                else
                    traj_w.add("0");
                traj_w.add_fixed(pt.t, 3).end_row();
            }
        }
        write_file(join_path(dir, file_name), traj, Sync::No);
        bytes += traj.size();
    }
    // The index files come last: they gather rows from every sub-trial, and a trajectory write
    // that throws leaves them unwritten.
    write_file(join_path(dir, "trials.csv"), index, Sync::No);
    write_file(join_path(dir, "strokes.csv"), strokes, Sync::No);
    return bytes + index.size() + strokes.size();
}

encoder::CodedDataset to_coded_dataset(const std::vector<SynthTrial>& trials)
{
    using encoder::CellValue;
    // The loader types the target column as a whole.
    bool digit_targets = true;
    // One target that is not all digits makes the whole column text: 12 and 7 become integers, but
    // 12 and cat both stay text. Target ids are judged one by one below.
    for (const auto& t : trials)
        digit_targets = digit_targets && all_digits(t.target);

    // A stream without a buffer drops whatever is written to it.
    std::ostream discard(nullptr);
    encoder::CodedDataset ds;
    for (const auto& [t, c] : coded_rows(trials)) {
        std::vector<encoder::StrokePtr> strokes;
        for (size_t i = 0; i < c->strokes.size(); ++i) {
            const SynthStroke& s = c->strokes[i];
            strokes.push_back(std::make_shared<encoder::Stroke>(static_cast<std::int64_t>(i + 1), s.char_num,
                                                                s.on_paper, stroke_points(*t, s)));
        }
        const CellValue target_id = all_digits(t->target_id) ? CellValue(std::stoll(t->target_id))
                                                             : CellValue(t->target_id);
        const CellValue target = digit_targets ? CellValue(std::stoll(t->target)) : CellValue(t->target);
        // Must run before `strokes` is moved into the trial below.
        auto characters = encoder::dataio::_create_characters(strokes, t->trial_id, target_id, c->rc == "OK",
                                                              c->response, discard);
        ds.append(encoder::CodedTrial(std::nullopt, t->trial_id, c->sub_trial_num, target_id, target,
                                      CellValue(t->time_in_session), CellValue(c->rc), c->response,
                                      t->sound_file_length.value_or(0.0),
                                      coded_traj_file_name(t->trial_id, c->sub_trial_num, t->target_id),
                                      CellValue(t->time_in_day), CellValue(t->date), std::move(characters),
                                      std::move(strokes)));
    }
    return ds;
}

} // namespace penvora::synth
