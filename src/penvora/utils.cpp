#include "utils.h"

#include "csv.h"
#include "errors.h"
#include "numbers.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace penvora {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether the UTF-8 sequence b0 b1 [b2] is one of the non-ASCII white space
// characters: U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000.
bool is_wide_space(unsigned char b0, unsigned char b1, unsigned char b2)
{
    switch (b0) {
    case 0xC2:
        return b1 == 0x85 || b1 == 0xA0;
    case 0xE1:
        return b1 == 0x9A && b2 == 0x80;
    case 0xE2:
        return (b1 == 0x80 && (b2 <= 0x8A || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
               (b1 == 0x81 && b2 == 0x9F);
    case 0xE3:
        return b1 == 0x80 && b2 == 0x80;
    default:
        return false;
    }
}

// Length of the white space character that starts `text`, or 0.
size_t leading_space(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 < 0x80)
        return is_space(text[0]) ? 1 : 0;
    const size_t len = b0 == 0xC2 ? 2 : 3;
    if (text.size() < len || (b0 & 0xF0) != (len == 2 ? 0xC0 : 0xE0))
        return 0;
    return is_wide_space(b0, static_cast<unsigned char>(text[1]),
                         len == 3 ? static_cast<unsigned char>(text[2]) : 0)
               ? len
               : 0;
}

// Length of the white space character that ends `text`, or 0.
size_t trailing_space(std::string_view text)
{
    if (text.empty())
        return 0;
    if (static_cast<unsigned char>(text.back()) < 0x80)
        return is_space(text.back()) ? 1 : 0;
    for (size_t len : {size_t(2), size_t(3)})
        if (text.size() >= len && leading_space(text.substr(text.size() - len)) == len)
            return len;
    return 0;
}

[[noreturn]] void fail(std::string_view arg_name, std::string_view err_location, std::string_view expecting,
                       std::string_view shown)
{
    std::string msg = "Invalid parameter ";
    msg.append(arg_name);
    msg += " in ";
    msg.append(err_location);
    msg += ": expecting ";
    msg.append(expecting);
    msg += ", got \"";
    msg += shown_value(shown);
    msg += '"';
    throw ValueError(msg);
}

bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Python-style floor division of doubles, so the bar length matches
// int(length * iteration // total) exactly.
double floor_div(double a, double b)
{
    double mod = std::fmod(a, b);
    double div = (a - mod) / b;
    if (mod != 0.0 && ((b < 0) != (mod < 0)))
        div -= 1.0;
    if (div == 0.0)
        return std::copysign(0.0, a / b);
    double fl = std::floor(div);
    if (div - fl > 0.5)
        fl += 1.0;
    return fl;
}

} // namespace

std::string line_location(long line, std::string_view file)
{
    std::string s = "line ";
    s += std::to_string(line);
    s += " in ";
    s.append(file);
    return s;
}

std::string_view trim(std::string_view text)
{
    while (size_t n = leading_space(text))
        text.remove_prefix(n);
    while (size_t n = trailing_space(text))
        text.remove_suffix(n);
    return text;
}

