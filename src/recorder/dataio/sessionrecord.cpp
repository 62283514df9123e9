/*
 * Turns a session record into JSON text and back, and keeps it as a file in the session folder.
 * Writing is one pass: session_record_json builds the whole text in memory and save_session_record
 * hands it to write_file. Reading has two stages: JsonReader checks the syntax and builds a tree
 * of Json values, then Fields takes typed values out of that tree and names the member at fault.
 * Both stages report bad content as ValueError, so a SessionRecord is returned only once the whole
 * text has passed. Fields keeps references into the tree, which must therefore live until the
 * record is filled.
 */
#include "sessionrecord.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include "penvora/csv.h"
#include "penvora/numbers.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <tuple>
#include <utility>

namespace penvora::recorder::dataio {

namespace {

// Goes into the written text only; parsing works from the members it finds and does not compare
// this number.
constexpr int kRecordVersion = 1;
// Limits for the lists of a record being read: 10000 entries pass, 10001 are refused.
constexpr size_t kMaxErrorTypes = 10000;
constexpr size_t kMaxEvents = 10000;
// Values of all kinds in one record: bounds the reader's memory (about 100
// bytes a value) whatever the text holds.
constexpr size_t kMaxValues = 250000;
// Counted in characters, not bytes: 1000 two-byte letters take 2000 bytes and still pass.
constexpr int kMaxTextChars = 1000;

// ---------------------------------------------------------------- writing

void append_json_string(std::string& out, std::string_view text)
{
    // Expects UTF-8. Quotes, backslashes and control characters are escaped because JsonReader,
    // like strict JSON, refuses them bare inside a text.
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, bytes from 0x80 up are negative; without the cast they would
            // count as control characters and multi-byte letters would be broken up.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c; // UTF-8 as it is
            }
        }
    }
    out += '"';
}

// Appends one object on a single line, using the member names that read_tablet looks up. A tablet
// without a name is written as null, which Fields::get treats like a missing member, so it comes
// back without a name.
void append_tablet(std::string& out, const TabletDescription& t)
{
    out += "{\"name\": ";
    if (t.name)
        append_json_string(out, *t.name);
    else
        out += "null";
    out += ", \"x_axis\": [" + std::to_string(t.x_min) + ", " + std::to_string(t.x_max) + "]";
    out += ", \"y_axis\": [" + std::to_string(t.y_min) + ", " + std::to_string(t.y_max) + "]";
    out += ", \"output_range\": [" + std::to_string(t.output_width) + ", " + std::to_string(t.output_height) + "]}";
}

// ---------------------------------------------------------------- reading

// A JSON value as the reader keeps it. The record is small and its reader
// must stand hostile text, so it has a reader of its own: depth-limited,
// strict JSON, UTF-8 only, errors naming the byte.
struct Json {
    // Tells which of the fields below carries the value; the others keep their defaults.
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // In the order of the text, with repeated keys kept; find searches from the back so that the
    // last one counts.
    std::vector<std::pair<std::string, Json>> members;

    // The member `key` (the last of equal keys), or null.
    const Json* find(std::string_view key) const
    {
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (it->first == key)
                return &it->second;
        // A null pointer means that the key is missing. A key written with the value null gives a
        // pointer to a Json of kind Null instead, and error messages tell the two apart.
        return nullptr;
    }
};

// A recursive descent parser for one text. pos_ is the next unread byte and moves forward only;
// the first error throws, so no partly built tree gets out.
class JsonReader {
public:
    // Keeps a view and a reference, not copies: the text and the file name must outlive the
    // reader.
    JsonReader(std::string_view text, const std::string& file) : text_(text), file_(file) {}

    Json read_document()
    {
        // Checking the encoding of the whole text first lets read_string copy bytes above 0x7F
        // without looking at them again.
        if (const size_t bad = find_invalid_utf8(text_); bad != std::string_view::npos)
            fail_at(bad, "a byte that is not UTF-8");
        Json value = read_value(0);
        skip_space();
        // One value must fill the text: "{} x" fails at byte 3.
        if (pos_ != text_.size())
            fail_at(pos_, "text after the end");
        return value;
    }

private:
    // Bounds the recursion of read_value and so its use of the stack. The outermost value has
    // depth 0, so a value inside 32 containers is read and one inside 33 is refused.
    static constexpr int kMaxDepth = 32;

    [[noreturn]] void fail_at(size_t pos, const std::string& what) const
    {
        throw ValueError("The session record " + file_ + " is not valid JSON: " + what + " at byte " +
                         std::to_string(pos));
    }

