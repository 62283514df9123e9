// The session's trial timing table from raw bytes, and the sampling summary
// of trajectory points made of the same bytes (read as doubles, any value
// including NaN and infinities). Any input must end in rows or a
// penvora::Error, and in a summary, never a crash or a hang.
#include "penvora/errors.h"
#include "recorder/dataio/trialtiming.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace dataio = penvora::recorder::dataio;
    try {
        const auto rows = dataio::parse_trial_timing(std::string(reinterpret_cast<const char*>(data), size), "fuzz.csv");
        std::uint64_t sum = 0;
        for (const auto& r : rows)
            sum += r.lost_packets + static_cast<std::uint64_t>(r.target_shown_ticks.value_or(0));
        (void)sum;
    } catch (const penvora::Error&) {
    }

    std::vector<penvora::TrajectoryPoint> points;
    for (size_t at = 0; at + 4 * sizeof(double) <= size; at += 4 * sizeof(double)) {
        double v[4];
        std::memcpy(v, data + at, sizeof v);
        points.emplace_back(v[0], v[1], v[2], v[3]);
    }
    const std::string text = dataio::format_trajectory_timing(dataio::trajectory_timing(points));
    (void)text;
    return 0;
}
