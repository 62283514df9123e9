/*
 * Takes, describes and gives up the lock of a folder by way of one small CSV file inside it. The
 * FolderLock constructor opens or creates that file, obtains the system's hold on it and only then
 * writes this process's details; if another holder is found, what the file says about it goes into
 * FolderInUseError. release(), also run by the destructor, deletes the file and ends the hold.
 * Windows relies on share modes and delete-on-close, other systems on flock() plus checks of the
 * file's identity and its recorded holder.
 */
#include "folderlock.h"

#include "csv.h"
#include "fileio.h"
#include "utils.h"

#include <QDateTime>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace penvora {

namespace {

// Upper bound on what is read back, so a huge file under the lock's name costs one small stack
// buffer at most.
constexpr size_t kMaxLockFileSize = 4096;
const std::vector<std::string> kLockColumns = {"host", "process_id", "started", "program"};

std::string holder_text(const LockHolder& h)
{
    std::string text;
    CsvWriter w(text);
    w.write_row(kLockColumns);
    w.add(h.host).add_int(h.process_id).add(h.started).add(h.program).end_row();
    return text;
}

// Turns the file's text back into a holder, or gives nothing if it is empty, half written or not
// this format. Host and process id are required because the takeover decision compares them; an
// empty start time or program is accepted, since those are only shown to the user.
std::optional<LockHolder> parse_holder(std::string text)
{
    try {
        CsvReader reader(std::move(text), std::string(kLockFileName));
        if (!missing_fields(reader.header(), kLockColumns).empty() || !reader.read_row())
            return std::nullopt;
        LockHolder h;
        h.host = std::string(reader.field(reader.column("host")).value_or(""));
        const auto pid = parse_int("process_id", reader.field(reader.column("process_id")).value_or(""));
        if (!pid || h.host.empty())
            return std::nullopt;
        h.process_id = *pid;
        h.started = std::string(reader.field(reader.column("started")).value_or(""));
        h.program = std::string(reader.field(reader.column("program")).value_or(""));
        return h;
    } catch (const std::exception&) {
        // A malformed file counts as "holder unknown", so callers need no error path of their own
        // for it.
        return std::nullopt;
    }
}

[[noreturn]] void throw_lock_error(int err, const std::string& path)
{
    const std::string msg = "[Errno " + std::to_string(err) + "] " + system_error_text(err) + ": '" + path + "'";
    if (err == ENOENT)
        throw FileNotFoundError(msg, err);
    throw IoError(msg, err);
}

// A holder that has just made the file may not have written it yet.
template <typename Read>
std::optional<LockHolder> holder_when_written(Read read)
{
    // Up to 20 reads with 10 ms between them, so about 200 ms before the holder is reported as
    // unknown.
    for (int i = 0; i < 20; ++i) {
        if (auto h = parse_holder(read()))
            return h;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

#ifdef _WIN32

std::wstring wide(const std::string& path)
{
    return std::filesystem::u8path(path).wstring();
}

std::string read_shared(const std::string& path)
{
    // All three share flags are needed: the holder's handle has write and delete access, and
    // Windows refuses a second open that does not tolerate the access already granted.
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return {};
    char buf[kMaxLockFileSize];
    DWORD got = 0;
    const BOOL ok = ReadFile(h, buf, sizeof buf, &got, nullptr);
    CloseHandle(h);
    return ok ? std::string(buf, got) : std::string();
}

int errno_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    default: return EIO;
    }
}

#else

std::string read_fd(int fd)
{
    std::string text;
    char buf[kMaxLockFileSize];
    for (off_t at = 0; text.size() < kMaxLockFileSize;) {
        // Reads at explicit offsets, leaving the descriptor's position alone, so repeated calls on
        // one descriptor each start at the beginning. The length shrinks as text grows: after 1000
        // bytes at most 3096 more are requested.
        const ssize_t r = ::pread(fd, buf, sizeof buf - text.size(), at);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        text.append(buf, static_cast<size_t>(r));
        at += r;
    }
    return text;
}

bool process_exists(std::int64_t pid)
{
    // kill() treats zero and negative ids as process groups, and an id too large for pid_t would
    // be narrowed to some unrelated process, so both are ruled out first.
    if (pid <= 0 || pid != static_cast<pid_t>(pid))
        return false;
    // Signal 0 delivers nothing and only checks the target. EPERM means the process exists but
    // belongs to someone else, which still counts as alive.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// Replaces the file's content and returns 0 or an errno value. Truncating first keeps the tail of
// a longer previous entry from surviving behind a shorter new one.
int write_holder(int fd, const std::string& text)
{
    if (::ftruncate(fd, 0) != 0)
        return errno;
    for (size_t done = 0; done < text.size();) {
        const ssize_t w = ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return w < 0 ? errno : EIO;
        done += static_cast<size_t>(w);
    }
    // EINVAL and ENOTSUP come from file systems that cannot sync such a file; the text is written
    // by then, so they count as success.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
}

// Tells whether the path still leads to the opened file, by device and inode. lstat() matches the
// O_NOFOLLOW used when opening: a symbolic link put at the path does not pass for the file.
bool same_file(int fd, const std::string& path)
{
    struct stat by_fd, by_name;
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && by_fd.st_dev == by_name.st_dev &&
           by_fd.st_ino == by_name.st_ino;
}

#endif

} // namespace

std::string LockHolder::describe() const
{
    return (program.empty() ? std::string("a program") : program) + " (process " + std::to_string(process_id) +
           " on " + host + (started.empty() ? std::string() : ", since " + started) + ")";
}

FolderInUseError::FolderInUseError(std::string folder, std::optional<LockHolder> holder, bool unverified)
    : Error([&] {
          // The message is built before the members are initialized, so folder and holder are
          // still intact here and are moved from only afterwards.
          std::string msg = "The folder " + folder + " is in use by " +
                            (holder ? holder->describe() : std::string("another program")) +
                            ". Only one program may change it at a time.";
          if (unverified)
              msg += " If that program is no longer running (its computer stopped, for instance), delete the file " +
                     join_path(folder, kLockFileName) + " and try again.";
          return msg;
      }()),
      folder_(std::move(folder)),
      holder_(std::move(holder)),
      unverified_(unverified)
{
}

std::string FolderInUseError::lock_path() const
{
    return join_path(folder_, kLockFileName);
}

LockHolder this_process_holder(std::string program)
{
    LockHolder h;
    h.host = QSysInfo::machineHostName().toStdString();
    if (h.host.empty())
        h.host = "localhost";
#ifdef _WIN32
    h.process_id = static_cast<std::int64_t>(GetCurrentProcessId());
#else
    h.process_id = static_cast<std::int64_t>(::getpid());
#endif
    // The time of this call, that is, when the lock is being taken, not when the process was
    // launched.
    h.started = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    h.program = std::move(program);
    return h;
}

std::optional<LockHolder> read_lock_holder(const std::string& folder)
{
    const std::string path = join_path(folder, kLockFileName);
#ifdef _WIN32
    return parse_holder(read_shared(path));
#else
    // O_NONBLOCK keeps a named pipe at this path from stalling the open, and the S_ISREG check
    // below then rejects anything that is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    struct stat st;
    std::optional<LockHolder> h;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        h = parse_holder(read_fd(fd));
    ::close(fd);
    return h;
#endif
}

#ifdef _WIN32

FolderLock::FolderLock(std::string folder, std::string program) : path_(join_path(folder, kLockFileName))
{
    const LockHolder me = this_process_holder(std::move(program));
    // Others may read who holds it, nobody may write or delete it, and it
    // goes when the handle closes, however the process ends.
    HANDLE h = CreateFileW(wide(path_).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED) {
            auto holder = holder_when_written([&] { return read_shared(path_); });
            // Access denied can also be a plain permission problem, so it counts as "in use" only
            // if a holder can be read; the two sharing errors prove another open handle even
            // without one.
            if (holder || code != ERROR_ACCESS_DENIED)
                throw FolderInUseError(std::move(folder), std::move(holder), false);
        }
        throw_lock_error(errno_of(code), path_);
    }
    const std::string text = holder_text(me);
    DWORD written = 0;
    // OPEN_ALWAYS may have opened an existing file, so it is cut to zero length before writing.
    if (SetFilePointer(h, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(h) ||
        !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written != text.size() ||
        !FlushFileBuffers(h)) {
        // Fetched before CloseHandle, which may overwrite it. The destructor does not run when a
        // constructor throws, so the handle is closed here, and that also deletes the file.
        const DWORD code = GetLastError();
        CloseHandle(h);
        throw_lock_error(errno_of(code), path_);
    }
    handle_ = h;
}

void FolderLock::release() noexcept
{
    if (!handle_)
        return;
    CloseHandle(static_cast<HANDLE>(handle_)); // deletes the file
    handle_ = nullptr;
}

#else

FolderLock::FolderLock(std::string folder, std::string program) : path_(join_path(folder, kLockFileName))
{
    const LockHolder me = this_process_holder(std::move(program));
    // An interrupted open or a file replaced underneath uses up one attempt; the limit keeps
    // constant replacement from looping forever.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            throw_lock_error(errno, path_);
        }
        bool held_by_system = true;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            if (err == EWOULDBLOCK || err == EINTR) {
                auto holder = holder_when_written([&] { return read_fd(fd); });
                ::close(fd);
                // Not marked unverified: the refused flock() itself shows that a live holder
                // exists.
                throw FolderInUseError(std::move(folder), std::move(holder), false);
            }
            held_by_system = false; // a file system without flock
        }
        // A holder that was letting go may have deleted the file we opened.
        if (!same_file(fd, path_)) {
            ::close(fd);
            continue;
        }
        // An empty or unreadable file names nobody and is simply written over. A readable one from
        // another host always blocks, even with flock() granted. One from this host blocks only
        // without flock(), and only if its process id is a different, existing process.
        if (const auto holder = parse_holder(read_fd(fd))) {
            const bool here = holder->host == me.host;
            if (!here || (!held_by_system && holder->process_id != me.process_id &&
                          process_exists(holder->process_id))) {
                ::close(fd);
                throw FolderInUseError(std::move(folder), *holder, !here);
            }
            // Otherwise its holder is gone: taken over.
        }
        if (const int err = write_holder(fd, holder_text(me))) {
            ::close(fd);
            throw_lock_error(err, path_);
        }
        // Set only once the entry is written, so release() acts on a fully taken lock; the open
        // descriptor is what keeps the flock() alive.
        fd_ = fd;
        return;
    }
    throw IoError("The lock file " + path_ + " kept being replaced while it was being taken; try again", EAGAIN);
}

void FolderLock::release() noexcept
{
    if (fd_ < 0)
        return;
    // Deleted while still held, so nobody takes over a file that is going.
    if (same_file(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

#endif

FolderLock::~FolderLock()
{
    release();
}

} // namespace penvora
