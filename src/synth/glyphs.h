#pragma once

// Pen-stroke skeletons of the digits and lower-case letters, in glyph units:
// x from 0 (left) to `width`, y up, baseline at 0, x-height 0.55, digit and
// ascender height 1, descenders down to -0.4. Each stroke is the polyline a
// writer's pen follows on the paper, in writing order.

#include <vector>

namespace penvora::synth {

struct GlyphPoint {
    double x, y;
};

struct Glyph {
    double width = 0.5;
    std::vector<std::vector<GlyphPoint>> strokes;
};

// The glyph of '0'..'9' or 'a'..'z'; nullptr for any other character.
const Glyph* glyph_for(char c);

} // namespace penvora::synth
