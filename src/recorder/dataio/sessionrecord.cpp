#include "sessionrecord.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <cstdio>
#include <limits>

namespace penvora::recorder::dataio {

namespace {

constexpr int kRecordVersion = 1;
constexpr size_t kMaxErrorTypes = 10000;
constexpr size_t kMaxEvents = 100000;
constexpr int kMaxTextChars = 1000;

// ---------------------------------------------------------------- writing

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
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

class Fields {
public:
    Fields(const QJsonObject& object, std::string where, const std::string& file)
        : object_(object), where_(std::move(where)), file_(file)
    {
    }

    [[noreturn]] void fail(const QString& key, const std::string& expected) const
    {
        fail(key, expected, object_.value(key));
    }

    [[noreturn]] void fail(const QString& key, const std::string& expected, const QJsonValue& value) const
    {
        std::string shown;
        if (value.isString())
            shown = "\"" + shown_value(value.toString().toStdString(), 40) + "\"";
        else if (value.isDouble())
            shown = shown_value(QString::number(value.toDouble(), 'g', 17).toStdString(), 40);
        else
            shown = value.isArray() ? "a list" : value.isObject() ? "an object" : value.isBool() ? "true or false"
                  : value.isUndefined() ? "missing" : "null";
        throw ValueError("Invalid value in " + file_ + ": " + where_ + key.toStdString() + " should be " + expected +
                         " but it is " + shown);
    }

    bool has(const QString& key) const { return object_.contains(key) && !object_.value(key).isNull(); }

    std::string text(const QString& key, const QJsonValue& value) const
    {
        if (!value.isString())
            fail(key, "a text", value);
        const QString s = value.toString();
        if (s.size() > kMaxTextChars)
            fail(key, "a text of at most " + std::to_string(kMaxTextChars) + " characters", value);
        return s.toStdString();
    }
    std::string text(const QString& key) const { return text(key, object_.value(key)); }

    std::int32_t whole(const QString& key, const QJsonValue& value) const
    {
        const double d = value.toDouble(std::nan(""));
        if (!value.isDouble() || !(std::floor(d) == d) || d < std::numeric_limits<std::int32_t>::min() ||
            d > std::numeric_limits<std::int32_t>::max())
            fail(key, "a whole number", value);
        return static_cast<std::int32_t>(d);
    }
    std::int32_t whole(const QString& key) const { return whole(key, object_.value(key)); }

    int rotation(const QString& key) const
    {
        const std::int32_t angle = whole(key);
        if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
            fail(key, "0, 90, 180 or 270");
        return angle;
    }

    QDateTime moment(const QString& key) const
    {
        const QJsonValue value = object_.value(key);
        if (!value.isString() || value.toString().size() > 64)
            fail(key, "a date and time");
        const QDateTime moment = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        if (!moment.isValid())
            fail(key, "a date and time (ISO 8601)");
        return moment;
    }

    QJsonArray list(const QString& key, size_t max_size) const
    {
        const QJsonValue value = object_.value(key);
        if (!value.isArray())
            fail(key, "a list");
        const QJsonArray array = value.toArray();
        if (static_cast<size_t>(array.size()) > max_size)
            throw ValueError("Invalid value in " + file_ + ": " + where_ + key.toStdString() + " holds " +
                             std::to_string(array.size()) + " entries, more than " + std::to_string(max_size));
        return array;
    }

    // A pair of whole numbers [a, b].
    std::pair<std::int32_t, std::int32_t> pair(const QString& key) const
    {
        const QJsonArray array = list(key, 2);
        if (array.size() != 2)
            fail(key, "a pair of whole numbers", object_.value(key));
        return {whole(key, array[0]), whole(key, array[1])};
    }

