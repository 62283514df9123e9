#pragma once

// Real write failures for tests of the writers (POSIX only): a child process
// whose files cannot grow past a limit, and a tiny file system that fills up.

#include <cstdint>
#include <functional>
#include <string>

namespace penvora::testing {

// Runs `action` in a child process (fork) in which no file can grow past
// `max_file_bytes`: a write beyond that fails with EFBIG ("File too large"),
// SIGXFSZ being ignored. Returns the text `action` returned in the child (an
// exception escaping it gives "uncaught: " + its message; a child that dies
// gives "child died"). The child shares nothing with the test afterwards, so
// `action` reports everything the test checks through that text.
std::string run_with_file_size_limit(std::uint64_t max_file_bytes, const std::function<std::string()>& action);

// A tmpfs of `bytes` mounted on a fresh folder while the object lives. Only
// root can mount: mounted() is false otherwise (or when the mount fails, as in
// some containers), and the test should then skip.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::uint64_t bytes = 64 * 1024);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    // Writes a filler file until the file system is full.
    void fill() const;

private:
    std::string path_;
    bool mounted_ = false;
};

} // namespace penvora::testing
