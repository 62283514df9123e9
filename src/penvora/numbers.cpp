#include "numbers.h"

#include "errors.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace penvora {

namespace {

void append_special(std::string& out, double value)
{
    if (std::isnan(value))
        out += "nan";
    else
        out += value < 0 ? "-inf" : "inf";
}

} // namespace

void append_double(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        append_special(out, value);
        return;
    }
    // Shortest round-trip digits in scientific form: [-]d[.ddd]e[+-]XX.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    const char* e = static_cast<const char*>(std::memchr(p, 'e', static_cast<size_t>(end - p)));
    char digits[32];
    int ndigits = 0;
    for (const char* q = p; q < e; ++q)
        if (*q != '.')
            digits[ndigits++] = *q;
    int exp10 = 0;
    std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp10);
    // Position of the decimal point relative to the digit string.
    const int decpt = exp10 + 1;

    if (negative)
        out += '-';
    if (decpt <= -4 || decpt > 16) {
        out += digits[0];
        if (ndigits > 1) {
            out += '.';
            out.append(digits + 1, static_cast<size_t>(ndigits - 1));
        }
        out += 'e';
        int ax = exp10 < 0 ? -exp10 : exp10;
        out += exp10 < 0 ? '-' : '+';
        if (ax < 10)
            out += '0';
        append_int(out, ax);
    } else if (decpt <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-decpt), '0');
        out.append(digits, static_cast<size_t>(ndigits));
    } else if (decpt >= ndigits) {
        out.append(digits, static_cast<size_t>(ndigits));
        out.append(static_cast<size_t>(decpt - ndigits), '0');
        out += ".0";
    } else {
        out.append(digits, static_cast<size_t>(decpt));
        out += '.';
        out.append(digits + decpt, static_cast<size_t>(ndigits - decpt));
    }
}

std::string format_double(double value)
{
    std::string s;
    append_double(s, value);
    return s;
}

void append_fixed(std::string& out, double value, int decimals)
{
    if (!std::isfinite(value)) {
        append_special(out, value);
        return;
    }
    // The usual case without the general formatter (several hundred
    // instructions a call): the value times 10^decimals, below 2^52 so that
    // its fraction is exact, rounded to a whole number. That product is off
    // the exact one by at most half a unit in its last place, so unless it
    // lies that close to a tie both round alike, and the digits are those of
    // the exact binary value rounded half to even.
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    if (decimals >= 0 && decimals <= 9) {
        const double scaled = std::fabs(value) * kPow10[decimals];
        if (scaled < 4e15) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole;
            const double margin = scaled * 0x1p-50 + 0x1p-60;
            if (std::fabs(fraction - 0.5) > margin) {
                auto digits = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
                char buf[32];
                char* p = buf + sizeof buf;
                int n = 0;
                do {
                    *--p = static_cast<char>('0' + digits % 10);
                    digits /= 10;
                    ++n;
                    if (n == decimals)
                        *--p = '.';
                } while (digits != 0 || n <= decimals);
                if (std::signbit(value))
                    *--p = '-';
                out.append(p, static_cast<size_t>(buf + sizeof buf - p));
                return;
            }
        }
    }
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, res.ptr);
}

std::string format_fixed(double value, int decimals)
{
    std::string s;
    append_fixed(s, value, decimals);
    return s;
}

void append_int(std::string& out, std::int64_t value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

std::string format_int(std::int64_t value)
{
    std::string s;
    append_int(s, value);
    return s;
}

double round_to(double value, int decimals)
{
    if (!std::isfinite(value))
        return value;
    // The exact decimal expansion rounded half-to-even, read back as a double.
    std::string s = format_fixed(value, decimals);
    double result = 0;
    std::from_chars(s.data(), s.data() + s.size(), result);
    return result;
}

double round_half_even(double value)
{
    // nearbyint follows the current rounding mode, which is to-nearest-even
    // unless someone changed it; do it explicitly to be independent of that.
    double r = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5)
        r = 2.0 * std::round(value / 2.0);
    return r;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        throw ValueError("percentile of an empty list of values");
    std::sort(values.begin(), values.end());
    const double rank = p / 100.0 * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<size_t>(std::floor(rank));
    const size_t hi = std::min(lo + 1, values.size() - 1);
    const double frac = rank - static_cast<double>(lo);
    const double a = values[lo];
    const double b = values[hi];
    // Interpolate from the nearer end, which keeps the result monotonic and exact at the ranks.
    return frac >= 0.5 ? b - (b - a) * (1.0 - frac) : a + (b - a) * frac;
}

} // namespace penvora
