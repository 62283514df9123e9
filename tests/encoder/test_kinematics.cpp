// Kinematic measures against movements whose answers are known: the
// minimum-jerk stroke, a circle at constant speed, stops and pauses of known
// length, a known latency; the filter's own properties; and the table's
// empty cells and refusals. Each validation case prints expected against
// computed.

#include "encoder/dataio/charactersfromstrokes.h"
#include "encoder/kinematics.h"

#include "penvora/csv.h"
#include "penvora/errors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>

using namespace penvora;
using namespace penvora::encoder;
using namespace penvora::encoder::kinematics;

namespace {

constexpr double kPi = 3.14159265358979323846;
const double kSqrt360 = std::sqrt(360.0);

// A minimum-jerk point-to-point movement of length L (tablet units) over T
// seconds along the direction (0.8, 0.6), sampled `rate` times a second
// from t0, with Gaussian noise of `noise` units on each axis.
std::vector<TrajectoryPoint> min_jerk(double L, double T, double rate, double t0 = 0.3, double noise = 0,
                                      unsigned seed = 1)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> nd(0, noise > 0 ? noise : 1);
    std::vector<TrajectoryPoint> pts;
    const long n = std::lround(T * rate);
    for (long i = 0; i <= n; ++i) {
        const double tau = static_cast<double>(i) / static_cast<double>(n);
        const double s = tau * tau * tau * (10 - 15 * tau + 6 * tau * tau);
        double x = 500 + 0.8 * L * s, y = 400 + 0.6 * L * s;
        if (noise > 0) {
            x += nd(gen);
            y += nd(gen);
        }
        pts.emplace_back(x, y, 50, t0 + tau * T);
    }
    return pts;
}

struct Expectation {
    std::string what;
    double expected, computed, tolerance; // relative tolerance; absolute when expected is 0
};

// Prints expected against computed and checks the tolerance.
void check(const std::string& case_name, const std::vector<Expectation>& rows)
{
    for (const auto& r : rows) {
        const double error = r.expected == 0 ? std::fabs(r.computed) : std::fabs(r.computed / r.expected - 1);
        std::printf("  %-44s %-22s expected %12.4f computed %12.4f (%s %.3g%s, tolerance %.3g%s)\n",
                    case_name.c_str(), r.what.c_str(), r.expected, r.computed, r.expected == 0 ? "off by" : "error",
                    r.expected == 0 ? error : 100 * error, r.expected == 0 ? "" : "%",
                    r.expected == 0 ? r.tolerance : 100 * r.tolerance, r.expected == 0 ? "" : "%");
        EXPECT_LE(error, r.tolerance) << case_name << ": " << r.what;
    }
}

// A coded trial of the given strokes (characters derived as the loader does).
CodedTrial trial_of(std::vector<Stroke> strokes, std::int64_t trial_id = 1)
{
    std::vector<StrokePtr> ptrs;
    for (auto& s : strokes)
        ptrs.push_back(std::make_shared<Stroke>(std::move(s)));
    std::ostringstream quiet;
    auto characters = dataio::_create_characters(ptrs, trial_id, CellValue(7), false, std::nullopt, quiet);
    return CodedTrial(std::nullopt, trial_id, 1, CellValue(7), CellValue("T"), CellValue(1.5), CellValue("OK"), "",
                      0, std::string("t.csv"), CellValue(), CellValue(), std::move(characters), std::move(ptrs));
}

// The rows of one trial at `level`, as maps from column name to cell text.
std::vector<std::map<std::string, std::string>> rows_of(const CodedTrial& trial, Level level,
                                                        const Parameters& p = {}, std::string* console = nullptr)
{
    MeasuresTable table(level, p);
    std::string text = table.header();
    std::ostringstream out;
    table.append_trial(trial, "s1", text, out);
    if (console)
        *console = out.str();
    CsvReader reader(text, "table");
    std::vector<std::map<std::string, std::string>> rows;
    while (reader.read_row()) {
        EXPECT_EQ(reader.size(), reader.header().size());
        std::map<std::string, std::string> row;
        for (size_t i = 0; i < reader.header().size(); ++i)
            row[reader.header()[i]] = std::string(*reader.field(static_cast<int>(i)));
        rows.push_back(std::move(row));
    }
    return rows;
}

