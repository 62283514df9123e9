#pragma once

// Kinematics of one run: the samples of one stroke, on or above the paper,
// resampled, filtered and differentiated (filtering.h), and what the measures
// table takes from them: path length, speed and acceleration peaks, speed
// extrema, on-paper stops and the integral of squared jerk.
//
// Positions are tablet units, times seconds, speeds units/s, accelerations
// units/s^2, jerk units/s^3.

#include "encoder/kinematics/filtering.h"

#include "penvora/commonio.h"

#include <cstddef>
#include <vector>

namespace penvora::encoder::kinematics {

// The choices behind the numbers, all recorded beside the table.
struct Parameters {
    double rate = 200;     // Hz: the uniform grid each run is resampled to
    double cutoff = 10;    // Hz: the low-pass cut-off (-3 dB in each direction)
    double pause_ms = 250; // in-air gaps between on-paper strokes at least this long are pauses
    // On-paper stops: the speed at most stop_speed (units/s; 10 is about
    // 1 mm/s on a tablet 20 cm wide) for at least stop_ms; stretches less
    // than stop_merge_ms apart are one stop.
    double stop_speed = 10;
    double stop_ms = 15;
    double stop_merge_ms = 30;
    // A speed extremum counts once the speed has moved this far (units/s)
    // back from it, so that ripples in a steady speed are not inversions.
    double inversion_threshold = 10;
};

// The limits the command line enforces; measure() expects parameters inside them.
inline constexpr double kMinRate = 20;
inline constexpr double kMaxRate = 2000;
// The cut-off may be at most a quarter of the rate, which keeps it below
// half of every run's own grid rate (at least 6/7 of `rate`).
inline constexpr double kMaxCutoffShare = 0.25;
inline constexpr double kMaxPauseMs = 3600e3;

// Runs with fewer samples, or all at one time, have no kinematics.
inline constexpr size_t kMinRunSamples = 3;
// Every run's grid has at least this many intervals (3 are needed to
// differentiate three times with the padding of the shortest run).
inline constexpr size_t kMinGridIntervals = 3;
// A run whose grid would have more intervals (83 minutes at 200 Hz) is not
// measured: the grid's memory stays bounded whatever the file's times.
inline constexpr size_t kMaxGridIntervals = 1'000'000;
// Padding on each side of a run, in periods of the cut-off (limited by the
// run's own length).
inline constexpr double kPadCutoffPeriods = 2;

// What one run gives. Kinematic fields are meaningful only when `measured`.
struct RunResult {
    size_t n_samples = 0;
    double duration = 0; // s, last sample's time minus the first's; 0 without samples
    bool measured = false;
    bool too_long = false; // not measured because of kMaxGridIntervals
    size_t n_intervals = 0;  // the grid's
    double path_length = 0;       // units, along the filtered grid
    double peak_speed = 0;        // units/s
    double peak_acceleration = 0; // units/s^2, largest magnitude of the acceleration vector
    double jerk_squared_integral = 0; // (units/s^3)^2 s: integral of x'''^2 + y'''^2 over the run
    int n_speed_peaks = 0;  // speed maxima inside the run
    int n_inversions = 0;   // speed maxima and minima inside the run
    // On-paper stops (only when asked for).
    int n_stops = 0;
    double stop_time = 0; // s
};

// Measures runs with one set of parameters; holds the work arrays that every
// run reuses, so one measurer per thread.
class RunMeasurer {
public:
    explicit RunMeasurer(const Parameters& parameters);

    // The run of `n` samples in time order (the caller checks the order and
    // that values are finite). `stops`: also find on-paper stops.
    RunResult measure(const TrajectoryPoint* samples, size_t n, bool stops);

    struct Run {
        const TrajectoryPoint* samples;
        size_t n;
        bool stops;
    };
    // Each of `runs` as measure gives it, into `results` in the same order,
    // in less time: the runs are filtered two at a time.
    void measure(const std::vector<Run>& runs, std::vector<RunResult>& results);

    const Parameters& parameters() const { return parameters_; }

    // The speed and the magnitude of the acceleration of the last measured
    // run on its grid (n_intervals + 1 values each), for tests.
    const std::vector<double>& last_speed() const { return speed_; }
    std::vector<double> last_acceleration() const;

private:
    // A run's uniform grid: k intervals of h seconds, with `pad` slots on each side.
    struct Grid {
        size_t k = 0, pad = 0;
        double h = 0, rate = 0;
        size_t points() const { return k + 1; }
        size_t slots() const { return k + 1 + 2 * pad; }
    };
    enum class Plan { Done, Still, Filter };
    // What the run needs: nothing more (r says why), the values of a pen
    // that did not move, or the grid and the filter.
    Plan plan(const TrajectoryPoint* samples, size_t n, RunResult& r, Grid& g) const;
    void still();
    void make_room(size_t slots);
    // Resamples and filters one run, or two, then finishes them.
    void filter(const Run& run, RunResult& r, const Grid& g);
    void filter(const Run& a, RunResult& ra, const Grid& ga, const Run& b, RunResult& rb, const Grid& gb);
    // The derivatives and the values from them, from the run filtered at
    // x[pad .. pad + k] (with three more slots on each side).
    void finish(RunResult& r, const Grid& g, const double* x, const double* y, bool stops);

    Parameters parameters_;
    std::vector<double> x_, y_, x2_, y2_, vx_, vy_, ax_, ay_, speed_, acc2_;
    std::vector<Grid> grids_;
};

// Normalised jerk of a run: sqrt(1/2 * jerk_squared_integral * T^5 / L^2)
// with T its duration and L its path length; dimensionless. A minimum-jerk
// point-to-point movement has sqrt(360), about 18.97. Negative when not
// computable (not measured, or L or T zero).
double normalised_jerk(const RunResult& run);

} // namespace penvora::encoder::kinematics
