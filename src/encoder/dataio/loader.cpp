#include "loader.h"

#include "charactersfromstrokes.h"
#include "codedfolder.h"
#include "folderchange.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <set>
#include <unordered_map>

namespace penvora::encoder::dataio {

namespace {

// The plain digits form that parse_int accepts, without the trimming and
// message building it does; absent means "ask parse_int".
std::optional<std::int64_t> quick_int(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    const char* b = text.data();
    const char* e = b + text.size();
    if (*b == '-' && text.size() > 1 && b[1] >= '0' && b[1] <= '9') {
        // from_chars takes the minus sign itself
    } else if (*b < '0' || *b > '9') {
        return std::nullopt;
    }
    std::int64_t v = 0;
    auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr != e)
        return std::nullopt;
    return v;
}

// The plain decimal forms the encoder writes (523.0, -12, 0.035), read
// without the general parser: a mantissa of at most 15 digits is exact in a
// double and so is 10^k for k <= 22, so one division gives the correctly
// rounded value, the same double the general parser gives. Absent means "use
// the general parser".
std::optional<double> quick_decimal(std::string_view text)
{
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
            ++digits;
            fraction += point;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || digits > 15)
        return std::nullopt;
    const double value = static_cast<double>(mantissa) / kPow10[fraction];
    return negative ? -value : value;
}

double traj_value(std::optional<std::string_view> cell, std::string_view name, long line, std::string_view path)
{
    if (cell)
        if (auto v = quick_decimal(*cell))
            return *v;
    return parse_traj_value(cell, name, line, path);
}

// A whole number as the column typing reads one (parse_int's text form).
std::optional<std::int64_t> whole_number(std::string_view text)
{
    std::string_view t = trim(text);
    if (!t.empty() && t[0] == '+') {
        t.remove_prefix(1);
        if (t.empty() || t[0] < '0' || t[0] > '9')
            return std::nullopt;
    }
    return quick_int(t);
}

// A decimal number in the usual notation. The words inf, infinity and nan are
// text here: in a column of targets or codes they are words, not numbers.
std::optional<double> decimal_number(std::string_view text)
{
    const std::string_view t = trim(text);
    for (char c : t)
        if ((c >= 'a' && c <= 'z' && c != 'e') || (c >= 'A' && c <= 'Z' && c != 'E'))
            return std::nullopt;
    return to_double(t);
}

enum class ColumnKind { Whole, Decimal, Text };

// `cells` holds `width` cells a row.
ColumnKind column_kind(const std::vector<std::string_view>& cells, size_t width, size_t col)
{
    ColumnKind kind = ColumnKind::Whole;
    for (size_t i = col; i < cells.size(); i += width) {
        const std::string_view cell = cells[i];
        if (cell.empty())
            continue;
        if (kind == ColumnKind::Whole && !whole_number(cell))
            kind = ColumnKind::Decimal;
        if (kind == ColumnKind::Decimal && !decimal_number(cell))
            return ColumnKind::Text;
    }
    return kind;
}

CellValue typed_cell(std::string_view cell, ColumnKind kind)
{
    if (cell.empty())
        return CellValue();
    switch (kind) {
    case ColumnKind::Whole:
        return CellValue::read(CellValue(*whole_number(cell)), std::string(trim(cell)));
    case ColumnKind::Decimal:
        return CellValue::read(CellValue(*decimal_number(cell)), std::string(trim(cell)));
    case ColumnKind::Text:
        break;
    }
    return CellValue(cell);
}

// Response cells are text; a trailing ".0" is what a numeric response
// becomes when a table program has typed it, so it is taken off.
std::string response_text(std::string_view cell)
{
    if (cell.size() >= 2 && cell.substr(cell.size() - 2) == ".0")
        cell.remove_suffix(2);
    return std::string(cell);
}

