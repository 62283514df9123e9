#pragma once

// Named pipes and links for the tests that check what readers do with files
// that are not regular files or lead out of their folder (POSIX only).

#include <atomic>
#include <string>
#include <thread>

namespace penvora::testing {

// Creates a named pipe at `path`. A watchdog thread opens its writing end
// whenever a reader holds the reading end open, which ends a reader's wait
// (it then sees an empty file), so a reader that would hang makes the test
// fail instead of hanging it.
class WatchedFifo {
public:
    explicit WatchedFifo(std::string path);
    ~WatchedFifo();
    WatchedFifo(const WatchedFifo&) = delete;
    WatchedFifo& operator=(const WatchedFifo&) = delete;

    const std::string& path() const { return path_; }
    // Whether a reader ever opened the pipe.
    bool opened_by_reader() const { return opened_; }

private:
    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watchdog_;
};

// A symbolic link at `link` that points to `target` (as written).
void make_link(const std::string& target, const std::string& link);

} // namespace penvora::testing
