#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace penvora;
using penvora::testing::TempDir;

namespace {

std::string lock_file(const TempDir& dir)
{
    return dir.file(kLockFileName);
}

// The FolderInUseError that taking the folder's lock gives.
std::optional<FolderInUseError> refusal(const std::string& folder)
{
    try {
        FolderLock lock(folder, "second");
    } catch (const FolderInUseError& e) {
        return e;
    }
    return std::nullopt;
}

} // namespace

// The lock file says who holds it; a second lock is refused with that, and
// the folder is left as it was; letting go deletes the file.
TEST(FolderLock, HeldReleasedAndRefusedToASecondTaker)
{
    TempDir dir;
    dir.write("trials.csv", "x\n");
    auto first = std::make_unique<FolderLock>(dir.path(), "PEncoder");
    const std::optional<LockHolder> holder = read_lock_holder(dir.path());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->process_id, ::getpid());
    EXPECT_EQ(holder->program, "PEncoder");
    EXPECT_FALSE(holder->host.empty());
    EXPECT_EQ(holder->started.size(), 19u) << holder->started;
    const std::string content = read_file(lock_file(dir));

    const auto e = refusal(dir.path());
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->holder());
    EXPECT_EQ(e->holder()->process_id, ::getpid());
    EXPECT_FALSE(e->unverified());
    EXPECT_EQ(std::string(e->what()), "The folder " + dir.path() + " is in use by PEncoder (process " +
                                          std::to_string(::getpid()) + " on " + holder->host + ", since " +
                                          holder->started + "). Only one program may change it at a time.");
    EXPECT_EQ(read_file(lock_file(dir)), content);
    EXPECT_EQ(list_directory(dir.path()).size(), 2u);

    first.reset();
    EXPECT_FALSE(path_exists(lock_file(dir)));
    EXPECT_EQ(read_file(dir.file("trials.csv")), "x\n");
    FolderLock again(dir.path(), "PEncoder");
    EXPECT_TRUE(path_exists(lock_file(dir)));
}

// A holder in another process refuses others while it lives; killed, it
// leaves its lock file, which the next taker takes over.
TEST(FolderLock, ADeadHoldersLockIsTakenOver)
{
    TempDir dir;
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(done[1]);
        FolderLock lock(dir.path(), "PEncoder");
        (void)::write(ready[1], "r", 1);
        char c;
        (void)::read(done[0], &c, 1); // until the test has looked
        ::_exit(0);                   // without letting go, as a crash would
    }
    ::close(ready[1]);
    ::close(done[0]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);

    const auto e = refusal(dir.path());
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->holder());
    EXPECT_EQ(e->holder()->process_id, child);

    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_EQ(read_lock_holder(dir.path())->process_id, child); // left behind
    FolderLock lock(dir.path(), "PEncoder");
    EXPECT_EQ(read_lock_holder(dir.path())->process_id, ::getpid());
}

// Lock files this host cannot judge or understand.
TEST(FolderLock, LockFilesOfOtherHostsAndDamagedOnes)
{
    TempDir dir;
    // Whether a holder on another host still runs cannot be seen from here:
    // the user is told who it is and which file to delete once it has ended.
    const std::string elsewhere = "host,process_id,started,program\nlab-pc-2,4242,2024-06-11 14:02:33,PEncoder\n";
    dir.write(kLockFileName, elsewhere);
    const auto e = refusal(dir.path());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->unverified());
    EXPECT_EQ(std::string(e->what()),
              "The folder " + dir.path() +
                  " is in use by PEncoder (process 4242 on lab-pc-2, since 2024-06-11 14:02:33). Only one program "
                  "may change it at a time. If that program is no longer running (its computer stopped, for "
                  "instance), delete the file " +
                  lock_file(dir) + " and try again.");
    EXPECT_EQ(read_file(lock_file(dir)), elsewhere);

    // A file that says nothing (a holder that died before writing it) is taken over.
    for (const std::string damaged : {"", "host,process_id\n", "\xff\xfe garbage"}) {
        dir.write(kLockFileName, damaged);
        FolderLock lock(dir.path(), "PEncoder");
        EXPECT_EQ(read_lock_holder(dir.path())->process_id, ::getpid());
    }

    EXPECT_THROW(FolderLock(dir.file("missing"), "PEncoder"), FileNotFoundError);
}
