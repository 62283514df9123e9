/*
 * Scans the characters table once and keeps, for one trial, the rows that name a base character; a
 * malformed cell among those it parses ends the load with an exception, not a partial map.
 */
#include "joins.h"

#include "penvora/csv.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

namespace penvora::encoder::dataio {

manip::CharacterJoins load_character_joins(const std::string& dir_name, std::int64_t trial_id)
{
    static const char* const name = "characters.csv";
    const std::string path = join_path(dir_name, name);
    manip::CharacterJoins joins;
    if (!path_exists(path))
        return joins;
    CsvReader reader(read_file_in_folder(dir_name, name), path, {Utf8Mode::DropInvalid});
    validate_csv_format(path, reader, {"trial_id", "sub_trial_num", "char_num", "extends"});
    const int c_trial = reader.column("trial_id");
    const int c_sub = reader.column("sub_trial_num");
    const int c_char = reader.column("char_num");
    const int c_extends = reader.column("extends");
    while (reader.read_row()) {
        const std::string where = line_location(reader.line_num(), path);
        const auto id = parse_int("trial_id", reader.field(c_trial).value_or(""), where);
        // Rows of other trials are left before their remaining cells are parsed, so a bad number
        // there cannot fail this load.
        if (id != trial_id)
            continue;
        const auto base = parse_int("extends", reader.field(c_extends).value_or(""), where, true);
        // A row too short to reach this column counts as having no join.
        if (!base)
            continue;
        const auto sub = parse_int("sub_trial_num", reader.field(c_sub).value_or(""), where);
        const auto chr = parse_int("char_num", reader.field(c_char).value_or(""), where);
        // Sub-trial 1, character 3, extends 2 stores {1, 3} -> 2; a later row for the same pair
        // replaces it.
        joins[{*sub, *chr}] = *base;
    }
    return joins;
}

} // namespace penvora::encoder::dataio
