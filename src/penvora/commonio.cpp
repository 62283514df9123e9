/*
 * Turns trajectory CSV text into pen samples. The two loaders differ only in how they get the
 * text, by path or by a name confined to a folder; both hand a reader to read_trajectory, which
 * finds the columns once and then converts row by row. The first bad cell throws, so a caller gets
 * all the samples or none.
 */
#include "commonio.h"

#include "csv.h"
#include "errors.h"
#include "fileio.h"
#include "utils.h"

#include <iostream>

namespace penvora {

void throw_short_row(std::string_view name, long line_num, std::string_view filename)
{
    std::string msg = "Invalid format in line ";
    msg += std::to_string(line_num);
    msg += " in ";
    msg.append(filename);
    msg += ": the row has no value for column ";
    msg.append(name);
    throw ValueError(msg);
}

// An absent cell and an unreadable one fail with different messages, so the absent case must be
// dealt with before the cell is dereferenced.
double parse_traj_value(std::optional<std::string_view> cell, std::string_view name, long line_num,
                        std::string_view filename)
{
    if (!cell)
        throw_short_row(name, line_num, filename);
    // Decimal and exponent forms only: infinity and not-a-number are no pen
    // positions, pressures or times, and would reach integer conversions later.
    if (auto v = to_decimal(*cell))
        return *v;
    std::string msg = "Invalid value in line ";
    msg += std::to_string(line_num);
    msg += " in ";
    msg.append(filename);
    msg += ": column ";
    msg.append(name);
    msg += " should be a number but its \"";
    msg += shown_value(*cell);
    msg += '"';
    throw ValueError(msg);
}

// Searches the header by name on every call; loops over many rows do better to look the index up
// once and use the other overload.
double parse_traj_value(const CsvReader& line, std::string_view name, long line_num, std::string_view filename)
{
    return parse_traj_value(line.get(name), name, line_num, filename);
}

std::vector<TrajectoryPoint> load_trajectory(const std::string& filename)
{
    CsvReader reader = CsvReader::from_file(filename);
    std::vector<TrajectoryPoint> points = read_trajectory(reader);
    // Must come after the rows are read, since the reader notes the first overlong row only as it
    // passes it. A read that throws prints no warning.
    warn_extra_fields(reader, std::cout);
    return points;
}

std::vector<TrajectoryPoint> load_trajectory(const std::string& folder, std::string_view name)
{
    CsvReader reader(read_file_in_folder(folder, name), join_path(folder, name));
    std::vector<TrajectoryPoint> points = read_trajectory(reader);
    warn_extra_fields(reader, std::cout);
    return points;
}

std::vector<TrajectoryPoint> read_trajectory(CsvReader& reader)
{
    // A reference into the reader, which therefore must not be moved from while the rows are read.
    const std::string& filename = reader.source_name();
    static const std::vector<std::string> columns = {"x", "y", "pressure", "time"};
    validate_csv_format(filename, reader, columns);
    // An index of -1 would make field() return nothing, and the first row would then be reported
    // as too short.
    const int cx = reader.column("x");
    const int cy = reader.column("y");
    const int cz = reader.column("pressure");
    const int ct = reader.column("time");
    std::vector<TrajectoryPoint> points;
    // A row that can be read holds four numbers, three commas and a line end.
    points.reserve(reader.remaining_lines_hint(8));
    while (reader.read_row()) {
        // For a row with a quoted line break this is the row's last line, not its first.
        const long line = reader.line_num();
        const double x = parse_traj_value(reader.field(cx), "x", line, filename);
        const double y = parse_traj_value(reader.field(cy), "y", line, filename);
        const double z = parse_traj_value(reader.field(cz), "pressure", line, filename);
        const double t = parse_traj_value(reader.field(ct), "time", line, filename);
        points.emplace_back(x, y, z, t);
    }
    return points;
}

} // namespace penvora