    void skip_space()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }

    // Consumes the word only when it matches in full; otherwise pos_ stays, so callers can try one
    // alternative after another. It does not look at what follows: in "truex" the word is taken
    // and the caller then fails on the x.
    bool take(std::string_view word)
    {
        if (text_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    Json read_value(int depth)
    {
        // Both limits are tested before anything is stored for this value. Lists and objects count
        // as values too, while keys do not.
        if (depth > kMaxDepth)
            fail_at(pos_, "more than " + std::to_string(kMaxDepth) + " levels of nesting");
        if (++values_ > kMaxValues)
            fail_at(pos_, "more than " + std::to_string(kMaxValues) + " values");
        skip_space();
        if (pos_ >= text_.size())
            fail_at(pos_, "the end of the text where a value should be");
        Json value;
        const char c = text_[pos_];
        if (c == '{') {
            value.kind = Json::Kind::Object;
            ++pos_;
            skip_space();
            // An empty object is accepted only here. After a comma the loop insists on another
            // key, so a comma before the closing brace is an error.
            if (take("}"))
                return value;
            for (;;) {
                skip_space();
                if (pos_ >= text_.size() || text_[pos_] != '"')
                    fail_at(pos_, "no key");
                std::string key = read_string();
                skip_space();
                if (!take(":"))
                    fail_at(pos_, "no ':' after a key");
                // The nested call returns with pos_ just behind the value, where a comma or the
                // closing brace must come next.
                value.members.emplace_back(std::move(key), read_value(depth + 1));
                skip_space();
                if (take("}"))
                    return value;
                if (!take(","))
                    fail_at(pos_, "no ',' or '}' in an object");
            }
        }
        if (c == '[') {
            value.kind = Json::Kind::Array;
            ++pos_;
            skip_space();
            if (take("]"))
                return value;
            for (;;) {
                // After a comma a value must follow: in "[1,]" the bracket reaches read_number,
                // which fails with "no value".
                value.items.push_back(read_value(depth + 1));
                skip_space();
                if (take("]"))
                    return value;
                if (!take(","))
                    fail_at(pos_, "no ',' or ']' in a list");
            }
        }
        if (c == '"') {
            value.kind = Json::Kind::String;
            value.text = read_string();
            return value;
        }
        if (take("true") || take("false")) {
            value.kind = Json::Kind::Bool;
            // Both words end in e, so the letter before it decides: u for true, s for false.
            value.boolean = text_[pos_ - 1] == 'e' && text_[pos_ - 2] == 'u';
            return value;
        }
        // The default kind is already Null, so nothing needs setting.
        if (take("null"))
            return value;
        // Whatever is left must be a number; a misspelt word such as "nul" ends up here and is
        // reported as "no value".
        value.kind = Json::Kind::Number;
        value.number = read_number();
        return value;
    }

    // Checks the JSON form of the number by hand and passes on to to_decimal only the text that
    // was checked. Errors name the first byte of the number, not the byte where the check stopped.
    double read_number()
    {
        const size_t start = pos_;
        // Moves past a run of digits and returns its length, so 0 means that a required digit is
        // missing.
        auto digits = [&] {
            const size_t from = pos_;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
                ++pos_;
            return pos_ - from;
        };
        if (pos_ < text_.size() && text_[pos_] == '-')
            ++pos_;
        // Taken after the minus sign, so that the leading zero test works for negative numbers
        // too: 0, -0 and 0.5 pass, 01 and -01 do not.
        const size_t first = pos_;
        if (digits() == 0)
            fail_at(start, "no value");
        if (text_[first] == '0' && pos_ - first > 1)
            fail_at(start, "a number with a leading zero");
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (digits() == 0)
                fail_at(start, "a number without digits after its point");
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-'))
                ++pos_;
            if (digits() == 0)
                fail_at(start, "a number without exponent digits");
        }
        const std::optional<double> number = to_decimal(text_.substr(start, pos_ - start));
        if (!number)
            fail_at(start, "a number out of range");
        return *number;
    }

    unsigned hex4()
    {
        if (pos_ + 4 > text_.size())
            fail_at(pos_, "a short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            // Makes room for the next digit, the first one being the most significant.
            code <<= 4;
            if (h >= '0' && h <= '9')
                code |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f')
                code |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
                code |= static_cast<unsigned>(h - 'A' + 10);
            else
                fail_at(pos_ - 1, "a bad \\u escape");
        }
        return code;
    }

    // Encodes one code point in one to four bytes: 0xE9 becomes C3 A9. The caller must have joined
    // surrogate pairs already, since surrogates are not rejected here.
    static void append_utf8(std::string& out, unsigned code)
    {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // At the opening quote; returns the string's UTF-8 text.
    std::string read_string()
    {
        // Keeps the place of the opening quote: a text that never ends is reported where it began,
        // not at the end of the file.
        const size_t start = pos_++;
        std::string out;
        for (;;) {
            if (pos_ >= text_.size())
                fail_at(start, "a text without its closing quote");
            const char c = text_[pos_++];
            if (c == '"')
                return out;
            // A line break or tab inside a text must be written as an escape.
            if (static_cast<unsigned char>(c) < 0x20)
                fail_at(pos_ - 1, "a control character in a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos_ >= text_.size())
                fail_at(start, "a text without its closing quote");
            const char e = text_[pos_++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned code = hex4();
                // A low half may not come first. hex4 has moved past the escape, so going back 6
                // bytes names its backslash.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    fail_at(pos_ - 6, "a lone UTF-16 surrogate");
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // A high half counts only with a second escape directly behind it. When there
                    // is none, take leaves pos_ in place and the error names the first escape.
                    if (!take("\\u"))
                        fail_at(pos_ - 6, "a lone UTF-16 surrogate");
                    const unsigned low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        fail_at(pos_ - 6, "a lone UTF-16 surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                append_utf8(out, code);
                break;
            }
            default:
                fail_at(pos_ - 1, "a bad escape");
            }
        }
    }

    std::string_view text_;
    const std::string& file_;
    size_t pos_ = 0;
    // Runs over the whole document, so many small lists count as much as one long list.
    size_t values_ = 0;
};

// The number of characters of a UTF-8 text.
size_t characters(std::string_view text)
{
    // Counts the bytes that start a character by leaving out continuation bytes (binary 10xxxxxx),
    // so C3 A9 counts once. This needs valid UTF-8, which read_document has established.
    size_t n = 0;
    for (const char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Typed access to the members of one JSON object. The getters either return a value that passed
// its checks or throw through one message form, with where_ giving the path to the object. The
// object and the file name are held by reference and must outlive it.
class Fields {
public:
    Fields(const Json& object, std::string where, const std::string& file)
        : object_(object), where_(std::move(where)), file_(file)
    {
    }

    // A null pointer is shown as "missing", other values by their content or kind, as in
    // "events[3].at should be a date and time but it is missing".
    [[noreturn]] void fail(std::string_view key, const std::string& expected, const Json* value) const
    {
        std::string shown;
        if (!value)
            shown = "missing";
        else if (value->kind == Json::Kind::String)
            shown = "\"" + shown_value(value->text, 40) + "\"";
        else if (value->kind == Json::Kind::Number)
            shown = shown_value(format_double(value->number), 40);
        else
            shown = value->kind == Json::Kind::Array    ? "a list"
                  : value->kind == Json::Kind::Object ? "an object"
                  : value->kind == Json::Kind::Bool   ? (value->boolean ? "true" : "false")
                                                      : "null";
        throw ValueError("Invalid value in " + file_ + ": " + where_ + std::string(key) + " should be " + expected +
                         " but it is " + shown);
    }

    // For optional members: null counts as absent. Required members go through find instead, so
    // that a null there is reported as a wrong value.
    const Json* get(std::string_view key) const
    {
        const Json* value = object_.find(key);
        return value && value->kind != Json::Kind::Null ? value : nullptr;
    }

    // The value is passed apart from its key so that an entry of a list can be checked too, under
    // the name of the list.
    std::string text(std::string_view key, const Json* value) const
    {
        if (!value || value->kind != Json::Kind::String)
            fail(key, "a text", value);
        if (characters(value->text) > kMaxTextChars)
            fail(key, "a text of at most " + std::to_string(kMaxTextChars) + " characters", value);
        return value->text;
    }
    std::string text(std::string_view key) const { return text(key, object_.find(key)); }

    std::int32_t whole(std::string_view key, const Json* value) const
    {
        // The range is tested before the cast, because converting a double that does not fit an
        // int32 is undefined. The test is on the value, not the spelling: 3, 3.0 and 3e0 all give
        // 3, and 3.5 fails.
        if (!value || value->kind != Json::Kind::Number || std::floor(value->number) != value->number ||
            value->number < std::numeric_limits<std::int32_t>::min() ||
            value->number > std::numeric_limits<std::int32_t>::max())
            fail(key, "a whole number", value);
        return static_cast<std::int32_t>(value->number);
    }

    int rotation(std::string_view key) const
    {
        const std::int32_t angle = whole(key, object_.find(key));
        if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
            fail(key, "0, 90, 180 or 270", object_.find(key));
        return angle;
    }

    QDateTime moment(std::string_view key) const
    {
        const Json* value = object_.find(key);
        // The length limit, in bytes, keeps long texts away from the date parser.
        if (!value || value->kind != Json::Kind::String || value->text.size() > 64)
            fail(key, "a date and time", value);
        // Reads the form record_time_text writes, with milliseconds and offset. Qt takes a text
        // without an offset as local time.
        const QDateTime moment = QDateTime::fromString(QString::fromStdString(value->text), Qt::ISODateWithMs);
        if (!moment.isValid())
            fail(key, "a date and time (ISO 8601)", value);
        return moment;
    }

    // Returns a reference into the parsed tree, valid only while the root value lives.
    const std::vector<Json>& list(std::string_view key, size_t max_size) const
    {
        const Json* value = object_.find(key);
        if (!value || value->kind != Json::Kind::Array)
            fail(key, "a list", value);
        // Thrown directly because fail would describe the value only as "a list", without its
        // size.
        if (value->items.size() > max_size)
            throw ValueError("Invalid value in " + file_ + ": " + where_ + std::string(key) + " holds " +
                             std::to_string(value->items.size()) + " entries, more than " + std::to_string(max_size));
        return value->items;
    }

    // A pair of whole numbers [a, b].
    std::pair<std::int32_t, std::int32_t> pair(std::string_view key) const
    {
        // The limit of 2 refuses longer lists, so the test below is left with the short ones: [1,
        // 2, 3] is reported as too many entries, [5] as not being a pair.
        const std::vector<Json>& items = list(key, 2);
        if (items.size() != 2)
            fail(key, "a pair of whole numbers", object_.find(key));
        return {whole(key, &items[0]), whole(key, &items[1])};
    }

    const Json& object(std::string_view key) const
    {
        const Json* value = object_.find(key);
        if (!value || value->kind != Json::Kind::Object)
            fail(key, "an object", value);
        return *value;
    }

private:
    const Json& object_;
    std::string where_; // "" or "events[3]." and the like
    const std::string& file_;
};

// Each member may be missing or null and then keeps the default of TabletDescription. An axis is
// set as a pair or not at all, since a bad entry throws before the assignment.
TabletDescription read_tablet(const Json& object, const std::string& where, const std::string& file)
{
    const Fields f(object, where, file);
    TabletDescription t;
    if (f.get("name"))
        t.name = f.text("name");
    if (f.get("x_axis"))
        std::tie(t.x_min, t.x_max) = f.pair("x_axis");
    if (f.get("y_axis"))
        std::tie(t.y_min, t.y_max) = f.pair("y_axis");
    if (f.get("output_range"))
        std::tie(t.output_width, t.output_height) = f.pair("output_range");
    return t;
}

} // namespace

std::string record_time_text(const QDateTime& moment)
{
    const int offset = moment.offsetFromUtc();
    // Converting to the moment's own offset keeps its clock reading. The format has no zone, so
    // the offset is added by hand below.
    std::string text = moment.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    // The sign is split off first, as dividing a negative offset would give negative minutes as
    // well: -12600 seconds is 210 minutes and becomes -03:30. UTC gives +00:00.
    const int minutes = std::abs(offset) / 60;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return text + zone;
}

// Builds the text by hand in a fixed order, with one event after another on its own lines.
// Optional parts of an event are left out when unset, which parsing reads back as unset.
std::string session_record_json(const SessionRecord& record)
{
    std::string out = "{\n";
    out += "  \"record\": \"Penvora recorder session\",\n";
    out += "  \"record_version\": " + std::to_string(kRecordVersion) + ",\n";
    out += "  \"started\": ";
    append_json_string(out, record_time_text(record.started));
    out += ",\n  \"rotation_angle\": " + std::to_string(record.rotation_angle) + ",\n";
    out += "  \"error_types\": [";
    for (size_t i = 0; i < record.error_types.size(); ++i) {
        if (i)
            out += ", ";
        append_json_string(out, record.error_types[i]);
    }
    out += "],\n  \"completed_targets\": ";
    // These two texts must stay the same as those parse_session_record compares with, or saved
    // records could no longer be read.
    out += record.only_ok_completes ? "\"only OK\"" : "\"any mark\"";
    out += ",\n  \"events\": [";
    for (size_t i = 0; i < record.events.size(); ++i) {
        const SessionEvent& e = record.events[i];
        // The comma goes before every event but the first, so none is left before the closing
        // bracket.
        out += i ? ",\n    {" : "\n    {";
        out += "\"event\": ";
        append_json_string(out, e.event);
        out += ", \"at\": ";
        append_json_string(out, record_time_text(e.at));
        if (e.program_version) {
            out += ", \"program_version\": ";
            append_json_string(out, *e.program_version);
        }
        if (e.rotation_angle)
            out += ", \"rotation_angle\": " + std::to_string(*e.rotation_angle);
        if (e.tablet) {
            out += ",\n     \"tablet\": ";
            append_tablet(out, *e.tablet);
        }
        out += "}";
    }
    out += record.events.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

// Each save writes the full record again, earlier events included, so the caller must pass the
// complete record and not just what is new.
void save_session_record(const std::string& results_path, const SessionRecord& record)
{
    write_file(join_path(results_path, session_record_filename), session_record_json(record));
}

// Top-level members are optional: a missing or null one leaves the default of SessionRecord, and
// unknown ones are ignored. An event, once present, must have its "event" and "at". The file name
// serves only for messages.
SessionRecord parse_session_record(std::string_view json, const std::string& file)
{
    // Tested before parsing, so an oversized text costs no work; a text of exactly the limit
    // passes.
    if (json.size() > kMaxSessionRecordSize)
        throw ValueError("The session record " + file + " is larger than " +
                         std::to_string(kMaxSessionRecordSize) + " bytes");
    const Json root = JsonReader(json, file).read_document();
    if (root.kind != Json::Kind::Object)
        throw ValueError("The session record " + file + " is not a JSON object");
    const Fields f(root, "", file);

    SessionRecord record;
    if (f.get("started"))
        record.started = f.moment("started");
    if (f.get("rotation_angle"))
        record.rotation_angle = f.rotation("rotation_angle");
    if (f.get("error_types"))
        for (const Json& v : f.list("error_types", kMaxErrorTypes))
            record.error_types.push_back(f.text("error_types", &v));
    if (f.get("completed_targets")) {
        // The comparison is exact, including letter case; "only OK" sets the flag and "any mark"
        // clears it.
        const std::string choice = f.text("completed_targets");
        if (choice != "only OK" && choice != "any mark")
            f.fail("completed_targets", "\"only OK\" or \"any mark\"", f.get("completed_targets"));
        record.only_ok_completes = choice == "only OK";
    }
    if (f.get("events")) {
        const std::vector<Json>& events = f.list("events", kMaxEvents);
        for (size_t i = 0; i < events.size(); ++i) {
            // Counts from 0 and becomes the path in messages, for example
            // "events[2].tablet.x_axis".
            const std::string where = "events[" + std::to_string(i) + "].";
            // Without this test an entry such as 5, which has no members, would be reported as an
            // object lacking its "event".
            if (events[i].kind != Json::Kind::Object)
                throw ValueError("Invalid value in " + file + ": events[" + std::to_string(i) +
                                 "] should be an object");
            const Fields e(events[i], where, file);
            SessionEvent event;
            event.event = e.text("event");
            event.at = e.moment("at");
            if (e.get("program_version"))
                event.program_version = e.text("program_version");
            if (e.get("rotation_angle"))
                event.rotation_angle = e.rotation("rotation_angle");
            if (e.get("tablet"))
                event.tablet = read_tablet(e.object("tablet"), where + "tablet.", file);
            record.events.push_back(std::move(event));
        }
    }
    return record;
}

// An empty result means only that the folder has no record. A record that exists but cannot be
// read or parsed throws, so callers can tell the two cases apart.
std::optional<SessionRecord> load_session_record(const std::string& results_path)
{
    const std::string path = join_path(results_path, session_record_filename);
    if (!path_exists(path))
        return std::nullopt;
    const std::string json = read_file_in_folder(results_path, session_record_filename, kMaxSessionRecordSize);
    return parse_session_record(json, path);
}

// Copies the record's bytes unparsed to a new name and returns that name; the record itself stays
// where it is. The read comes first, so when it fails no copy is made.
std::string keep_unreadable_session_record(const std::string& results_path)
{
    const std::string data =
        read_file_in_folder(results_path, session_record_filename, kMaxSessionRecordSize);
    // Takes the lowest free number, so earlier copies are kept: with 1 and 2 present the new one
    // is session.unreadable-3.json. Numbers end at 9999, after which IoError is thrown.
    for (int n = 1; n < 10000; ++n) {
        const std::string name = "session.unreadable-" + std::to_string(n) + ".json";
        if (path_exists(join_path(results_path, name)))
            continue;
        write_file(join_path(results_path, name), data);
        return name;
    }
    throw IoError("No free name to keep the unreadable session record of " + results_path);
}

} // namespace penvora::recorder::dataio
