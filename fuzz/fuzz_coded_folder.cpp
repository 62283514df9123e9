// Builds a coded results folder from the input (index, strokes table, one
// trajectory file "t.csv" and, when a fourth part follows, the characters
// table whose joins the loader reads; parts separated by NUL bytes), loads
// it, walks the loaded model and measures its trials at every level: any
// input must end in a dataset or a penvora::Error, never a crash, a hang, or
// a measure that is not a number. The trajectory file is also read by the
// general reader, whose samples and messages the loader's own pass must give
// too.
#include "encoder/dataio.h"
#include "encoder/kinematics/table.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "scratch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {

using penvora::fuzzing::next_part;

void walk(const penvora::encoder::CodedDataset& ds)
{
    double sum = 0;
    for (const auto& t : ds.sorted_trials()) {
        sum += static_cast<double>(t->traj_points().size() + t->on_paper_char_points().size());
        t->mirror_in_place(true, true);
        for (const auto& c : t->characters) {
            sum += c.pre_char_delay() + c.post_char_delay();
            try {
                sum += c.t0() + c.duration();
            } catch (const penvora::ValueError&) {
            }
        }
    }
    (void)sum;
}

void measure(const penvora::encoder::CodedDataset& ds)
{
    namespace kin = penvora::encoder::kinematics;
    for (kin::Level level : {kin::Level::Stroke, kin::Level::Character, kin::Level::Trial}) {
        kin::MeasuresTable table(level, kin::Parameters{});
        std::string rows;
        std::ostringstream out;
        for (const auto& t : ds.trials()) {
            try {
                table.append_trial(*t, "s", rows, out);
            } catch (const penvora::ValueError&) {
            }
        }
        penvora::CsvReader reader(table.header() + rows, "measures");
        while (reader.read_row())
            for (const auto& cell : reader.fields())
                if (cell == "nan" || cell == "inf" || cell == "-inf")
                    std::abort();
    }
}

// The loader's reading of `name` against the general reader's.
void compare_readers(const std::string& dir, const std::string& name, const std::string& text)
{
    namespace dataio = penvora::encoder::dataio;
    const std::string path = penvora::join_path(dir, name);
    std::ostringstream general_out, out;
    std::string general_error, error;
    dataio::TrajPoints general;
    try {
        general = dataio::_load_traj_points(penvora::CsvReader(text, path), general_out);
    } catch (const penvora::Error& e) {
        general_error = e.what();
    }
    std::map<std::int64_t, std::vector<penvora::TrajectoryPoint>> by_stroke;
    for (size_t i = 0; i < general.points.size(); ++i)
        by_stroke[general.stroke_nums[i]].push_back(general.points[i]);
    std::vector<penvora::encoder::StrokePtr> strokes;
    for (const auto& entry : by_stroke)
        strokes.push_back(std::make_shared<penvora::encoder::Stroke>(entry.first, 1, true));
    try {
        dataio::_load_trajectory(dir, name, strokes, out);
    } catch (const penvora::Error& e) {
        error = e.what();
    }
    if (error != general_error)
        std::abort();
    if (!error.empty() || general.points.empty())
        return;
    if (out.str() != general_out.str())
        std::abort();
    for (const auto& s : strokes) {
        const auto& expected = by_stroke[s->stroke_num];
        if (s->trajectory.size() != expected.size())
            std::abort();
        for (size_t i = 0; i < expected.size(); ++i)
            if (s->trajectory[i] != expected[i] || std::signbit(s->trajectory[i].x) != std::signbit(expected[i].x))
                std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string& dir = penvora::fuzzing::scratch_folder("penvora_fuzz_coded_");
    const std::string_view index = next_part(rest);
    const std::string_view strokes = next_part(rest);
    const bool with_characters = rest.find('\0') != std::string_view::npos;
    const std::string_view traj = next_part(rest);
    penvora::write_file(penvora::join_path(dir, "trials.csv"), index, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "strokes.csv"), strokes, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "t.csv"), traj, penvora::Sync::No);
    const std::string characters = penvora::join_path(dir, "characters.csv");
    if (with_characters)
        penvora::write_file(characters, rest, penvora::Sync::No);
    else if (penvora::path_exists(characters))
        penvora::delete_file(characters);

    namespace dataio = penvora::encoder::dataio;
    std::ostringstream console;
    try {
        const auto ds = dataio::load_experiment(dir, std::nullopt, {}, console);
        measure(ds);
        walk(ds);
    } catch (const penvora::Error&) {
    }
    compare_readers(dir, "t.csv", std::string(traj));
    try {
        walk(dataio::load_experiment(std::vector<std::string>{dir, dir}, std::nullopt,
                                     [](const dataio::IndexRow& row) { return row.at("rc") == "OK"; }, console));
    } catch (const penvora::Error&) {
    }
    (void)dataio::is_encoder_results_directory(dir);
    try {
        (void)dataio::load_coded_trials_nums(dir);
    } catch (const penvora::Error&) {
    }
    try {
        (void)dataio::traj_filenames(dataio::trial_index_filename(dir), 1, 1);
    } catch (const penvora::Error&) {
    }
    return 0;
}
