/*
 * Checks how numbers become text and how they are rounded, mostly against literal expected
 * results. The fixed-decimals text is also compared with std::to_chars on random values, ties and
 * their nearest neighbours. Several cases rest on one distinction: 2.675 is stored slightly below
 * the half and rounds down, while 0.125 is stored exactly, so its tie goes to the even digit.
 * Percentiles, which interpolate between sorted values, come last.
 */
#include "penvora/errors.h"
#include "penvora/numbers.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

using namespace penvora;

TEST(FormatDouble, ShortestRoundTripWithOneDecimal)
{
    // The exponent form starts at 1e16 and again below 0.0001: 9999999999999998.0 and 0.0001 stay
    // plain, 9.5e-05 does not. Plain text keeps at least one decimal, while 1e+16 has none.
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {523.0, "523.0"},     {0.5, "0.5"},         {1.57, "1.57"},         {1e-05, "1e-05"},
        {1e16, "1e+16"},      {1.5e16, "1.5e+16"},  {0.0001, "0.0001"},     {0.00012, "0.00012"},
        {9.5e-05, "9.5e-05"}, {1e15, "1000000000000000.0"},                 {9999999999999998.0, "9999999999999998.0"},
        {0.0, "0.0"},         {-0.0, "-0.0"},       {-2.5, "-2.5"},         {0.1 + 0.2, "0.30000000000000004"},
        {1e100, "1e+100"},    {123456.789, "123456.789"},                   {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "inf"},                   {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::nan(""), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_double(c.value), c.text) << c.text;
}

TEST(FormatFixed, RoundsTheExactBinaryValue)
{
    EXPECT_EQ(format_fixed(0.05, 3), "0.050");
    EXPECT_EQ(format_fixed(12.3, 3), "12.300");
    EXPECT_EQ(format_fixed(12.0345, 3), "12.034"); // 12.0345 is stored just below the half
    EXPECT_EQ(format_fixed(0.125, 2), "0.12");     // exact half goes to even
    EXPECT_EQ(format_fixed(-1.5, 0), "-2");
    EXPECT_EQ(format_int(-42), "-42");
}

// The fixed form is made without the general formatter where the digits
// cannot differ; it must give the general formatter's text for every value,
// ties and values next to ties above all.
TEST(FormatFixed, SameTextAsTheGeneralFormatter)
{
    long mismatches = 0;
    auto check = [&](double v, int decimals) {
        char buf[400];
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        // std::to_chars writes no terminating NUL, so the text ends at r.ptr.
        const std::string expected(buf, r.ptr);
        const std::string got = format_fixed(v, decimals);
        // Counts every mismatch but reports just the first five, to keep the log readable.
        if (got != expected && ++mismatches <= 5)
            ADD_FAILURE() << v << " with " << decimals << " decimals: " << got << " instead of " << expected;
    };
    for (double v : {0.0, -0.0, 0.0005, 0.0015, 2.675, 1.005, -0.0001, -0.0005, 0.5, 1.5, 2.5, -2.5, 9.9995, 1e15,
                     3.99e15, 4e15, 1e-300, 0.049999999999999996, 123456.789})
        for (int d = 0; d <= 10; ++d)
            check(v, d);
    // The fixed seed repeats the engine's sequence on each run.
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-8, 16), decimals(0, 9), whole(0, 100000);
    for (int i = 0; i < 200000; ++i) {
        check(unit(gen) * std::pow(10.0, exponent(gen)), decimals(gen));
        const int d = decimals(gen);
        // Half a unit past the last kept decimal: whole 12 with d 2 gives 12.5 / 100 = 0.125.
        // Where the quotient is not exact it lands beside the tie, and nextafter adds the
        // neighbours on both sides.
        const double tie = (whole(gen) + 0.5) / std::pow(10.0, d);
        for (double v : {tie, -tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
            check(v, d);
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(RoundTo, NearestDoubleOfTheExactValueRoundedHalfEven)
{
    EXPECT_EQ(round_to(1.23456, 3), 1.235);
    EXPECT_EQ(round_to(0.0015, 3), 0.002);
    EXPECT_EQ(round_to(2.675, 2), 2.67);
    EXPECT_EQ(round_to(0.125, 2), 0.12);
    EXPECT_EQ(round_to(1.5, 0), 2.0);
    EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
}

TEST(RoundHalfEven, TiesGoToEven)
{
    const std::pair<double, double> cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-3.5, -4},
                                               {2.4999, 2}, {2.5001, 3}, {333.0, 333}, {666.6666, 667}};
    for (auto [in, out] : cases)
        EXPECT_EQ(round_half_even(in), out) << in;
}

TEST(Percentile, LinearInterpolationBetweenClosestRanks)
{
    // Rank 0.5 * (4 - 1) = 1.5 lies halfway between the values 2 and 3.
    EXPECT_DOUBLE_EQ(percentile({1, 2, 3, 4}, 50), 2.5);
    EXPECT_DOUBLE_EQ(percentile({4, 1, 3, 2}, 0), 1);
    EXPECT_DOUBLE_EQ(percentile({4, 1, 3, 2}, 100), 4);
    EXPECT_DOUBLE_EQ(percentile({0, 10}, 98), 9.8);
    EXPECT_DOUBLE_EQ(percentile({7}, 98), 7);
    // 98th percentile of 0 and 50 values 0..49: rank 0.98 * 50 = 49
    std::vector<double> v{0};
    for (int i = 0; i < 50; ++i)
        v.push_back(i);
    // The extra 0 shifts the sorted values by one, so index 49 holds 48.
    EXPECT_DOUBLE_EQ(percentile(v, 98), 48.0);
    EXPECT_THROW(percentile({}, 50), ValueError);
}
