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
// Whether `name` names an entry of a folder and nothing else: not empty, not
// "." or "..", without '/', '\\' or NUL (a folder moves between systems, and
// '\\' separates folders on Windows), and on Windows without ':' and not a
// device name (CON, NUL, COM1, ... with any extension). Names read from a
// folder's own files must pass this before they are joined to the folder.
bool is_plain_file_name(std::string_view name);

bool path_exists(const std::string& path);
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);
// Names (not paths) of the entries of a folder, in no particular order; IoError
// when the folder cannot be listed.
std::vector<std::string> list_directory(const std::string& path);

// Deletes one file (a symbolic link itself, not what it names). FileNotFoundError
// when it does not exist; IoError with the system's reason otherwise, as for a
// folder, which is never deleted.
void delete_file(const std::string& path);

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

// Reads the file `name` (a plain file name) of `folder` like read_file, but
// the file must lie inside the folder once every link is followed: a link
// that leads elsewhere fails with IoError "... leads outside the folder ...".
// The folder itself may be reached through links. Messages name
// join_path(folder, name). For files that an index names.
std::string read_file_in_folder(const std::string& folder, std::string_view name,
                                std::uint64_t max_size = kMaxReadSize);

// The files of one folder, read as read_file_in_folder reads them, for a
// reader that takes many files from the same folder (a trial file per index
// row): the folder's links are resolved once, at the first read, and a file
// that is no link is opened in the resolved folder without resolving it
// again (where the system allows, through a handle on the folder held until
// the object goes, so that a name is looked up in the folder alone). Links
// among the files are resolved and checked as before. Used by one thread at
// a time; a copy resolves and opens the folder again.
class FolderFiles {
public:
    explicit FolderFiles(std::string folder) : folder_(std::move(folder)) {}
    FolderFiles(const FolderFiles& other) : folder_(other.folder_) {}
    FolderFiles& operator=(const FolderFiles&) = delete;
    ~FolderFiles();

    std::string read(std::string_view name, std::uint64_t max_size = kMaxReadSize);
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
    std::string real_;  // the folder with every link resolved; empty until the first read
    int real_fd_ = -1;  // the resolved folder opened for looking names up; -1 before the first read or without
};

// ---------------------------------------------------------------- writing
//
// Every file the suite writes goes through the functions below, so that a
// file is written whole or not at all and a failure says why.
//
// Whole files (write_file, WholeFileWriter) are first written to a temporary
// file beside the target, named partial_file_name(target) (".<name>.partial"),
// which is then flushed, synced to the disk, and renamed over the target in
// one step. Any failure (full disk, file too large, no permission, a missing
// folder) throws IoError naming the target and the system's reason, as in
// "[Errno 28] No space left on device: '<path>'"; the target is then byte for
// byte what it was and the temporary file is gone. A temporary file left
// behind by a process killed mid-write is recognisable by its name and is
// reused, and so removed, by the next write of the same target. A second
// writer of the same target that comes while the first is still writing fails
// with an IoError instead of mixing the two. The new file keeps the old one's
// permissions; a symbolic link is followed and the file it names is replaced.
//
// Appends (append_file, append_or_create) are checked the same way: a failed
// append cuts the file back to its old length, so no half row stays behind.
// Appends are not synced: once the call returns the data belongs to the
// operating system, which keeps it through a crash or kill of the program but
// not through a power cut.

// Whether a whole-file write waits until the data are on the disk.
enum class Sync {
    Yes, // for everything people keep
    No,  // for files that can be made again (test fixtures, fuzz inputs, generated samples): still checked and atomic
};

// The temporary file that a whole-file write of `path` uses: same folder,
// name ".<file name>.partial" (shortened, with a hash of the full name, where
// the file system's 255-byte limit on names requires).
std::string partial_file_name(const std::string& path);
// The name "." + `name` + `suffix` of a hidden file kept beside the file
// `name`, shortened as partial_file_name shortens: the first bytes of `name`,
// "~" and 16 hexadecimal digits of a hash of the whole name.
std::string hidden_sibling_name(std::string_view name, std::string_view suffix);

// Replaces the file's content (creating it), as described above. IoError on
// failure; the old file is then unchanged.
void write_file(const std::string& path, std::string_view data, Sync sync = Sync::Yes);
// The same as write_file (every whole-file write is atomic).
inline void write_file_atomic(const std::string& path, std::string_view data) { write_file(path, data); }

// A whole file written in pieces (for outputs too large to build in memory).
// Nothing is visible at `path` until commit(); destroying the writer without
// a successful commit() discards what was written and leaves `path` as it was.
class WholeFileWriter {
public:
    // Opens the temporary file. IoError when it cannot be created.
    explicit WholeFileWriter(std::string path, Sync sync = Sync::Yes);
    ~WholeFileWriter();
    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    // Adds data (kept in a buffer of 64 KiB between system calls). IoError on
    // failure, after which the writer is discarded and later calls fail too.
    void write(std::string_view data);
    // Drops what was written after the first `size` bytes (at most size()),
    // so that later writes follow them. IoError on failure, as for write().
    void truncate(std::uint64_t size);
    // Flushes, syncs and renames the file into place. IoError on failure,
    // with `path` as it was. Nothing may be written after it.
    void commit();
    // Drops what was written; `path` stays as it was. No effect after commit().
    void discard() noexcept;

    const std::string& path() const { return path_; }
    // Bytes accepted by write() so far.
    std::uint64_t size() const { return size_; }

private:
    void flush_buffer();
    [[noreturn]] void fail(int err);

    std::string path_;    // as given, for messages
    std::string target_;  // the file that is replaced (links followed)
    std::string partial_;
    Sync sync_;
    int fd_ = -1;
    std::string buffer_;
    std::uint64_t size_ = 0;
    bool done_ = false;
};

// Appends to the file (creating it). IoError on failure; the file then keeps
// its old length.
void append_file(const std::string& path, std::string_view data);

// Adds `rows` to a table file: appended when the file exists and is not
// empty, otherwise `header` followed by `rows` written as a whole new file
// (write_file). Returns whether the header was written. IoError on failure,
// with the file as it was.
bool append_or_create(const std::string& path, std::string_view header, std::string_view rows);

// Renames the file `from` to `to` in one step, replacing any file `to`
// (both in one folder). IoError naming `to` with the system's reason;
// FileNotFoundError when `from` does not exist.
void rename_file(const std::string& from, const std::string& to);

// Makes the renames and deletions done in `folder` durable. Best effort:
// some file systems cannot sync a folder; nothing to do on Windows, whose
// renames are written through.
void sync_folder(const std::string& folder);

// The system's text for an errno value ("No space left on device").
std::string system_error_text(int err);

} // namespace penvora
