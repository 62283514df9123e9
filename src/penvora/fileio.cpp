#include "fileio.h"

#include "errors.h"
#include "utils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace penvora {

namespace {

fs::path to_path(const std::string& path)
{
    return fs::u8path(path);
}

[[noreturn]] void throw_errno(int err, const std::string& path)
{
    std::string msg = "[Errno " + std::to_string(err) + "] " + system_error_text(err) + ": '" + path + "'";
    if (err == ENOENT)
        throw FileNotFoundError(msg, err);
    throw IoError(msg, err);
}

#ifdef _WIN32
std::FILE* open_file(const std::string& path, const char* mode)
{
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(to_path(path).c_str(), wmode.c_str());
}
#endif

[[noreturn]] void throw_not_regular(const std::string& shown)
{
    throw IoError("Not a regular file: '" + shown + "'");
}

[[noreturn]] void throw_too_large(const std::string& shown, std::uint64_t max_size)
{
    const std::string limit = max_size % (1 << 20) == 0 ? std::to_string(max_size >> 20) + " MiB"
                                                        : std::to_string(max_size) + " bytes";
    throw IoError("File too large: '" + shown + "' is larger than " + limit, EFBIG);
}

#ifdef _WIN32
constexpr int kCurrentFolder = -1;
#else
constexpr int kCurrentFolder = AT_FDCWD;
#endif

// Reads the regular file at `path` whole; messages name `shown`. With
// `no_follow`, a link in the last place fails instead of being followed.
// `seen_regular`: the caller has just seen a regular file there (lstat), so
// the check before opening is not made again (the one after it is). `at`:
// on POSIX systems, the folder handle that a relative `path` is looked up
// in (kCurrentFolder: as open() looks it up).
std::string read_regular_file(const std::string& path, const std::string& shown, std::uint64_t max_size,
                              bool no_follow, bool seen_regular = false, int at = kCurrentFolder)
{
    std::string data;
#ifdef _WIN32
    (void)no_follow;
    (void)seen_regular;
    (void)at;
    std::error_code ec;
    const fs::file_status st = fs::status(to_path(path), ec);
    if (ec)
        throw_errno(ec.default_error_condition().value(), shown);
    if (st.type() == fs::file_type::directory)
        throw_errno(EISDIR, shown);
    if (st.type() != fs::file_type::regular)
        throw_not_regular(shown);
    std::FILE* f = open_file(path, "rb");
    if (!f)
        throw_errno(errno, shown);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK)
        throw_not_regular(shown);
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data.size() + got > max_size)
            throw_too_large(shown, max_size);
        data.append(buf, got);
    }
    if (std::ferror(f))
        throw_errno(errno ? errno : EIO, shown);
#else
    struct stat st {};
    if (!seen_regular) {
        if (::fstatat(at, path.c_str(), &st, 0) != 0)
            throw_errno(errno, shown);
        if (S_ISDIR(st.st_mode))
            throw_errno(EISDIR, shown);
        // Opening a pipe for reading waits for a writer, and opening a device may
        // act on it: neither is opened at all.
        if (!S_ISREG(st.st_mode))
            throw_not_regular(shown);
    }
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (no_follow)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = ::openat(at, path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw_errno(errno, shown);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The name may have been given to something else between the check and
    // the open; without waiting, the open itself cannot hang.
    if (::fstat(fd, &st) != 0)
        throw_errno(errno, shown);
    if (!S_ISREG(st.st_mode))
        throw_not_regular(shown);
    if (static_cast<std::uint64_t>(st.st_size) > max_size)
        throw_too_large(shown, max_size);
    // Read straight into the result, asking for a byte more than the file
    // holds. Getting just the size fstat gave, and less than asked, is the
    // file's end (a read interrupted by a signal stops short of that size),
    // so the usual file takes one call. The file may grow while it is read:
    // then reading goes on until the end says so.
    const size_t expected = static_cast<size_t>(st.st_size);
    size_t have = 0;
    data.resize(expected + 1);
    for (;;) {
        if (have == data.size())
            data.resize(static_cast<size_t>(
                std::min<std::uint64_t>(max_size + 1, 2 * static_cast<std::uint64_t>(data.size()))));
        const ssize_t got = ::read(fd, data.data() + have, data.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw_errno(errno, shown);
        if (got == 0)
            break;
        have += static_cast<size_t>(got);
        if (have > max_size)
            throw_too_large(shown, max_size);
        if (have == expected && have < data.size())
            break;
    }
    data.resize(have);
#endif
    return data;
}

} // namespace

