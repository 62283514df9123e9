/*
 * Copies a character list for later restoring and compares two lists by content. The copy walks
 * characters, strokes and points and builds new objects at each level, passing on only the pointer
 * to each sample. The comparison walks the same levels and stops at the first difference. Because
 * copies share samples, comparing a list with its own copy mostly comes down to pointer checks.
 */
#include "history.h"

#include <cmath>
#include <memory>

namespace penvora::encoder::manip {

UiCharacterList copy_characters(const UiCharacterList& characters)
{
    UiCharacterList out;
    out.reserve(characters.size());
    for (const auto& c : characters) {
        std::vector<UiStrokePtr> strokes;
        strokes.reserve(c->strokes.size());
        for (const auto& s : c->strokes) {
            std::vector<UiTrajPoint> points;
            points.reserve(s->trajectory.size());
            for (const auto& p : s->trajectory)
                points.emplace_back(p.dot);
            auto copy = std::make_shared<UiStroke>(std::move(points), s->stroke_num, s->on_paper);
            // The constructor takes neither of these two fields, so they are carried over by hand.
            // Another stroke field that has to survive undo must be added here as well.
            copy->char_num = s->char_num;
            copy->color = s->color;
            strokes.push_back(std::move(copy));
        }
        out.push_back(std::make_shared<UiCharacter>(c->char_num, std::move(strokes), c->extends));
    }
    return out;
}

namespace {

bool same_value(double a, double b)
{
    // NaN differs from itself under ==, so without the second test two equal samples holding NaN
    // would count as a change.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool same_sample(const UiTrajPoint& a, const UiTrajPoint& b)
{
    // Samples shared between a list and its copy are settled here without reading the values.
    if (a.dot == b.dot)
        return true;
    return same_value(a.x(), b.x()) && same_value(a.y(), b.y()) && same_value(a.z(), b.z()) &&
           same_value(a.t(), b.t());
}

} // namespace

bool same_characters(const UiCharacterList& a, const UiCharacterList& b)
{
    // Sizes are compared before elements at every level, which keeps the indexing by i, k and p
    // inside both lists.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const UiCharacter& ca = *a[i];
        const UiCharacter& cb = *b[i];
        if (ca.char_num != cb.char_num || ca.extends != cb.extends || ca.strokes.size() != cb.strokes.size())
            return false;
        for (size_t k = 0; k < ca.strokes.size(); ++k) {
            const UiStroke& sa = *ca.strokes[k];
            const UiStroke& sb = *cb.strokes[k];
            // A stroke's colour and char_num are left out, so lists that differ only in those
            // count as the same.
            if (sa.stroke_num != sb.stroke_num || sa.on_paper != sb.on_paper || sa.size() != sb.size())
                return false;
            for (size_t p = 0; p < sa.size(); ++p)
                if (!same_sample(sa.trajectory[p], sb.trajectory[p]))
                    return false;
        }
    }
    return true;
}

} // namespace penvora::encoder::manip
