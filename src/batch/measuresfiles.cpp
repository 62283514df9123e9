/*
 * Works out where a table's JSON sidecar goes and what it says; neither function opens a file,
 * both return strings. The path comes from the table's name alone. The text is put together from
 * separate objects for parameters, method, units, columns and sessions, which a root object joins
 * at the end. The caller's settings stand beside the fixed constants of the kinematics code, and
 * the method's prose refers to them by their keys, so the two have to be changed together.
 */
#include "measuresfiles.h"

#include "commandline.h"

#include "penvora/fileio.h"
#include "penvora/version.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cctype>

namespace penvora::batch {

namespace {

// Reads the string as UTF-8. QJsonValue has no constructor for std::string, so the strings from
// the table code and the sessions pass through here.
QJsonValue text(const std::string& s)
{
    return QJsonValue(QString::fromStdString(s));
}

} // namespace

std::string measures_sidecar_path(const std::string& table_path)
{
    const std::string ending = ".csv";
    // The name must be longer than the ending: a file called just ".csv" has no stem to keep and
    // becomes ".csv.json".
    if (table_path.size() > ending.size()) {
        std::string tail = table_path.substr(table_path.size() - ending.size());
        // Only this copy of the ending is lowered, so "Run.CSV" matches and gives "Run.json" with
        // its stem as typed. The cast to unsigned char is needed because tolower is undefined for
        // negative values, which bytes of non-ASCII names can have.
        for (char& c : tail)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (tail == ending)
            return table_path.substr(0, table_path.size() - ending.size()) + ".json";
    }
    return table_path + ".json";
}

std::string measures_sidecar_json(const std::string& table_path, encoder::kinematics::Level level,
                                  const encoder::kinematics::Parameters& p,
                                  const std::vector<MeasuredSession>& sessions)
{
    namespace kin = encoder::kinematics;
    const auto [major, minor, patch] = version();

    QJsonObject parameters;
    parameters["rate_hz"] = p.rate;
    parameters["cutoff_hz"] = p.cutoff;
    parameters["filter_order"] = kin::kFilterOrder;
    parameters["pad_cutoff_periods"] = kin::kPadCutoffPeriods;
    parameters["pause_ms"] = p.pause_ms;
    parameters["stop_speed"] = p.stop_speed;
    parameters["stop_ms"] = p.stop_ms;
    parameters["stop_merge_ms"] = p.stop_merge_ms;
    parameters["inversion_threshold"] = p.inversion_threshold;
    parameters["min_run_samples"] = static_cast<double>(kin::kMinRunSamples);
    parameters["min_grid_intervals"] = static_cast<double>(kin::kMinGridIntervals);
    parameters["max_grid_intervals"] = static_cast<double>(kin::kMaxGridIntervals);

    // Names such as min_run_samples and cutoff_hz in these texts are keys of "parameters" above; a
    // renamed key would leave the text pointing at nothing.
    QJsonObject method;
    method["trials"] = "the trials coded \"OK\" in each folder's trials.csv, in its order";
    method["runs"] = "a stroke's samples are one run; runs with fewer than min_run_samples samples, or all at one "
                     "time, have no kinematics (their time still counts)";
    method["resampling"] = "each run onto a uniform grid from its first to its last sample with N = max(" +
                           QString::number(kin::kMinGridIntervals) +
                           ", round(duration * rate_hz)) intervals, by linear interpolation in time (of samples "
                           "sharing one time the last counts); runs needing more than max_grid_intervals are not "
                           "measured";
    method["filter"] = "Butterworth low-pass of order filter_order (bilinear transform, pre-warped cut-off) as "
                       "second-order sections, run forward then backward over the grid: zero phase, gain 1/2 "
                       "(-6 dB) at cutoff_hz, designed for each run's own grid rate";
    method["padding"] = "before filtering, each end is extended by odd reflection about the end sample by "
                        "pad_cutoff_periods / cutoff_hz seconds (at most the run's own length, at least 3 grid "
                        "points); each pass starts in the filter's steady state for a straight line through its "
                        "first samples; the padding is dropped after differentiation";
    method["derivatives"] = "velocity, acceleration and jerk by central differences (f[k+1] - f[k-1]) / (2 h) "
                            "applied in turn to the filtered positions";

    QJsonObject units;
    units["position"] = "tablet units (the tablet's output units, 0 to 2000 across its width)";
    units["time"] = "s, from the trial's start";
    units["pressure"] = "pressure level as in the trajectory files";

    QJsonArray columns;
    for (const auto& c : kin::table_columns(level)) {
        QJsonObject o;
        o["name"] = text(c.name);
        o["unit"] = text(c.unit);
        o["formula"] = text(c.formula);
        // A negative count means that the column has no fixed number of decimals and is written as
        // null; 0 stays 0. The key is there in both cases.
        o["decimals"] = c.decimals >= 0 ? QJsonValue(c.decimals) : QJsonValue();
        columns.append(o);
    }

    QJsonArray folders;
    for (const auto& s : sessions) {
        QJsonObject o;
        o["session"] = text(s.session);
        o["folder"] = text(s.folder);
        // size_t converts equally well to several of QJsonValue's number types, so the call would
        // be ambiguous without the cast. A double holds whole numbers exactly up to 2^53.
        o["rows"] = static_cast<double>(s.rows);
        o["trials"] = static_cast<double>(s.trials);
        o["trials_left_out"] = static_cast<double>(s.trials_left_out);
        // Null, not an empty string, marks a folder that did not fail as a whole; trials_left_out
        // can still be above 0 then.
        o["error"] = s.error.empty() ? QJsonValue() : text(s.error);
        folders.append(o);
    }

    // QJsonObject sorts its keys, so the order of these assignments does not show in the file:
    // "columns" comes first and "version" last. The arrays keep their order.
    QJsonObject root;
    root["program"] = QStringLiteral("%1 measures").arg(QString::fromLatin1(kToolName));
    root["version"] = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    root["table"] = text(base_name(table_path));
    root["level"] = QString::fromLatin1(kin::level_name(level));
    root["parameters"] = parameters;
    root["method"] = method;
    root["units"] = units;
    root["columns"] = columns;
    root["sessions"] = folders;
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

} // namespace penvora::batch