double num(const std::map<std::string, std::string>& row, const std::string& column)
{
    const auto it = row.find(column);
    if (it == row.end() || it->second.empty()) {
        ADD_FAILURE() << column << " is missing or empty";
        return NAN;
    }
    return std::stod(it->second);
}

// |H(f)| of the cascade at `f` Hz for samples `rate` Hz apart.
double gain_at(const LowPass& filter, double f, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / rate); // 1/z
    std::complex<double> h = 1;
    for (const auto& q : filter)
        h *= q.gain * (1.0 + 2.0 * z1 + z1 * z1) / (1.0 + q.a1 * z1 + q.a2 * z1 * z1);
    return std::abs(h);
}

} // namespace

// ---------------------------------------------------------------- the signal steps

TEST(KinematicsFilter, ButterworthGainAtZeroAtCutoffAndAboveIt)
{
    for (const auto& [cutoff, rate] : {std::pair{10.0, 200.0}, {5.0, 100.0}, {50.0, 200.0}, {10.0, 1000.0}}) {
        SCOPED_TRACE(cutoff);
        const LowPass f = butterworth_lowpass(cutoff, rate);
        EXPECT_NEAR(gain_at(f, 0, rate), 1, 1e-12);
        for (const auto& q : f)
            EXPECT_NEAR(q.dc_gain(), 1, 1e-12);
        EXPECT_NEAR(gain_at(f, cutoff, rate), 1 / std::sqrt(2.0), 1e-9);
        // Order 4: an octave above the cut-off the analogue prototype gives
        // 1/sqrt(1 + 2^8); the bilinear map only lowers gains further up.
        EXPECT_LE(gain_at(f, 2 * cutoff, rate), 1 / std::sqrt(1 + std::pow(2.0, 2 * kFilterOrder)) + 1e-9);
    }
    EXPECT_THROW(butterworth_lowpass(100, 200), ProgramError);
    EXPECT_THROW(butterworth_lowpass(0, 200), ProgramError);
}

// Forward and backward, with the padding and the line start, leave a straight
// line exactly where it was (no lag, no start-up transient at either end), and
// pass a slow sine unchanged while a sine at the cut-off comes out at half its
// amplitude (the gain is applied twice).
TEST(KinematicsFilter, ZeroPhaseWithoutEdgeTransients)
{
    const LowPass f = butterworth_lowpass(10, 200);
    const size_t n = 101, pad = 40;
    std::vector<double> x(n + 2 * pad), y(n + 2 * pad);
    for (size_t i = 0; i < n; ++i) {
        x[pad + i] = 3.0 + 2.5 * static_cast<double>(i);
        y[pad + i] = 100 * std::sin(2 * kPi * 10 * static_cast<double>(i) / 200);
    }
    filtfilt(f, x.data(), y.data(), n, pad, pad);
    for (size_t i = 0; i < n; ++i)
        ASSERT_NEAR(x[pad + i], 3.0 + 2.5 * static_cast<double>(i), 1e-9) << i;
    // Away from the ends, the 10 Hz sine has half its amplitude and no shift.
    for (size_t i = 40; i < 60; ++i)
        EXPECT_NEAR(y[pad + i], 50 * std::sin(2 * kPi * 10 * static_cast<double>(i) / 200), 1.0) << i;

    std::vector<double> slow(n + 2 * pad);
    for (size_t i = 0; i < n; ++i)
        slow[pad + i] = 100 * std::sin(2 * kPi * 1.0 * static_cast<double>(i) / 200);
    const std::vector<double> before = slow;
    filtfilt(f, slow.data(), n, pad, 0);
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(slow[pad + i], before[pad + i], 0.05) << i;
}

