/*
 * Groups a trial's strokes into characters by character number, links the strokes between them as
 * spaces and, given a response, hands out its letters. _create_characters runs the steps on one
 * vector, and grouping must come first because the later steps look characters up or change them
 * in place. Strokes are held by shared pointer, so characters and spaces refer to the caller's
 * objects. Broken grouping throws ValueError, while numbering, space and letter problems only
 * write an ERROR line and let the work go on.
 */
#include "charactersfromstrokes.h"

#include "penvora/errors.h"

#include <ostream>
#include <unordered_map>

namespace penvora::encoder::dataio {

namespace {

std::string bracketed(const std::vector<std::int64_t>& nums)
{
    std::string s = "[";
    for (size_t i = 0; i < nums.size(); ++i) {
        if (i)
            s += ", ";
        s += std::to_string(nums[i]);
    }
    s += ']';
    return s;
}

// Returns a pointer into the vector, or null for an unknown number. The pointer and the index hold
// only while the vector is not resized or reordered.
Character* find_char(std::vector<Character>& characters, const std::unordered_map<std::int64_t, size_t>& index,
                      std::int64_t num)
{
    auto it = index.find(num);
    return it == index.end() ? nullptr : &characters[it->second];
}

} // namespace

std::vector<std::string> utf8_letters(std::string_view text)
{
    std::vector<std::string> letters;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: C3 A9 makes one letter of two bytes, while a stray
        // continuation byte such as A9 counts as one letter.
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence cut off by the end of the text falls back to single bytes, so E2 82 at the
        // end gives two letters. This also keeps the loop below inside the text.
        if (i + len > text.size())
            len = 1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                len = 1;
                break;
            }
        letters.emplace_back(text.substr(i, len));
        i += len;
    }
    return letters;
}

std::vector<Character> _create_characters_without_spaces(const std::vector<StrokePtr>& strokes,
                                                         std::int64_t trial_id)
{
    std::vector<Character> characters;
    std::unordered_map<std::int64_t, size_t> closed;
    std::optional<std::int64_t> current;
    std::vector<StrokePtr> collected;

    auto close_current = [&] {
        // The size is taken before the append, so it is the position the new character is about to
        // get.
        closed.emplace(*current, characters.size());
        characters.emplace_back(*current, std::move(collected));
        collected.clear();
    };

    for (const auto& stroke : strokes) {
        // Skipping leaves the current character open, so the numbers 1, 0, 1 still make one
        // character with two strokes.
        if (stroke->char_num == 0)
            continue;
        if (current && stroke->char_num == *current) {
            collected.push_back(stroke);
            continue;
        }
        if (current)
            close_current();
        // With character numbers 1, 2, 1 on strokes 1 to 3, the third stroke finds character 1
        // already closed, and the error lists strokes [1, 3].
        auto earlier = closed.find(stroke->char_num);
        if (earlier != closed.end()) {
            std::vector<std::int64_t> nums;
            for (const auto& s : characters[earlier->second].strokes)
                nums.push_back(s->stroke_num);
            nums.push_back(stroke->stroke_num);
            throw ValueError("Invalid format for trial #" + std::to_string(trial_id) +
                             ": non-consecutive strokes belong to the same character (char=" +
                             std::to_string(stroke->char_num) + ", strokes=" + bracketed(nums) + ")");
        }
        current = stroke->char_num;
        collected.push_back(stroke);
    }
    // No later stroke closes the last character. If every stroke is numbered 0, nothing was opened
    // and the list stays empty.
    if (current)
        close_current();
    return characters;
}

void _validate_consecutive_char_numbers(const std::vector<Character>& characters, std::int64_t trial_id,
                                        const CellValue& target_id, std::ostream& out)
{
    std::vector<std::int64_t> nums;
    bool ok = true;
    for (size_t i = 0; i < characters.size(); ++i) {
        nums.push_back(characters[i].char_num);
        // Position 0 must hold number 1, so the numbers 1, 3 fail at the second position. An empty
        // list passes.
        if (characters[i].char_num != static_cast<std::int64_t>(i) + 1)
            ok = false;
    }
    if (!ok)
        out << "ERROR: Character numbers for trial #" << trial_id << " target " << target_id.to_text()
            << " are not consecutive or do not start from 1: " << bracketed(nums) << '\n';
}

void _update_between_char_spaces(std::vector<Character>& characters, const std::vector<StrokePtr>& strokes,
                                 std::ostream& out)
{
    std::unordered_map<std::int64_t, size_t> index;
    for (size_t i = 0; i < characters.size(); ++i)
        index.emplace(characters[i].char_num, i);

    for (size_t i = 0; i < strokes.size(); ++i) {
        if (strokes[i]->char_num != 0)
            continue;
        // For numbers 1, 0, 2 the middle stroke becomes the post space of 1 and the pre space of
        // 2, as one shared object. Between two adjacent spaces the neighbour's number is 0, which
        // is not in the index, so that side gives an ERROR line.
        if (i > 0) {
            const std::int64_t num = strokes[i - 1]->char_num;
            if (auto* c = find_char(characters, index, num))
                c->post_char_space = strokes[i];
            else
                out << "ERROR in _update_post_char_space: character #" << num << " not found for space stroke "
                    << i << '\n';
        }
        if (i + 1 < strokes.size()) {
            const std::int64_t num = strokes[i + 1]->char_num;
            if (auto* c = find_char(characters, index, num))
                c->pre_char_space = strokes[i];
            else
                out << "ERROR in _update_pre_char_space: character #" << num << " not found for space stroke #"
                    << i << '\n';
        }
    }
}

void _update_response_characters(std::vector<Character>& characters, std::int64_t trial_id,
                                 const CellValue& target_id, bool trial_rc_ok, std::string_view response,
                                 std::ostream& out)
{
    const std::vector<std::string> letters = utf8_letters(response);
    // A character that extends another is part of it, as in the coding
    // window: the response has one letter per character that extends nothing.
    std::vector<Character*> counted;
    for (Character& c : characters)
        if (!c.extends)
            counted.push_back(&c);
    if (trial_rc_ok && letters.size() != counted.size()) {
        out << "ERROR in trial " << trial_id << " (target " << target_id.to_text() << "): " << counted.size()
            << " characters were encoded but the response has " << letters.size() << '\n';
        return;
    }
    // When the trial is not OK the counts may differ: with three counted characters and two
    // letters, the third keeps the character it had.
    for (size_t i = 0; i < counted.size() && i < letters.size(); ++i)
        counted[i]->character = letters[i];
    // Bases come before the characters that extend them.
    for (Character& c : characters)
        if (c.extends)
            for (const Character& base : characters)
                if (base.char_num == *c.extends) {
                    // Characters are handled in order, so in a chain where 3 extends 2 and 2
                    // extends 1, character 2 already holds the letter of 1 when 3 copies it.
                    c.character = base.character;
                    break;
                }
}

std::vector<Character> _create_characters(const std::vector<StrokePtr>& strokes, std::int64_t trial_id,
                                          const CellValue& target_id, bool trial_rc_ok,
                                          std::optional<std::string_view> response, std::ostream& out)
{
    std::vector<Character> characters = _create_characters_without_spaces(strokes, trial_id);
    _validate_consecutive_char_numbers(characters, trial_id, target_id, out);
    _update_between_char_spaces(characters, strokes, out);
    // An empty response is no response: a trial accepted without one gets no letters.
    if (response && !response->empty())
        _update_response_characters(characters, trial_id, target_id, trial_rc_ok, *response, out);
    return characters;
}

} // namespace penvora::encoder::dataio
