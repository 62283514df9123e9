#include "runs.h"

#include <algorithm>
#include <cmath>

namespace penvora::encoder::kinematics {

namespace {

// Maxima and minima of the speed inside the run, each counted once the speed
// has come back from it by more than `threshold` (ends never count).
void count_extrema(const double* s, size_t n, double threshold, int& n_max, int& n_min)
{
    n_max = n_min = 0;
    double lo = s[0], hi = s[0];
    int dir = 0; // +1 rising, -1 falling, 0 not yet known
    for (size_t k = 1; k < n; ++k) {
        const double v = s[k];
        if (dir == 0) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            if (v - lo > threshold) {
                dir = 1;
                hi = v;
            } else if (hi - v > threshold) {
                dir = -1;
                lo = v;
            }
        } else if (dir > 0) {
            if (v > hi) {
                hi = v;
            } else if (hi - v > threshold) {
                ++n_max;
                dir = -1;
                lo = v;
            }
        } else {
            if (v < lo) {
                lo = v;
            } else if (v - lo > threshold) {
                ++n_min;
                dir = 1;
                hi = v;
            }
        }
    }
}

// Stretches of the grid (points a..b, each standing for h seconds) where the
// speed is at most `limit`; stretches whose gap is under `merge` seconds
// join; stretches touching the run's first or last point are its start and
// end, not stops; the rest count when they last at least `min_time`.
void find_stops(const double* s, size_t n, double h, double limit, double min_time, double merge, int& count,
                double& total)
{
    count = 0;
    total = 0;
    // A little slack so that a stretch of exactly min_time counts despite rounding.
    const double slack = 1e-9;
    bool open = false;
    size_t a = 0, b = 0; // the stretch being built
    auto close = [&] {
        if (a > 0 && b < n - 1) {
            const double time = static_cast<double>(b - a + 1) * h;
            if (time >= min_time - slack) {
                ++count;
                total += time;
            }
        }
        open = false;
    };
    for (size_t k = 0; k < n; ++k) {
        if (!(s[k] <= limit))
            continue;
        if (open && (k == b + 1 || static_cast<double>(k - b - 1) * h < merge - slack)) {
            b = k;
            continue;
        }
        if (open)
            close();
        open = true;
        a = b = k;
    }
    if (open)
        close();
}

} // namespace

RunMeasurer::RunMeasurer(const Parameters& parameters) : parameters_(parameters) {}

RunMeasurer::Plan RunMeasurer::plan(const TrajectoryPoint* samples, size_t n, RunResult& r, Grid& g) const
{
    r.n_samples = n;
    if (n == 0)
        return Plan::Done;
    r.duration = samples[n - 1].t - samples[0].t;
    if (n < kMinRunSamples || !(r.duration > 0))
        return Plan::Done;
    const Parameters& p = parameters_;
    // A pen that did not move: nothing to filter (rounding in the filter
    // would make a length of a few 1e-13 units, and a jerk from it).
    bool moved = false;
    for (size_t i = 1; i < n && !moved; ++i)
        moved = samples[i].x != samples[0].x || samples[i].y != samples[0].y;
    if (!moved) {
        r.measured = true;
        return Plan::Still;
    }
    const double wanted = r.duration * p.rate;
    if (!(wanted <= static_cast<double>(kMaxGridIntervals))) {
        r.too_long = true;
        return Plan::Done;
    }
    g.k = std::max(kMinGridIntervals, static_cast<size_t>(std::llround(wanted)));
    g.h = r.duration / static_cast<double>(g.k);
    g.rate = 1.0 / g.h;
    g.pad = std::min(g.k, static_cast<size_t>(std::max(3.0, std::ceil(kPadCutoffPeriods * g.rate / p.cutoff))));
    return Plan::Filter;
}

void RunMeasurer::still()
{
    speed_.assign(2, 0.0);
    acc2_.assign(2, 0.0);
}

void RunMeasurer::make_room(size_t slots)
{
    if (vx_.size() < slots) {
        vx_.resize(slots);
        vy_.resize(slots);
        ax_.resize(slots);
        ay_.resize(slots);
    }
}

RunResult RunMeasurer::measure(const TrajectoryPoint* samples, size_t n, bool stops)
{
    std::vector<RunResult> results;
    measure({{samples, n, stops}}, results);
    return results.front();
}

void RunMeasurer::measure(const std::vector<Run>& runs, std::vector<RunResult>& results)
{
    results.assign(runs.size(), RunResult());
    grids_.resize(runs.size());
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t waiting = kNone; // a run to filter, waiting for a second
    for (size_t i = 0; i < runs.size(); ++i) {
        switch (plan(runs[i].samples, runs[i].n, results[i], grids_[i])) {
        case Plan::Done:
            break;
        case Plan::Still:
            still();
            break;
        case Plan::Filter:
            if (waiting == kNone) {
                waiting = i;
            } else {
                filter(runs[waiting], results[waiting], grids_[waiting], runs[i], results[i], grids_[i]);
                waiting = kNone;
            }
            break;
        }
    }
    if (waiting != kNone)
        filter(runs[waiting], results[waiting], grids_[waiting]);
}

