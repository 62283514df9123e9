/*
 * Reads the first sheet of an .xlsx or .xls workbook into typed cells and turns such a table into
 * CSV text. read_workbook picks the parser by the file's first bytes: the .xlsx path follows the
 * zip package's relationships to the workbook, shared strings, styles and sheet, while the .xls
 * path asks freexl cell by cell. Both fill a sparse CellMap, which table_from packs into rows of
 * equal width without the blank ones. workbook_table_to_csv takes row 0 as the header and chooses
 * one text form per column for the rest. Format problems end in fail, which throws IoError.
 */
#include "workbook.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/numbers.h"
#include "penvora/utils.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace penvora::recorder {

// Empty text gives an Empty cell, not a Text cell of length 0, so the readers leave it out of
// their maps and column_form counts it as a gap.
WorkbookCell WorkbookCell::make_text(std::string text)
{
    WorkbookCell c;
    if (!text.empty()) {
        c.kind = Kind::Text;
        c.text = std::move(text);
    }
    return c;
}

WorkbookCell WorkbookCell::make_number(double value)
{
    WorkbookCell c;
    c.kind = Kind::Number;
    c.number = value;
    return c;
}

// The truth value travels in number as 1 or 0; append_cell_text turns it back into a word.
WorkbookCell WorkbookCell::make_boolean(bool value)
{
    WorkbookCell c;
    c.kind = Kind::Boolean;
    c.number = value ? 1 : 0;
    return c;
}

namespace {

using Kind = WorkbookCell::Kind;

// Being noreturn, it lets a function such as read_workbook end with a call to it instead of a
// return value.
[[noreturn]] void fail(const std::string& path, const std::string& reason)
{
    throw IoError("Cannot read the workbook " + path + ": " + reason);
}

// ---------------------------------------------------------------- dates

// Date and time text of a spreadsheet serial day number (days since the
// workbook's epoch, the fraction being the time of day), rounded to the
// millisecond. Values below 1 are times of day; in the 1900 system the days
// before 1 March 1900 are one off because that system counts a 29 February
// 1900 that never was.
WorkbookCell serial_to_cell(double serial, bool date1904)
{
    // NaN, infinities, negative and far too large values have no date here, so the cell stays a
    // plain number even though its format asked for a date.
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) // beyond year 9999
        return WorkbookCell::make_number(serial);
    double day = std::floor(serial);
    long long ms = std::llround((serial - day) * 86400000.0);
    // Rounding can reach a full day: 45356.999999999 gives 86400000 ms, which becomes midnight of
    // day 45357. Without the carry the clock would read 24:00:00.
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    std::string time_text = clock;
    if (ms % 1000) {
        // Three digits of milliseconds are padded to six: half a second is written as ".500000".
        // Whole seconds get no fraction at all.
        std::snprintf(clock, sizeof clock, ".%03lld000", ms % 1000);
        time_text += clock;
    }
    WorkbookCell c;
    // The test on day keeps out a value just below 1 that was rounded up to a full day; that one
    // becomes a date at midnight.
    if (serial < 1 && day == 0) {
        c.kind = Kind::Time;
        c.text = time_text;
        return c;
    }
    // The 1900 system starts at 30 December 1899 so that serials from 61 on come out right: 61 is
    // 1 March 1900. Below 60 one day is added, so serial 1 gives 1 January 1900 and 59 gives 28
    // February.
    QDate epoch = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    if (!date1904 && serial < 60)
        day += 1;
    const QDate date = epoch.addDays(static_cast<qint64>(day));
    c.kind = Kind::DateTime;
    c.text = date.toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " " + time_text;
    return c;
}