TEST(KinematicsFilter, ResamplingInterpolatesAndTakesTheLastOfEqualTimes)
{
    // Irregular times on the line x = 10 t; at t = 0.2 two samples, the later one counting.
    const std::vector<TrajectoryPoint> s = {{0, 0, 1, 0.0},   {1, 5, 1, 0.1},  {2, 0, 1, 0.2},
                                            {99, 9, 1, 0.2},  {3, 0, 1, 0.35}, {4, 1, 1, 0.4}};
    std::vector<double> gx(5), gy(5);
    resample(s.data(), s.size(), 4, gx.data(), gy.data()); // grid 0, 0.1, 0.2, 0.3, 0.4
    EXPECT_DOUBLE_EQ(gx[0], 0);
    EXPECT_DOUBLE_EQ(gx[1], 1);
    EXPECT_DOUBLE_EQ(gx[2], 99);
    EXPECT_DOUBLE_EQ(gy[2], 9);
    EXPECT_NEAR(gx[3], 99 + (3 - 99) * (0.1 / 0.15), 1e-9);
    EXPECT_DOUBLE_EQ(gx[4], 4);
    EXPECT_DOUBLE_EQ(gy[4], 1);
}

// Runs measured together, two through the filter at a time, give exactly
// what each gives alone: runs of different lengths and rates (so different
// filters), with runs between them that need no filter (none, too few
// samples, a pen that did not move), and one left over to filter alone.
TEST(KinematicsFilter, RunsMeasuredTogetherGiveWhatEachGivesAlone)
{
    const std::vector<TrajectoryPoint> still(20, TrajectoryPoint(5, 5, 30, 0.0));
    std::vector<TrajectoryPoint> still_timed = still;
    for (size_t i = 0; i < still_timed.size(); ++i)
        still_timed[i].t = 0.005 * static_cast<double>(i);
    const std::vector<std::vector<TrajectoryPoint>> samples = {
        min_jerk(400, 0.9, 200, 0.3, 0.1, 1), {},  min_jerk(50, 0.12, 133, 1.0, 0.2, 2), still_timed,
        min_jerk(900, 1.7, 100, 2.0, 0.1, 3), {still[0], still[1]}, min_jerk(20, 0.05, 200, 3.0, 0.05, 4)};
    std::vector<RunMeasurer::Run> runs;
    for (size_t i = 0; i < samples.size(); ++i)
        runs.push_back({samples[i].data(), samples[i].size(), i % 2 == 0});
    RunMeasurer together(Parameters{});
    std::vector<RunResult> results;
    together.measure(runs, results);
    ASSERT_EQ(results.size(), runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(i);
        RunMeasurer alone(Parameters{});
        const RunResult e = alone.measure(runs[i].samples, runs[i].n, runs[i].stops);
        const RunResult& r = results[i];
        EXPECT_EQ(r.measured, e.measured);
        EXPECT_EQ(r.n_intervals, e.n_intervals);
        EXPECT_EQ(r.duration, e.duration);
        EXPECT_EQ(r.path_length, e.path_length);
        EXPECT_EQ(r.peak_speed, e.peak_speed);
        EXPECT_EQ(r.peak_acceleration, e.peak_acceleration);
        EXPECT_EQ(r.jerk_squared_integral, e.jerk_squared_integral);
        EXPECT_EQ(r.n_speed_peaks, e.n_speed_peaks);
        EXPECT_EQ(r.n_inversions, e.n_inversions);
        EXPECT_EQ(r.n_stops, e.n_stops);
        EXPECT_EQ(r.stop_time, e.stop_time);
    }
    EXPECT_GT(results[4].path_length, 800);
}

// ---------------------------------------------------------------- validation

