/*
 * Provokes real write errors in two ways. One forks a child under a file size limit and carries
 * its text result back through a pipe; the other mounts a tiny tmpfs that a test can fill up. The
 * tmpfs object records how far its setup got, and its destructor undoes just that.
 */
#include "writefailure.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace penvora::testing {

std::string run_with_file_size_limit(std::uint64_t max_file_bytes, const std::function<std::string()>& action)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    const pid_t pid = ::fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        ::close(fds[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are set alike, so an unprivileged action cannot raise the limit
        // again.
        const rlimit limit{static_cast<rlim_t>(max_file_bytes), static_cast<rlim_t>(max_file_bytes)};
        std::string report;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            report = "setrlimit failed";
        } else {
            try {
                report = action();
            } catch (const std::exception& e) {
                report = std::string("uncaught: ") + e.what();
            }
        }
        // One write may take only part of the report, so the loop goes on from the bytes done. The
        // size limit does not apply to the pipe.
        for (size_t done = 0; done < report.size();) {
            const ssize_t w = ::write(fds[1], report.data() + done, report.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        ::_exit(0); // no exit handlers: they belong to the test process
    }
    ::close(fds[1]);
    std::string report;
    char buf[4096];
    // The read returns 0 only once all writing ends are closed, which is why the parent closes its
    // own first.
    for (;;) {
        const ssize_t r = ::read(fds[0], buf, sizeof buf);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        report.append(buf, static_cast<size_t>(r));
    }
    ::close(fds[0]);
    // Waiting comes after reading: a child whose report overfills the pipe blocks until someone
    // reads, and would never exit.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return "child died";
    return report;
}

SmallTmpfs::SmallTmpfs(std::uint64_t bytes)
{
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("penvora-tmpfs-" + std::to_string(rd()));
    std::error_code ec;
    if (!fs::create_directory(dir, ec))
        return;
    // Set only once the folder has been created, so the destructor never removes a folder this
    // object did not make.
    path_ = dir.string();
    if (::geteuid() != 0)
        return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallTmpfs::~SmallTmpfs()
{
    // Detaching works even while files on the tmpfs are still open. It must come first, as a mount
    // point cannot be removed.
    if (mounted_)
        ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
}

void SmallTmpfs::fill() const
{
    const std::string filler = path_ + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return;
    // Block sizes go 512, 256, 128 and so on to 1; then 1 / 2 gives 0 and ends the loop.
    const std::string block(512, 'f');
    // Down to single bytes, so that not even a short line fits afterwards.
    for (size_t size = block.size(); size > 0; size /= 2)
        while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    ::close(fd);
}

} // namespace penvora::testing