// Whether a number format code shows a date or a time: after dropping quoted
// text, escaped characters and bracketed parts ([Red], [$-409]), a day,
// month, year, hour or second token remains.
bool is_date_format(const std::string& code)
{
    std::string rest;
    bool quoted = false;
    int bracket = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (quoted) {
            if (ch == '"')
                quoted = false;
            continue;
        }
        if (ch == '"') {
            quoted = true;
        } else if (ch == '\\' || ch == '_' || ch == '*') {
            ++i; // the next character is literal (or padding)
        } else if (ch == '[') {
            ++bracket;
        } else if (ch == ']') {
            if (bracket > 0)
                --bracket;
        } else if (bracket == 0) {
            if (ch == ';')
                break; // the first section decides
            rest += ch;
        }
    }
    for (char ch : rest) {
        switch (ch) {
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y':
        case 'h': case 'H': case 's': case 'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Used by read_date_styles for ids that the styles part does not define itself; a definition there
// takes precedence over these ranges.
bool is_builtin_date_format(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// ---------------------------------------------------------------- zip access

class ZipArchive {
public:
    // On failure libzip gives only a code, which is turned into text before fail throws. The
    // destructor does not run then, but zip_ is null and there is nothing to release.
    explicit ZipArchive(const std::string& path) : path_(path)
    {
        int err = 0;
        zip_ = zip_open(path.c_str(), ZIP_RDONLY, &err);
        if (!zip_) {
            zip_error_t error;
            zip_error_init_with_code(&error, err);
            std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            fail(path, reason);
        }
    }
    ~ZipArchive()
    {
        // The archive is only read, so it is discarded instead of closed with a write-back.
        if (zip_)
            zip_discard(zip_);
    }
    // The class owns a raw handle; a copy would discard it a second time.
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The part's bytes; absent when the archive has no such part. Part names
    // compare without regard to case, as the packaging rules say.
    std::optional<QByteArray> read(const std::string& name)
    {
        const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::nullopt;
        zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (!file)
            fail(path_, "cannot open the part " + name + ": " + zip_strerror(zip_));
        QByteArray data;
        char buf[1 << 16];
        zip_int64_t got;
        while ((got = zip_fread(file, buf, sizeof buf)) > 0)
            data.append(buf, static_cast<int>(got));
        // The error text belongs to the open part, so it is copied before zip_fclose frees it.
        const std::string reason = got < 0 ? zip_file_strerror(file) : "";
        zip_fclose(file);
        if (got < 0)
            fail(path_, "cannot read the part " + name + ": " + reason);
        return data;
    }

    // For parts without which the workbook cannot be read; read leaves it to the caller to accept
    // an absent part.
    QByteArray require(const std::string& name)
    {
        auto data = read(name);
        if (!data)
            fail(path_, "the part " + name + " is missing");
        return *data;
    }

private:
    std::string path_;
    zip_t* zip_ = nullptr;
};

// ---------------------------------------------------------------- package relationships

struct Relationship {
    std::string type;   // the URI's last segment: "worksheet", "sharedStrings", ...
    std::string target; // the resolved part name, without leading "/"
    bool external = false;
};

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" -> "_rels/.rels".
std::string rels_part_of(const std::string& part)
{
    const size_t slash = part.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return dir + "_rels/" + file + ".rels";
}

// A relationship target relative to the folder of `source` (or absolute when
// it starts with "/"), with "." and ".." segments resolved.
std::string resolve_target(const std::string& source, const std::string& target)
{
    std::string joined;
    if (!target.empty() && target[0] == '/') {
        joined = target.substr(1);
    } else {
        const size_t slash = source.rfind('/');
        joined = (slash == std::string::npos ? "" : source.substr(0, slash + 1)) + target;
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string seg = joined.substr(start, end - start);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = end + 1;
    }
    return join(parts, "/");
}

std::string attr(const QXmlStreamReader& xml, QLatin1String name)
{
    return xml.attributes().value(name).toString().toStdString();
}

// A relationship id attribute ("r:id" whatever its prefix): the attribute
// named id in a relationships namespace.
std::string relationship_id(const QXmlStreamReader& xml)
{
    // Testing the end of the namespace accepts both the transitional and the strict form of the
    // format, whose namespace URIs differ before that last word.
    for (const auto& a : xml.attributes())
        if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("relationships")))
            return a.value().toString().toStdString();
    return {};
}

// Call it after the read loop. atEnd is also true after a parse error, so without this check a
// broken part would pass as a shorter one.
void check_xml(const QXmlStreamReader& xml, const std::string& path, const std::string& part)
{
    if (xml.hasError())
        fail(path, "the part " + part + " is not well-formed XML: " + xml.errorString().toStdString());
}

std::map<std::string, Relationship> read_relationships(ZipArchive& zip, const std::string& path,
                                                       const std::string& source)
{
    std::map<std::string, Relationship> rels;
    const std::string rels_name = rels_part_of(source);
    const auto data = zip.read(rels_name);
    // A missing relationships part is no error here; callers use default part names or report the
    // missing entry themselves.
    if (!data)
        return rels;
    QXmlStreamReader xml(*data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        Relationship rel;
        std::string type = attr(xml, QLatin1String("Type"));
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole type is kept.
        rel.type = type.substr(type.rfind('/') + 1);
        rel.external = attr(xml, QLatin1String("TargetMode")) == "External";
        // An external target is not a part of the archive, so it is stored as written and not
        // resolved against the source's folder.
        rel.target = rel.external ? attr(xml, QLatin1String("Target"))
                                  : resolve_target(source, attr(xml, QLatin1String("Target")));
        rels[attr(xml, QLatin1String("Id"))] = rel;
    }
    check_xml(xml, path, rels_name);
    return rels;
}

// "First" means first in the map's order, which is the text order of the ids, where rId10 comes
// before rId2.
std::optional<std::string> first_of_type(const std::map<std::string, Relationship>& rels, const std::string& type)
{
    for (const auto& [id, rel] : rels)
        if (rel.type == type && !rel.external)
            return rel.target;
    return std::nullopt;
}

// ---------------------------------------------------------------- text

// Text from the XML of a string item: the <t> elements of the item and of its
// rich-text runs, without phonetic guides (<rPh>), with the _xHHHH_ escapes
// of control characters decoded. Reads to the end of the current element.
std::string read_string_item(QXmlStreamReader& xml)
{
    QString text;
    // The caller has already consumed the item's start tag, so the count begins at 1 and reaches 0
    // at its end tag. For a phonetic guide directly in the item, <rPh> sets depth and skip_depth
    // to 2, its <t> goes to 3 and back unread, and </rPh> clears skip_depth before depth returns
    // to 1.
    int depth = 1;
    int skip_depth = 0; // > 0 inside <rPh>
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (skip_depth == 0 && xml.name() == QLatin1String("rPh"))
                skip_depth = depth;
            else if (skip_depth == 0 && xml.name() == QLatin1String("t")) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                --depth; // readElementText consumed the end of <t>
            }
        } else if (xml.isEndElement()) {
            if (depth == skip_depth)
                skip_depth = 0;
            --depth;
        }
    }
    // _xHHHH_ stands for the character U+HHHH (Excel writes control characters so).
    int at = text.indexOf(QLatin1String("_x"));
    while (at >= 0) {
        bool ok = false;
        // The escape is seven characters long, with the closing underscore at offset 6. Anything
        // shorter or not hexadecimal stays as it is, and the search goes on behind its "_x".
        if (at + 7 <= text.size() && text[at + 6] == QLatin1Char('_')) {
            const uint code = text.mid(at + 2, 4).toUInt(&ok, 16);
            if (ok) {
                text.replace(at, 7, QChar(code));
                // The search resumes after the decoded character, so a result is not decoded
                // again: "_x005F_x000D_" becomes the literal text "_x000D_", because the
                // underscore just produced is skipped.
                at = text.indexOf(QLatin1String("_x"), at + 1);
                continue;
            }
        }
        at = text.indexOf(QLatin1String("_x"), at + 2);
    }
    return text.toStdString();
}