// The minimum-jerk stroke: peak speed 1.875 L/T, one speed peak, NIV 1, NJ
// sqrt(360), path length L; at 100 and 200 samples a second, without noise
// and with noise of 0.1 tablet units on each axis (20 noise draws each).
TEST(KinematicsValidation, MinimumJerkStroke)
{
    const double L = 300, T = 0.5;
    for (double rate : {100.0, 200.0}) {
        for (double noise : {0.0, 0.1}) {
            const int draws = noise > 0 ? 20 : 1;
            double worst_peak = 0, worst_nj = 0, worst_length = 0, nj_at_worst = 0, peak_at_worst = 0;
            for (int d = 1; d <= draws; ++d) {
                const auto pts = min_jerk(L, T, rate, 0.3, noise, static_cast<unsigned>(d));
                RunMeasurer m{Parameters{}};
                const RunResult r = m.measure(pts.data(), pts.size(), true);
                ASSERT_TRUE(r.measured);
                EXPECT_EQ(r.n_speed_peaks, 1);
                EXPECT_EQ(r.n_inversions, 1);
                EXPECT_EQ(r.n_stops, 0);
                const double peak_err = std::fabs(r.peak_speed / (1.875 * L / T) - 1);
                const double nj_err = std::fabs(normalised_jerk(r) / kSqrt360 - 1);
                worst_length = std::max(worst_length, std::fabs(r.path_length / L - 1));
                if (peak_err >= worst_peak) {
                    worst_peak = peak_err;
                    peak_at_worst = r.peak_speed;
                }
                if (nj_err >= worst_nj) {
                    worst_nj = nj_err;
                    nj_at_worst = normalised_jerk(r);
                }
            }
            char name[96];
            std::snprintf(name, sizeof name, "min-jerk L=300 T=0.5 s, %.0f Hz, noise %.1f%s", rate, noise,
                          draws > 1 ? " (worst of 20)" : "");
            const bool noisy = noise > 0;
            check(name, {{"peak_velocity", 1.875 * L / T, peak_at_worst, noisy ? 0.01 : 0.002},
                         {"nj", kSqrt360, nj_at_worst, noisy ? 0.03 : 0.005},
                         {"path_length (worst)", L, L * (1 + worst_length), noisy ? 0.01 : 0.001}});
        }
    }
}

// A circle of radius r at constant speed v: path length v T, mean and peak
// speed v, acceleration v^2 / r, no speed extrema, no stops. Starting and
// ending at full speed on a curve is the worst case for the filter's ends:
// the odd reflection continues position and slope but turns the curvature
// over, so within about two cut-off periods of each end the acceleration
// rings (the peak is some 13 % high); further inside, it is v^2 / r.
TEST(KinematicsValidation, CircleAtConstantSpeed)
{
    const double r = 200, v = 600, T = 2.0, rate = 200;
    std::vector<TrajectoryPoint> pts;
    for (int i = 0; i <= static_cast<int>(T * rate); ++i) {
        const double t = i / rate, a = v * t / r;
        pts.emplace_back(1000 + r * std::cos(a), 1000 + r * std::sin(a), 80, 0.5 + t);
    }
    std::vector<Stroke> strokes;
    strokes.emplace_back(1, 1, true, pts);
    const auto rows = rows_of(trial_of(strokes), Level::Stroke);
    ASSERT_EQ(rows.size(), 1u);
    const auto& row = rows[0];

    RunMeasurer m{Parameters{}};
    ASSERT_TRUE(m.measure(pts.data(), pts.size(), true).measured);
    const std::vector<double> acc = m.last_acceleration();
    const size_t edge = static_cast<size_t>(2.5 * rate / Parameters{}.cutoff); // 2.5 cut-off periods
    double inside_min = INFINITY, inside_max = 0;
    for (size_t k = edge; k + edge < acc.size(); ++k) {
        inside_min = std::min(inside_min, acc[k]);
        inside_max = std::max(inside_max, acc[k]);
    }
    check("circle r=200, 600 units/s, 2 s, 200 Hz",
          {{"path_length", v * T, num(row, "path_length"), 0.001},
           {"mean_velocity", v, num(row, "mean_velocity"), 0.001},
           {"peak_velocity", v, num(row, "peak_velocity"), 0.005},
           {"|a| inside, lowest", v * v / r, inside_min, 0.005},
           {"|a| inside, highest", v * v / r, inside_max, 0.005},
           {"peak_acceleration", v * v / r, num(row, "peak_acceleration"), 0.15},
           {"niv", 0, num(row, "niv"), 0},
           {"n_velocity_peaks", 0, num(row, "n_velocity_peaks"), 0},
           {"stops", 0, num(row, "stops"), 0}});
}