// Lines of `text`, counting a last line without its end: an upper bound on
// its CSV rows, for reserving room for them at once (growing a table by
// copies touches fresh memory each time, which is slow on some systems).
size_t line_count(std::string_view text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// What one strokes row and one trajectory sample keep, with the later copy of
// each sample into its stroke.
constexpr size_t kStrokeCost = 160;
constexpr size_t kSampleCost = sizeof(std::int64_t) + 2 * sizeof(TrajectoryPoint);

// ---------------------------------------------------------------- plain trajectory rows

// Reading the encoder's own trajectory files without the general CSV reader:
// its header, then rows of plain numbers, split and converted in one pass.
// Whatever the pass does not recognise as that form makes it give up before
// anything is kept, and the general reader reads the file instead, so that
// values, warnings and messages are the general reader's in every case.
//
// The scanning relies on the byte after the text being no digit, point,
// comma or line end: a std::string's terminating NUL.

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The header the encoder writes (saving.cpp).
constexpr std::string_view kEncoderTrajHeader = "char_num,stroke,pen_down,x,y,pressure,time";

inline bool line_end_at(const char* p, const char* end)
{
    return p == end || *p == '\n' || *p == '\r';
}

// Reads the digits at q into m (m * 10 + digit each) and returns the
// position after them. Digits beyond what m holds wrap it; callers count
// digits.
inline const char* skip_digits(const char* q, std::uint64_t& m)
{
    for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned('0')) < 10; ++q)
        m = m * 10 + d;
    return q;
}

// A whole number of 1 to 18 plain digits at q, then a comma: its value, and
// the position after the comma; null otherwise.
inline const char* whole_field(const char* q, std::int64_t& value)
{
    std::uint64_t m = 0;
    const char* e = skip_digits(q, m);
    if (e == q || e - q > 18 || *e != ',')
        return nullptr;
    value = static_cast<std::int64_t>(m);
    return e + 1;
}

// The field at p when it is not a plain decimal: read as the general reader
// reads it, and the field's end; null when the field holds a quote or a byte
// outside ASCII, or is not a number (the general reader then says why).
const char* other_number_field(const char* p, const char* end, double& value)
{
    const char* q = p;
    for (; q != end && *q != ',' && *q != '\n' && *q != '\r'; ++q)
        if (*q == '"' || static_cast<unsigned char>(*q) >= 0x80)
            return nullptr;
    const auto v = to_decimal(std::string_view(p, static_cast<size_t>(q - p)));
    if (!v)
        return nullptr;
    value = *v;
    return q;
}

// The value of the field at p as the general reader gives it, and the
// field's end (a comma, a line end or the text's end); null as for
// other_number_field. Plain decimals of at most 15 digits are converted here
// exactly as quick_decimal converts them: an exact mantissa and one
// correctly rounded division.
inline const char* number_field(const char* p, const char* end, double& value)
{
    const char* q = p;
    const bool negative = *q == '-';
    q += negative;
    std::uint64_t m = 0;
    const char* first = q;
    q = skip_digits(q, m);
    std::ptrdiff_t digits = q - first, fraction = 0;
    if (*q == '.') {
        const char* f = ++q;
        q = skip_digits(q, m);
        fraction = q - f;
        digits += fraction;
    }
    if (digits > 0 && digits <= 15 && (*q == ',' || line_end_at(q, end))) {
        const double v = static_cast<double>(m) / kPow10[fraction];
        value = negative ? -v : v;
        return q;
    }
    return other_number_field(p, end, value);
}

// The samples of a trajectory file in the encoder's form: the encoder's
// header on the first line, then rows of exactly its seven fields, the first
// three plain whole numbers, without quotes, blank lines, lone CRs or bytes
// outside ASCII. Absent for any other file, and when there are no rows.
std::optional<TrajPoints> plain_traj_points(const std::string& text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    const size_t h = kEncoderTrajHeader.size();
    if (text.compare(0, h, kEncoderTrajHeader) != 0)
        return std::nullopt;
    p += h;
    if (p != end && *p == '\r')
        ++p;
    if (p == end || *p != '\n' || ++p == end)
        return std::nullopt;

    TrajPoints result;
    // The encoder's rows take 25 to 35 bytes: room for all of them at once
    // (a file of longer rows takes a little more room than it needs).
    const size_t rows_hint = static_cast<size_t>(end - p) / 24 + 1;
    result.points.reserve(rows_hint);
    result.stroke_nums.reserve(rows_hint);
    // The general reader's limit, counted the same way; past it the general
    // reader says so (or, should it meet anything else first, that).
    const size_t max_rows = LoadBudget::kDefaultLimit / kSampleCost;
    size_t n_rows = 0;
    while (p != end) {
        if (++n_rows > max_rows)
            return std::nullopt;
        std::int64_t ignored = 0, stroke = 0;
        double x = 0, y = 0, z = 0, t = 0;
        if (!(p = whole_field(p, ignored)) || !(p = whole_field(p, stroke)) || !(p = whole_field(p, ignored)) ||
            !(p = number_field(p, end, x)) || *p++ != ',' || !(p = number_field(p, end, y)) || *p++ != ',' ||
            !(p = number_field(p, end, z)) || *p++ != ',' || !(p = number_field(p, end, t)))
            return std::nullopt;
        if (p != end) {
            if (*p == '\r' && ++p == end)
                return std::nullopt; // a lone CR
            if (*p != '\n')
                return std::nullopt; // more fields, or a lone CR
            ++p;
            if (p != end && (*p == '\n' || *p == '\r'))
                return std::nullopt; // a blank line
        }
        result.stroke_nums.push_back(stroke);
        result.points.emplace_back(x, y, z, t);
    }
    return result;
}