// Cells name these strings by position, so an empty item still takes its place in the list. If the
// part is missing the list is empty, which is fine until a cell refers to it.
std::vector<std::string> read_shared_strings(ZipArchive& zip, const std::string& path, const std::string& part)
{
    std::vector<std::string> strings;
    const auto data = zip.read(part);
    if (!data)
        return strings;
    QXmlStreamReader xml(*data);
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings.push_back(read_string_item(xml));
    }
    check_xml(xml, path, part);
    return strings;
}

// For every cell format (the index a cell's s attribute names), whether it
// shows dates.
std::vector<bool> read_date_styles(ZipArchive& zip, const std::string& path, const std::string& part)
{
    std::vector<bool> date_styles;
    const auto data = zip.read(part);
    if (!data)
        return date_styles;
    std::map<int, std::string> custom;
    std::vector<int> xf_formats;
    QXmlStreamReader xml(*data);
    // Only the <xf> entries in <cellXfs> count. Style sheets also hold <xf> elements in
    // <cellStyleXfs>, and taking those in would shift the indices that cells use.
    int in_cell_xfs = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                custom[xml.attributes().value(QLatin1String("numFmtId")).toInt()] =
                    attr(xml, QLatin1String("formatCode"));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                in_cell_xfs = 1;
            } else if (in_cell_xfs && xml.name() == QLatin1String("xf")) {
                xf_formats.push_back(xml.attributes().value(QLatin1String("numFmtId")).toInt());
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            in_cell_xfs = 0;
        }
    }
    check_xml(xml, path, part);
    // Resolved after the whole part is read, so it does not matter whether the format definitions
    // come before or after the cell formats.
    for (int id : xf_formats) {
        auto it = custom.find(id);
        date_styles.push_back(it != custom.end() ? is_date_format(it->second) : is_builtin_date_format(id));
    }
    return date_styles;
}

