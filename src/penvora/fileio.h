#pragma once

// File-system access for the suite's folders. Paths are UTF-8 text; a path
// inside a session or results folder is the folder, the platform's separator
// and the file name (join_path).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace penvora {

// '\\' on Windows, '/' elsewhere.
char path_separator();
// folder + separator + name, exactly (no normalisation).
std::string join_path(std::string_view folder, std::string_view name);
// The last component of a path (after the last '/' or the platform separator).
std::string base_name(std::string_view path);

bool path_exists(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
// Names (not paths) of the entries of a folder, in no particular order; IoError
// when the folder cannot be listed.
std::vector<std::string> list_directory(const std::string& path);

// The largest file the readers take in whole. Session files, coded files,
// targets files and workbooks are a few megabytes at most (an hour-long trial
// sampled at 200 Hz writes about 15 MB); a larger file is refused rather than
// read into memory.
inline constexpr std::uint64_t kMaxReadSize = std::uint64_t(64) << 20;

// The whole content of a regular file, links followed. FileNotFoundError when
// it does not exist; IoError when it cannot be read, when it is not a regular
// file ("Not a regular file: '{path}'": a named pipe, a device, a socket; a
// folder gives the system's "Is a directory") and when it holds more than
// `max_size` bytes. Messages carry the system's reason and the path. Never
// blocks on a named pipe: the type is checked before opening, the file is
// opened without waiting and checked again once open.
std::string read_file(const std::string& path, std::uint64_t max_size = kMaxReadSize);

// Whether `name` names an entry of a folder and nothing else: not empty, not
// "." or "..", without '/' or NUL; on Windows also without '\\' or ':' and not
// a device name (CON, NUL, COM1, ...).
bool is_plain_file_name(std::string_view name);

// Reads the file `name` (a plain file name) of `folder` like read_file, but
// the file must lie inside the folder once every link is followed: a link
// that leads elsewhere fails with IoError "... leads outside the folder ...".
// The folder itself may be reached through links. Messages name
// join_path(folder, name). For files that an index names.
std::string read_file_in_folder(const std::string& folder, std::string_view name,
                                std::uint64_t max_size = kMaxReadSize);
// Replaces the file's content (creating it). IoError on failure.
void write_file(const std::string& path, std::string_view data);
// Replaces the file's content through a temporary file in the same folder that
// is renamed over the old one, so a crash or a full disk never leaves a
// truncated file. IoError on failure (the old file is then unchanged).
void write_file_atomic(const std::string& path, std::string_view data);
// Appends to the file (creating it). IoError on failure.
void append_file(const std::string& path, std::string_view data);

} // namespace penvora