const std::vector<std::string> kRequiredIndexCols = {"trial_id", "sub_trial_num", "response"};
// Read for every trial; the load fails without them rather than make trials without them.
const std::vector<std::string> kPerTrialIndexCols = {
    "target_id", "target", "time_in_session", "rc", "sound_file_length", "traj_file_name", "time_in_day", "date"};

void require_index_columns(const std::string& path, const CsvReader& reader, const std::vector<std::string>& cols)
{
    const auto missing = missing_fields(reader.header(), cols);
    if (!missing.empty())
        throw ValueError("Invalid format for " + path + ": the file does not contain the field/s " + join(missing));
}

const CellValue& cell(const IndexRow& row, std::string_view name)
{
    static const CellValue absent;
    auto it = row.find(name);
    return it == row.end() ? absent : it->second;
}

// The index read and checked whole, its rows made one at a time: a row made
// for each trial as it is loaded (and dropped with it) keeps the memory of
// a long session's index down to its text and cells.
class IndexTable {
public:
    // Absent without "trials.csv". Fails as load_trials_index does, before
    // any row is made.
    static std::optional<IndexTable> read(const CommittedFiles& files, std::ostream& out);

    size_t size() const { return row_lines_.size(); }
    // The row as an IndexRow: every column of the header, typed by column.
    IndexRow row(size_t r) const;
    const std::string& path() const { return path_; }
    const std::string& name() const { return name_; }
    const std::vector<long>& row_lines() const { return row_lines_; }

private:
    IndexTable(std::string path, CsvReader reader)
        : path_(std::move(path)), name_(base_name(path_)), reader_(std::move(reader))
    {
    }

    std::string path_, name_;
    CsvReader reader_;                   // owns the text that the cells view
    size_t width_ = 0;                   // the header's columns
    std::vector<std::string_view> cells_; // width_ a row; empty past a short row's end
    std::vector<ColumnKind> kinds_;
    std::vector<long> row_lines_;        // data row position + 1
};

std::optional<IndexTable> IndexTable::read(const CommittedFiles& files, std::ostream& out)
{
    std::string path = trial_index_filename(files.dir());
    if (!files.exists("trials.csv"))
        return std::nullopt;
    std::string text = files.read("trials.csv");
    const size_t lines = line_count(text);
    const size_t text_size = text.size();
    CsvReader reader(std::move(text), path);
    require_index_columns(path, reader, kRequiredIndexCols);
    require_index_columns(path, reader, kPerTrialIndexCols);
    IndexTable t(std::move(path), std::move(reader));
    CsvReader& r = t.reader_;

    const auto& header = r.header();
    t.width_ = header.size();
    // Room for every row at once. A file of many short rows under a wide
    // header could ask for far more than its text; the budget below refuses
    // that as the rows come.
    t.cells_.reserve(std::min(lines * t.width_, text_size + 1));
    t.row_lines_.reserve(lines);
    // Every row becomes a map with an entry per column, however short the row.
    size_t row_cost = 0;
    for (const auto& col : header)
        row_cost += LoadBudget::kEntryCost + col.size();
    LoadBudget budget(t.path_);
    // Fields past the header are left out.
    while (r.read_row()) {
        const size_t n = std::min(t.width_, r.size());
        size_t text = 0;
        for (size_t c = 0; c < n; ++c) {
            text += r.fields()[c].size();
            t.cells_.push_back(r.fields()[c]);
        }
        t.cells_.resize(t.cells_.size() + (t.width_ - n));
        budget.charge(row_cost + text);
        t.row_lines_.push_back(r.row_count() + 1);
    }
    warn_extra_fields(r, out);

    // The column read by the loader for each name is the last one of that name.
    t.kinds_.assign(t.width_, ColumnKind::Text);
    for (size_t c = 0; c < t.width_; ++c) {
        const std::string& col = header[c];
        if (col == "trial_id" || col == "sub_trial_num" || col == "response" || col == "sound_file_length" ||
            col == "traj_file_name")
            continue;
        t.kinds_[c] = column_kind(t.cells_, t.width_, c);
    }

    // The cells that can fail, row by row in the order row() reads them, so
    // that a bad one fails the read as it failed reading every row at once.
    const auto c_trial = static_cast<size_t>(r.column("trial_id"));
    const auto c_sub = static_cast<size_t>(r.column("sub_trial_num"));
    for (size_t row = 0; row < t.size(); ++row) {
        const std::string_view* cells = &t.cells_[row * t.width_];
        const auto where = [&] { return line_location(t.row_lines_[row], t.name_); };
        if (!quick_int(cells[c_trial]))
            parse_int("trial_id", cells[c_trial], where());
        if (!quick_int(cells[c_sub]))
            parse_int("sub_trial_num", cells[c_sub], where());
        for (size_t c = 0; c < t.width_; ++c)
            if (header[c] == "sound_file_length" && !cells[c].empty() && !quick_decimal(cells[c]))
                parse_float("sound_file_length", cells[c], where());
    }
    return t;
}

