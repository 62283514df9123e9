// Builds a coded results folder from the input (index, strokes table, one
// trajectory file "t.csv" and, when a fourth part follows, the characters
// table; parts separated by NUL bytes) and runs what rewrites or
// rebuilds its tables: removing a trial, rebuilding the strokes and
// characters tables. Any input must end in a penvora::Error or in tables
// without the removed trial, never in a crash, a hang or a file outside the folder.
#include "encoder/dataio.h"

#include "penvora/csv.h"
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
// which is checked to stay empty.
const std::string& parent()
{
    static const std::string& dir = []() -> const std::string& {
        const std::string& p = penvora::fuzzing::scratch_folder("penvora_fuzz_tables_");
        std::filesystem::create_directories(std::filesystem::path(p) / "coded");
        return p;
    }();
    return dir;
}

// Whether a table still holds a row of trial 1 that reads as such.
bool holds_trial_1(const std::string& path)
{
    try {
        penvora::CsvReader reader = penvora::CsvReader::from_file(path);
        const int col = reader.column("trial_id");
        while (reader.read_row())
            if (reader.field(col) == std::optional<std::string_view>("1"))
                return true;
    } catch (const penvora::Error&) {
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    namespace dataio = penvora::encoder::dataio;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string dir = penvora::join_path(parent(), "coded");
    penvora::fuzzing::empty_folder(dir);
    const std::string index = penvora::join_path(dir, "trials.csv");
    const std::string strokes = penvora::join_path(dir, "strokes.csv");
    penvora::write_file(index, next_part(rest), penvora::Sync::No);
    penvora::write_file(strokes, next_part(rest), penvora::Sync::No);
    const bool with_characters = rest.find('\0') != std::string_view::npos;
    penvora::write_file(penvora::join_path(dir, "t.csv"), next_part(rest), penvora::Sync::No);
    if (with_characters)
        penvora::write_file(penvora::join_path(dir, "characters.csv"), rest, penvora::Sync::No);

    std::ostringstream console;
    guarded([&] { (void)dataio::compute_strokes_from_trajectory(penvora::join_path(dir, "t.csv"), 1, 1); });
    guarded([&] { dataio::recreate_stroke_file(dir); });
    guarded([&] { dataio::save_characters_file(dir, console); });
    guarded([&] { dataio::remove_trial_from_index_file(strokes, 2, 1); });
    bool deleted = false;
    guarded([&] {
        dataio::delete_trial(dir, 1, std::nullopt, console);
        deleted = true;
    });
    if (deleted && (holds_trial_1(index) || holds_trial_1(strokes)))
        std::abort();
    if (penvora::list_directory(parent()).size() != 1)
        std::abort();
    return 0;
}
