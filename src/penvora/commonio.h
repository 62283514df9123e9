#pragma once

// The shared pen-sample type and the reader of trajectory files (raw ones and
// the encoder's coded ones share the column names x, y, pressure and time).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora {

class CsvReader;

// One pen sample: position in the tablet's output units, pressure level
// (above 0 means the pen touches) and seconds since the trial's start.
struct TrajectoryPoint {
    double x = 0;
    double y = 0;
    double z = 0;
    double t = 0;

    TrajectoryPoint() = default;
    TrajectoryPoint(double x_, double y_, double z_, double t_) : x(x_), y(y_), z(z_), t(t_) {}
    bool operator==(const TrajectoryPoint& o) const { return x == o.x && y == o.y && z == o.z && t == o.t; }
    bool operator!=(const TrajectoryPoint& o) const { return !(*this == o); }
};

// The number in column `name` of the current row of `line`: a finite number
// in decimal or exponent form, white space around allowed (to_decimal). Fails
// with ValueError "Invalid value in line {line_num} in {filename}: column
// {name} should be a number but its "{text}"" (the text as shown_value gives
// it) for anything else, "nan" and "inf" included, and with a message naming
// the line when the row has no such field.
double parse_traj_value(const CsvReader& line, std::string_view name, long line_num, std::string_view filename);
// The same for a cell already looked up (absent when the row is too short).
double parse_traj_value(std::optional<std::string_view> cell, std::string_view name, long line_num,
                        std::string_view filename);

// Reads a trajectory file: columns x, y, pressure and time found by name, in
// any order, other columns ignored, blank lines skipped; fields past the
// header are ignored with a warning line on standard output. Returns the samples in
// file order (empty for a header-only file). FileNotFoundError / IoError when
// the file cannot be read; ValueError naming the file (and line) for a missing
// column, a short row, a cell that is not a number or bytes that are not UTF-8.
std::vector<TrajectoryPoint> load_trajectory(const std::string& filename);
// The same for the file `name` of `folder` (named by an index), which must lie
// inside the folder once links are followed (read_file_in_folder); messages
// name join_path(folder, name).
std::vector<TrajectoryPoint> load_trajectory(const std::string& folder, std::string_view name);

// The same over a reader positioned after the header; messages name
// reader.source_name().
std::vector<TrajectoryPoint> read_trajectory(CsvReader& reader);

// Throws the ValueError for a row that lacks column `name`.
[[noreturn]] void throw_short_row(std::string_view name, long line_num, std::string_view filename);

} // namespace penvora
