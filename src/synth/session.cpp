/*
 * Draws imitation handwriting from a seed and derives from the same drawing how each recording
 * would have been coded. For each trial `generate_session` picks a target and `draw_text` turns
 * its glyphs into pen moves. The pen appends samples and, in step with them, tags that remember
 * which character or stray touch produced each one. `code_strokes` then splits the finished
 * samples by pressure and takes the character numbers from the tags, so both lists must be equally
 * long. One `Rng` serves all steps of a trial, so adding or removing a draw changes what is drawn
 * after it.
 */
#include "session.h"

#include "glyphs.h"
#include "random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace penvora::synth {

namespace {

constexpr int kSampleMs = 5; // 200 samples per second
constexpr double kTabletWidth = 2000;

// Indexed by word length minus 3, so row 0 holds the three-letter words. `random_target` depends
// on this, and a further row needs its length test widened too.
const std::vector<std::vector<std::string>> kWords = {
    {"bed", "box", "bus", "car", "cat", "cup", "dog", "egg", "fig", "fox", "gum", "hat", "ink", "jam", "key", "leg",
     "map", "mix", "net", "owl", "pen", "pig", "red", "rug", "sky", "sun", "toy", "van", "web", "yes", "zoo"},
    {"bird", "book", "cake", "door", "fish", "frog", "jump", "kite", "lamp", "milk", "moon", "nest", "park", "quiz",
     "rain", "ship", "star", "tree", "wolf", "yard", "zero"},
    {"apple", "bread", "chair", "dream", "green", "house", "juice", "light", "money", "night", "ocean", "plant",
     "queen", "river", "smile", "table", "water", "zebra"},
};
const std::array<const char*, 3> kErrorCodes = {"WrongNumber", "BadHandwriting", "TooConnected"};

struct Vec {
    double x, y;
};

// What produced a sample: the pen hovering, writing character `char_index`,
// or a stray touch.
struct Tag {
    int char_index = -1;
    bool stray = false;
};

double min_jerk(double tau)
{
    return tau * tau * tau * (10 - 15 * tau + 6 * tau * tau);
}

// The clamp lets callers pass a plain ratio of sample counts: beyond the ramp, as with 7 / 4, the
// result stays 1.
double smoothstep(double u)
{
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3 - 2 * u);
}

// A dense polyline through the control points (Catmull-Rom), so that a pen
// following it turns smoothly.
std::vector<Vec> smooth_path(const std::vector<Vec>& ctrl)
{
    if (ctrl.size() < 2)
        return ctrl;
    std::vector<Vec> out;
    const int steps = 12;
    for (size_t i = 0; i + 1 < ctrl.size(); ++i) {
        // The curve runs from p1 to p2 and needs a neighbour on either side, so the first and the
        // last control point serve as their own missing neighbours.
        const Vec p0 = ctrl[i == 0 ? 0 : i - 1];
        const Vec p1 = ctrl[i];
        const Vec p2 = ctrl[i + 1];
        const Vec p3 = ctrl[i + 2 < ctrl.size() ? i + 2 : i + 1];
        for (int s = 0; s < steps; ++s) {
            const double t = static_cast<double>(s) / steps;
            const double t2 = t * t, t3 = t2 * t;
            auto f = [&](double a, double b, double c, double d) {
                return 0.5 * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
            };
            out.push_back({f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)});
        }
    }
    // `t` stops at 11/12 because the next segment begins with the shared point, so the very last
    // point has to be added here. Three control points give 2 * 12 + 1 = 25 points.
    out.push_back(ctrl.back());
    return out;
}