char path_separator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string p;
    p.reserve(folder.size() + 1 + name.size());
    p.append(folder);
    p += path_separator();
    p.append(name);
    return p;
}

std::string base_name(std::string_view path)
{
    size_t cut = path.find_last_of(path_separator() == '/' ? "/" : "/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool path_exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(to_path(path), ec);
}

bool is_regular_file(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(to_path(path), ec);
}

bool is_directory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(to_path(path), ec);
}

std::vector<std::string> list_directory(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(to_path(path), ec);
    if (ec)
        throw_errno(ec.value(), path);
    for (const auto& entry : it)
        names.push_back(entry.path().filename().u8string());
    return names;
}

void delete_file(const std::string& path)
{
#ifdef _WIN32
    if (_wunlink(to_path(path).c_str()) != 0)
        throw_errno(errno, path);
#else
    if (::unlink(path.c_str()) != 0)
        throw_errno(errno, path);
#endif
}

std::string read_file(const std::string& path, std::uint64_t max_size)
{
    return read_regular_file(path, path, max_size, false);
}

bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string_view forbidden = is_windows() ? std::string_view("/\\:\0", 4) : std::string_view("/\\\0", 3);
    if (name.find_first_of(forbidden) != std::string_view::npos)
        return false;
    if (is_windows()) {
        // Device names open the device in any folder, with any extension.
        std::string stem(name.substr(0, name.find('.')));
        while (!stem.empty() && stem.back() == ' ')
            stem.pop_back();
        for (char& c : stem)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
            stem == "CONOUT$")
            return false;
        if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
            stem[3] >= '0' && stem[3] <= '9')
            return false;
    }
    return true;
}

std::string read_file_in_folder(const std::string& folder, std::string_view name, std::uint64_t max_size)
{
    return FolderFiles(folder).read(name, max_size);
}

FolderFiles::~FolderFiles()
{
#ifndef _WIN32
    if (real_fd_ >= 0)
        ::close(real_fd_);
#endif
}

