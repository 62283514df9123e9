#pragma once

// The text forms of numbers that every file writer of the suite uses, and the
// rounding and percentile helpers. One place, so the files agree byte for byte.

#include <cstdint>
#include <string>
#include <vector>

namespace penvora {

// Shortest text that reads back as the same double, with at least one decimal
// (523.0, 0.5, 1.57); exponent form below 0.0001 and from 1e16 up in magnitude
// (1e-05, 1e+16, 1.5e+16). Infinities and not-a-number give "inf", "-inf", "nan".
std::string format_double(double value);

// Appends format_double(value) to out without a temporary string.
void append_double(std::string& out, double value);

// Fixed notation with `decimals` digits after the point, rounded from the
// exact binary value half-to-even ("{:.3f}": 0.050, 12.300).
std::string format_fixed(double value, int decimals);
void append_fixed(std::string& out, double value, int decimals);

// Whole numbers in plain decimal (12, 0, -3).
std::string format_int(std::int64_t value);
void append_int(std::string& out, std::int64_t value);

// The double nearest to the exact value of `value` rounded to `decimals`
// decimals, ties to even (1.23456 -> 1.235, 0.0015 -> 0.002, 2.675 -> 2.67).
double round_to(double value, int decimals);

// Rounds to the nearest whole number, an exact half going to the even neighbour
// (0.5 -> 0, 1.5 -> 2, -2.5 -> -2). The result is a double so that NaN and
// infinities pass through.
double round_half_even(double value);

// The p-th percentile (0 <= p <= 100) with linear interpolation between the
// closest ranks: rank = p / 100 * (n - 1) over the sorted values. Fails with
// ValueError on an empty list. Takes the values by value because it sorts them.
double percentile(std::vector<double> values, double p);

} // namespace penvora