// The point at arc length `s` along a polyline with cumulative lengths `cum`.
Vec at_length(const std::vector<Vec>& path, const std::vector<double>& cum, double s)
{
    // Finds the first vertex at or beyond `s`, which ends the segment that holds it. With `cum`
    // {0, 3, 7} and s = 5 that is i = 2, and f = (5 - 3) / 4 = 0.5 puts the point halfway along
    // it. A length of 0 or one past the end gives an end point.
    auto it = std::lower_bound(cum.begin(), cum.end(), s);
    if (it == cum.begin())
        return path.front();
    if (it == cum.end())
        return path.back();
    const size_t i = static_cast<size_t>(it - cum.begin());
    const double seg = cum[i] - cum[i - 1];
    const double f = seg > 0 ? (s - cum[i - 1]) / seg : 0;
    return {path[i - 1].x + f * (path[i].x - path[i - 1].x), path[i - 1].y + f * (path[i].y - path[i - 1].y)};
}

std::string two_digits(int v)
{
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", v % 100);
    return buf;
}

// Draws one recording: appends samples and their tags, keeping the clock.
class Pen {
public:
    // Keeps references to the caller's generator and lists, which must outlive the pen. The clock
    // counts whole milliseconds, so no rounding error builds up over many steps.
    Pen(Rng& rng, std::vector<TrajectoryPoint>& points, std::vector<Tag>& tags, int start_ms)
        : rng_(rng), points_(points), tags_(tags), ms_(start_ms)
    {
    }

    Vec pos() const { return pos_; }
    void place(Vec p) { pos_ = p; }
    int clock_ms() const { return ms_; }

    // The lifted pen moves to `to`; it may leave the tablet's range for a
    // while on long moves (no samples then).
    void hover(Vec to, bool allow_gap)
    {
        const double dist = std::hypot(to.x - pos_.x, to.y - pos_.y);
        const double seconds = 0.06 + dist / rng_.uniform(1200, 2000) + rng_.uniform(0, 0.12);
        // Even a move of no distance lasts 60 ms, or 12 steps, so samples of zero pressure
        // separate two touches. `code_strokes` would otherwise take them for one stroke.
        const int n = std::max(2, static_cast<int>(std::lround(seconds * 1000 / kSampleMs)));
        // Only a move of 60 steps (300 ms) or more can have a gap. With n = 100, steps 31 to 69
        // are left out while the clock runs on, so the sample times jump by 200 ms.
        const bool gap = allow_gap && n >= 60 && rng_.chance(0.1);
        const double bow = rng_.normal(0, 0.08) * dist;
        const Vec from = pos_;
        for (int k = 1; k <= n; ++k) {
            const double tau = static_cast<double>(k) / n;
            const double s = min_jerk(tau);
            // The sideways bow is zero at the end of the move, so the path still arrives exactly
            // at `to`.
            const double lift = bow * std::sin(3.141592653589793 * tau);
            const double nx = dist > 0 ? -(to.y - from.y) / dist : 0;
            const double ny = dist > 0 ? (to.x - from.x) / dist : 0;
            const Vec p{from.x + s * (to.x - from.x) + lift * nx, from.y + s * (to.y - from.y) + lift * ny};
            const bool out_of_range = gap && tau > 0.3 && tau < 0.7;
            // The last step neither emits nor advances the clock, because a touch that follows
            // puts its own first sample at that place and time.
            if (k < n && !out_of_range)
                emit(p, 0, Tag{});
            else if (k < n)
                ms_ += kSampleMs;
        }
        pos_ = to;
    }