IndexRow IndexTable::row(size_t r) const
{
    const std::string where = line_location(row_lines_[r], name_);
    const std::string_view* cells = &cells_[r * width_];
    const auto& header = reader_.header();
    IndexRow row;
    row["trial_id"] = *parse_int("trial_id", cells[static_cast<size_t>(reader_.column("trial_id"))], where);
    row["sub_trial_num"] =
        *parse_int("sub_trial_num", cells[static_cast<size_t>(reader_.column("sub_trial_num"))], where);
    for (size_t c = 0; c < width_; ++c) {
        const std::string& col = header[c];
        const std::string_view text = cells[c];
        if (col == "trial_id" || col == "sub_trial_num")
            continue;
        if (col == "response")
            row[col] = response_text(text);
        else if (col == "sound_file_length")
            row[col] = text.empty() ? 0.0 : *parse_float(col, text, where);
        else
            row[col] = typed_cell(text, kinds_[c]);
    }
    return row;
}

// New stroke objects for the strokes listed for a trial; absent, and said
// so, when none is listed.
std::optional<std::vector<StrokePtr>> listed_strokes(const StrokesByTrial& strokes_by_trial,
                                                     const std::string& dir_name, std::int64_t trial_id,
                                                     std::int64_t sub_trial_num, std::ostream& out)
{
    std::optional<std::vector<StrokePtr>> listed = strokes_by_trial.strokes_of(trial_id, sub_trial_num);
    if (!listed)
        out << "ERROR: Invalid data in " << dir_name << ": no strokes for trial #" << trial_id
            << " (sub-trial=" << sub_trial_num << ")\n";
    return listed;
}

} // namespace