    QJsonObject object(const QString& key) const
    {
        const QJsonValue value = object_.value(key);
        if (!value.isObject())
            fail(key, "an object");
        return value.toObject();
    }

private:
    const QJsonObject& object_;
    std::string where_; // "" or "events[3]." and the like
    const std::string& file_;
};

TabletDescription read_tablet(const QJsonObject& object, const std::string& where, const std::string& file)
{
    const Fields f(object, where, file);
    TabletDescription t;
    if (f.has(QStringLiteral("name")))
        t.name = f.text(QStringLiteral("name"));
    if (f.has(QStringLiteral("x_axis")))
        std::tie(t.x_min, t.x_max) = f.pair(QStringLiteral("x_axis"));
    if (f.has(QStringLiteral("y_axis")))
        std::tie(t.y_min, t.y_max) = f.pair(QStringLiteral("y_axis"));
    if (f.has(QStringLiteral("output_range")))
        std::tie(t.output_width, t.output_height) = f.pair(QStringLiteral("output_range"));
    return t;
}

} // namespace

std::string record_time_text(const QDateTime& moment)
{
    const int offset = moment.offsetFromUtc();
    std::string text = moment.toOffsetFromUtc(offset).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString();
    const int minutes = std::abs(offset) / 60;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60 % 100, minutes % 60);
    return text + zone;
}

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
    out += record.only_ok_completes ? "\"only OK\"" : "\"any mark\"";
    out += ",\n  \"events\": [";
    for (size_t i = 0; i < record.events.size(); ++i) {
        const SessionEvent& e = record.events[i];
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

void save_session_record(const std::string& results_path, const SessionRecord& record)
{
    write_file(join_path(results_path, session_record_filename), session_record_json(record));
}

SessionRecord parse_session_record(std::string_view json, const std::string& file)
{
    if (json.size() > kMaxSessionRecordSize)
        throw ValueError("The session record " + file + " is larger than " +
                         std::to_string(kMaxSessionRecordSize) + " bytes");
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<int>(json.size())), &error);
    if (error.error != QJsonParseError::NoError)
        throw ValueError("The session record " + file + " is not valid JSON: " + error.errorString().toStdString() +
                         " at byte " + std::to_string(error.offset));
    if (!document.isObject())
        throw ValueError("The session record " + file + " is not a JSON object");
    const QJsonObject root = document.object();
    const Fields f(root, "", file);

    SessionRecord record;
    if (f.has(QStringLiteral("started")))
        record.started = f.moment(QStringLiteral("started"));
    if (f.has(QStringLiteral("rotation_angle")))
        record.rotation_angle = f.rotation(QStringLiteral("rotation_angle"));
    if (f.has(QStringLiteral("error_types")))
        for (const QJsonValue& v : f.list(QStringLiteral("error_types"), kMaxErrorTypes))
            record.error_types.push_back(f.text(QStringLiteral("error_types"), v));
    if (f.has(QStringLiteral("completed_targets"))) {
        const std::string choice = f.text(QStringLiteral("completed_targets"));
        if (choice != "only OK" && choice != "any mark")
            f.fail(QStringLiteral("completed_targets"), "\"only OK\" or \"any mark\"");
        record.only_ok_completes = choice == "only OK";
    }
    if (f.has(QStringLiteral("events"))) {
        const QJsonArray events = f.list(QStringLiteral("events"), kMaxEvents);
        for (int i = 0; i < events.size(); ++i) {
            const std::string where = "events[" + std::to_string(i) + "].";
            if (!events[i].isObject())
                throw ValueError("Invalid value in " + file + ": events[" + std::to_string(i) +
                                 "] should be an object");
            const QJsonObject object = events[i].toObject();
            const Fields e(object, where, file);
            SessionEvent event;
            event.event = e.text(QStringLiteral("event"));
            event.at = e.moment(QStringLiteral("at"));
            if (e.has(QStringLiteral("program_version")))
                event.program_version = e.text(QStringLiteral("program_version"));
            if (e.has(QStringLiteral("rotation_angle")))
                event.rotation_angle = e.rotation(QStringLiteral("rotation_angle"));
            if (e.has(QStringLiteral("tablet")))
                event.tablet = read_tablet(e.object(QStringLiteral("tablet")),
                                           where + "tablet.", file);
            record.events.push_back(std::move(event));
        }
    }
    return record;
}

std::optional<SessionRecord> load_session_record(const std::string& results_path)
{
    const std::string path = join_path(results_path, session_record_filename);
    if (!path_exists(path))
        return std::nullopt;
    const std::string json = read_file_in_folder(results_path, session_record_filename, kMaxSessionRecordSize);
    return parse_session_record(json, path);
}

std::string keep_unreadable_session_record(const std::string& results_path)
{
    const std::string data =
        read_file_in_folder(results_path, session_record_filename, kMaxSessionRecordSize);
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