std::string shown_value(std::string_view text, size_t max_chars)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    size_t chars = 0;
    size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    auto escape_byte = [&](unsigned char b) {
        out += "\\x";
        out += hex[b >> 4];
        out += hex[b & 15];
    };
    while (i < n) {
        if (chars == max_chars) {
            out += "\u2026";
            break;
        }
        ++chars;
        const unsigned char c = s[i];
        if (c < 0x80) {
            if (c == '\n')
                out += "\\n";
            else if (c == '\r')
                out += "\\r";
            else if (c == '\t')
                out += "\\t";
            else if (c < 0x20 || c == 0x7F)
                escape_byte(c);
            else
                out += static_cast<char>(c);
            ++i;
            continue;
        }
        size_t len = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        }
        bool ok = len > 0 && i + len <= n;
        for (size_t k = 1; ok && k < len; ++k) {
            ok = (s[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        ok = ok && !(len == 3 && cp < 0x800) && !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) &&
             !(cp >= 0xD800 && cp <= 0xDFFF);
        if (!ok) {
            escape_byte(c);
            ++i;
            continue;
        }
        const bool hidden = (cp >= 0x80 && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029 ||
                            (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
        if (hidden) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += hex[(cp >> shift) & 15];
        } else {
            out.append(text.data() + i, len);
        }
        i += len;
    }
    return out;
}

std::optional<double> to_double(std::string_view text)
{
    std::string_view t = trim(text);
    if (t.empty())
        return std::nullopt;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
        // from_chars takes no sign of its own after ours.
        if (t.empty() || t[0] == '+' || t[0] == '-')
            return std::nullopt;
    }
    double value = 0;
    auto res = std::from_chars(t.data(), t.data() + t.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as strtod does.
        std::string copy(t);
        value = std::strtod(copy.c_str(), nullptr);
    } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
        return std::nullopt;
    }
    if (std::isnan(value)) {
        // from_chars also takes "nan(chars)"; only the plain words are numbers here.
        if (!iequals(t, "nan"))
            return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<double> to_decimal(std::string_view text)
{
    const std::string_view t = trim(text);
    for (char c : t) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
        if (!allowed)
            return std::nullopt;
    }
    const auto value = to_double(t);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::int64_t parse_int(std::string_view arg_name, double arg_value, std::string_view err_location, bool)
{
    if (std::isfinite(arg_value) && arg_value == std::trunc(arg_value) && arg_value >= -9.2233720368547758e18 &&
        arg_value < 9.2233720368547758e18)
        return static_cast<std::int64_t>(arg_value);
    std::string shown = format_double(arg_value);
    fail(arg_name, err_location, "a whole number", shown);
}

std::optional<std::int64_t> parse_int(std::string_view arg_name, std::string_view arg_value,
                                      std::string_view err_location, bool allow_empty)
{
    const std::string_view t = trim(arg_value);
    if (t.empty() && allow_empty)
        return std::nullopt;
    std::string_view digits = t;
    if (!digits.empty() && digits[0] == '+')
        digits.remove_prefix(1);
    const size_t first_digit = !digits.empty() && digits[0] == '-' && digits.size() == t.size() ? 1 : 0;
    std::int64_t value = 0;
    if (digits.size() > first_digit && digits[first_digit] >= '0' && digits[first_digit] <= '9') {
        auto res = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (res.ec == std::errc() && res.ptr == digits.data() + digits.size())
            return value;
    }
    fail(arg_name, err_location, "a whole number", t);
}

std::optional<double> parse_float(std::string_view arg_name, std::string_view arg_value,
                                  std::string_view err_location, bool allow_empty)
{
    const std::string_view t = trim(arg_value);
    if (t.empty() && allow_empty)
        return std::nullopt;
    if (auto v = to_double(t))
        return v;
    fail(arg_name, err_location, "a number", t);
}

std::optional<bool> parse_bool(std::string_view arg_name, std::string_view arg_value,
                               std::string_view err_location, bool allow_empty)
{
    const std::string_view t = trim(arg_value);
    if (t.empty() && allow_empty)
        return std::nullopt;
    if (iequals(t, "true") || iequals(t, "yes") || t == "1")
        return true;
    if (iequals(t, "false") || iequals(t, "no") || t == "0")
        return false;
    fail(arg_name, err_location, "yes/no", t);
}

std::vector<std::string> missing_fields(const std::vector<std::string>& header,
                                        const std::vector<std::string>& expected_fields)
{
    std::vector<std::string> missing;
    for (const auto& f : expected_fields) {
        bool found = false;
        for (const auto& h : header)
            if (h == f) {
                found = true;
                break;
            }
        if (!found)
            missing.push_back(f);
    }
    return missing;
}

std::string join(const std::vector<std::string>& names, std::string_view separator)
{
    std::string s;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            s.append(separator);
        s += names[i];
    }
    return s;
}

void validate_csv_format(std::string_view filename, const CsvReader& reader,
                         const std::vector<std::string>& expected_fields)
{
    const auto missing = missing_fields(reader.header(), expected_fields);
    if (missing.empty())
        return;
    std::string msg = "Invalid format for CSV file ";
    msg.append(filename);
    msg += ": the file does not contain the field/s ";
    msg += join(missing);
    throw ValueError(msg);
}

void print_progress_bar(double iteration, double total, std::string_view prefix, std::string_view suffix,
                        int decimals, int length, std::string_view fill, std::ostream& out)
{
    const std::string percent = format_fixed(100.0 * (iteration / total), decimals);
    const double filled_d = floor_div(static_cast<double>(length) * iteration, total);
    long filled = std::isfinite(filled_d) ? static_cast<long>(filled_d) : 0;
    std::string line;
    line.reserve(prefix.size() + suffix.size() + static_cast<size_t>(length) * fill.size() + 32);
    line += '\r';
    line.append(prefix);
    line += " |";
    for (long i = 0; i < filled; ++i)
        line.append(fill);
    for (long i = std::max(filled, 0L); i < length; ++i)
        line += '-';
    line += "| ";
    line += percent;
    line += "% ";
    line.append(suffix);
    if (iteration == total)
        line += '\n';
    out << line;
    out.flush();
}

ProgressBar::ProgressBar(int total, std::string prefix, std::string suffix, bool start_now, std::ostream& out)
    : _total(total), _prefix(std::move(prefix)), _suffix(std::move(suffix)), _out(out)
{
    if (total <= 0)
        throw ValueError("ProgressBar needs a positive total, got " + std::to_string(total));
    if (start_now)
        progress(0);
}

void ProgressBar::progress(int n)
{
    const double percentage =
        round_half_even(static_cast<double>(n) / static_cast<double>(_total) * 1000.0) / 10.0;
    if (_last_progress && *_last_progress == percentage)
        return;
    _last_progress = percentage;
    print_progress_bar(percentage, 100, _prefix, _suffix, 1, 100, "\u2588", _out);
}

void throw_split_length_mismatch(size_t elems, size_t args)
{
    throw ValueError("split_list_at: is_bound_args has " + std::to_string(args) + " items but elems has " +
                     std::to_string(elems));
}

} // namespace penvora