void visit_coded_trials(const std::string& dir_name, std::optional<std::int64_t> block,
                        const TrialIndexFilter& trial_index_filter, const TrialVisitor& visit, std::ostream& out,
                        const TrialFailureHandler& on_trial_failure)
{
    const CommittedFiles files(dir_name);
    const std::optional<IndexTable> index = IndexTable::read(files, out);
    if (!index)
        return;
    StrokesByTrial strokes_by_trial = load_strokes_file(files, out);
    const std::string& index_name = index->name();
    const std::optional<RecordedCharacters> recorded = load_recorded_characters(files);
    if (recorded)
        for (const auto& problem : recorded->problems)
            out << "WARNING: " << problem << " (joins between characters recorded there are not read)\n";

    for (size_t r = 0; r < index->size(); ++r) {
        const IndexRow row = index->row(r);
        if (trial_index_filter && !trial_index_filter(row))
            continue;
        const std::int64_t trial_id = row.at("trial_id").as_int();
        const std::int64_t sub_trial_num = row.at("sub_trial_num").as_int();

        // Every trial gets stroke objects of its own: a (trial, sub-trial)
        // listed twice in the index must not share points (mirroring one would
        // mirror the other), and a trial handed to `visit` takes its samples
        // with it.
        std::optional<std::vector<StrokePtr>> listed =
            listed_strokes(strokes_by_trial, dir_name, trial_id, sub_trial_num, out);
        if (!listed)
            continue;
        CodedTrialPtr trial;
        try {
            std::vector<StrokePtr> strokes = std::move(*listed);

            const CellValue& file_cell = cell(row, "traj_file_name");
            const std::string traj_file_name = file_cell.is_absent() ? std::string() : file_cell.to_text();
            // The index must not make the loader open files outside the folder.
            if (!is_plain_file_name(traj_file_name))
                throw ValueError("Invalid parameter traj_file_name in " +
                                 line_location(index->row_lines()[r], index_name) +
                                 ": expecting a file name without folder, got \"" + shown_value(traj_file_name) +
                                 "\"");
            if (!load_trajectory(files, traj_file_name, strokes, out))
                continue;

            const std::string& response = row.at("response").as_text();
            const CellValue& rc = cell(row, "rc");
            // The joins come between the characters' derivation and the letters,
            // since a character that extends another takes no letter of its own.
            std::vector<Character> characters =
                _create_characters(strokes, trial_id, cell(row, "target_id"), false, std::nullopt, out);
            bool any_join = false;
            if (recorded) {
                _set_recorded_joins(characters, *recorded, trial_id, sub_trial_num, out);
                for (const auto& c : characters)
                    any_join = any_join || c.extends.has_value();
            }
            if (!any_join && cell(row, "has_corrections") == CellValue(1))
                out << "WARNING: trial #" << trial_id << " (sub-trial=" << sub_trial_num << ") has corrections but "
                    << join_path(dir_name, "characters.csv") << " records no join for it\n";
            if (!response.empty())
                _update_response_characters(characters, trial_id, cell(row, "target_id"), rc == CellValue("OK"),
                                            response, out);

            trial = std::make_shared<CodedTrial>(
                block, trial_id, sub_trial_num, cell(row, "target_id"), cell(row, "target"),
                cell(row, "time_in_session"), rc, response, cell(row, "sound_file_length").to_number().value_or(0.0),
                traj_file_name, cell(row, "time_in_day"), cell(row, "date"), std::move(characters),
                std::move(strokes));
        } catch (const Error& e) {
            if (!on_trial_failure)
                throw;
            on_trial_failure(row, e);
            continue;
        }
        visit(std::move(trial));
    }
}

namespace {

void load_folder(const std::string& dir_name, std::optional<std::int64_t> block,
                 const TrialIndexFilter& trial_index_filter, CodedDataset& result, std::ostream& out)
{
    visit_coded_trials(dir_name, block, trial_index_filter, [&](CodedTrialPtr trial) { result.append(std::move(trial)); },
                       out);
}

} // namespace

// ---------------------------------------------------------------- trials index

std::optional<TrialsIndex> _load_trials_index(const std::string& dir_name, std::ostream& out)
{
    return load_trials_index(CommittedFiles(dir_name), out);
}

std::optional<TrialsIndex> load_trials_index(const CommittedFiles& files, std::ostream& out)
{
    std::optional<IndexTable> table = IndexTable::read(files, out);
    if (!table)
        return std::nullopt;
    TrialsIndex index;
    index.path = table->path();
    index.row_lines = table->row_lines();
    index.rows.reserve(table->size());
    for (size_t r = 0; r < table->size(); ++r)
        index.rows.push_back(table->row(r));
    return index;
}

// ---------------------------------------------------------------- strokes table

StrokesByTrial _load_strokes_file(const std::string& dir_name, std::ostream& out)
{
    return load_strokes_file(CommittedFiles(dir_name), out);
}

StrokesByTrial load_strokes_file(const CommittedFiles& files, std::ostream& out)
{
    StrokesByTrial strokes;
    const std::string path = join_path(files.dir(), "strokes.csv");
    if (!files.exists("strokes.csv"))
        return strokes;
    CsvReadOptions options;
    options.utf8 = Utf8Mode::DropInvalid;
    std::string text = files.read("strokes.csv");
    strokes.reserve(line_count(text));
    CsvReader reader(std::move(text), path, options);
    validate_csv_format(path, reader, strokes_cols);
    const int c_trial = reader.column("trial_id");
    const int c_sub = reader.column("sub_trial_num");
    const int c_stroke = reader.column("stroke");
    const int c_char = reader.column("char_num");
    const int c_paper = reader.column("on_paper");

    LoadBudget budget(path);
    while (reader.read_row()) {
        const long line = reader.line_num();
        budget.charge(kStrokeCost);
        // The location is built only for a cell that needs the general parser.
        auto int_cell = [&](const char* name, int col) {
            const std::string_view cell = reader.field(col).value_or(std::string_view());
            if (const auto v = quick_int(cell))
                return *v;
            return *parse_int(name, cell, line_location(line, path));
        };
        const std::int64_t trial_id = int_cell("trial_id", c_trial);
        const std::int64_t sub_trial_num = int_cell("sub_trial_num", c_sub);
        const std::int64_t stroke_num = int_cell("stroke", c_stroke);
        const std::int64_t char_num = int_cell("char_num", c_char);
        const std::string_view paper = reader.field(c_paper).value_or(std::string_view());
        const bool on_paper = paper == "1"   ? true
                              : paper == "0" ? false
                                             : *parse_bool("on_paper", paper, line_location(line, path));

        strokes.add(trial_id, sub_trial_num, stroke_num, char_num, on_paper);
    }
    warn_extra_fields(reader, out);
    strokes.done();
    return strokes;
}

