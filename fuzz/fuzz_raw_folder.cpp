// A raw session folder from the input: "trials.csv" and two trajectory files
// "t1.csv" and "t2.csv", separated by NUL bytes, loaded through the raw
// session reader the way the encoder opens a session. Any input must end in a
// dataset or a penvora::Error, never a crash or a hang.
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "recorder/results.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

void remove_folder();

const std::string& folder()
{
    static const std::string dir = [] {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        const auto p = base / ("penvora_fuzz_raw_" + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    // Registered once the name exists, so it is removed before the name is destroyed.
    static const bool cleanup = std::atexit(remove_folder) == 0;
    (void)cleanup;
    return dir;
}

void remove_folder()
{
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
}

std::string_view next_part(std::string_view& rest)
{
    const size_t cut = rest.find('\0');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reader's ERROR and WARNING lines would drown the fuzzer's own.
    static std::ostringstream sink;
    std::cout.rdbuf(sink.rdbuf());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace results = penvora::recorder::results;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string& dir = folder();
    penvora::write_file(penvora::join_path(dir, "trials.csv"), next_part(rest), penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "t1.csv"), next_part(rest), penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "t2.csv"), rest, penvora::Sync::No);
    (void)results::is_invalid_data_directory(dir);
    try {
        const results::RawDataset ds = results::load_experiment(dir);
        double sum = 0;
        for (const auto& t : ds.trials())
            sum += static_cast<double>(t->on_paper_points().size() + t->stim_chars().size());
        (void)sum;
    } catch (const penvora::Error&) {
    }
    std::cout.rdbuf()->pubseekpos(0);
    return 0;
}
