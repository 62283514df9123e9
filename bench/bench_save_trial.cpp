// The cost of saving one coded trial late in a session: the folder already
// holds n - 1 coded trials (index, strokes table, characters table, one
// trajectory file each, about 1,000 samples per trial) and the coder accepts
// trial n. Two cases per folder size:
//   new      trial n is saved for the first time (the delete step finds no rows);
//   re-save  a trial from the middle of the folder is saved again, so the
//            save rewrites the three tables without its old rows;
//            "its delete step" is deleting that trial alone.
// Every save stages its files, records the change and puts the files in
// place, syncing each to the disk on the way.
// Each figure is the median of several saves; the folder sizes show how the
// cost grows.
//
//   bench_save_trial [largest folder, default 2000] [folder to work in]
#include "benchutil.h"

#include "encoder/dataio.h"
#include "encoder/manip.h"
#include "synth/codedfolder.h"
#include "synth/session.h"

#include "penvora/fileio.h"

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace penvora;
using namespace penvora::encoder;
using penvora::recorder::results::RawTrial;
using penvora::bench::median;

namespace {

constexpr int kRepeats = 9;

RawTrial raw_of(const synth::SynthTrial& t)
{
    return RawTrial(t.trial_id, t.target_id, t.target, t.points, "12.034", "OK", {}, t.sound_file_length,
                    synth::coded_traj_file_name(t.trial_id, 1, t.target_id), t.time_in_day, t.date);
}

// One save as the coding cycle does it: the default segmentation, accepted.
double time_save(const synth::SynthTrial& t, const std::string& dir, std::ostream& out)
{
    const RawTrial raw = raw_of(t);
    auto chars = manip::create_default_characters(raw.traj_points, 0.33);
    bench::Timer timer;
    dataio::save_trial(raw, t.written, "OK", chars, 1, dir, out);
    return timer.seconds();
}

double file_mb(const std::string& path)
{
    return static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + "/penvora-bench-XXXXXX"
                               : QDir::tempPath() + "/penvora-bench-XXXXXX");
    if (!tmp.isValid() || largest < 2) {
        std::fprintf(stderr, "usage: bench_save_trial [largest folder >= 2] [folder to work in]\n");
        return 1;
    }

    synth::SessionOptions options;
    options.n_trials = largest;
    options.p_split = 0; // one sub-trial per trial keeps the counts plain
    options.p_recoded = 0;
    const std::vector<synth::SynthTrial> session = synth::generate_session(options);
    std::ostringstream console; // warnings of the character derivation, not shown

    std::printf("save_trial into a coded folder of n - 1 trials, in %s\n", tmp.path().toUtf8().constData());
    std::printf("%7s %10s %10s %10s %8s %12s %16s %10s\n", "n", "trials MB", "strokes MB", "chars MB", "new ms",
                "re-save ms", "its delete step", "read+check");
    std::vector<int> sizes;
    for (int n : {250, 500, 1000, 2000, 4000, 8000})
        if (n < largest)
            sizes.push_back(n);
    sizes.push_back(largest);

    for (const int n : sizes) {
        const std::string dir = tmp.path().toStdString() + "/n" + std::to_string(n);
        std::filesystem::create_directories(dir);
        const std::vector<synth::SynthTrial> before(session.begin(), session.begin() + (n - 1));
        synth::write_coded_folder(dir, before);
        charvalues::generate_char_level_custom_values(synth::to_coded_dataset(before).trials(),
                                                      dataio::_default_value_generators(console), {}, {},
                                                      dir + "/characters.csv");

        // The n-th trial, saved anew each time (removed again untimed).
        std::vector<double> fresh;
        for (int r = 0; r < kRepeats; ++r) {
            fresh.push_back(time_save(session[static_cast<size_t>(n - 1)], dir, console));
            dataio::delete_trial(dir, session[static_cast<size_t>(n - 1)].trial_id, std::nullopt, console);
        }
        const double mb_trials = file_mb(dir + "/trials.csv");
        const double mb_strokes = file_mb(dir + "/strokes.csv");
        const double mb_chars = file_mb(dir + "/characters.csv");

        // Trials of the middle of the folder saved again: rows to remove in every table.
        std::vector<double> again, delete_step;
        for (int r = 0; r < kRepeats; ++r) {
            const auto& t = session[static_cast<size_t>((n / 2 + r) % (n - 1))];
            again.push_back(time_save(t, dir, console));
            bench::Timer timer;
            dataio::delete_trial(dir, t.trial_id, 1, console);
            delete_step.push_back(timer.seconds());
            time_save(t, dir, console);
        }
        // Reading and checking the three tables when nothing is to be removed.
        const double check = bench::best_of(kRepeats, [&] {
            for (const char* table : {"/trials.csv", "/strokes.csv", "/characters.csv"})
                dataio::remove_trial_from_index_file(dir + table, -1);
        });
        std::printf("%7d %10.2f %10.2f %10.2f %8.1f %12.1f %16.1f %10.1f\n", n, mb_trials, mb_strokes, mb_chars,
                    median(fresh) * 1e3, median(again) * 1e3, median(delete_step) * 1e3, check * 1e3);
        std::filesystem::remove_all(dir);
    }
    return 0;
}