void StrokesByTrial::add(std::int64_t trial_id, std::int64_t sub_trial_num, std::int64_t stroke_num,
                         std::int64_t char_num, bool on_paper)
{
    const std::pair<std::int64_t, std::int64_t> key{trial_id, sub_trial_num};
    if (runs_.empty() || runs_.back().key != key)
        runs_.push_back({key, strokes_.size(), strokes_.size()});
    strokes_.push_back({stroke_num, char_num, on_paper});
    runs_.back().end = strokes_.size();
}

void StrokesByTrial::reserve(size_t n_strokes)
{
    strokes_.reserve(n_strokes);
}

void StrokesByTrial::done()
{
    const auto by_key = [](const Run& a, const Run& b) { return a.key < b.key; };
    if (!std::is_sorted(runs_.begin(), runs_.end(), by_key))
        std::stable_sort(runs_.begin(), runs_.end(), by_key);
}

std::optional<std::vector<StrokePtr>> StrokesByTrial::strokes_of(std::int64_t trial_id,
                                                                 std::int64_t sub_trial_num) const
{
    const Run probe{{trial_id, sub_trial_num}, 0, 0};
    const auto [first, last] = std::equal_range(runs_.begin(), runs_.end(), probe,
                                                [](const Run& a, const Run& b) { return a.key < b.key; });
    if (first == last)
        return std::nullopt;
    size_t n = 0;
    for (auto run = first; run != last; ++run)
        n += run->end - run->begin;
    std::vector<StrokePtr> strokes;
    strokes.reserve(n);
    for (auto run = first; run != last; ++run)
        for (size_t i = run->begin; i < run->end; ++i)
            strokes.push_back(std::make_shared<Stroke>(strokes_[i].stroke_num, strokes_[i].char_num,
                                                       strokes_[i].on_paper));
    return strokes;
}

// ---------------------------------------------------------------- the characters table's joins

std::optional<RecordedCharacters> _load_recorded_characters(const std::string& dir_name)
{
    return load_recorded_characters(CommittedFiles(dir_name));
}

std::optional<RecordedCharacters> load_recorded_characters(const CommittedFiles& files)
{
    static constexpr const char* kName = "characters.csv";
    RecordedCharacters recorded;
    recorded.path = join_path(files.dir(), kName);
    if (!files.exists(kName))
        return std::nullopt;
    try {
        CsvReadOptions options;
        options.utf8 = Utf8Mode::DropInvalid;
        CsvReader reader(files.read_in_folder(kName), recorded.path, options);
        const auto missing = missing_fields(reader.header(), {"trial_id", "sub_trial_num", "char_num"});
        if (!missing.empty()) {
            recorded.problems.push_back("line 1 in " + recorded.path + ": the header lacks the field/s " +
                                        join(missing));
            return recorded;
        }
        const int c_trial = reader.column("trial_id");
        const int c_sub = reader.column("sub_trial_num");
        const int c_char_num = reader.column("char_num");
        const int c_char = reader.column("char");
        const int c_extends = reader.column("extends");
        LoadBudget budget(recorded.path);
        while (reader.read_row()) {
            const long line = reader.line_num();
            const std::string where = line_location(line, recorded.path);
            try {
                auto int_cell = [&](const char* name, int col) {
                    return *parse_int(name, reader.field(col).value_or(std::string_view()), where);
                };
                const std::int64_t trial_id = int_cell("trial_id", c_trial);
                const std::int64_t sub_trial_num = int_cell("sub_trial_num", c_sub);
                const std::int64_t char_num = int_cell("char_num", c_char_num);
                RecordedCharacter row;
                row.line = line;
                row.character = std::string(reader.field(c_char).value_or(std::string_view()));
                row.extends_text = std::string(trim(reader.field(c_extends).value_or(std::string_view())));
                if (!row.extends_text.empty())
                    row.extends = *parse_int("extends", row.extends_text, where);
                budget.charge(LoadBudget::kEntryCost + row.character.size() + row.extends_text.size());
                recorded.rows[{trial_id, sub_trial_num, char_num}] = std::move(row);
            } catch (const ValueError& e) {
                recorded.problems.push_back(e.what());
            }
        }
    } catch (const Error& e) {
        // Unreadable, too large, undecodable or cut off inside a quoted field.
        recorded.rows.clear();
        recorded.problems.push_back(e.what());
    }
    return recorded;
}