// "BC12" -> column 54, row 11 (both from 0); false when it is no reference.
bool parse_cell_ref(const QStringRef& ref, long& row, long& col)
{
    int i = 0;
    long c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        // The last column, XFD, is 16384. Checking inside the loop also keeps a long run of
        // letters from overflowing c.
        if (c > 16384)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const long r = ref.mid(i).toLong(&ok);
    if (!ok || r < 1 || r > 1048576)
        return false;
    row = r - 1;
    col = c - 1;
    return true;
}

// Holds references to locals of read_xlsx, so it must not outlive that call.
struct XlsxContext {
    const std::string& path;
    const std::vector<std::string>& shared;
    const std::vector<bool>& date_styles;
    bool date1904;
};

// Reads one <c> element (the reader stands on its start).
WorkbookCell read_cell(QXmlStreamReader& xml, const XlsxContext& ctx, const std::string& type, int style)
{
    std::optional<QString> value;
    std::optional<std::string> inline_text;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("v"))
            value = xml.readElementText();
        else if (xml.name() == QLatin1String("is"))
            inline_text = read_string_item(xml);
        else
            xml.skipCurrentElement(); // <f> and extensions
    }
    // Inline strings carry their text in <is> and have no <v>, so they must be handled before the
    // test for a missing value.
    if (type == "inlineStr")
        return WorkbookCell::make_text(inline_text.value_or(""));
    if (!value || value->isEmpty())
        return WorkbookCell{};
    if (type == "s") {
        bool ok = false;
        const long index = value->trimmed().toLong(&ok);
        // A bad index means the package contradicts itself, so reading stops instead of yielding a
        // blank that would look like real data.
        if (!ok || index < 0 || static_cast<size_t>(index) >= ctx.shared.size())
            fail(ctx.path, "a cell names the shared string " + value->toStdString() + ", which does not exist");
        return WorkbookCell::make_text(ctx.shared[static_cast<size_t>(index)]);
    }
    if (type == "str")
        return WorkbookCell::make_text(value->toStdString());
    if (type == "b")
        return WorkbookCell::make_boolean(value->trimmed() == QLatin1String("1") ||
                                          value->trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    // Error results such as a division by zero are treated as blank cells.
    if (type == "e")
        return WorkbookCell{};
    if (type == "d") {
        // ISO 8601 text, such as 2024-03-05T14:30:00
        WorkbookCell c;
        c.kind = Kind::DateTime;
        c.text = value->trimmed().toStdString();
        // The "T" becomes a space and a bare date gets midnight appended, so "2024-03-05" becomes
        // "2024-03-05 00:00:00". This is the shape serial_to_cell writes and column_form tests
        // for.
        if (c.text.size() > 10 && c.text[10] == 'T')
            c.text[10] = ' ';
        else if (c.text.size() == 10)
            c.text += " 00:00:00";
        return c;
    }
    const std::string number_text = value->toStdString();
    const auto number = to_double(number_text);
    // A value that does not parse as a number is kept as text, so its content is not lost.
    if (!number)
        return WorkbookCell::make_text(number_text);
    // The number format alone tells a date from a number here. A style of -1, or one outside the
    // list, leaves a plain number.
    if (style >= 0 && static_cast<size_t>(style) < ctx.date_styles.size() && ctx.date_styles[static_cast<size_t>(style)])
        return serial_to_cell(*number, ctx.date1904);
    return WorkbookCell::make_number(*number);
}