// One on-paper stroke that holds still for 0.3 s between two movements: one
// stop, lasting the hold plus the slowest ends of the movements around it.
// Two on-paper strokes 0.6 s apart: one in-air pause of exactly 0.6 s.
TEST(KinematicsValidation, StopAndPauseOfKnownLength)
{
    const double hold = 0.3;
    auto first = min_jerk(200, 0.4, 200, 0.2);
    auto second = min_jerk(200, 0.4, 200, 0.2 + 0.4 + hold);
    std::vector<TrajectoryPoint> stroke = first;
    for (int i = 1; i < static_cast<int>(hold * 200); ++i)
        stroke.emplace_back(first.back().x, first.back().y, 50, first.back().t + i / 200.0);
    for (auto p : second) {
        p.x += 160; // the second movement starts where the first ended
        p.y += 120;
        stroke.push_back(p);
    }
    std::vector<Stroke> strokes;
    strokes.emplace_back(1, 1, true, stroke);
    const auto rows = rows_of(trial_of(strokes), Level::Stroke);
    ASSERT_EQ(rows.size(), 1u);
    // At 10 units/s the movements' ends are slow for about 14 ms on each side
    // of the hold (speed 30 L tau^2 / T near an end).
    check("stroke holding still 0.3 s",
          {{"stops", 1, num(rows[0], "stops"), 0}, {"stop_time", hold + 0.028, num(rows[0], "stop_time"), 0.1},
           {"n_velocity_peaks", 2, num(rows[0], "n_velocity_peaks"), 0},
           {"niv", 3, num(rows[0], "niv"), 0}});

    std::vector<Stroke> two;
    two.emplace_back(1, 1, true, min_jerk(100, 0.3, 200, 0.5));
    two.emplace_back(2, 1, false, std::vector<TrajectoryPoint>{{600, 500, 0, 0.9}, {620, 500, 0, 1.3}});
    two.emplace_back(3, 1, true, min_jerk(100, 0.3, 200, 1.4));
    const auto chars = rows_of(trial_of(two), Level::Character);
    ASSERT_EQ(chars.size(), 1u);
    check("two strokes 0.6 s apart (character level)",
          {{"air_pauses", 1, num(chars[0], "air_pauses"), 0},
           {"air_pause_time", 0.6, num(chars[0], "air_pause_time"), 1e-9},
           {"in_air_time", 0.6, num(chars[0], "in_air_time"), 1e-9},
           {"on_paper_time", 0.6, num(chars[0], "on_paper_time"), 1e-9},
           {"duration", 1.2, num(chars[0], "duration"), 1e-9},
           {"air_paper_ratio", 1.0, num(chars[0], "air_paper_ratio"), 1e-9},
           {"n_strokes", 2, num(chars[0], "n_strokes"), 0}});
    Parameters longer;
    longer.pause_ms = 700;
    EXPECT_EQ(rows_of(trial_of(two), Level::Character, longer)[0].at("air_pauses"), "0");
}

// Latency: from the trial's start to the first on-paper sample of its
// characters; a stray touch the coder deleted (char_num 0) before it does not
// count, and a first sample before the start leaves the cell empty.
TEST(KinematicsValidation, TrialWithKnownLatency)
{
    std::vector<Stroke> strokes;
    strokes.emplace_back(1, 0, false, std::vector<TrajectoryPoint>{{10, 10, 0, 0.05}, {12, 10, 0, 0.30}});
    strokes.emplace_back(2, 0, true, std::vector<TrajectoryPoint>{{12, 10, 30, 0.35}, {13, 10, 30, 0.40}});
    strokes.emplace_back(3, 0, false, std::vector<TrajectoryPoint>{{14, 10, 0, 0.45}, {15, 10, 0, 0.80}});
    strokes.emplace_back(4, 1, true, min_jerk(150, 0.4, 200, 0.85));
    const auto rows = rows_of(trial_of(strokes), Level::Trial);
    ASSERT_EQ(rows.size(), 1u);
    check("trial whose first character begins at 0.85 s",
          {{"latency", 0.85, num(rows[0], "latency"), 1e-9}, {"n_strokes", 1, num(rows[0], "n_strokes"), 0},
           {"duration", 0.4, num(rows[0], "duration"), 1e-9}});

    std::vector<Stroke> early;
    early.emplace_back(1, 1, true, std::vector<TrajectoryPoint>{{0, 0, 5, -0.2}, {1, 0, 5, -0.1}, {2, 0, 5, 0.0}});
    std::string console;
    const auto r = rows_of(trial_of(early), Level::Trial, {}, &console);
    EXPECT_EQ(r.at(0).at("latency"), "");
    EXPECT_NE(console.find("WARNING: negative latency in trial #1 (sub-trial 1)"), std::string::npos) << console;
}

