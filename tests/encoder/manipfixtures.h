#pragma once

// Small character lists written as text, and a text form to compare results
// with. "[-0 +1,2 -3] [+4 -5]" is two characters: the first holds an
// above-paper stroke with the sample t=0, an on-paper stroke with t=1 and 2
// and an above-paper stroke with t=3. A sample's x is 10 * t unless written
// as t@x ("+1@50"). A lone "-" is an above-paper stroke without points.
// describe() writes a list back in the same form, each character prefixed by
// its number and, when it extends one, "^base": "1[-0 +1,2 -3] 2^1[+4 -5]".

#include "encoder/manip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace manipfixtures {

using namespace penvora;
using namespace penvora::encoder::manip;

inline UiTrajPoint point(double x, double y, double z, double t)
{
    return UiTrajPoint(std::make_shared<const TrajectoryPoint>(x, y, z, t));
}

inline std::string format_num(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

// Stroke numbers run 1, 2, ... through the whole list.
inline UiCharacterList build(const std::string& text)
{
    UiCharacterList chars;
    std::int64_t stroke_num = 0;
    size_t pos = 0;
    while ((pos = text.find('[', pos)) != std::string::npos) {
        const size_t close = text.find(']', pos);
        std::istringstream body(text.substr(pos + 1, close - pos - 1));
        std::vector<UiStrokePtr> strokes;
        std::string word;
        while (body >> word) {
            const bool on = word[0] == '+';
            std::vector<UiTrajPoint> pts;
            std::istringstream samples(word.substr(1));
            std::string sample;
            while (std::getline(samples, sample, ',')) {
                if (sample.empty())
                    continue;
                const size_t at = sample.find('@');
                const double t = std::stod(sample.substr(0, at));
                const double x = at == std::string::npos ? 10 * t : std::stod(sample.substr(at + 1));
                pts.push_back(point(x, 100 + t, on ? 100 : 0, t));
            }
            strokes.push_back(std::make_shared<UiStroke>(std::move(pts), ++stroke_num, on));
        }
        chars.push_back(std::make_shared<UiCharacter>(static_cast<std::int64_t>(chars.size()) + 1,
                                                      std::move(strokes)));
        pos = close;
    }
    return chars;
}

inline std::string describe(const UiCharacterList& chars)
{
    std::string out;
    for (const auto& c : chars) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(c->char_num);
        if (c->extends)
            out += '^' + std::to_string(*c->extends);
        out += '[';
        for (size_t i = 0; i < c->strokes.size(); ++i) {
            const auto& s = *c->strokes[i];
            out += i ? " " : "";
            out += s.on_paper ? '+' : '-';
            for (size_t k = 0; k < s.trajectory.size(); ++k)
                out += (k ? "," : "") + format_num(s.trajectory[k].t());
        }
        out += ']';
    }
    return out;
}

// The stroke at position `stroke` of character `chr` (both 0-based).
inline UiStrokePtr stroke_at(const UiCharacterList& chars, size_t chr, size_t stroke)
{
    return chars.at(chr)->strokes.at(stroke);
}

// The samples of all strokes, in list order.
inline std::vector<TrajectoryPoint> all_samples(const UiCharacterList& chars)
{
    std::vector<TrajectoryPoint> out;
    for (const auto& c : chars)
        for (const auto& s : c->strokes)
            for (const auto& p : s->trajectory)
                out.push_back(*p.dot);
    return out;
}

// The invariants every edit keeps: characters numbered 1, 2, ... in order,
// each with an on-paper stroke with points (but for the lone character of a
// trial without on-paper points), strokes numbered as their character when
// numbered at all, no stroke held twice, every `extends` naming an earlier
// character, and the samples adding up to `samples` in order.
inline ::testing::AssertionResult keeps_invariants(const UiCharacterList& chars,
                                                   const std::vector<TrajectoryPoint>& samples)
{
    if (chars.empty())
        return ::testing::AssertionFailure() << "no characters";
    const bool recorded_on_paper =
        std::any_of(samples.begin(), samples.end(), [](const TrajectoryPoint& p) { return p.z > 5; });
    if (!recorded_on_paper && chars.size() != 1)
        return ::testing::AssertionFailure() << "a trial without on-paper points has " << chars.size()
                                             << " characters";
    std::vector<const UiStroke*> seen;
    for (size_t i = 0; i < chars.size(); ++i) {
        const auto& c = *chars[i];
        const auto num = static_cast<std::int64_t>(i) + 1;
        if (c.char_num != num)
            return ::testing::AssertionFailure() << "character at " << num << " is numbered " << c.char_num;
        if (c.strokes.empty())
            return ::testing::AssertionFailure() << "character " << num << " has no strokes";
        if (c.extends && !(*c.extends >= 1 && *c.extends < num))
            return ::testing::AssertionFailure() << "character " << num << " extends " << *c.extends;
        bool on_paper = false;
        for (const auto& s : c.strokes) {
            if (std::find(seen.begin(), seen.end(), s.get()) != seen.end())
                return ::testing::AssertionFailure() << "a stroke is held twice";
            seen.push_back(s.get());
            if (s->char_num && *s->char_num != num)
                return ::testing::AssertionFailure()
                       << "a stroke of character " << num << " has char_num " << *s->char_num;
            if (s->on_paper && s->empty())
                return ::testing::AssertionFailure() << "an on-paper stroke of character " << num << " has no points";
            on_paper = on_paper || s->on_paper;
        }
        if (!on_paper && recorded_on_paper)
            return ::testing::AssertionFailure() << "character " << num << " has no on-paper stroke: "
                                                 << describe(chars);
    }
    if (all_samples(chars) != samples)
        return ::testing::AssertionFailure() << "samples lost, duplicated or out of order";
    return ::testing::AssertionSuccess();
}

} // namespace manipfixtures