    // The pen writes along `ctrl` (tablet units). `rise` / `fall` say whether
    // the pressure builds up at the start and drops at the end (a recording
    // that starts or ends with the pen down has no rise or no fall).
    void touch(const std::vector<Vec>& ctrl, int char_index, bool rise, bool fall)
    {
        const std::vector<Vec> path = smooth_path(ctrl);
        std::vector<double> cum(path.size(), 0.0);
        for (size_t i = 1; i < path.size(); ++i)
            cum[i] = cum[i - 1] + std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
        const double length = cum.back();
        const double speed = rng_.uniform(500, 850); // units per second
        // The minimum of six keeps n - 1 above zero and leaves room for the pressure to rise and
        // fall. A path of 300 units at 600 units per second takes 500 ms, which gives 100 + 1 =
        // 101 samples.
        const int n = std::max(6, static_cast<int>(std::lround(length / speed * 1000 / kSampleMs)) + 1);
        const double peak = std::clamp(rng_.normal(520, 120), 180.0, 1000.0);
        const double wobble_f = rng_.uniform(1, 3), wobble_phase = rng_.uniform(0, 6.283185307179586);
        const int rise_n = rng_.integer(3, 6), fall_n = rng_.integer(3, 5);
        for (int k = 0; k < n; ++k) {
            const double tau = static_cast<double>(k) / (n - 1);
            Vec p = at_length(path, cum, length * min_jerk(tau));
            p.x += rng_.normal(0, 0.6);
            p.y += rng_.normal(0, 0.6);
            // The envelope grows from 0 at the first sample to 1 at sample `rise_n`, and mirrors
            // this at the end. With rise_n = 4 and a peak of 520, sample 1 gets 0.15625 of the
            // peak, about 81. The outermost samples hold little but noise, and those not above
            // `kOnPaperPressure` go to the neighbouring space in `code_strokes`.
            double env = 1;
            if (rise)
                env *= smoothstep(static_cast<double>(k) / rise_n);
            if (fall)
                env *= smoothstep(static_cast<double>(n - 1 - k) / fall_n);
            const double wobble = 1 + 0.1 * std::sin(6.283185307179586 * wobble_f * tau + wobble_phase);
            const double z = std::clamp(std::round(peak * env * wobble + rng_.normal(0, 3)), 1.0, 1023.0);
            emit(p, z, Tag{char_index, false});
        }
        pos_ = path.back();
    }

    // A short accidental touch of 2 to 4 samples.
    void stray_dot()
    {
        const int n = rng_.integer(2, 4);
        for (int k = 0; k < n; ++k) {
            // Even the lowest value, 8, is above `kOnPaperPressure`, so the dot forms a single
            // on-paper run that `code_strokes` can delete by its tag.
            const double z = k == 0 || k == n - 1 ? rng_.integer(8, 40) : rng_.integer(40, 160);
            emit({pos_.x + rng_.normal(0, 1), pos_.y + rng_.normal(0, 1)}, z, Tag{-1, true});
        }
    }

private:
    // Samples are added only here, which keeps points and tags equally long. Rounding and clamping
    // also happen only here; `pos_` keeps the exact place, which may lie off the tablet.
    void emit(Vec p, double z, Tag tag)
    {
        const double x = std::clamp(std::round(p.x), 0.0, kTabletWidth);
        const double y = std::max(0.0, std::round(p.y));
        points_.emplace_back(x, y, z, ms_ / 1000.0);
        tags_.push_back(tag);
        ms_ += kSampleMs;
    }

    Rng& rng_;
    std::vector<TrajectoryPoint>& points_;
    std::vector<Tag>& tags_;
    Vec pos_{0, 0};
    int ms_;
};

struct Run {
    size_t begin, end;
    bool on_paper;
    Tag tag;
};