// Cells by (row, column); rows and cells without references follow the
// previous ones.
using CellMap = std::map<long, std::map<long, WorkbookCell>>;

CellMap read_sheet(ZipArchive& zip, const XlsxContext& ctx, const std::string& part)
{
    CellMap cells;
    const QByteArray data = zip.require(part);
    QXmlStreamReader xml(data);
    // Both start one before the first position, so a row or cell without a reference lands on
    // index 0.
    long row = -1;
    long col = -1;
    bool in_data = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == QLatin1String("sheetData"))
            in_data = false;
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("sheetData")) {
            in_data = true;
        } else if (!in_data) {
            continue;
        } else if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const long r = xml.attributes().value(QLatin1String("r")).toLong(&ok);
            // After row index 4, a row without a usable number becomes 5. The column restarts for
            // each row.
            row = ok && r >= 1 ? r - 1 : row + 1;
            col = -1;
        } else if (xml.name() == QLatin1String("c")) {
            // The defaults are the current row and the next column: after column C (index 2) an
            // unreferenced cell goes to 3. A valid reference overrides both, even the row given by
            // the enclosing <row>.
            long r = row, c = col + 1;
            const auto ref = xml.attributes().value(QLatin1String("r"));
            if (!ref.isEmpty() && parse_cell_ref(ref, r, c))
                row = r;
            if (row < 0)
                row = 0;
            col = c;
            const std::string type = attr(xml, QLatin1String("t"));
            bool style_ok = false;
            int style = xml.attributes().value(QLatin1String("s")).toInt(&style_ok);
            WorkbookCell cell = read_cell(xml, ctx, type, style_ok ? style : -1);
            // Blanks are not stored, so a row of nothing but blanks has no entry in the map and
            // table_from never sees it.
            if (cell.kind != Kind::Empty)
                cells[row][col] = std::move(cell);
        }
    }
    check_xml(xml, ctx.path, part);
    return cells;
}

// Rows close up but columns do not: sheet rows 0 and 5 become table rows 0 and 1, while a sheet
// whose only cell is in column index 2 still gets width 3, with two Empty cells before it. The
// maps' ordering gives rows from top to bottom, and rbegin is a row's last used column.
WorkbookTable table_from(CellMap cells)
{
    WorkbookTable table;
    long width = 0;
    for (const auto& [r, row] : cells)
        if (!row.empty())
            width = std::max(width, row.rbegin()->first + 1);
    for (auto& [r, row] : cells) {
        if (row.empty())
            continue;
        std::vector<WorkbookCell> out(static_cast<size_t>(width));
        for (auto& [c, cell] : row)
            out[static_cast<size_t>(c)] = std::move(cell);
        table.rows.push_back(std::move(out));
    }
    return table;
}

WorkbookTable read_xlsx(const std::string& path)
{
    ZipArchive zip(path);
    const auto package_rels = read_relationships(zip, path, "");
    // The standard locations serve as defaults here and for the shared strings and styles below,
    // for packages that do not list these parts.
    const std::string book = first_of_type(package_rels, "officeDocument").value_or("xl/workbook.xml");
    const QByteArray book_data = zip.require(book);

    std::string first_sheet_id;
    bool date1904 = false;
    {
        QXmlStreamReader xml(book_data);
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const auto v = xml.attributes().value(QLatin1String("date1904"));
                // Decides the epoch for the dates of the whole workbook; without the attribute the
                // 1900 system applies.
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet") && first_sheet_id.empty()) {
                // The first <sheet> in document order is taken, and later ones are passed over.
                // Its id leads to the part's name only through the workbook's own relationships,
                // read below.
                first_sheet_id = relationship_id(xml);
                if (first_sheet_id.empty())
                    fail(path, "the first sheet has no relationship id");
            }
        }
        check_xml(xml, path, book);
    }
    if (first_sheet_id.empty())
        fail(path, "the workbook has no sheet");

    const auto book_rels = read_relationships(zip, path, book);
    const auto sheet = book_rels.find(first_sheet_id);
    if (sheet == book_rels.end() || sheet->second.external)
        fail(path, "the first sheet's part is not listed in the workbook's relationships");
    const auto shared =
        read_shared_strings(zip, path, first_of_type(book_rels, "sharedStrings").value_or("xl/sharedStrings.xml"));
    const auto date_styles = read_date_styles(zip, path, first_of_type(book_rels, "styles").value_or("xl/styles.xml"));
    const XlsxContext ctx{path, shared, date_styles, date1904};
    return table_from(read_sheet(zip, ctx, sheet->second.target));
}