void _set_recorded_joins(std::vector<Character>& characters, const RecordedCharacters& recorded,
                         std::int64_t trial_id, std::int64_t sub_trial_num, std::ostream& out)
{
    std::set<std::int64_t> earlier;
    for (Character& c : characters) {
        const auto it = recorded.rows.find({trial_id, sub_trial_num, c.char_num});
        if (it != recorded.rows.end() && it->second.extends) {
            const std::int64_t base = *it->second.extends;
            // The base is the smallest number of a joined group, so it comes first.
            if (base < c.char_num && earlier.count(base))
                c.extends = base;
            else
                out << "WARNING: Invalid join in line " << it->second.line << " in " << recorded.path
                    << ": character #" << c.char_num << " of trial #" << trial_id << " (sub-trial=" << sub_trial_num
                    << ") cannot extend character #" << base << "; the join is ignored\n";
        }
        earlier.insert(c.char_num);
    }
}

// ---------------------------------------------------------------- trajectory files

TrajPoints _load_traj_points(const std::string& path, std::ostream& out)
{
    return _load_traj_points(CsvReader::from_file(path), out);
}

TrajPoints _load_traj_points(CsvReader reader, std::ostream& out)
{
    TrajPoints result;
    const std::string& path = reader.source_name();
    if (!reader.read_row())
        return result;
    static const std::vector<std::string> columns = {"stroke", "x", "y", "pressure", "time"};
    validate_csv_format(path, reader, columns);
    const int c_stroke = reader.column("stroke");
    const int c_x = reader.column("x");
    const int c_y = reader.column("y");
    const int c_z = reader.column("pressure");
    const int c_t = reader.column("time");

    LoadBudget budget(path);
    do {
        const long line = reader.line_num();
        budget.charge(kSampleCost);
        const auto stroke_cell = reader.field(c_stroke);
        if (!stroke_cell)
            throw_short_row("stroke", line, path);
        std::optional<std::int64_t> stroke = quick_int(*stroke_cell);
        if (!stroke)
            stroke = parse_int("stroke", *stroke_cell, line_location(line, path));
        const double x = traj_value(reader.field(c_x), "x", line, path);
        const double y = traj_value(reader.field(c_y), "y", line, path);
        const double z = traj_value(reader.field(c_z), "pressure", line, path);
        const double t = traj_value(reader.field(c_t), "time", line, path);
        result.stroke_nums.push_back(*stroke);
        result.points.emplace_back(x, y, z, t);
    } while (reader.read_row());
    warn_extra_fields(reader, out);
    return result;
}

bool _load_trajectory(const std::string& dir_name, const std::string& traj_file_name,
                      const std::vector<StrokePtr>& strokes, std::ostream& out)
{
    return load_trajectory(CommittedFiles(dir_name), traj_file_name, strokes, out);
}