// The strokes a coder saves for a whole recording: the samples split where
// the pressure crosses the on-paper level, stray touches deleted (merged into
// the space around them), spaces inside a character numbered with it, the
// others 0, and an empty first stroke when the recording starts on the paper.
std::vector<SynthStroke> code_strokes(const std::vector<TrajectoryPoint>& points, const std::vector<Tag>& tags)
{
    // Pressures 0 0 50 60 0 80 0, with the 80 a stray touch, give the ranges [0,2) [2,4) [4,5)
    // [5,6) [6,7). The last three merge into the space [4,7), so the runs that remain alternate
    // between space and paper.
    std::vector<Run> runs;
    for (size_t i = 0; i < points.size();) {
        const bool on = points[i].z > kOnPaperPressure;
        size_t j = i + 1;
        while (j < points.size() && (points[j].z > kOnPaperPressure) == on)
            ++j;
        Tag tag;
        // Hovering separates any two touches, so the samples of an on-paper run share one tag and
        // the first can speak for them all.
        if (on)
            tag = tags[i].stray ? Tag{-1, true} : tags[i];
        const bool deleted = on && tag.stray;
        if (!runs.empty() && !runs.back().on_paper && (!on || deleted)) {
            runs.back().end = j; // merge spaces and deleted touches
        } else {
            runs.push_back({i, j, on && !deleted, deleted ? Tag{} : tag});
        }
        i = j;
    }
    // This also gives a recording without samples one empty stroke, so the result is never empty.
    if (runs.empty() || runs.front().on_paper)
        runs.insert(runs.begin(), Run{0, 0, false, Tag{}});

    std::vector<SynthStroke> strokes;
    for (size_t r = 0; r < runs.size(); ++r) {
        SynthStroke s{runs[r].begin, runs[r].end, runs[r].on_paper, 0};
        if (s.on_paper) {
            // Tags count characters from 0 and strokes from 1, which leaves 0 free for the spaces.
            s.char_num = runs[r].tag.char_index + 1;
        } else if (r > 0 && r + 1 < runs.size() && runs[r - 1].on_paper && runs[r + 1].on_paper &&
                   runs[r - 1].tag.char_index == runs[r + 1].tag.char_index) {
            s.char_num = runs[r - 1].tag.char_index + 1;
        }
        strokes.push_back(s);
    }
    return strokes;
}

std::string random_target(Rng& rng, const SessionOptions& o)
{
    const int n = rng.integer(o.min_chars, o.max_chars);
    // The length is tested first, so a length without words, such as 6, goes to digits without
    // drawing for the choice.
    if (n >= 3 && n <= 5 && rng.chance(o.word_fraction)) {
        const auto& words = kWords[static_cast<size_t>(n - 3)];
        return words[static_cast<size_t>(rng.integer(0, static_cast<int>(words.size()) - 1))];
    }
    std::string digits;
    for (int i = 0; i < n; ++i)
        digits += static_cast<char>('0' + rng.integer(i == 0 ? 1 : 0, 9));
    return digits;
}

// The target with one character changed, as a wrong answer.
std::string wrong_answer(Rng& rng, const std::string& target)
{
    // Needs a non-empty target. A digit is replaced by a digit and a letter by a letter, redrawn
    // until it differs, so the answer keeps its length and cannot equal the target.
    std::string w = target;
    const auto i = static_cast<size_t>(rng.integer(0, static_cast<int>(w.size()) - 1));
    const bool digit = w[i] >= '0' && w[i] <= '9';
    char c;
    do
        c = digit ? static_cast<char>('0' + rng.integer(0, 9)) : static_cast<char>('a' + rng.integer(0, 25));
    while (c == w[i]);
    w[i] = c;
    return w;
}

