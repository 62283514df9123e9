// Reading the first sheet of an .xlsx archive: the zip archive, its XML
// parts and relationships, shared strings, date styles and the sheet's cells.

#include "workbook.h"
#include "workbook_sheet.h"

#include "penvora/csv.h"
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTextCodec>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace penvora::recorder {

using namespace workbook_sheet;

namespace {

// ---------------------------------------------------------------- dates

// Date and time text of a spreadsheet serial day number (days since the
// workbook's epoch, the fraction being the time of day), rounded to the
// millisecond. Values below 1 are times of day; in the 1900 system the days
// before 1 March 1900 are one off because that system counts a 29 February
// 1900 that never was.
WorkbookCell serial_to_cell(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466) // beyond year 9999
        return WorkbookCell::make_number(serial);
    double day = std::floor(serial);
    long long ms = std::llround((serial - day) * 86400000.0);
    if (ms >= 86400000) {
        day += 1;
        ms -= 86400000;
    }
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60);
    std::string time_text = clock;
    if (ms % 1000) {
        std::snprintf(clock, sizeof clock, ".%03lld000", ms % 1000);
        time_text += clock;
    }
    WorkbookCell c;
    if (serial < 1 && day == 0) {
        c.kind = Kind::Time;
        c.text = time_text;
        return c;
    }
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


bool is_builtin_date_format(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
}

// ---------------------------------------------------------------- zip access

std::uint32_t read_u16(const char* p)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8;
}

// The archive's own count of parts, from its end-of-central-directory record,
// checked before the archive's directory is read into memory.
void check_part_count(std::string_view data, const std::string& path)
{
    constexpr size_t kRecord = 22;
    if (data.size() < kRecord)
        return;
    const size_t first = data.size() > kRecord + 65535 ? data.size() - kRecord - 65535 : 0;
    for (size_t i = data.size() - kRecord + 1; i-- > first;) {
        if (std::memcmp(data.data() + i, "PK\x05\x06", 4) != 0)
            continue;
        const std::uint32_t parts = read_u16(data.data() + i + 10);
        // 0xFFFF defers to the zip64 record; the count is checked once open.
        if (parts != 0xFFFF && parts > kMaxWorkbookParts)
            fail(path, "the archive lists " + std::to_string(parts) + " parts, more than a workbook has");
        return;
    }
}

// An archive read from memory; the data must outlive it.
class ZipArchive {
public:
    ZipArchive(std::string_view data, const std::string& path) : path_(path)
    {
        check_part_count(data, path);
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
        if (source) {
            zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
            if (!zip_)
                zip_source_free(source);
        }
        if (!zip_) {
            const std::string reason = zip_error_strerror(&error);
            zip_error_fini(&error);
            fail(path, reason);
        }
        zip_error_fini(&error);
        const zip_int64_t parts = zip_get_num_entries(zip_, 0);
        if (parts < 0 || static_cast<std::uint64_t>(parts) > kMaxWorkbookParts) {
            zip_discard(zip_);
            zip_ = nullptr;
            fail(path, "the archive lists " + std::to_string(parts) + " parts, more than a workbook has");
        }
    }
    ~ZipArchive()
    {
        if (zip_)
            zip_discard(zip_);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // The part's bytes; absent when the archive has no such part. Part names
    // compare without regard to case, as the packaging rules say. A part that
    // inflates past kMaxWorkbookPartSize fails as soon as it does.
    std::optional<QByteArray> read(const std::string& name)
    {
        const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
        if (index < 0)
            return std::nullopt;
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
            st.size > kMaxWorkbookPartSize)
            too_large(name);
        zip_file_t* file = zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0);
        if (!file)
            fail(path_, "cannot open the part " + name + ": " + zip_strerror(zip_));
        struct Closer {
            zip_file_t* f;
            ~Closer() { zip_fclose(f); }
        } closer{file};
        QByteArray data;
        if (st.valid & ZIP_STAT_SIZE)
            data.reserve(static_cast<int>(st.size));
        char buf[1 << 16];
        zip_int64_t got;
        while ((got = zip_fread(file, buf, sizeof buf)) > 0) {
            if (static_cast<std::uint64_t>(data.size()) + static_cast<std::uint64_t>(got) > kMaxWorkbookPartSize)
                too_large(name);
            data.append(buf, static_cast<int>(got));
        }
        if (got < 0)
            fail(path_, "cannot read the part " + name + ": " + zip_file_strerror(file));
        return data;
    }

    QByteArray require(const std::string& name)
    {
        auto data = read(name);
        if (!data)
            fail(path_, "the part " + name + " is missing");
        return *data;
    }

