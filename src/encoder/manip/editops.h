#pragma once

// The coder's edit operations on a trial's character list, and one on a
// coded trial (merge_strokes).
//
// Every operation on a character list keeps the characters in writing order,
// numbered 1, 2, 3, ... in list order, each with at least one on-paper stroke,
// and loses or duplicates no point. Failures are ValueError with the text to
// show; a null argument where an object is required is a ProgramError.
//
// Extending characters follow their base. `extends` holds a character
// number, and the operations that renumber, rebuild or remove characters
// re-point it afterwards: an extending character keeps extending the same base
// object under its new number; a base that is split lives on in the first of
// its two parts; a base that is merged lives on in the merged character, and
// when that character extends another, its extending characters join that
// group. When the base is removed, or lands in the other part of a split
// trial, `extends` becomes absent. So every `extends` names an earlier
// character of its list and is never stale. The renumbering steps on their
// own leave `extends` alone.

#include "encoder/datatypes.h"
#include "encoder/manip/uimodel.h"

#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

namespace penvora::encoder::manip {

// Splits the trial into two sub-trials after `trial1_last_char`, which must
// be a character with points; when it is the last one, the split comes before
// it so that the second part is never empty. Both parts are renumbered from 1;
// their character objects are those of `characters`, which therefore see the
// new numbers too. ValueError when the trial has fewer than two characters
// with points or the character is not one of them.
std::pair<UiCharacterList, UiCharacterList> split_into_2_trials(const UiCharacterList& characters,
                                                                 const UiCharacterPtr& trial1_last_char);

// Splits `chr` in two at its on-paper stroke `stroke`: after it, or before it
// when it is the character's last on-paper stroke. The parts (without
// `extends`) replace `chr` in `characters`. A null `chr` changes nothing.
// ValueError when `chr` is not in the list, `stroke` is not one of its
// on-paper strokes, or it has a single on-paper stroke. Returns `characters`.
UiCharacterList& split_character(UiCharacterList& characters, const UiCharacterPtr& chr,
                                 const UiStrokePtr& stroke);

// Merges `char1` with the next character that has points (with the one
// before it when `char1` is the last). The merged character keeps `char1`'s
// `extends` and takes its place. ValueError "PEncoder problem ENC-MERGE-001
// ..." when `char1` is not a character with points of the list, and when there
// are fewer than two such characters. Returns `characters`.
UiCharacterList& merge_characters(UiCharacterList& characters, const UiCharacterPtr& char1);

// A new list in which the on-paper `stroke` is cut after `dot` (one of its
// points, matched by sample) and its character is cut there too: the first
// half ends one character, the second half begins the next, neither with
// `extends`. Cutting after the last point returns the list unchanged. The
// given list keeps its characters, though the characters it shares with the
// result are renumbered. ValueError when the stroke is in no character, is
// above the paper, or does not hold `dot`.
UiCharacterList split_stroke(const UiCharacterList& characters, const UiStrokePtr& stroke,
                             const UiTrajPoint& dot);

struct DeleteStrokeResult {
    UiCharacterList characters;
    std::optional<std::string> message; // a refusal to show; absent when deleted
};

// Turns the on-paper `stroke` (the coder's selection; may be null) into an
// above-paper stroke, merges it with the spaces around it, and moves the space
// of a character left without on-paper strokes to its neighbour. Changes
// `characters` in place and returns it (and a copy in the result). Refuses,
// with the message "You cannot delete the last character in the trial" and no
// change, when the trial has a single on-paper stroke. ValueError "Deleted
// stroke was not found in this trial" when the stroke is null or not in the
// list, and "Stroke #{char}.{index} cannot be deleted - it's already a deleted
// stroke" when it is above the paper.
DeleteStrokeResult delete_stroke(UiCharacterList& characters, const UiStrokePtr& stroke);
// The same for the coder's single-stroke selector, of which only its
// `selected` stroke is used.
template <typename Selection, typename = decltype(UiStrokePtr(std::declval<const Selection&>().selected))>
DeleteStrokeResult delete_stroke(UiCharacterList& characters, const Selection& selection_handler)
{
    return delete_stroke(characters, UiStrokePtr(selection_handler.selected));
}

// Makes every character of `connected_chars` other than the one with the
// lowest number extend that one (the base), and releases the characters of
// `all_chars` outside the group that extended the base. The base's own
// `extends` stays. Fewer than two characters change nothing.
void set_extending_characters(const UiCharacterList& all_chars, const UiCharacterList& connected_chars);

// Clears `extends` of every given character. ValueError "PEncoder error
// ENC-DISC-EXT-001 ..." (changing nothing) when one of them extends a
// character other than the group's base (its lowest number). Fewer than two
// characters change nothing.
void disconnect_extending_characters(const UiCharacterList& connected_chars);

// Merges consecutive strokes of one coded trial into the first of them,
// removes the others from the trial and their character, and renumbers the
// trial's strokes 1, 2, ... and its characters. Fewer than two strokes print
// "PEncoder warning: cannot merge less than 2 strokes (trial #{})" on `out`
// and change nothing. ValueError, changing nothing, for strokes that are not
// consecutive, belong to different characters, name a character the trial
// lacks, or are not the trial's.
void merge_strokes(CodedTrial& trial, const std::vector<StrokePtr>& strokes, std::ostream& out = std::cout);

// Inner steps, exposed for the operations' tests.

// Gives the i-th character (from 1) and all its strokes char_num i; stroke
// numbers and `extends` stay.
void _renumber_chars_and_strokes(const UiCharacterList& characters);
void _renumber_chars_and_strokes(std::vector<Character>& characters);
// Numbers the character's strokes 1, 2, ... and gives them its char_num.
void _renumber_strokes_of_char(UiCharacter& chr);
// Numbers the trial's strokes 1, 2, ... in list order.
void _renumber_all_strokes(CodedTrial& trial);

// Turns stroke `index` of `chr` into a space merged with the spaces next to
// it. ValueError when it is already above the paper.
void _change_stroke_to_space(UiCharacter& chr, size_t index);
// Appends stroke i+1's points to stroke i and drops stroke i+1, when both
// exist and are above the paper; returns whether it did.
bool _merge_consecutive_space_strokes(UiCharacter& chr, std::ptrdiff_t i);
// Moves the space of a character left without on-paper strokes, after a
// deletion in characters[char_index], to the character beside it.
UiCharacterList& _redistribute_strokes_after_deletion(UiCharacterList& characters, size_t char_index);
// Puts the space `stroke` first in `chr`, merged with an above-paper stroke after it.
void _insert_stroke_at_beginning_of_char(UiCharacter& chr, const UiStrokePtr& stroke);
// Moves the leading above-paper stroke of characters[char_index] (not the
// first) to the end of the character before it, removing the character when
// nothing is left of it.
void _move_leading_space_to_prev_char(UiCharacterList& characters, size_t char_index);

// ValueError unless each stroke's number is one more than the one before.
void _assert_strokes_are_consecutive(const std::vector<StrokePtr>& strokes);
// ValueError unless the strokes share one char_num. Returns the trial's first
// character of that number, or null for number 0 (spaces).
Character* _assert_strokes_are_from_same_char(CodedTrial& trial, const std::vector<StrokePtr>& strokes);

} // namespace penvora::encoder::manip