bool load_trajectory(const CommittedFiles& files, const std::string& traj_file_name,
                     const std::vector<StrokePtr>& strokes, std::ostream& out)
{
    const std::string path = join_path(files.dir(), traj_file_name);
    std::string text = files.read_in_folder(traj_file_name);
    std::optional<TrajPoints> plain = plain_traj_points(text);
    const TrajPoints samples = plain ? std::move(*plain) : _load_traj_points(CsvReader(std::move(text), path), out);
    if (samples.points.empty()) {
        out << "ERROR: No points in trajectory file " << path << ". Trajectory not loaded.\n";
        return false;
    }

    // Runs of consecutive samples of one stroke, per stroke number, in file
    // order: the file normally holds one run per stroke.
    struct Run {
        size_t begin, end;
    };
    std::unordered_map<std::int64_t, std::vector<Run>> runs;
    const size_t n = samples.points.size();
    for (size_t i = 0; i < n;) {
        size_t j = i + 1;
        while (j < n && samples.stroke_nums[j] == samples.stroke_nums[i])
            ++j;
        runs[samples.stroke_nums[i]].push_back({i, j});
        i = j;
    }

    for (const auto& stroke : strokes) {
        stroke->trajectory.clear();
        auto it = runs.find(stroke->stroke_num);
        if (it == runs.end()) {
            // The encoder numbers the pen's movement before the first touch
            // even when the recording began on the paper: that stroke, the
            // first, above the paper and of no character, has no samples.
            const bool leading_space = stroke == strokes.front() && stroke->stroke_num == 1 && !stroke->on_paper &&
                                       stroke->char_num == 0;
            if (!leading_space)
                out << "WARNING: stroke #" << stroke->stroke_num << " not found in " << path << '\n';
            continue;
        }
        size_t count = 0;
        for (const Run& run : it->second)
            count += run.end - run.begin;
        stroke->trajectory.reserve(count);
        for (const Run& run : it->second)
            stroke->trajectory.insert(stroke->trajectory.end(), samples.points.begin() + static_cast<long>(run.begin),
                                      samples.points.begin() + static_cast<long>(run.end));
    }
    return true;
}

// ---------------------------------------------------------------- codings that load

std::vector<std::pair<std::int64_t, std::int64_t>> codings_that_load(const std::string& dir_name, std::ostream& out)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> keys;
    const CommittedFiles files(dir_name);
    const std::optional<TrialsIndex> index = load_trials_index(files, out);
    if (!index)
        return keys;
    const StrokesByTrial strokes_by_trial = load_strokes_file(files, out);
    for (const IndexRow& row : index->rows) {
        const std::int64_t trial_id = row.at("trial_id").as_int();
        const std::int64_t sub_trial_num = row.at("sub_trial_num").as_int();
        std::optional<std::vector<StrokePtr>> listed =
            listed_strokes(strokes_by_trial, dir_name, trial_id, sub_trial_num, out);
        if (!listed)
            continue;
        const std::vector<StrokePtr> strokes = std::move(*listed);
        const CellValue& file_cell = cell(row, "traj_file_name");
        const std::string traj_file_name = file_cell.is_absent() ? std::string() : file_cell.to_text();
        if (!is_plain_file_name(traj_file_name))
            continue;
        try {
            if (!load_trajectory(files, traj_file_name, strokes, out))
                continue;
            _create_characters(strokes, trial_id, cell(row, "target_id"), false, std::nullopt, out);
        } catch (const Error& e) {
            out << "ERROR: trial #" << trial_id << " (sub-trial=" << sub_trial_num << ") does not load: " << e.what()
                << '\n';
            continue;
        }
        keys.emplace_back(trial_id, sub_trial_num);
    }
    return keys;
}

// ---------------------------------------------------------------- load_experiment

CodedDataset load_experiment(const std::string& dir_name, const std::optional<std::vector<std::int64_t>>& block_nums,
                             const TrialIndexFilter& trial_index_filter, std::ostream& out)
{
    if (block_nums && block_nums->empty())
        throw ValueError("Invalid parameter block_nums: expecting one block number per folder (1 folder), got 0");
    CodedDataset result;
    load_folder(dir_name, block_nums ? std::optional<std::int64_t>(block_nums->front()) : std::nullopt,
                trial_index_filter, result, out);
    return result;
}

CodedDataset load_experiment(const std::vector<std::string>& dir_names,
                             const std::optional<std::vector<std::int64_t>>& block_nums,
                             const TrialIndexFilter& trial_index_filter, std::ostream& out)
{
    if (block_nums && block_nums->size() < dir_names.size())
        throw ValueError("Invalid parameter block_nums: expecting one block number per folder (" +
                         std::to_string(dir_names.size()) + " folders), got " + std::to_string(block_nums->size()));
    CodedDataset result;
    for (size_t k = 0; k < dir_names.size(); ++k) {
        const std::int64_t block = block_nums ? (*block_nums)[k] : static_cast<std::int64_t>(k + 1);
        load_folder(dir_names[k], block, trial_index_filter, result, out);
    }
    return result;
}

} // namespace penvora::encoder::dataio