std::string FolderFiles::read(std::string_view name, std::uint64_t max_size)
{
    // The name comes from a file's content: messages show at most a file
    // name's worth of it.
    const std::string shown = join_path(folder_, shown_value(name, 255));
    if (!is_plain_file_name(name))
        throw IoError("Refusing to read " + shown + ": it is not a file name of the folder");
    std::error_code ec;
    if (real_.empty()) {
        const fs::path real_folder = fs::canonical(to_path(folder_), ec);
        if (ec)
            throw_errno(ec.default_error_condition().value(), folder_);
        real_ = real_folder.u8string();
    }
#ifndef _WIN32
    // A name of the resolved folder that is no link is a file of the folder;
    // it is opened without following a link put in its place since.
    {
#ifdef O_PATH
        if (real_fd_ == -1) {
            // Without a handle (-2), names are looked up from the resolved path.
            const int fd = ::open(real_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            real_fd_ = fd >= 0 ? fd : -2;
        }
#endif
        const bool in_handle = real_fd_ >= 0;
        const std::string direct = in_handle ? std::string(name) : join_path(real_, name);
        const int at = in_handle ? real_fd_ : kCurrentFolder;
        struct stat st {};
        if (::fstatat(at, direct.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode))
            return read_regular_file(direct, shown, max_size, true, S_ISREG(st.st_mode), at);
    }
#endif
    const fs::path real_folder = to_path(real_);
    const fs::path real = fs::canonical(to_path(join_path(folder_, name)), ec);
    if (ec)
        throw_errno(ec.default_error_condition().value(), shown);
    const auto [f, r] = std::mismatch(real_folder.begin(), real_folder.end(), real.begin(), real.end());
    if (f != real_folder.end() || r == real.end())
        throw IoError("Refusing to read " + shown + ": it leads outside the folder " + folder_ + " (to " +
                      real.u8string() + ")");
    // The resolved path holds no links; refusing one on the last step keeps a
    // link put in its place after the check from leading elsewhere.
    return read_regular_file(real.u8string(), shown, max_size, true);
}

// ---------------------------------------------------------------- writing

std::string system_error_text(int err)
{
    return std::generic_category().message(err);
}

namespace {

constexpr size_t kBufferSize = 64 * 1024;
constexpr size_t kMaxNameBytes = 255; // the usual file-system limit on one name
constexpr std::string_view kPartialSuffix = ".partial";

[[noreturn]] void throw_busy(const std::string& path)
{
    throw IoError("[Errno " + std::to_string(EBUSY) + "] Another write of this file is in progress: '" + path + "'",
                  EBUSY);
}

std::uint64_t fnv1a(std::string_view s)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

#ifdef _WIN32

std::wstring wide(const std::string& path)
{
    return to_path(path).wstring();
}

int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

// The partial file opened for writing and emptied; 0 or an errno value. The
// file is opened without sharing, so a second writer of the same target fails
// while the first one holds it, and a file left by a dead writer is reused.
int open_partial(const std::string& partial, int& fd)
{
    return _wsopen_s(&fd, wide(partial).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _SH_DENYRW, _S_IREAD | _S_IWRITE);
}

int open_append(const std::string& path, bool create, int& fd, bool& created)
{
    created = false;
    errno_t e = _wsopen_s(&fd, wide(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                          _S_IREAD | _S_IWRITE);
    if (e == ENOENT && create) {
        e = _wsopen_s(&fd, wide(path).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                      _SH_DENYNO, _S_IREAD | _S_IWRITE);
        created = e == 0;
    }
    return e;
}

int write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const unsigned chunk = n > (1u << 30) ? (1u << 30) : static_cast<unsigned>(n);
        const int w = _write(fd, p, chunk);
        if (w <= 0)
            return w < 0 && errno ? errno : EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

std::int64_t fd_size(int fd)
{
    return _filelengthi64(fd);
}

int truncate_fd(int fd, std::int64_t size)
{
    return _chsize_s(fd, size);
}

int seek_fd(int fd, std::int64_t offset)
{
    return _lseeki64(fd, offset, SEEK_SET) < 0 ? errno : 0;
}

int sync_fd(int fd)
{
    return _commit(fd) == 0 ? 0 : errno;
}

int close_fd(int fd)
{
    return _close(fd) == 0 ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to)
{
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return 0;
    return errno_of(GetLastError());
}

void remove_file(const std::string& path)
{
    _wunlink(wide(path).c_str());
}

std::string resolve_links(const std::string& path)
{
    return path;
}

#else

// The partial file opened for writing, locked and emptied; 0 or an errno
// value (EBUSY while another writer holds it). The lock tells a live writer's
// file from one left by a dead process, which is taken over.
int open_partial(const std::string& partial, int& fd)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            ::close(fd);
            fd = -1;
            return EBUSY;
        }
        // (A file system without locks goes on unlocked.) A writer that just
        // finished may have renamed the file away between our open and lock.
        struct stat by_fd, by_name;
        if (::fstat(fd, &by_fd) == 0 && ::lstat(partial.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
            by_fd.st_ino == by_name.st_ino) {
            if (::ftruncate(fd, 0) == 0)
                return 0;
            const int err = errno;
            ::close(fd);
            fd = -1;
            return err;
        }
        ::close(fd);
        fd = -1;
    }
    return EBUSY;
}

int open_append(const std::string& path, bool create, int& fd, bool& created)
{
    created = false;
    int err = 0;
    for (int attempt = 0; attempt < 8; ++attempt) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (fd >= 0)
            return 0;
        err = errno;
        if (err == EINTR)
            continue;
        if (err != ENOENT || !create)
            return err;
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            created = true;
            return 0;
        }
        err = errno;
        if (err != EEXIST && err != EINTR)
            return err;
    }
    return err;
}