private:
    [[noreturn]] void too_large(const std::string& name)
    {
        fail(path_, "the part " + name + " inflates to more than " + size_text(kMaxWorkbookPartSize));
    }

    std::string path_;
    zip_t* zip_ = nullptr;
};

// ---------------------------------------------------------------- XML parts

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Refuses what the XML reader would handle in more than linear time or
// memory: document type declarations (entities can expand a few bytes into
// gigabytes) and elements with more than kMaxXmlAttributes attributes
// (attributes are checked against each other). Workbook parts have neither.
void check_xml_shape(std::string_view xml, const std::string& path, const std::string& part)
{
    auto skip_past = [&](size_t from, std::string_view end) {
        const size_t at = xml.find(end, from);
        return at == std::string_view::npos ? xml.size() : at + end.size();
    };
    size_t i = 0;
    while ((i = xml.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = xml.substr(i);
        if (starts_with(rest, "<!--")) {
            i = skip_past(i + 4, "-->");
        } else if (starts_with(rest, "<![CDATA[")) {
            i = skip_past(i + 9, "]]>");
        } else if (starts_with(rest, "<?")) {
            i = skip_past(i + 2, "?>");
        } else if (starts_with(rest, "<!")) {
            fail(path, "the part " + part + " holds a document type declaration, which workbooks never use");
        } else {
            int attributes = 0;
            for (++i; i < xml.size() && xml[i] != '>' && xml[i] != '<'; ++i) {
                const char c = xml[i];
                if (c == '"' || c == '\'') {
                    const size_t close = xml.find(c, i + 1);
                    i = close == std::string_view::npos ? xml.size() - 1 : close;
                } else if (c == '=' && ++attributes > kMaxXmlAttributes) {
                    fail(path, "the part " + part + " has an element with more than " +
                                   std::to_string(kMaxXmlAttributes) + " attributes");
                }
            }
        }
    }
}

// The encoding that the first bytes of an XML document show (UTF-16 and
// UTF-32, with or without byte-order mark), or null for 8-bit text; the mark
// is taken off.
QTextCodec* unicode_encoding(QByteArray& data)
{
    auto at = [&](int i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0x100u; };
    struct Form {
        unsigned b[4];
        int mark;
        const char* codec;
    };
    static const Form forms[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, 4, "UTF-32LE"}, {{0x00, 0x00, 0xFE, 0xFF}, 4, "UTF-32BE"},
        {{0xFF, 0xFE, 0x100, 0x100}, 2, "UTF-16LE"}, {{0xFE, 0xFF, 0x100, 0x100}, 2, "UTF-16BE"},
        {{0x3C, 0x00, 0x00, 0x00}, 0, "UTF-32LE"}, {{0x00, 0x00, 0x00, 0x3C}, 0, "UTF-32BE"},
        {{0x3C, 0x00, 0x100, 0x100}, 0, "UTF-16LE"}, {{0x00, 0x3C, 0x100, 0x100}, 0, "UTF-16BE"},
    };
    for (const Form& f : forms) {
        bool match = true;
        for (int k = 0; k < 4 && match; ++k)
            match = f.b[k] == 0x100u || at(k) == f.b[k];
        if (match) {
            data.remove(0, f.mark);
            return QTextCodec::codecForName(f.codec);
        }
    }
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        data.remove(0, 3);
    return nullptr;
}

// The part as UTF-8 XML without its declaration, ready for the XML reader:
// other encodings are converted here, so that the checks of check_xml_shape
// see what the reader will read.
QByteArray prepare_xml(QByteArray data, const std::string& path, const std::string& part)
{
    QTextCodec* codec = unicode_encoding(data);
    if (codec)
        data = codec->toUnicode(data).toUtf8();
    if (data.startsWith("<?xml")) {
        const int end = data.indexOf("?>");
        if (end > 0) {
            const QByteArray declaration = data.left(end);
            const int at = declaration.indexOf("encoding");
            if (!codec && at >= 0) {
                const int open = declaration.indexOf('"', at) >= 0 ? declaration.indexOf('"', at)
                                                                   : declaration.indexOf('\'', at);
                const int close = open >= 0 ? declaration.indexOf(declaration[open], open + 1) : -1;
                const QByteArray name = close > open ? declaration.mid(open + 1, close - open - 1).trimmed() : "";
                if (name.compare("UTF-8", Qt::CaseInsensitive) != 0 && name.compare("UTF8", Qt::CaseInsensitive) != 0) {
                    QTextCodec* declared = QTextCodec::codecForName(name);
                    if (!declared)
                        fail(path, "the part " + part + " is in the unknown encoding " +
                                       shown_value(name.toStdString()));
                    data = declared->toUnicode(data.mid(end + 2)).toUtf8();
                    check_xml_shape(std::string_view(data.constData(), static_cast<size_t>(data.size())), path, part);
                    return data;
                }
            }
            data.remove(0, end + 2);
        }
    }
    check_xml_shape(std::string_view(data.constData(), static_cast<size_t>(data.size())), path, part);
    return data;
}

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
    for (const auto& a : xml.attributes())
        if (a.name() == QLatin1String("id") && a.namespaceUri().endsWith(QLatin1String("relationships")))
            return a.value().toString().toStdString();
    return {};
}

