#pragma once

// File-system access for the suite's folders. Paths are UTF-8 text; a path
// inside a session or results folder is the folder, the platform's separator
// and the file name (join_path).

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

// The whole content of a file. FileNotFoundError when it does not exist,
// IoError when it cannot be read; both messages carry the system's reason and
// the path.
std::string read_file(const std::string& path);
// Replaces the file's content (creating it). IoError on failure.
void write_file(const std::string& path, std::string_view data);
// Replaces the file's content through a temporary file in the same folder that
// is renamed over the old one, so a crash or a full disk never leaves a
// truncated file. IoError on failure (the old file is then unchanged).
void write_file_atomic(const std::string& path, std::string_view data);
// Appends to the file (creating it). IoError on failure.
void append_file(const std::string& path, std::string_view data);

} // namespace penvora