int write_all(int fd, const char* p, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

std::int64_t fd_size(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

int truncate_fd(int fd, std::int64_t size)
{
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int seek_fd(int fd, std::int64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? errno : 0;
}

int sync_fd(int fd)
{
#ifdef __linux__
    const int r = ::fdatasync(fd);
#else
    const int r = ::fsync(fd);
#endif
    // Some special file systems cannot sync; their writes are as done as they get.
    return r == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

int close_fd(int fd)
{
    // Linux closes the descriptor even when close() is interrupted.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
}

int replace_file(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

void remove_file(const std::string& path)
{
    ::unlink(path.c_str());
}

// Makes the rename itself durable. Best effort: some file systems refuse to
// sync a folder, and the new content is in place either way.
void sync_folder_of(const std::string& path)
{
    const size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
}

// A symbolic link is followed, so the file it names is replaced and the link stays.
std::string resolve_links(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return path; // a dangling link is replaced by the file
    std::string resolved(real);
    std::free(real);
    return resolved;
}

#endif

} // namespace

std::string hidden_sibling_name(std::string_view name, std::string_view suffix)
{
    std::string sibling = "." + std::string(name) + std::string(suffix);
    if (sibling.size() > kMaxNameBytes) {
        // Keep the name recognisable and one per target: a prefix and a hash of the whole name.
        static constexpr char hex[] = "0123456789abcdef";
        std::string hash(16, '0');
        std::uint64_t h = fnv1a(name);
        for (int i = 15; i >= 0; --i, h >>= 4)
            hash[static_cast<size_t>(i)] = hex[h & 15];
        size_t keep = kMaxNameBytes - 2 - hash.size() - suffix.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80)
            --keep; // not inside a UTF-8 character
        sibling = "." + std::string(name.substr(0, keep)) + "~" + hash + std::string(suffix);
    }
    return sibling;
}

std::string partial_file_name(const std::string& path)
{
    const size_t cut = path.find_last_of(path_separator() == '/' ? "/" : "/\\");
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
    return folder + hidden_sibling_name(name, kPartialSuffix);
}

WholeFileWriter::WholeFileWriter(std::string path, Sync sync)
    : path_(std::move(path)), target_(resolve_links(path_)), partial_(partial_file_name(target_)), sync_(sync)
{
#ifndef _WIN32
    // A file the user made read-only is not replaced (the rename alone would allow it).
    if (::access(target_.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS))
        throw_errno(errno, path_);
#endif
    const int err = open_partial(partial_, fd_);
    if (err == EBUSY)
        throw_busy(path_);
    if (err)
        throw_errno(err, path_);
#ifndef _WIN32
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0)
        (void)::fchmod(fd_, st.st_mode & 07777);
#endif
}

WholeFileWriter::~WholeFileWriter()
{
    discard();
}

void WholeFileWriter::fail(int err)
{
    discard();
    throw_errno(err, path_);
}

void WholeFileWriter::flush_buffer()
{
    if (buffer_.empty())
        return;
    const int err = write_all(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    if (err)
        fail(err);
}

void WholeFileWriter::write(std::string_view data)
{
    if (fd_ < 0)
        throw IoError("Cannot write '" + path_ + "': the file was " + (done_ ? "already completed" : "abandoned"), EIO);
    size_ += data.size();
    if (buffer_.size() + data.size() <= kBufferSize) {
        buffer_.append(data);
        return;
    }
    flush_buffer();
    if (data.size() >= kBufferSize) {
        if (const int err = write_all(fd_, data.data(), data.size()))
            fail(err);
    } else {
        buffer_.append(data);
    }
}

void WholeFileWriter::truncate(std::uint64_t size)
{
    if (fd_ < 0)
        throw IoError("Cannot write '" + path_ + "': the file was " + (done_ ? "already completed" : "abandoned"), EIO);
    if (size > size_)
        throw ProgramError("WholeFileWriter::truncate: the file is shorter than that");
    const std::uint64_t written = size_ - buffer_.size(); // already in the file
    if (size >= written) {
        buffer_.resize(static_cast<size_t>(size - written));
    } else {
        buffer_.clear();
        const auto at = static_cast<std::int64_t>(size);
        int err = truncate_fd(fd_, at);
        if (!err)
            err = seek_fd(fd_, at);
        if (err)
            fail(err);
    }
    size_ = size;
}

void WholeFileWriter::commit()
{
    if (fd_ < 0)
        throw IoError("Cannot write '" + path_ + "': the file was " + (done_ ? "already completed" : "abandoned"), EIO);
    flush_buffer();
    if (sync_ == Sync::Yes)
        if (const int err = sync_fd(fd_))
            fail(err);
#ifdef _WIN32
    // Windows renames only closed files.
    const int close_err = close_fd(fd_);
    fd_ = -1;
    if (close_err) {
        remove_file(partial_);
        throw_errno(close_err, path_);
    }
    if (const int err = replace_file(partial_, target_)) {
        remove_file(partial_);
        throw_errno(err, path_);
    }
#else
    // Renamed while still open and locked, so no other writer can take the
    // file over in between.
    if (const int err = replace_file(partial_, target_))
        fail(err);
    close_fd(fd_); // the data are synced (or deliberately not): nothing is left to lose
    fd_ = -1;
    if (sync_ == Sync::Yes)
        sync_folder_of(target_);
#endif
    done_ = true;
}

void WholeFileWriter::discard() noexcept
{
    if (fd_ < 0)
        return;
#ifdef _WIN32
    _close(fd_);
    remove_file(partial_);
#else
    remove_file(partial_); // while still locked: nobody else uses this name now
    ::close(fd_);
#endif
    fd_ = -1;
}

void write_file(const std::string& path, std::string_view data, Sync sync)
{
    WholeFileWriter writer(path, sync);
    writer.write(data);
    writer.commit();
}

void rename_file(const std::string& from, const std::string& to)
{
    if (const int err = replace_file(from, to))
        throw_errno(err, err == ENOENT ? from : to);
}

void sync_folder(const std::string& folder)
{
#ifdef _WIN32
    (void)folder;
#else
    sync_folder_of(join_path(folder, "."));
#endif
}

namespace {

// Appends to an open file; on failure cuts it back (or removes it when this
// append created it) and throws.
void append_to(int fd, bool created, const std::string& path, std::string_view data)
{
    const std::int64_t old_size = fd_size(fd);
    int err = write_all(fd, data.data(), data.size());
    if (err && old_size >= 0)
        truncate_fd(fd, old_size);
    const int close_err = close_fd(fd);
    if (!err && close_err) {
        err = close_err;
        std::error_code ec;
        if (old_size >= 0)
            std::filesystem::resize_file(to_path(path), static_cast<std::uintmax_t>(old_size), ec);
    }
    if (err) {
        if (created)
            remove_file(path);
        throw_errno(err, path);
    }
}

} // namespace

void append_file(const std::string& path, std::string_view data)
{
    int fd = -1;
    bool created = false;
    if (const int err = open_append(path, true, fd, created))
        throw_errno(err, path);
    append_to(fd, created, path, data);
}

bool append_or_create(const std::string& path, std::string_view header, std::string_view rows)
{
    int fd = -1;
    bool created = false;
    const int err = open_append(path, false, fd, created);
    if (err && err != ENOENT)
        throw_errno(err, path);
    if (!err && fd_size(fd) != 0) {
        append_to(fd, false, path, rows);
        return false;
    }
    if (!err)
        close_fd(fd);
    std::string whole;
    whole.reserve(header.size() + rows.size());
    whole.append(header).append(rows);
    write_file(path, whole);
    return true;
}

} // namespace penvora
