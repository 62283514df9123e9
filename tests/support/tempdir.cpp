/*
 * Gives each test its own folder and builds the paths and files inside it.
 */
#include "tempdir.h"

#include "penvora/fileio.h"

#include <atomic>
#include <filesystem>
#include <random>


namespace fs = std::filesystem;

namespace penvora::testing {

TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const fs::path base = fs::temp_directory_path();
    for (;;) {
        // The counter changes the name on each attempt, even if the random number repeats.
        fs::path candidate = base / ("penvora-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        // False when the name is already taken, so an existing folder is never adopted; the loop
        // then tries another name.
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate.u8string();
            return;
        }
    }
}

TempDir::~TempDir()
{
    // The error code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    fs::remove_all(fs::u8path(path_), ec);
}

std::string TempDir::file(std::string_view name) const
{
    return join_path(path_, name);
}

std::string TempDir::write(std::string_view name, std::string_view content) const
{
    const std::string p = file(name);
    std::error_code ec;
    fs::create_directories(fs::u8path(p).parent_path(), ec);
    write_file(p, content, Sync::No); // fixtures can be made again
    return p;
}

std::string TempDir::mkdir(std::string_view name) const
{
    const std::string p = file(name);
    fs::create_directories(fs::u8path(p));
    return p;
}

} // namespace penvora::testing
