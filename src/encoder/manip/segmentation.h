#pragma once

// The default segmentation of a recorded trial into strokes and characters,
// the horizontal-overlap measure behind it, the trial's extents and the two
// mirrorings.

#include "encoder/manip/uimodel.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace penvora::encoder::manip {

// Splits a trial's samples (time order) into characters. Strokes change where
// the pen touches (pressure above 5) or leaves the paper. The first character
// begins with the above-paper stroke before the first touch (without points
// when the recording starts on the paper); an above-paper stroke belongs to the
// character before it; an on-paper stroke opens a new character when its
// horizontal overlap ratio with all on-paper points of the current character
// is below `max_within_char_overlap` (a fraction), else it joins it.
// Characters are numbered 1, 2, ..., have no `extends`, and their strokes'
// char_num stays absent.
//
// This form shares the samples with the caller: pass the raw trial's list
// (for instance an aliasing pointer into the trial), which must then not be
// changed while the characters live.
UiCharacterList create_default_characters(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                          double max_within_char_overlap);
// The same over the samples [begin, end) of the list (clamped to its size):
// a part of a recording that a saved coding leaves uncoded.
UiCharacterList create_default_characters(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                          double max_within_char_overlap, size_t begin, size_t end);
// The same over a private copy of `dots`.
UiCharacterList create_default_characters(const std::vector<TrajectoryPoint>& dots,
                                          double max_within_char_overlap);

// Alternating above- and on-paper strokes, numbered from 2, the first always
// above the paper (empty when the first sample touches). No samples give one
// empty above-paper stroke. Sharing as for create_default_characters.
std::vector<UiStrokePtr> _split_dots_into_strokes(std::shared_ptr<const std::vector<TrajectoryPoint>> dots,
                                                  size_t begin = 0, size_t end = SIZE_MAX);
std::vector<UiStrokePtr> _split_dots_into_strokes(const std::vector<TrajectoryPoint>& dots);

// The overlap of two x ranges over the smaller width (`mode_new`, at most 1)
// or over the width of both together; 1 when that reference width is 0.
double _x_overlap_ratio(Range x1, Range x2, bool mode_new = true);
// The same for two point lists; ValueError when either is empty.
double _x_overlap_ratio(const std::vector<UiTrajPoint>& dots1, const std::vector<UiTrajPoint>& dots2,
                        bool mode_new = true);

// (smallest, largest) x resp. y over every stroke with points, on and above
// the paper. ValueError when no stroke has a point.
Range trial_xlim(const UiCharacterList& characters);
Range trial_ylim(const UiCharacterList& characters);

// Mirror the trial about the middle of its x (resp. y) extent: every stroke
// gets new points around new samples; characters, strokes, numbers and
// `extends` stay. The samples themselves are not touched, so the raw trial
// still holds the unmirrored recording. A trial without points is left as it is.
void rotate_horizontally(const UiCharacterList& characters);
void rotate_vertically(const UiCharacterList& characters);

} // namespace penvora::encoder::manip