void RunMeasurer::filter(const Run& run, RunResult& r, const Grid& g)
{
    const size_t m = g.slots();
    if (x_.size() < m) {
        x_.resize(m);
        y_.resize(m);
    }
    make_room(m);
    resample(run.samples, run.n, g.k, x_.data() + g.pad, y_.data() + g.pad);
    // Three derivatives take three points beyond each end of the run.
    filtfilt(butterworth_lowpass(parameters_.cutoff, g.rate), x_.data(), y_.data(), g.points(), g.pad, 3);
    finish(r, g, x_.data(), y_.data(), run.stops);
}

void RunMeasurer::filter(const Run& a, RunResult& ra, const Grid& ga, const Run& b, RunResult& rb, const Grid& gb)
{
    const size_t ma = ga.slots(), mb = gb.slots();
    if (x_.size() < ma) {
        x_.resize(ma);
        y_.resize(ma);
    }
    if (x2_.size() < mb) {
        x2_.resize(mb);
        y2_.resize(mb);
    }
    make_room(std::max(ma, mb));
    resample(a.samples, a.n, ga.k, x_.data() + ga.pad, y_.data() + ga.pad);
    resample(b.samples, b.n, gb.k, x2_.data() + gb.pad, y2_.data() + gb.pad);
    filtfilt({butterworth_lowpass(parameters_.cutoff, ga.rate), x_.data(), y_.data(), ga.points(), ga.pad},
             {butterworth_lowpass(parameters_.cutoff, gb.rate), x2_.data(), y2_.data(), gb.points(), gb.pad}, 3);
    finish(ra, ga, x_.data(), y_.data(), a.stops);
    finish(rb, gb, x2_.data(), y2_.data(), b.stops);
}

void RunMeasurer::finish(RunResult& r, const Grid& g, const double* x, const double* y, bool stops)
{
    const Parameters& p = parameters_;
    const size_t pad = g.pad, k_intervals = g.k, n_grid = g.points();
    speed_.resize(n_grid);
    acc2_.resize(n_grid);

    // Central differences, each taking one point off each side: velocity on
    // pad-2 .. pad+K+2, acceleration on pad-1 .. pad+K+1, jerk on the run.
    const double inv2h = 0.5 * g.rate;
    for (size_t i = pad - 2; i <= pad + k_intervals + 2; ++i) {
        vx_[i] = (x[i + 1] - x[i - 1]) * inv2h;
        vy_[i] = (y[i + 1] - y[i - 1]) * inv2h;
    }
    for (size_t i = pad - 1; i <= pad + k_intervals + 1; ++i) {
        ax_[i] = (vx_[i + 1] - vx_[i - 1]) * inv2h;
        ay_[i] = (vy_[i + 1] - vy_[i - 1]) * inv2h;
    }
    double length = 0, peak_speed = 0, peak_acc2 = 0, jerk2 = 0;
    for (size_t k = 0; k <= k_intervals; ++k) {
        const size_t i = pad + k;
        if (k > 0) {
            const double dx = x[i] - x[i - 1], dy = y[i] - y[i - 1];
            length += std::sqrt(dx * dx + dy * dy);
        }
        const double s = std::sqrt(vx_[i] * vx_[i] + vy_[i] * vy_[i]);
        speed_[k] = s;
        peak_speed = std::max(peak_speed, s);
        const double acc2 = ax_[i] * ax_[i] + ay_[i] * ay_[i];
        acc2_[k] = acc2;
        peak_acc2 = std::max(peak_acc2, acc2);
        const double jx = (ax_[i + 1] - ax_[i - 1]) * inv2h;
        const double jy = (ay_[i + 1] - ay_[i - 1]) * inv2h;
        // Trapezoid rule: the two ends weigh half.
        const double w = (k == 0 || k == k_intervals) ? 0.5 : 1.0;
        jerk2 += w * (jx * jx + jy * jy);
    }

    r.measured = true;
    r.n_intervals = k_intervals;
    r.path_length = length;
    r.peak_speed = peak_speed;
    r.peak_acceleration = std::sqrt(peak_acc2);
    r.jerk_squared_integral = jerk2 * g.h;
    int n_min = 0;
    count_extrema(speed_.data(), n_grid, p.inversion_threshold, r.n_speed_peaks, n_min);
    r.n_inversions = r.n_speed_peaks + n_min;
    if (stops)
        find_stops(speed_.data(), n_grid, g.h, p.stop_speed, p.stop_ms / 1000, p.stop_merge_ms / 1000, r.n_stops,
                   r.stop_time);
}

std::vector<double> RunMeasurer::last_acceleration() const
{
    std::vector<double> out;
    for (double a2 : acc2_)
        out.push_back(std::sqrt(a2));
    return out;
}

double normalised_jerk(const RunResult& run)
{
    if (!run.measured || !(run.path_length > 0) || !(run.duration > 0))
        return -1;
    const double t = run.duration;
    const double t5 = t * t * t * t * t;
    return std::sqrt(0.5 * run.jerk_squared_integral * t5 / (run.path_length * run.path_length));
}

} // namespace penvora::encoder::kinematics
