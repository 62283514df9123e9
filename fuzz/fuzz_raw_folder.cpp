// A raw session folder from the input: "trials.csv" and two trajectory files
// "t1.csv" and "t2.csv", separated by NUL bytes, loaded through the raw
// session reader the way the encoder opens a session. Any input must end in a
// dataset or a penvora::Error, never a crash or a hang.
#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "recorder/dataio/results.h"
#include "scratch.h"

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

using penvora::fuzzing::next_part;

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
    const std::string& dir = penvora::fuzzing::scratch_folder("penvora_fuzz_raw_");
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
