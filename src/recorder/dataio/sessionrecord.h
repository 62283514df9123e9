#pragma once

// The session record "session.json" of a raw session folder: what recorded
// the session (program version, tablet), what its files depend on (the
// display rotation the trajectories are turned for), the session's settings
// (error types, which trials count as completed), the moment its times in
// session count from, and when each part of it began and ended. The recorder
// writes it and reads it back when a session is continued. It is not part of
// what readers of a session folder need: a folder without it is a session
// folder all the same.

#include <QDateTime>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvora::recorder::dataio {

inline constexpr std::string_view session_record_filename = "session.json";

// The largest session record the reader takes in (a record grows by about 300
// bytes per part of the session and 80 per change of rotation).
inline constexpr std::uint64_t kMaxSessionRecordSize = std::uint64_t(4) << 20;

// A tablet as its driver described it when a part of the session began.
struct TabletDescription {
    std::optional<std::string> name; // absent when the driver reports no device
    // The device's X and Y axes as reported (device units).
    std::int32_t x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    // The output range of the recorder's context: positions in the files run
    // 0 to output_width across and 0 to output_height up.
    std::int32_t output_width = 0, output_height = 0;
};

// One moment of the session's life.
struct SessionEvent {
    // "start", "continue", "rotation" (the display was turned; later trials
    // are turned for the new angle), "end" (the end button), "quit".
    std::string event;
    QDateTime at; // local wall-clock date and time, kept with its UTC offset
    std::optional<std::string> program_version; // start and continue
    std::optional<TabletDescription> tablet;    // start and continue
    std::optional<int> rotation_angle;          // rotation
};

struct SessionRecord {
    // The session's first start: time_in_session of every trial counts from it,
    // also after Continue.
    QDateTime started;
    // The display rotation (0, 90, 180 or 270) the trajectory files of
    // trials closed from now on are turned for.
    int rotation_angle = 0;
    std::vector<std::string> error_types; // in the order of the error list
    bool only_ok_completes = true;        // only trials marked "OK" count as completed
    std::vector<SessionEvent> events;     // in the order they happened
};

// The text of a moment as the record keeps it: ISO 8601 with milliseconds
// and the UTC offset (2024-03-05T09:05:41.250+01:00).
std::string record_time_text(const QDateTime& moment);

// The record as JSON text (UTF-8, LF line ends).
std::string session_record_json(const SessionRecord& record);

// Writes "session.json" into the folder, replaced whole (write_file).
// IoError with the system's reason on failure; the old file is then unchanged.
void save_session_record(const std::string& results_path, const SessionRecord& record);

// Reads the JSON text of a record; `file` names it in messages. Unknown keys
// are ignored; of equal keys the last counts. Throws ValueError, quoting
// briefly, when the text is not strict JSON in UTF-8 (also: nesting deeper
// than 32, more than 250000 values), not an object, a known key has a value
// of the wrong kind or out of range (rotation not 0, 90, 180 or 270, a time
// that is not ISO 8601), or a list is longer than the reader keeps (10000
// error types, 10000 events; texts of at most 1000 characters).
SessionRecord parse_session_record(std::string_view json, const std::string& file);

// The folder's "session.json", or absent when there is none. IoError when it
// cannot be read (not a regular file inside the folder, larger than
// kMaxSessionRecordSize, unreadable); ValueError as parse_session_record.
std::optional<SessionRecord> load_session_record(const std::string& results_path);

// Keeps an unreadable record's bytes beside it, as "session.unreadable-<n>.json"
// with the first n from 1 that no file holds, before a new record replaces it.
// Returns the name written; IoError on failure.
std::string keep_unreadable_session_record(const std::string& results_path);

} // namespace penvora::recorder::dataio
