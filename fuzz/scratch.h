// Pieces the folder-building fuzz targets share.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "penvora/errors.h"

namespace penvora::fuzzing {

inline std::string& scratch_name()
{
    static std::string name;
    return name;
}

inline void remove_scratch()
{
    std::error_code ec;
    std::filesystem::remove_all(scratch_name(), ec);
}

// This process's folder <prefix><pid>, in memory where the system offers it since
// every input is written there; removed at exit.
inline const std::string& scratch_folder(const std::string& prefix)
{
    static const bool made = [&] {
        const std::filesystem::path base =
            std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
        const auto p = base / (prefix + std::to_string(getpid()));
        std::filesystem::create_directories(p);
        scratch_name() = p.string();
        // Registered after the name exists, so it runs before the name is destroyed.
        return std::atexit(remove_scratch) == 0;
    }();
    (void)made;
    return scratch_name();
}

// Removes everything inside `dir`, which stays.
inline void empty_folder(const std::string& dir)
{
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        std::filesystem::remove_all(entry.path());
}

// Runs f; a penvora::Error is the expected end of a bad input.
template <typename F>
void guarded(F&& f)
{
    try {
        f();
    } catch (const penvora::Error&) {
    }
}

// The input's next part up to a NUL byte (the whole rest when there is none).
inline std::string_view next_part(std::string_view& rest)
{
    const size_t cut = rest.find('\0');
    const std::string_view part = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return part;
}

} // namespace penvora::fuzzing
