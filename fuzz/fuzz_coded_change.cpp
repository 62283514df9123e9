// Builds a coded results folder in the middle of a change from the input
// (the change record, a staged index, the index, and the strokes table,
// separated by NUL bytes; the trajectory file "t.csv" is fixed), reads it
// as every reader does, then lets the next writer finish the change. Any
// input must end in a dataset or a penvora::Error, never in a crash, a hang
// or a file touched outside the folder; a finished change leaves no record.
#include "encoder/dataio.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "scratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

using penvora::fuzzing::guarded;
using penvora::fuzzing::next_part;

// <scratch>/coded: anything that reaches outside "coded" lands in its parent,
// which holds "coded" and "keep.csv" only, the latter unchanged.
const std::string& parent()
{
    static const std::string& dir = []() -> const std::string& {
        const std::string& p = penvora::fuzzing::scratch_folder("penvora_fuzz_change_");
        std::filesystem::create_directories(std::filesystem::path(p) / "coded");
        penvora::write_file(penvora::join_path(p, "keep.csv"), "keep\n", penvora::Sync::No);
        return p;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace dataio = penvora::encoder::dataio;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string dir = penvora::join_path(parent(), "coded");
    penvora::fuzzing::empty_folder(dir);
    const std::string record = penvora::join_path(dir, std::string(dataio::kChangeRecordName));
    penvora::write_file(record, next_part(rest), penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, dataio::staged_file_name("trials.csv")), next_part(rest),
                        penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "trials.csv"), next_part(rest), penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "strokes.csv"), rest, penvora::Sync::No);
    penvora::write_file(penvora::join_path(dir, "t.csv"), "char_num,stroke,pen_down,x,y,pressure,time\n1,1,1,1.0,2.0,3.0,0.000\n",
                        penvora::Sync::No);

    std::ostringstream console;
    guarded([&] { (void)dataio::load_experiment(dir, std::nullopt, {}, console); });
    guarded([&] { (void)dataio::codings_that_load(dir, console); });
    guarded([&] { (void)dataio::load_coded_trials_nums(dir); });
    (void)dataio::is_encoder_results_directory(dir);
    bool finished = false;
    guarded([&] {
        (void)dataio::finish_interrupted_change(dir);
        finished = true;
    });
    if (finished && penvora::path_exists(record))
        std::abort();
    if (penvora::list_directory(parent()).size() != 2 ||
        penvora::read_file(penvora::join_path(parent(), "keep.csv")) != "keep\n")
        std::abort();
    return 0;
}
