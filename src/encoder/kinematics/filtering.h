#pragma once

// The signal steps of the kinematic measures: a run of pen samples put on a
// uniform time grid, low-pass filtered without phase shift, and
// differentiated. Positions are tablet units, times seconds; the functions
// work on plain arrays so that one workspace serves every run.

#include "penvora/commonio.h"

#include <array>
#include <cstddef>
#include <vector>

namespace penvora::encoder::kinematics {

// Order of the Butterworth low-pass in each direction; forward and backward
// together give gain |H(f)|^2: 1/2 (-6 dB) at the cut-off and a roll-off of
// order 8.
inline constexpr int kFilterOrder = 4;

// One second-order low-pass section with its double zero at the Nyquist
// frequency: y[n] = gain (x[n] + 2 x[n-1] + x[n-2]) - a1 y[n-1] - a2 y[n-2].
struct Biquad {
    double gain = 1, a1 = 0, a2 = 0;
    // Gain at zero frequency (1 for the sections of butterworth_lowpass).
    double dc_gain() const { return 4 * gain / (1 + a1 + a2); }
    // Delay at zero frequency, in samples: the lag of a straight line going
    // through the section.
    double dc_delay() const;
};

using LowPass = std::array<Biquad, kFilterOrder / 2>;

// The Butterworth low-pass of order kFilterOrder for samples `rate` Hz apart:
// the analogue prototype's pole pairs, the bilinear transform with the
// cut-off pre-warped, so that the digital gain at `cutoff` Hz is exactly
// 1/sqrt(2) (one direction) and each section passes a constant unchanged.
// ProgramError unless 0 < cutoff < rate / 2.
LowPass butterworth_lowpass(double cutoff, double rate);

// Samples of one run on the uniform grid tau_k = t0 + k * h, k = 0..n_intervals,
// h = (t_last - t0) / n_intervals: x and y by linear interpolation between
// the two samples around tau_k. Where several samples share one time the last
// of them counts; the grid's ends are the first and last samples exactly.
// Writes n_intervals + 1 values to gx and gy. The samples must be in time
// order with t_last > t0 (ProgramError otherwise).
void resample(const TrajectoryPoint* samples, size_t n, size_t n_intervals, double* gx, double* gy);

// Zero-phase filtering of a signal held at index `pad` .. pad + n - 1 of `x`
// (length n + 2 * pad, pad <= n - 1, n >= 2):
//  1. the pad slots on each side are filled by odd reflection about the end
//     sample (x[pad - j] = 2 x[pad] - x[pad + j]), which continues the
//     signal's value and slope across each end;
//  2. the padded signal goes through the filter forward, then backward;
//     each pass starts from the state the filter would be in after an
//     endless straight line through the pass's first samples, so that a run
//     that starts or ends in motion gives no start-up transient.
// The signal and `keep` padding slots on each side come out filtered (the
// derivatives at the run's ends use them); the backward pass stops there.
// keep <= pad.
void filtfilt(const LowPass& filter, double* x, size_t n, size_t pad, size_t keep);
// The same for two signals at once (x and y of one run).
void filtfilt(const LowPass& filter, double* x, double* y, size_t n, size_t pad, size_t keep);

// One signal pair (x and y of a run) as filtfilt takes it.
struct PaddedRun {
    LowPass filter;
    double* x;
    double* y;
    size_t n, pad;
};

// filtfilt of two runs, each with its own filter, in one loop: each run's
// numbers are those filtfilt gives it alone, but a recursive filter waits
// on its last output, and two runs keep the processor busy in those waits.
void filtfilt(const PaddedRun& a, const PaddedRun& b, size_t keep);

} // namespace penvora::encoder::kinematics
