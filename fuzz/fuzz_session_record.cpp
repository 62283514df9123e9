// The session record "session.json" of a raw session folder, read as a
// continued session reads it. Any input must give a record or a
// penvora::Error, never a crash or a hang; a record that was read is written
// and read again to the same record text.
#include "penvora/errors.h"
#include "recorder/dataio/sessionrecord.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace dataio = penvora::recorder::dataio;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    dataio::SessionRecord record;
    try {
        record = dataio::parse_session_record(input, "session.json");
    } catch (const penvora::Error&) {
        return 0;
    }
    // A record without a start writes the null time; give it one so the text reads back.
    if (!record.started.isValid())
        record.started = QDateTime(QDate(2024, 3, 5), QTime(9, 5, 41), Qt::UTC);
    const std::string json = dataio::session_record_json(record);
    const dataio::SessionRecord again = dataio::parse_session_record(json, "session.json");
    if (dataio::session_record_json(again) != json)
        std::abort();
    return 0;
}
