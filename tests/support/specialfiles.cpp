/*
 * Creates named pipes and symbolic links for tests, throwing if the system call fails.
 */
#include "specialfiles.h"

#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penvora::testing {

WatchedFifo::WatchedFifo(std::string path) : path_(std::move(path))
{
    // The pipe must exist before the thread starts, which opens the path at once.
    if (mkfifo(path_.c_str(), 0600) != 0)
        throw std::runtime_error("cannot create the named pipe " + path_);
    watchdog_ = std::thread([this] {
        while (!stop_) {
            // Succeeds only while someone holds the reading end.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            // A non-blocking open for writing fails while nobody reads, so success proves there is
            // a reader.
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

WatchedFifo::~WatchedFifo()
{
    // Joined here because the thread uses members of this object.
    stop_ = true;
    watchdog_.join();
}

void make_link(const std::string& target, const std::string& link)
{
    if (symlink(target.c_str(), link.c_str()) != 0)
        throw std::runtime_error("cannot create the link " + link);
}

} // namespace penvora::testing