// ---------------------------------------------------------------- the table

// What cannot be computed is an empty cell: no samples, one sample, two
// samples, three at one time; a dot (all at one place) has length 0 and no
// normalised jerk. Never NaN or infinity.
TEST(KinematicsTable, CellsThatCannotBeComputedAreEmpty)
{
    std::vector<Stroke> strokes;
    strokes.emplace_back(1, 1, true);                                                             // no samples
    strokes.emplace_back(2, 1, true, std::vector<TrajectoryPoint>{{5, 5, 40, 0.1}});              // one
    strokes.emplace_back(3, 1, true, std::vector<TrajectoryPoint>{{5, 5, 40, 0.2}, {6, 5, 60, 0.205}}); // two
    strokes.emplace_back(4, 1, true,
                         std::vector<TrajectoryPoint>{{5, 5, 40, 0.3}, {6, 5, 40, 0.3}, {7, 5, 40, 0.3}}); // one time
    strokes.emplace_back(5, 1, true,
                         std::vector<TrajectoryPoint>{{5, 5, 40, 0.4}, {5, 5, 40, 0.405}, {5, 5, 40, 0.41},
                                                      {5, 5, 40, 0.415}}); // a dot
    const auto rows = rows_of(trial_of(strokes), Level::Stroke);
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::string> kinematic = {"path_length",      "mean_velocity", "peak_velocity",
                                                "n_velocity_peaks", "niv",           "peak_acceleration",
                                                "nj",               "stops",         "stop_time"};
    for (const auto& row : rows)
        for (const auto& [name, cell] : row)
            EXPECT_TRUE(cell.find("nan") == std::string::npos && cell.find("inf") == std::string::npos)
                << name << " = " << cell;
    for (int i = 0; i < 4; ++i)
        for (const auto& c : kinematic)
            EXPECT_EQ(rows[static_cast<size_t>(i)].at(c), "") << "stroke " << i + 1 << " " << c;
    EXPECT_EQ(rows[0].at("n_samples"), "0");
    EXPECT_EQ(rows[0].at("duration"), "");
    EXPECT_EQ(rows[0].at("pressure_mean"), "");
    EXPECT_EQ(rows[1].at("duration"), "0.000");
    EXPECT_EQ(rows[1].at("air_paper_ratio"), "");
    EXPECT_EQ(rows[2].at("pressure_mean"), "50.000");
    EXPECT_EQ(rows[2].at("pressure_peak"), "60.0");
    EXPECT_EQ(rows[4].at("path_length"), "0.00");
    EXPECT_EQ(rows[4].at("mean_velocity"), "0.00");
    EXPECT_EQ(rows[4].at("nj"), "");

    // A character made only of such strokes still has its times and pressure.
    const auto chars = rows_of(trial_of(strokes), Level::Character);
    ASSERT_EQ(chars.size(), 1u);
    EXPECT_EQ(chars[0].at("n_strokes"), "4");
    EXPECT_EQ(chars[0].at("duration"), "0.315");
    EXPECT_EQ(chars[0].at("path_length"), "0.00");
}

