// The reading step of the recorder's turned rewrite of a trajectory file,
// from raw bytes: the first byte picks the display angle, the rest is the
// file. Any input must end in rows or a penvora::Error.
#include "penvora/csv.h"
#include "penvora/errors.h"
#include "recorder/dataio/sessionfolder.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const int kAngles[] = {0, 90, 180, 270, -90, 45};
    const int angle = kAngles[data[0] % 6];
    try {
        penvora::CsvReader reader(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), "fuzz.csv");
        const auto rows = penvora::recorder::dataio::_read_turned_rows(reader, angle);
        std::uint64_t sum = 0;
        for (const auto& r : rows)
            sum += static_cast<std::uint64_t>(r.x) ^ static_cast<std::uint64_t>(r.y);
        (void)sum;
    } catch (const penvora::Error&) {
    }
    return 0;
}