void check_xml(const QXmlStreamReader& xml, const std::string& path, const std::string& part)
{
    if (xml.hasError())
        fail(path, "the part " + part + " is not well-formed XML: " + xml.errorString().toStdString());
}

// The reader over a part's text (prepare_xml), which it must outlive.
struct Part {
    QByteArray text;
    QXmlStreamReader xml;
    Part(QByteArray data, const std::string& path, const std::string& name)
        : text(prepare_xml(std::move(data), path, name)), xml(text)
    {
    }
};

std::map<std::string, Relationship> read_relationships(ZipArchive& zip, const std::string& path,
                                                       const std::string& source, LoadBudget& budget)
{
    std::map<std::string, Relationship> rels;
    const std::string rels_name = rels_part_of(source);
    const auto data = zip.read(rels_name);
    if (!data)
        return rels;
    Part part(*data, path, rels_name);
    QXmlStreamReader& xml = part.xml;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
            continue;
        Relationship rel;
        std::string type = attr(xml, QLatin1String("Type"));
        rel.type = type.substr(type.rfind('/') + 1);
        rel.external = attr(xml, QLatin1String("TargetMode")) == "External";
        rel.target = rel.external ? attr(xml, QLatin1String("Target"))
                                  : resolve_target(source, attr(xml, QLatin1String("Target")));
        std::string id = attr(xml, QLatin1String("Id"));
        budget.charge(LoadBudget::kEntryCost + id.size() + rel.type.size() + rel.target.size());
        rels[std::move(id)] = std::move(rel);
    }
    check_xml(xml, path, rels_name);
    return rels;
}

std::optional<std::string> first_of_type(const std::map<std::string, Relationship>& rels, const std::string& type)
{
    for (const auto& [id, rel] : rels)
        if (rel.type == type && !rel.external)
            return rel.target;
    return std::nullopt;
}

// ---------------------------------------------------------------- text