// Columns per level, rows per level, and the leading ids.
TEST(KinematicsTable, ColumnsAndRowsOfEachLevel)
{
    std::vector<Stroke> strokes;
    strokes.emplace_back(1, 0, false, std::vector<TrajectoryPoint>{{0, 0, 0, 0.0}, {5, 5, 0, 0.2}});
    strokes.emplace_back(2, 1, true, min_jerk(100, 0.3, 200, 0.25));
    strokes.emplace_back(3, 0, false, std::vector<TrajectoryPoint>{{0, 0, 0, 0.6}, {5, 5, 0, 0.7}});
    strokes.emplace_back(4, 2, true, min_jerk(100, 0.3, 200, 0.75));
    const CodedTrial trial = trial_of(strokes, 12);

    const auto s = rows_of(trial, Level::Stroke);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[2].at("stroke_num"), "3");
    EXPECT_EQ(s[2].at("char_num"), "0");
    EXPECT_EQ(s[2].at("on_paper"), "0");
    EXPECT_EQ(s[2].at("in_air_time"), "0.100");
    EXPECT_EQ(s[2].at("pressure_mean"), "");
    EXPECT_EQ(s[2].at("stops"), "");
    EXPECT_EQ(s[1].at("session"), "s1");
    EXPECT_EQ(s[1].at("trial_id"), "12");
    EXPECT_NE(s[1].at("nj"), "");
    const auto c = rows_of(trial, Level::Character);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].at("char_num"), "2");
    EXPECT_EQ(c[1].count("nj"), 0u); // normalised jerk is per stroke only
    const auto t = rows_of(trial, Level::Trial);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].at("n_characters"), "2");
    EXPECT_EQ(t[0].at("in_air_time"), "0.200"); // from 0.55 s to 0.75 s

    for (Level level : {Level::Stroke, Level::Character, Level::Trial}) {
        const auto cols = table_columns(level);
        ASSERT_GE(cols.size(), 3u);
        EXPECT_EQ(cols[0].name, "session");
        EXPECT_EQ(cols[1].name, "trial_id");
        EXPECT_EQ(cols[2].name, "sub_trial_num");
        for (const auto& col : cols)
            EXPECT_FALSE(col.formula.empty()) << col.name;
        EXPECT_EQ(level_from_name(level_name(level)), level);
    }
    EXPECT_EQ(level_from_name("strokes"), std::nullopt);
}

// Samples that cannot be measured make the trial fail whole, with nothing
// written; a run too long to resample is left empty with a warning, without
// taking the memory its grid would need.
TEST(KinematicsTable, UnusableSamples)
{
    MeasuresTable table(Level::Stroke, Parameters{});
    std::ostringstream out;
    std::string rows;
    std::vector<Stroke> back;
    back.emplace_back(1, 1, true, std::vector<TrajectoryPoint>{{0, 0, 5, 0.5}, {1, 0, 5, 0.6}});
    back.emplace_back(2, 1, true, std::vector<TrajectoryPoint>{{0, 0, 5, 0.55}, {1, 0, 5, 0.7}});
    try {
        table.append_trial(trial_of(back), "s", rows, out);
        ADD_FAILURE() << "no error";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Invalid data in trial #1 (sub-trial 1): the time goes back from 0.6 s to 0.55 s in "
                               "stroke #2");
    }
    std::vector<Stroke> nan;
    nan.emplace_back(1, 1, true, std::vector<TrajectoryPoint>{{0, NAN, 5, 0.5}});
    EXPECT_THROW(table.append_trial(trial_of(nan), "s", rows, out), ValueError);
    EXPECT_EQ(rows, "");

    std::vector<Stroke> long_run;
    long_run.emplace_back(3, 1, true,
                          std::vector<TrajectoryPoint>{{0, 0, 5, 0.0}, {10, 0, 5, 1.0}, {20, 0, 5, 1e7}});
    EXPECT_EQ(table.append_trial(trial_of(long_run), "s", rows, out), 1u);
    EXPECT_NE(out.str().find("WARNING: stroke #3 of trial #1 (sub-trial 1) lasts 10000000.000 s, too long to "
                             "resample at 200.0 Hz; its kinematics are left empty"),
              std::string::npos)
        << out.str();
    EXPECT_NE(rows.find(",10000000.000,10000000.000,0.000,0.0000,,,,,,,,"), std::string::npos) << rows;
}
