// Writes synthetic handwriting sessions as session folders.
//
//   penvora-synth coded <out_dir> [--trials N] [--seed S]
//   penvora-synth raw <out_dir> [--trials N] [--seed S]

#include "synth/codedfolder.h"
#include "synth/rawfolder.h"
#include "synth/session.h"

#include "penvora/errors.h"
#include "penvora/fileio.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace {

// Turns a mode, an output folder and optional flag pairs into one generated session, written to
// disk as either a coded or a raw folder. The whole command line is checked before the disk is
// touched, so a mistyped flag creates no folder. Both modes share the same generate_session call
// and differ just in the writer that receives the trials. The exit code is 2 for a bad command
// line, 1 for a folder that already has a trials.csv or for an exception, and 0 on success.
int usage()
{
    std::cerr << "usage: penvora-synth coded <out_dir> [--trials N] [--seed S]\n"
                 "       penvora-synth raw <out_dir> [--trials N] [--seed S]\n"
                 "  coded: writes a coded results folder (trials.csv, strokes.csv, trajectory files).\n"
                 "  raw:   writes a raw session folder as the recorder leaves it (trials.csv,\n"
                 "         remaining_targets.csv, Original_targets_file_copy.csv, trajectory files).\n"
                 "  N synthetic trials (default 20), deterministic from the seed (default 1); the\n"
                 "  same seed gives the raw session that the coded folder codes.\n"
                 "  out_dir is created when missing; a folder that already holds a trials.csv\n"
                 "  is left alone.\n";
    return 2;
}

// Takes the whole text or nothing, and leaves value untouched on failure. "20" gives 20; "20x"
// stops at the x and fails; an empty text leaves end at its start and fails. A leading minus is
// tested separately because strtoull accepts "-1" and wraps it to a huge number.
bool parse_count(const char* text, std::uint64_t& value)
{
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so a stale value
    // would reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno || end == text || *end || text[0] == '-')
        return false;
    value = v;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    const std::string mode = argv[1];
    if (mode != "coded" && mode != "raw")
        return usage();
    const std::string out_dir = argv[2];
    penvora::synth::SessionOptions options;
    // Flags come in pairs: i stands on the name, the value after it is parsed first, and the extra
    // step at the end of the body skips that value. A repeated flag keeps its last value.
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        std::uint64_t value = 0;
        if (i + 1 >= argc || !parse_count(argv[i + 1], value))
            return usage();
        // The cap keeps the cast to int in range; a larger count falls through to the usage text.
        if (arg == "--trials" && value <= 1000000)
            options.n_trials = static_cast<int>(value);
        else if (arg == "--seed")
            options.seed = value;
        else
            return usage();
        ++i;
    }

    try {
        std::filesystem::create_directories(std::filesystem::u8path(out_dir));
        // Checked before the session is generated, so a refused folder costs no generation work
        // and keeps its files.
        if (penvora::path_exists(penvora::join_path(out_dir, "trials.csv"))) {
            std::cerr << "penvora-synth: " << out_dir << " already holds a trials.csv; choose another folder\n";
            return 1;
        }
        const auto trials = penvora::synth::generate_session(options);
        std::size_t samples = 0, sub_trials = 0;
        for (const auto& t : trials) {
            samples += t.points.size();
            sub_trials += t.codings.size();
        }
        if (mode == "coded") {
            const std::uint64_t bytes = penvora::synth::write_coded_folder(out_dir, trials);
            std::cout << "Wrote " << trials.size() << " trials (" << sub_trials << " coded sub-trials, " << samples
                      << " samples, " << bytes << " bytes) to " << out_dir << "\n";
        } else {
            const std::uint64_t bytes = penvora::synth::write_raw_folder(out_dir, trials);
            std::cout << "Wrote " << trials.size() << " raw trials (" << samples << " samples, " << bytes
                      << " bytes) to " << out_dir << "\n";
        }
    } catch (const std::exception& e) {
        std::cerr << "penvora-synth: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
