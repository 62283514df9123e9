#pragma once

// One writing program per folder: a lock file in the folder, held from the
// moment a program starts changing the folder until it is done.
//
// The lock file ".penvora.lock" says who holds it (host, process id, start
// time, program) so that a second program can tell the user. What makes it
// a lock is not the file's existence but a hold the operating system ends
// with the process:
//   - POSIX: flock() on the open file. A dead holder's lock ends with it,
//     so a lock file left by a process that died is taken over. On a file
//     system without flock, a holder on this host counts as long as its
//     process exists.
//   - Windows: the file is kept open without letting others write it, and
//     it is deleted when that handle closes (also when the process dies);
//     the share mode holds on network folders too.
// Where the hold cannot be trusted, a lock file written on another host
// whose holder the system does not show is not taken over: the user is told
// who holds it and which file to delete once that program has really ended.

#include "errors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace penvora {

inline constexpr std::string_view kLockFileName = ".penvora.lock";

// Who holds a folder's lock, as its lock file says.
struct LockHolder {
    std::string host;
    std::int64_t process_id = 0;
    std::string started; // local time, "2024-06-11 14:02:33"
    std::string program; // "PEncoder", "penvora-batch characters --rebuild"

    // "PEncoder (process 1234 on lab-pc, since 2024-06-11 14:02:33)"
    std::string describe() const;
};

// The folder is locked by another program (or by another lock of this one).
class FolderInUseError : public Error {
public:
    // `holder` is absent when the lock file does not say (yet) who holds it;
    // `unverified` when the holder is on another host and its lock may be
    // left over from a program that ended without releasing it.
    FolderInUseError(std::string folder, std::optional<LockHolder> holder, bool unverified);

    const std::string& folder() const { return folder_; }
    const std::optional<LockHolder>& holder() const { return holder_; }
    bool unverified() const { return unverified_; }
    // The path of the lock file.
    std::string lock_path() const;

private:
    std::string folder_;
    std::optional<LockHolder> holder_;
    bool unverified_;
};

// The lock of one folder, held by this object. Not copyable.
class FolderLock {
public:
    // Takes the lock of `folder` (which must exist) for `program`: creates
    // or takes over the lock file and writes this process into it.
    // FolderInUseError when another holds it, with the folder untouched;
    // IoError (the system's reason) when the lock file cannot be made.
    FolderLock(std::string folder, std::string program);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Deletes the lock file and lets the folder go. Done by the destructor.
    void release() noexcept;
    const std::string& path() const { return path_; }

private:
    std::string path_;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// This process as a lock file describes it.
LockHolder this_process_holder(std::string program);

// What the lock file of `folder` says; absent when there is none or it
// cannot be read or understood.
std::optional<LockHolder> read_lock_holder(const std::string& folder);

} // namespace penvora
