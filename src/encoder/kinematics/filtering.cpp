#include "filtering.h"

#include "penvora/errors.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define PENVORA_KINEMATICS_SSE2 1
#endif

namespace penvora::encoder::kinematics {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Arithmetic on one signal (double) or on x and y together (two lanes of one
// register), so that one loop serves both.
struct One {
    double v;
    static One of(double a) { return {a}; }
    friend One operator+(One a, One b) { return {a.v + b.v}; }
    friend One operator-(One a, One b) { return {a.v - b.v}; }
    friend One operator*(One a, One b) { return {a.v * b.v}; }
};

#ifdef PENVORA_KINEMATICS_SSE2
struct Two {
    __m128d v;
    static Two of(double a) { return {_mm_set1_pd(a)}; }
    static Two of(double x, double y) { return {_mm_set_pd(y, x)}; }
    friend Two operator+(Two a, Two b) { return {_mm_add_pd(a.v, b.v)}; }
    friend Two operator-(Two a, Two b) { return {_mm_sub_pd(a.v, b.v)}; }
    friend Two operator*(Two a, Two b) { return {_mm_mul_pd(a.v, b.v)}; }
};
#endif

// The cascade in the form the loop runs it: each section without its gain,
// W[n] = w[n] + 2 w[n-1] + w[n-2] - a1 W[n-1] - a2 W[n-2], the gains of all
// sections applied once at the end. The chain from one output to the next is
// one multiply and one add (direct form I), which bounds a recursive
// filter's speed; the feed-forward part does not wait for it.
template <typename V>
struct Cascade {
    struct Section {
        V a1, a2;
        V u1, u2, y1, y2; // last two inputs and outputs
    };
    std::array<Section, kFilterOrder / 2> s;
    V gain;

    V step(V v)
    {
        for (auto& q : s) {
            const V ahead = v + q.u1 + q.u1 + q.u2 - q.a2 * q.y2;
            const V y = ahead - q.a1 * q.y1;
            q.u2 = q.u1;
            q.u1 = v;
            q.y2 = q.y1;
            q.y1 = y;
            v = y;
        }
        return gain * v;
    }
};

// The past of an endless line u(k) = start + slope * k (k < 0) gone through
// the filter: each section turns a line into the same line `dc_delay`
// samples later, times its gain at zero frequency (1 / gain in the loop's
// form, whose gains come at the end). Sample 0 then continues the line
// without a jolt.
struct LinePast {
    double u1, u2, y1, y2;
};

std::array<LinePast, kFilterOrder / 2> line_past(const LowPass& filter, double start, double slope)
{
    std::array<LinePast, kFilterOrder / 2> past{};
    double in0 = start;
    for (size_t i = 0; i < filter.size(); ++i) {
        const double scale = 1 / filter[i].gain;
        const double out0 = (in0 - slope * filter[i].dc_delay()) * scale;
        const double out_slope = slope * scale;
        past[i] = {in0 - slope, in0 - 2 * slope, out0 - out_slope, out0 - 2 * out_slope};
        in0 = out0;
        slope = out_slope;
    }
    return past;
}

// The slope per sample at the start of a pass: over the first few samples,
// which tempers a single noisy step.
double start_slope(const double* x, size_t n, std::ptrdiff_t step)
{
    const size_t m = std::min<size_t>(4, n - 1);
    return (x[step * static_cast<std::ptrdiff_t>(m)] - x[0]) / static_cast<double>(m);
}

double total_gain(const LowPass& filter)
{
    double g = 1;
    for (const auto& q : filter)
        g *= q.gain;
    return g;
}

// One pass over `n` samples from `x` in steps of `step` (1 forward, -1 backward).
void pass(const LowPass& filter, double* x, size_t n, std::ptrdiff_t step)
{
    Cascade<One> c;
    const auto past = line_past(filter, x[0], start_slope(x, n, step));
    for (size_t i = 0; i < filter.size(); ++i)
        c.s[i] = {One::of(filter[i].a1), One::of(filter[i].a2), One::of(past[i].u1), One::of(past[i].u2),
                  One::of(past[i].y1), One::of(past[i].y2)};
    c.gain = One::of(total_gain(filter));
    for (size_t i = 0; i < n; ++i, x += step)
        *x = c.step(One::of(*x)).v;
}

#ifdef PENVORA_KINEMATICS_SSE2
// The cascade of a pass over x and y together, in the state before their
// first sample.
Cascade<Two> start_two(const LowPass& filter, const double* x, const double* y, size_t n, std::ptrdiff_t step)
{
    Cascade<Two> c;
    const auto px = line_past(filter, x[0], start_slope(x, n, step));
    const auto py = line_past(filter, y[0], start_slope(y, n, step));
    for (size_t i = 0; i < filter.size(); ++i)
        c.s[i] = {Two::of(filter[i].a1), Two::of(filter[i].a2), Two::of(px[i].u1, py[i].u1),
                  Two::of(px[i].u2, py[i].u2), Two::of(px[i].y1, py[i].y1), Two::of(px[i].y2, py[i].y2)};
    c.gain = Two::of(total_gain(filter));
    return c;
}

inline void step_two(Cascade<Two>& c, double* x, double* y)
{
    const Two out = c.step(Two::of(*x, *y));
    _mm_storel_pd(x, out.v);
    _mm_storeh_pd(y, out.v);
}
#endif

// x and y together.
void pass(const LowPass& filter, double* x, double* y, size_t n, std::ptrdiff_t step)
{
#ifdef PENVORA_KINEMATICS_SSE2
    Cascade<Two> c = start_two(filter, x, y, n, step);
    for (size_t i = 0; i < n; ++i, x += step, y += step)
        step_two(c, x, y);
#else
    pass(filter, x, n, step);
    pass(filter, y, n, step);
#endif
}

// Two runs, each over x and y: `na` and `nb` samples from the given starts.
void pass(const LowPass& fa, double* xa, double* ya, size_t na, const LowPass& fb, double* xb, double* yb, size_t nb,
          std::ptrdiff_t step)
{
#ifdef PENVORA_KINEMATICS_SSE2
    Cascade<Two> a = start_two(fa, xa, ya, na, step);
    Cascade<Two> b = start_two(fb, xb, yb, nb, step);
    const size_t both = std::min(na, nb);
    for (size_t i = 0; i < both; ++i, xa += step, ya += step, xb += step, yb += step) {
        step_two(a, xa, ya);
        step_two(b, xb, yb);
    }
    for (size_t i = both; i < na; ++i, xa += step, ya += step)
        step_two(a, xa, ya);
    for (size_t i = both; i < nb; ++i, xb += step, yb += step)
        step_two(b, xb, yb);
#else
    pass(fa, xa, ya, na, step);
    pass(fb, xb, yb, nb, step);
#endif
}

void reflect(double* x, size_t n, size_t pad)
{
    double* s = x + pad;
    const double first = s[0], last = s[n - 1];
    for (size_t j = 1; j <= pad; ++j) {
        s[-static_cast<std::ptrdiff_t>(j)] = 2 * first - s[j];
        s[n - 1 + j] = 2 * last - s[n - 1 - j];
    }
}

void check_padding(size_t n, size_t pad, size_t keep)
{
    if (n < 2 || pad > n - 1 || keep > pad)
        throw ProgramError("filtfilt: needs at least 2 samples, at most n - 1 padding samples and keep <= pad");
}

} // namespace

double Biquad::dc_delay() const
{
    // Group delay at zero frequency of B(z) / A(z): sum k b_k / sum b_k - sum k a_k / sum a_k,
    // with b proportional to (1, 2, 1), whose centre is one sample.
    return 1 - (a1 + 2 * a2) / (1 + a1 + a2);
}

LowPass butterworth_lowpass(double cutoff, double rate)
{
    if (!(cutoff > 0) || !(rate > 0) || !(cutoff < rate / 2))
        throw ProgramError("butterworth_lowpass: expecting 0 < cutoff < rate / 2");
    // Pre-warped analogue cut-off for the bilinear map s = (1 - 1/z) / (1 + 1/z).
    const double w = std::tan(kPi * cutoff / rate);
    const double w2 = w * w;
    LowPass filter;
    for (int k = 0; k < kFilterOrder / 2; ++k) {
        // Pole pair k of the prototype: s^2 + 2 zeta s + 1, zeta = sin((2k + 1) pi / 2N);
        // w^2 / (s^2 + 2 zeta w s + w^2) through the bilinear map.
        const double zeta = std::sin((2 * k + 1) * kPi / (2 * kFilterOrder));
        const double a0 = 1 + 2 * zeta * w + w2;
        Biquad& q = filter[static_cast<size_t>(k)];
        q.gain = w2 / a0;
        q.a1 = 2 * (w2 - 1) / a0;
        q.a2 = (1 - 2 * zeta * w + w2) / a0;
    }
    return filter;
}

void resample(const TrajectoryPoint* samples, size_t n, size_t n_intervals, double* gx, double* gy)
{
    if (n < 2 || n_intervals < 1 || !(samples[n - 1].t > samples[0].t))
        throw ProgramError("resample: needs samples spanning a positive time");
    const double t0 = samples[0].t;
    const double h = (samples[n - 1].t - t0) / static_cast<double>(n_intervals);
    size_t i = 0; // the last sample at or before tau, short of the last sample
    for (size_t k = 0; k < n_intervals; ++k) {
        const double tau = t0 + static_cast<double>(k) * h;
        while (i + 2 < n && samples[i + 1].t <= tau)
            ++i;
        const TrajectoryPoint& a = samples[i];
        const TrajectoryPoint& b = samples[i + 1];
        if (tau > a.t && b.t > a.t) {
            const double f = std::min(1.0, (tau - a.t) / (b.t - a.t));
            gx[k] = a.x + (b.x - a.x) * f;
            gy[k] = a.y + (b.y - a.y) * f;
        } else {
            gx[k] = a.x;
            gy[k] = a.y;
        }
    }
    gx[n_intervals] = samples[n - 1].x;
    gy[n_intervals] = samples[n - 1].y;
}

void filtfilt(const LowPass& filter, double* x, size_t n, size_t pad, size_t keep)
{
    check_padding(n, pad, keep);
    reflect(x, n, pad);
    const size_t m = n + 2 * pad;
    pass(filter, x, m, 1);
    // Backward from the far end down to the first slot kept: the slots before
    // it would only be dropped.
    pass(filter, x + m - 1, m - (pad - keep), -1);
}

void filtfilt(const LowPass& filter, double* x, double* y, size_t n, size_t pad, size_t keep)
{
    check_padding(n, pad, keep);
    reflect(x, n, pad);
    reflect(y, n, pad);
    const size_t m = n + 2 * pad;
    pass(filter, x, y, m, 1);
    pass(filter, x + m - 1, y + m - 1, m - (pad - keep), -1);
}

void filtfilt(const PaddedRun& a, const PaddedRun& b, size_t keep)
{
    check_padding(a.n, a.pad, keep);
    check_padding(b.n, b.pad, keep);
    for (const PaddedRun* r : {&a, &b}) {
        reflect(r->x, r->n, r->pad);
        reflect(r->y, r->n, r->pad);
    }
    const size_t ma = a.n + 2 * a.pad, mb = b.n + 2 * b.pad;
    pass(a.filter, a.x, a.y, ma, b.filter, b.x, b.y, mb, 1);
    pass(a.filter, a.x + ma - 1, a.y + ma - 1, ma - (a.pad - keep), b.filter, b.x + mb - 1, b.y + mb - 1,
         mb - (b.pad - keep), -1);
}

} // namespace penvora::encoder::kinematics
