#pragma once

// Small helpers for the benchmark programs: wall time, peak memory, output.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>
#endif

namespace penvora::bench {

class Timer {
public:
    Timer() : start_(std::chrono::steady_clock::now()) {}
    double seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void restart() { start_ = std::chrono::steady_clock::now(); }

private:
    std::chrono::steady_clock::time_point start_;
};

// Processor time of the whole process so far (user + system, all threads), in
// seconds: less disturbed than wall time by other programs on a busy machine.
inline double cpu_seconds()
{
#ifdef __linux__
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
#else
    return 0;
#endif
}

// Peak resident set size of the process so far, in MB (0 where unknown).
inline double peak_rss_mb()
{
#ifdef __linux__
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
#else
    return 0;
#endif
}

// Current resident set size in MB, from /proc (0 where unknown).
inline double current_rss_mb()
{
#ifdef __linux__
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        long pages = 0, resident = 0;
        const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
        std::fclose(f);
        if (n == 2)
            return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
    }
#endif
    return 0;
}

// Starts a new peak for peak_since_reset_mb(); false where the system
// cannot (then the peak is the process's whole peak).
inline bool reset_peak()
{
#ifdef __linux__
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
    return static_cast<bool>(f);
#else
    return false;
#endif
}

// Peak resident set size since the last reset_peak(), in MB (0 where unknown).
inline double peak_since_reset_mb()
{
#ifdef __linux__
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
#endif
    return 0;
}

// The middle value (the upper one of an even count); 0 for none.
inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Best of `repeats` runs of f(), in seconds.
template <typename F>
double best_of(int repeats, F&& f)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        Timer t;
        f();
        const double s = t.seconds();
        if (s < best)
            best = s;
    }
    return best;
}

} // namespace penvora::bench