// Writes `text` left to right with `pen`, one glyph per character.
void draw_text(Rng& rng, const SessionOptions& o, const std::string& text, bool pen_down_start, bool pen_down_end,
               bool stray, Pen& pen)
{
    double size = rng.uniform(o.min_size, o.max_size);
    const double slant = rng.normal(0.15, 0.08);
    double x0 = rng.uniform(150, 400);
    // Keep the line on the tablet.
    double advance_units = 0;
    for (char c : text)
        advance_units += glyph_for(c)->width + 0.45;
    // The 0.45 counted per glyph is the widest gap drawn below. With x0 = 400, 6 advance units and
    // size 300 the line would reach 2200, so the size shrinks to (1940 - 400) / 6, about 257.
    if (x0 + advance_units * size > kTabletWidth - 60)
        size = (kTabletWidth - 60 - x0) / advance_units;
    double baseline = rng.uniform(350, 750);
    const int stray_after = stray ? rng.integer(0, static_cast<int>(text.size()) - 1) : -1;

    auto to_tablet = [&](GlyphPoint g, double origin) {
        const double jx = rng.normal(0, 0.015), jy = rng.normal(0, 0.015);
        // The slant shifts a point sideways by its height: with 0.15 and size 200, a point at g.y
        // = 1 moves 30 units to the right.
        return Vec{origin + (g.x + jx + slant * g.y) * size, baseline + (g.y + jy) * size};
    };

    double origin = x0;
    bool first = true;
    for (size_t ci = 0; ci < text.size(); ++ci) {
        const Glyph& glyph = *glyph_for(text[ci]);
        const double wscale = rng.uniform(0.9, 1.15);
        for (size_t si = 0; si < glyph.strokes.size(); ++si) {
            std::vector<Vec> ctrl;
            for (const auto& g : glyph.strokes[si])
                ctrl.push_back(to_tablet({g.x * wscale, g.y}, origin));
            if (first) {
                if (pen_down_start) {
                    // With no hover before it and no rise in `touch`, the first sample is already
                    // on the paper.
                    pen.place(ctrl.front());
                } else {
                    pen.place({ctrl.front().x - rng.uniform(40, 160), ctrl.front().y - rng.uniform(60, 200)});
                    pen.hover(ctrl.front(), false);
                }
            } else {
                // The pen may go out of range only on its way to a new character, not between two
                // strokes of the same one.
                pen.hover(ctrl.front(), si == 0);
            }
            const bool last = ci + 1 == text.size() && si + 1 == glyph.strokes.size();
            pen.touch(ctrl, static_cast<int>(ci), !(first && pen_down_start), !(last && pen_down_end));
            first = false;
        }
        if (static_cast<int>(ci) == stray_after) {
            pen.hover({origin + glyph.width * size + rng.uniform(0.05, 0.3) * size,
                       baseline - rng.uniform(0.1, 0.6) * size},
                      false);
            pen.stray_dot();
        }
        origin += glyph.width * wscale * size + rng.uniform(0.15, 0.45) * size;
        baseline += rng.normal(0, 0.03 * size);
    }
    if (!pen_down_end)
        pen.hover({pen.pos().x + rng.uniform(30, 200), pen.pos().y + rng.uniform(-80, 120)}, false);
}

} // namespace

