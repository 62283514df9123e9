#pragma once

// Synthetic handwriting sessions, deterministic from a seed: the pen samples
// a tablet would record (about 200 per second, tablet units 0..2000 across
// with y up, whole-number positions and pressure levels, seconds from the
// trial's start) and how a coder would have coded them. Benchmarks, examples
// and end-to-end tests write them out as session folders (codedfolder.h).

#include "penvora/commonio.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace penvora::synth {

struct SessionOptions {
    std::uint64_t seed = 1;
    int n_trials = 20;
    // Targets are digit strings or short words of this many characters
    // (inclusive range); the defaults make trials of about 1,000 samples.
    int min_chars = 3;
    int max_chars = 6;
    double word_fraction = 0.4; // share of targets that are words, the rest digit strings
    // Glyph height (digits, ascenders) in tablet units.
    double min_size = 180;
    double max_size = 300;
    // Probabilities per trial.
    double p_error = 0.08;          // coded with an error code instead of "OK"
    double p_stray_dot = 0.15;      // a stray touch between characters, deleted by the coder
    double p_pen_down_start = 0.05; // recording begins with the pen already on the paper
    double p_pen_down_end = 0.05;   // recording ends with the pen on the paper
    double p_split = 0.03;          // coded as two sub-trials
    double p_empty = 0.01;          // the participant wrote nothing (only hovering)
    double p_no_response = 0.03;    // accepted without a typed response
    double p_recoded = 0.02;        // coded again later, so its rows come last in the tables
    bool with_sounds = true;        // targets come with a sound of 1 to 3 s
};

// One stroke as the coder saved it: a run of the trial's samples.
struct SynthStroke {
    size_t begin = 0, end = 0; // samples [begin, end) of SynthTrial::points; may be empty
    bool on_paper = false;
    std::int64_t char_num = 0; // 0: the space before, between or after characters
};

// One coded sub-trial of a recorded trial.
struct SynthCoding {
    std::int64_t sub_trial_num = 1;
    std::string response;
    std::string rc; // "OK", an error code, or "empty"
    std::vector<SynthStroke> strokes; // numbered 1, 2, ... by position
};

// One recorded trial and its coding.
struct SynthTrial {
    std::int64_t trial_id = 0;
    std::string target_id; // as text, as the recorder keeps it
    std::string target;
    std::string written;   // what the participant actually wrote
    double time_in_session = 0; // seconds, three decimals
    std::string time_in_day;    // "HH:MM:SS"
    std::string date;           // "YYYY-MM-DD"
    std::optional<double> sound_file_length;
    std::vector<TrajectoryPoint> points; // every sample of the recording, time order
    std::vector<SynthCoding> codings;    // one per sub-trial, in sub-trial order
    bool recoded = false;                // its coded rows come after every other trial's
};

// The session's trials, trial ids 1..n_trials.
std::vector<SynthTrial> generate_session(const SessionOptions& options);

// The coder's segmentation rule for whole recordings: a sample is on the
// paper when its pressure is above this level.
constexpr double kOnPaperPressure = 5;

} // namespace penvora::synth
