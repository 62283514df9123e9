// Builds a coded results folder from the input (index, strokes table, one
// trajectory file "t.csv" and, when a fourth part follows, the characters
// table whose joins the loader reads; parts separated by NUL bytes), loads it
// and walks the
// loaded model: any input must end in a dataset or a penvora::Error, never a
// crash or a hang.
#include "encoder/dataio.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "scratch.h"

#include <cstddef>
#include <cstdint>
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
        walk(dataio::load_experiment(dir, std::nullopt, {}, console));
    } catch (const penvora::Error&) {
    }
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