// ---------------------------------------------------------------- xls

WorkbookTable read_xls(const std::string& path)
{
    const void* handle = nullptr;
    // Refers to the handle variable itself, so it sees the value freexl_open stores later and
    // closes the workbook on the normal return as well as when check or fail throws.
    struct Closer {
        const void*& h;
        ~Closer()
        {
            if (h)
                freexl_close(h);
        }
    } closer{handle};
    auto check = [&](int rc, const char* what) {
        if (rc != FREEXL_OK)
            fail(path, std::string(what) + " (freexl error " + std::to_string(rc) + ")");
    };
    check(freexl_open(path.c_str(), &handle), "not a readable .xls workbook");
    unsigned int info = 0;
    check(freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info), "cannot read the workbook's properties");
    // Must be tested before the cells are read, since the contents of a protected workbook are not
    // readable as they stand.
    if (info == FREEXL_BIFF_OBFUSCATED)
        fail(path, "the workbook is protected by a password");
    check(freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info), "cannot read the workbook's properties");
    if (info == 0)
        fail(path, "the workbook has no sheet");
    check(freexl_select_active_worksheet(handle, 0), "cannot open the first sheet");
    unsigned int rows = 0;
    unsigned short cols = 0;
    check(freexl_worksheet_dimensions(handle, &rows, &cols), "cannot read the first sheet's size");

    CellMap cells;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            check(freexl_get_cell_value(handle, r, c, &v), "cannot read a cell");
            WorkbookCell cell;
            // freexl has already told dates from numbers by their format and delivers them as
            // text, so serial_to_cell is not needed on this path. Types not listed leave the cell
            // Empty.
            switch (v.type) {
            case FREEXL_CELL_INT:
                cell = WorkbookCell::make_number(v.value.int_value);
                break;
            case FREEXL_CELL_DOUBLE:
                cell = WorkbookCell::make_number(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell = WorkbookCell::make_text(v.value.text_value ? v.value.text_value : "");
                break;
            case FREEXL_CELL_DATE:
                cell.kind = Kind::DateTime;
                // Midnight is added so that a pure date looks the same as one from an .xlsx file
                // and column_form can recognise it.
                cell.text = std::string(v.value.text_value) + " 00:00:00";
                break;
            case FREEXL_CELL_DATETIME:
                cell.kind = Kind::DateTime;
                cell.text = v.value.text_value;
                break;
            case FREEXL_CELL_TIME:
                cell.kind = Kind::Time;
                cell.text = v.value.text_value;
                break;
            default:
                break;
            }
            if (cell.kind != Kind::Empty)
                cells[static_cast<long>(r)][c] = std::move(cell);
        }
    }
    return table_from(std::move(cells));
}

// ---------------------------------------------------------------- text forms

bool is_whole(double v)
{
    // The finiteness test is needed because an infinity equals its own floor.
    return std::isfinite(v) && v == std::floor(v);
}

void append_whole(std::string& out, double v)
{
    // The limit lies just under the largest 64-bit integer, about 9.22e18; converting a double
    // beyond that range is undefined. Larger values are written without decimals from the double
    // itself.
    if (std::fabs(v) < 9.2e18)
        append_int(out, static_cast<std::int64_t>(v));
    else
        append_fixed(out, v, 0);
}

// The way a column's data cells are written. It is chosen once for the column, so one cell's
// content can change how its neighbours look.
enum class ColumnForm { Cells, Integers, Decimals, Dates };

