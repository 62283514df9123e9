/*
 * Writes small CSV files into a temporary folder, loads them with load_trajectory and compares the
 * points, or the exact error text, that come back. Single cells go straight to parse_traj_value,
 * whose column, line and file arguments show up in its error text. Columns are found by header
 * name, and a bad or absent value fails the whole load, while surplus fields cost no more than a
 * warning on standard output.
 */
#include "penvora/commonio.h"
#include "penvora/errors.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace penvora;
using penvora::testing::TempDir;

TEST(LoadTrajectory, ColumnsByNameInAnyOrder)
{
    TempDir dir;
    // The header puts time first and x last, yet the points hold x, y, pressure, time. The second
    // row shows that spaces around a number are dropped and that 1e1 reads as 10; the blank line
    // between gives no point.
    const auto path =
        dir.write("t.csv", "time,pressure,extra,y,x\r\n0.0,0,a,20,10\r\n\r\n 0.05 , 512 ,b,1e1,-3.5\r\n");
    const auto points = load_trajectory(path);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], TrajectoryPoint(10, 20, 0, 0.0));
    EXPECT_EQ(points[1], TrajectoryPoint(-3.5, 10, 512, 0.05));
}

TEST(LoadTrajectory, HeaderOnlyFileGivesNoPoints)
{
    TempDir dir;
    EXPECT_TRUE(load_trajectory(dir.write("t.csv", "x,y,pressure,time\n")).empty());
}

TEST(LoadTrajectory, Failures)
{
    TempDir dir;
    struct Case {
        const char* content;
        std::string message; // "{}" stands for the file's path
    } cases[] = {
        {"x,y,pressure,time\n1,2,3,4\n1,2,x3,4\n",
         "Invalid value in line 3 in {}: column pressure should be a number but its \"x3\""},
        {"x,y,pressure,time\n1,2,3,\n", "Invalid value in line 2 in {}: column time should be a number but its \"\""},
        {"x,y,time\n1,2,3\n", "Invalid format for CSV file {}: the file does not contain the field/s pressure"},
        {"", "Invalid format for CSV file {}: the file does not contain the field/s x, y, pressure, time"},
        {"x,y,pressure,time\n\n1,2\n", "Invalid format in line 3 in {}: the row has no value for column pressure"},
    };
    for (const auto& c : cases) {
        const auto path = dir.write("bad.csv", c.content);
        std::string expected = c.message;
        expected.replace(expected.find("{}"), 2, path);
        try {
            load_trajectory(path);
            ADD_FAILURE() << "no error for " << c.content;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    EXPECT_THROW(load_trajectory(dir.file("missing.csv")), FileNotFoundError);
}

TEST(ParseTrajValue, AcceptsSpacesAndExponents)
{
    EXPECT_EQ(parse_traj_value(std::string_view(" 1.5e2 "), "x", 2, "f.csv"), 150.0);
    EXPECT_EQ(parse_traj_value(std::string_view("\u00A0-7\u00A0"), "x", 2, "f.csv"), -7.0);
    EXPECT_THROW(parse_traj_value(std::string_view("1,5"), "x", 2, "f.csv"), ValueError);
    EXPECT_THROW(parse_traj_value(std::nullopt, "x", 2, "f.csv"), ValueError);
}

// Infinity and not-a-number are no positions, pressures or times: the words
// and the numbers too large for a double fail like any other non-number.
TEST(ParseTrajValue, RefusesInfinityAndNotANumber)
{
    for (const char* cell : {"nan", "NaN", "-nan", "inf", "-inf", "Infinity", "+INFINITY", "1e999"}) {
        try {
            parse_traj_value(std::string_view(cell), "pressure", 7, "t.csv");
            ADD_FAILURE() << cell;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Invalid value in line 7 in t.csv: column pressure should be a number but its \"") +
                          cell + "\"");
        }
    }
    try {
        // A cell of 1048576 characters is quoted by its first 100 and an ellipsis, which keeps the
        // message short.
        parse_traj_value(std::string_view(std::string(1 << 20, 'x')), "x", 2, "t.csv");
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid value in line 2 in t.csv: column x should be a number but its \"" +
                                             std::string(100, 'x') + "\u2026\"");
    }
}

TEST(LoadTrajectory, FieldsPastTheHeaderAreIgnoredWithOneWarning)
{
    TempDir dir;
    const auto path = dir.write("t.csv", "x,y,pressure,time\n1,2,3,0.0,,\n4,5,6,0.1,note\n7,8,9,0.2,more,x\n");
    ::testing::internal::CaptureStdout();
    const auto points = load_trajectory(path);
    const std::string console = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(points[2], TrajectoryPoint(7, 8, 9, 0.2));
    EXPECT_EQ(console,
              "WARNING: line 3 in " + path + " has more fields than the header; the extra fields are ignored\n");
}