int hex_digit(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// _xHHHH_ stands for the character U+HHHH (Excel writes control characters
// so), decoded in one pass.
QString decode_escapes(const QString& text)
{
    if (!text.contains(QLatin1String("_x")))
        return text;
    QString out;
    out.reserve(text.size());
    const int n = text.size();
    for (int i = 0; i < n;) {
        if (text[i] == QLatin1Char('_') && i + 6 < n && text[i + 1] == QLatin1Char('x') &&
            text[i + 6] == QLatin1Char('_')) {
            int code = 0;
            for (int k = 2; k < 6 && code >= 0; ++k) {
                const int d = hex_digit(text[i + k]);
                code = d < 0 ? -1 : code * 16 + d;
            }
            if (code >= 0) {
                out += QChar(static_cast<ushort>(code));
                i += 7;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// Text from the XML of a string item: the <t> elements of the item and of its
// rich-text runs, without phonetic guides (<rPh>), with the _xHHHH_ escapes
// of control characters decoded. Reads to the end of the current element.
std::string read_string_item(QXmlStreamReader& xml)
{
    QString text;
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
    return decode_escapes(text).toStdString();
}

std::vector<std::string> read_shared_strings(ZipArchive& zip, const std::string& path, const std::string& part,
                                             LoadBudget& budget)
{
    std::vector<std::string> strings;
    const auto data = zip.read(part);
    if (!data)
        return strings;
    Part reader(*data, path, part);
    QXmlStreamReader& xml = reader.xml;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si")) {
            strings.push_back(read_string_item(xml));
            budget.charge(sizeof(std::string) + strings.back().size());
        }
    }
    check_xml(xml, path, part);
    return strings;
}

// For every cell format (the index a cell's s attribute names), whether it
// shows dates.
std::vector<bool> read_date_styles(ZipArchive& zip, const std::string& path, const std::string& part,
                                   LoadBudget& budget)
{
    std::vector<bool> date_styles;
    const auto data = zip.read(part);
    if (!data)
        return date_styles;
    // Each custom format is judged once, however many cell formats use it.
    std::map<int, bool> custom_is_date;
    std::vector<int> xf_formats;
    Part reader(*data, path, part);
    QXmlStreamReader& xml = reader.xml;
    int in_cell_xfs = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                budget.charge(LoadBudget::kEntryCost);
                custom_is_date[xml.attributes().value(QLatin1String("numFmtId")).toInt()] =
                    is_date_format(attr(xml, QLatin1String("formatCode")));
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
    date_styles.reserve(xf_formats.size());
    for (int id : xf_formats) {
        auto it = custom_is_date.find(id);
        date_styles.push_back(it != custom_is_date.end() ? it->second : is_builtin_date_format(id));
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
    if (type == "inlineStr")
        return WorkbookCell::make_text(inline_text.value_or(""));
    if (!value || value->isEmpty())
        return WorkbookCell{};
    if (type == "s") {
        bool ok = false;
        const long index = value->trimmed().toLong(&ok);
        if (!ok || index < 0 || static_cast<size_t>(index) >= ctx.shared.size())
            fail(ctx.path, "a cell names the shared string " + shown_value(value->toStdString()) +
                               ", which does not exist");
        return WorkbookCell::make_text(ctx.shared[static_cast<size_t>(index)]);
    }
    if (type == "str")
        return WorkbookCell::make_text(value->toStdString());
    if (type == "b")
        return WorkbookCell::make_boolean(value->trimmed() == QLatin1String("1") ||
                                          value->trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0);
    if (type == "e")
        return WorkbookCell{};
    if (type == "d") {
        // ISO 8601 text, such as 2024-03-05T14:30:00
        WorkbookCell c;
        c.kind = Kind::DateTime;
        c.text = value->trimmed().toStdString();
        if (c.text.size() > 10 && c.text[10] == 'T')
            c.text[10] = ' ';
        else if (c.text.size() == 10)
            c.text += " 00:00:00";
        return c;
    }
    const std::string number_text = value->toStdString();
    const auto number = to_double(number_text);
    if (!number)
        return WorkbookCell::make_text(number_text);
    if (style >= 0 && static_cast<size_t>(style) < ctx.date_styles.size() && ctx.date_styles[static_cast<size_t>(style)])
        return serial_to_cell(*number, ctx.date1904);
    return WorkbookCell::make_number(*number);
}

// The cells that hold a value, rows and cells without references following
// the previous ones.
std::vector<SheetCell> read_sheet(ZipArchive& zip, const XlsxContext& ctx, const std::string& part,
                                  LoadBudget& budget)
{
    std::vector<SheetCell> cells;
    Part reader(zip.require(part), ctx.path, part);
    QXmlStreamReader& xml = reader.xml;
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
            row = ok && r >= 1 && r <= kMaxSheetRows ? r - 1 : row + 1;
            col = -1;
        } else if (xml.name() == QLatin1String("c")) {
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
            // Rows and cells without references can count past the sheet's
            // last row and column; such cells are no part of it.
            if (cell.kind != Kind::Empty && row < kMaxSheetRows && col < kMaxSheetColumns)
                keep_cell(cells, budget, static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col),
                          std::move(cell));
        }
    }
    check_xml(xml, ctx.path, part);
    return cells;
}

} // namespace

WorkbookTable read_xlsx(std::string_view data, const std::string& path)
{
    ZipArchive zip(data, path);
    LoadBudget budget(path);
    const auto package_rels = read_relationships(zip, path, "", budget);
    const std::string book = first_of_type(package_rels, "officeDocument").value_or("xl/workbook.xml");

    std::string first_sheet_id;
    bool date1904 = false;
    {
        Part reader(zip.require(book), path, book);
        QXmlStreamReader& xml = reader.xml;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("workbookPr")) {
                const auto v = xml.attributes().value(QLatin1String("date1904"));
                date1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (xml.name() == QLatin1String("sheet") && first_sheet_id.empty()) {
                first_sheet_id = relationship_id(xml);
                if (first_sheet_id.empty())
                    fail(path, "the first sheet has no relationship id");
            }
        }
        check_xml(xml, path, book);
    }
    if (first_sheet_id.empty())
        fail(path, "the workbook has no sheet");

    const auto book_rels = read_relationships(zip, path, book, budget);
    const auto sheet = book_rels.find(first_sheet_id);
    if (sheet == book_rels.end() || sheet->second.external)
        fail(path, "the first sheet's part is not listed in the workbook's relationships");
    const auto shared = read_shared_strings(
        zip, path, first_of_type(book_rels, "sharedStrings").value_or("xl/sharedStrings.xml"), budget);
    const auto date_styles =
        read_date_styles(zip, path, first_of_type(book_rels, "styles").value_or("xl/styles.xml"), budget);
    const XlsxContext ctx{path, shared, date_styles, date1904};
    return table_from(read_sheet(zip, ctx, sheet->second.target, budget), path);
}

} // namespace penvora::recorder