// Looks at the rows below the header and relies on all rows having the table's full width. The
// flags start true and each non-empty cell can only clear them.
ColumnForm column_form(const WorkbookTable& table, size_t col)
{
    bool any = false, has_empty = false, all_numbers = true, all_whole = true, all_dates = true, all_midnight = true;
    for (size_t r = 1; r < table.rows.size(); ++r) {
        const WorkbookCell& cell = table.rows[r][col];
        if (cell.kind == Kind::Empty) {
            has_empty = true;
            continue;
        }
        any = true;
        all_numbers = all_numbers && cell.kind == Kind::Number;
        all_whole = all_whole && cell.kind == Kind::Number && is_whole(cell.number) && std::fabs(cell.number) < 9.2e18;
        all_dates = all_dates && cell.kind == Kind::DateTime;
        // "yyyy-MM-dd 00:00:00" has 19 characters. The size test comes first because compare
        // throws when position 10 lies beyond the end of the text.
        all_midnight = all_midnight && cell.kind == Kind::DateTime && cell.text.size() == 19 &&
                       cell.text.compare(10, 9, " 00:00:00") == 0;
    }
    if (!any)
        return ColumnForm::Cells;
    // One gap among whole numbers is enough for Decimals: 1, 2, 3 is Integers, but 1, blank, 3 is
    // written through append_double. A Boolean cell is not a Number and leads to Cells.
    if (all_numbers)
        return all_whole && !has_empty ? ColumnForm::Integers : ColumnForm::Decimals;
    // A single cell with another time of day, such as 14:30:00, makes the whole column keep its
    // full date and time text.
    if (all_dates && all_midnight)
        return ColumnForm::Dates;
    return ColumnForm::Cells;
}

// The form a cell has on its own, without regard to its column. A whole number is written as an
// integer here, while the same value in a Decimals column goes through append_double.
void append_cell_text(std::string& out, const WorkbookCell& cell)
{
    switch (cell.kind) {
    case Kind::Empty:
        break;
    case Kind::Text:
    case Kind::DateTime:
    case Kind::Time:
        out += cell.text;
        break;
    case Kind::Number:
        if (is_whole(cell.number))
            append_whole(out, cell.number);
        else
            append_double(out, cell.number);
        break;
    case Kind::Boolean:
        out += cell.number != 0 ? "True" : "False";
        break;
    }
}

} // namespace

WorkbookTable read_workbook(const std::string& path)
{
    // The first bytes tell the kind; read_file gives the platform's errors
    // for a missing or unreadable file.
    std::string head;
    {
        // Reads the whole file but keeps eight bytes; the inner scope frees the rest before a
        // parser opens the file again.
        const std::string data = read_file(path);
        head = data.substr(0, 8);
    }
    // The content decides, not the file name's extension. A file shorter than a signature simply
    // fails both comparisons and ends in the error below.
    if (head.compare(0, 4, "PK\x03\x04", 4) == 0)
        return read_xlsx(path);
    if (head == std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return read_xls(path);
    fail(path, "it is neither an .xlsx nor an .xls workbook");
}

std::string cell_text(const WorkbookCell& cell)
{
    std::string out;
    append_cell_text(out, cell);
    return out;
}

std::string workbook_table_to_csv(const WorkbookTable& table, std::string_view line_end)
{
    std::string out;
    // Without rows the result is an empty string, with no line end.
    if (table.rows.empty())
        return out;
    const size_t width = table.width();
    std::vector<ColumnForm> forms(width);
    for (size_t c = 0; c < width; ++c)
        forms[c] = column_form(table, c);
    CsvWriter writer(out, line_end);
    std::string field;
    for (size_t r = 0; r < table.rows.size(); ++r) {
        for (size_t c = 0; c < width; ++c) {
            const WorkbookCell& cell = table.rows[r][c];
            field.clear();
            // The header keeps its own text because column_form did not look at it. A blank has no
            // value to format, whatever the column's form, and gives an empty field.
            if (r == 0 || cell.kind == Kind::Empty) {
                append_cell_text(field, cell);
            } else {
                // Reading number or cutting text without a check of the kind is sound here,
                // because column_form chose Integers, Decimals or Dates only after finding the
                // matching kind in each non-empty data cell.
                switch (forms[c]) {
                case ColumnForm::Integers:
                    append_whole(field, cell.number);
                    break;
                case ColumnForm::Decimals:
                    append_double(field, cell.number);
                    break;
                case ColumnForm::Dates:
                    // Keeps the date, the first ten characters, since the rest is midnight
                    // throughout the column.
                    field = cell.text.substr(0, 10);
                    break;
                case ColumnForm::Cells:
                    append_cell_text(field, cell);
                    break;
                }
            }
            writer.add(field);
        }
        writer.end_row();
    }
    return out;
}

} // namespace penvora::recorder