std::vector<SynthTrial> generate_session(const SessionOptions& o)
{
    std::vector<SynthTrial> trials;
    Rng session_rng(o.seed);
    double session_clock = session_rng.uniform(5, 15);
    const int day_start = session_rng.integer(8 * 3600, 16 * 3600);
    std::string previous_target, previous_target_id;
    std::optional<double> previous_sound_length;
    bool repeat_next = false;
    int next_target_id = 1;

    for (int k = 1; k <= o.n_trials; ++k) {
        // Each trial has its own generator, so the number of draws in earlier trials does not
        // shift this one's. Trials stay linked through the clock, the running target id and a
        // repeated target.
        Rng rng(o.seed * 0x9E3779B97F4A7C15ULL + static_cast<std::uint64_t>(k));
        SynthTrial t;
        t.trial_id = k;
        if (repeat_next) {
            t.target = previous_target;
            t.target_id = previous_target_id;
        } else {
            t.target = random_target(rng, o);
            t.target_id = std::to_string(next_target_id++);
        }
        t.time_in_session = std::round(session_clock * 1000) / 1000;
        t.date = "2024-03-05";
        if (o.with_sounds) {
            // Drawn for every trial to keep the random sequence; a repeated
            // target plays the same sound file, so it keeps its length.
            t.sound_file_length = std::round(rng.uniform(1.0, 3.0) * 100) / 100;
            if (repeat_next && previous_sound_length)
                t.sound_file_length = previous_sound_length;
        }

        const bool empty = rng.chance(o.p_empty);
        const bool error = !empty && rng.chance(o.p_error);
        std::string rc = empty ? "empty" : "OK";
        t.written = t.target;
        if (error) {
            rc = kErrorCodes[static_cast<size_t>(rng.integer(0, static_cast<int>(kErrorCodes.size()) - 1))];
            // The other two codes leave the written text equal to the target.
            if (rc == std::string("WrongNumber"))
                t.written = wrong_answer(rng, t.target);
        }
        if (empty)
            t.written.clear();

        std::vector<Tag> tags;
        Pen pen(rng, t.points, tags, rng.integer(300, 1500));
        if (empty) {
            pen.place({rng.uniform(300, 1500), rng.uniform(300, 900)});
            for (int h = rng.integer(2, 4); h > 0; --h)
                pen.hover({rng.uniform(300, 1500), rng.uniform(300, 900)}, false);
        } else {
            draw_text(rng, o, t.written, rng.chance(o.p_pen_down_start), rng.chance(o.p_pen_down_end),
                      rng.chance(o.p_stray_dot), pen);
        }

        std::vector<SynthStroke> strokes = code_strokes(t.points, tags);
        // Only an accepted trial can lose its response. For an empty one `written` is already
        // cleared, so the response is empty as well.
        const std::string response = error || !rng.chance(o.p_no_response) ? t.written : std::string();
        const int n_chars = static_cast<int>(t.written.size());
        if (!empty && n_chars >= 2 && rng.chance(o.p_split)) {
            // The second part begins with the first on-paper stroke of its first character.
            const int m = rng.integer(1, n_chars - 1);
            // The search has no end test and relies on each character having an on-paper stroke.
            // For "cat" and m = 1 it stops at the first stroke of "a"; the space before it stays
            // with the first part.
            size_t cut = 0;
            while (!(strokes[cut].on_paper && strokes[cut].char_num == m + 1))
                ++cut;
            SynthCoding first{1, response.empty() ? "" : response.substr(0, static_cast<size_t>(m)), rc,
                              std::vector<SynthStroke>(strokes.begin(), strokes.begin() + static_cast<long>(cut))};
            SynthCoding second{2, response.empty() ? "" : response.substr(static_cast<size_t>(m)), rc,
                               std::vector<SynthStroke>(strokes.begin() + static_cast<long>(cut), strokes.end())};
            // Numbering restarts in the second part: with m = 1, characters 2 and 3 become 1 and
            // 2, while spaces keep 0. The sample ranges stay as they are, since both parts refer
            // to the same `points`.
            for (auto& s : second.strokes)
                if (s.char_num > 0)
                    s.char_num -= m;
            t.codings = {std::move(first), std::move(second)};
        } else {
            t.codings = {SynthCoding{1, empty ? "" : response, rc, std::move(strokes)}};
        }
        t.recoded = rng.chance(o.p_recoded);

        const double duration = t.points.empty() ? 0 : t.points.back().t;
        // This is the time at the trial's end, whereas `time_in_session` is its start. With
        // day_start = 36000, a clock of 10.4 and a duration of 5.3, the sum 15.7 is cut to 15 and
        // 36015 becomes "10:00:15".
        const int closed = day_start + static_cast<int>(session_clock + duration);
        t.time_in_day = two_digits(closed / 3600 % 24) + ":" + two_digits(closed / 60 % 60) + ":" +
                        two_digits(closed % 60);
        session_clock += duration + rng.uniform(1.5, 4.0);

        repeat_next = error && rng.chance(0.5);
        // Copied before `t` is moved into the list, as its strings cannot be relied on afterwards.
        // The target asked for is kept, not the wrong answer written.
        previous_target = t.target;
        previous_target_id = t.target_id;
        previous_sound_length = t.sound_file_length;
        trials.push_back(std::move(t));
    }
    return trials;
}

} // namespace penvora::synth
