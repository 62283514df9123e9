#pragma once

// Taking edits back: deep copies of a character list, and a history of a
// trial's states with undo and redo.
//
// The edit operations change characters and strokes in place, and the lists
// of one trial share them, so a state can only be brought back from a copy
// taken before the edit. A copy holds new characters and strokes around the
// same samples (the samples never change), so it costs one small record per
// point and no sample is duplicated.

#include "encoder/manip/uimodel.h"

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

namespace penvora::encoder::manip {

// New characters and strokes with the same numbers, flags, joins, colours
// and samples; the points are not drawn (no item, no screen position).
UiCharacterList copy_characters(const UiCharacterList& characters);

// Whether two lists hold the same characters: numbers, joins, strokes (number,
// on-paper flag) and, point by point, the same sample values. Object identity
// and drawing state do not count.
bool same_characters(const UiCharacterList& a, const UiCharacterList& b);

// The states a trial went through, for undo and redo. `State` is whatever the
// caller needs to show the trial again; it must be movable, and the caller
// records a state the edits can no longer change (a copy taken before the edit).
//
// At most `max_depth` states are kept for undo; past that the second oldest
// goes, so the first state recorded (the trial as it was opened) can always
// be reached again.
template <typename State>
class EditHistory {
public:
    explicit EditHistory(size_t max_depth = 200) : max_depth_(max_depth < 2 ? 2 : max_depth) {}

    // Keeps the state before an edit; whatever was undone can no longer be redone.
    void record(State before)
    {
        undo_.push_back(std::move(before));
        if (undo_.size() > max_depth_)
            undo_.erase(undo_.begin() + 1);
        redo_.clear();
    }

    bool can_undo() const { return !undo_.empty(); }
    bool can_redo() const { return !redo_.empty(); }
    size_t undo_depth() const { return undo_.size(); }
    size_t redo_depth() const { return redo_.size(); }

    // The state before the last edit; `current` is kept for redo. The caller
    // checks can_undo() first.
    State undo(State current)
    {
        State back = std::move(undo_.back());
        undo_.pop_back();
        redo_.push_back(std::move(current));
        return back;
    }

    // The state the last undo left; `current` is kept for undo.
    State redo(State current)
    {
        State forward = std::move(redo_.back());
        redo_.pop_back();
        undo_.push_back(std::move(current));
        return forward;
    }

    void clear()
    {
        undo_.clear();
        redo_.clear();
    }

private:
    std::deque<State> undo_;
    std::vector<State> redo_;
    size_t max_depth_;
};

} // namespace penvora::encoder::manip
