#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace penvora;
using penvora::testing::TempDir;

TEST(FileIo, WriteAppendReadAndAtomicReplace)
{
    TempDir dir;
    const auto p = dir.file("a.csv");
    EXPECT_FALSE(path_exists(p));
    write_file(p, "one\n");
    append_file(p, "two\n");
    EXPECT_EQ(read_file(p), "one\ntwo\n");
    write_file_atomic(p, "new\n");
    EXPECT_EQ(read_file(p), "new\n");
    // The atomic write leaves no temporary file behind.
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"a.csv"});
    EXPECT_TRUE(is_regular_file(p));
    EXPECT_TRUE(is_directory(dir.path()));
}

TEST(FileIo, ErrorsNameThePath)
{
    TempDir dir;
    const auto missing = dir.file("nope.csv");
    try {
        read_file(missing);
        FAIL();
    } catch (const FileNotFoundError& e) {
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }
    EXPECT_THROW(write_file(dir.file("no/such/dir.csv"), "x"), IoError);
    EXPECT_THROW(write_file_atomic(dir.file("no/such/dir.csv"), "x"), IoError);
    EXPECT_THROW(read_file(dir.path()), IoError); // a folder is not a readable file
}

TEST(FileIo, JoinPathUsesThePlatformSeparator)
{
    EXPECT_EQ(join_path("dir", "f.csv"), std::string("dir") + path_separator() + "f.csv");
    EXPECT_EQ(base_name(join_path("a", "b.csv")), "b.csv");
    EXPECT_EQ(base_name("plain"), "plain");
}

TEST(FileIo, PlainFileNames)
{
    for (const char* name : {"t.csv", "trajectory_trial_1_target_a b.csv", "..csv", "...", "a..b"})
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    for (std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("../t.csv"),
          std::string_view("sub/t.csv"), std::string_view("/etc/passwd"), std::string_view("t.csv\0x", 7)})
        EXPECT_FALSE(is_plain_file_name(name)) << name;
    // A separator and a device only on Windows.
    EXPECT_EQ(is_plain_file_name("a\\b.csv"), !is_windows());
    EXPECT_EQ(is_plain_file_name("CON.csv"), !is_windows());
    EXPECT_EQ(is_plain_file_name("c:t.csv"), !is_windows());
}

TEST(FileIo, ReadingStopsAtTheSizeLimit)
{
    TempDir dir;
    const auto p = dir.write("a.csv", std::string(1000, 'x'));
    EXPECT_EQ(read_file(p, 1000).size(), 1000u);
    try {
        read_file(p, 999);
        FAIL();
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "File too large: '" + p + "' is larger than 999 bytes");
    }
    EXPECT_THROW(read_file_in_folder(dir.path(), "a.csv", 999), IoError);
}

#ifndef _WIN32
#include "support/specialfiles.h"

using penvora::testing::make_link;
using penvora::testing::WatchedFifo;

// Every way a name in a folder can lead somewhere it should not, through both
// readers of whole files; none may wait on a pipe.
TEST(FileIo, OnlyRegularFilesAndOnlyInsideTheFolder)
{
    TempDir root;
    const std::string folder = root.mkdir("session");
    root.write("outside.csv", "secret\n");
    root.write("session/sub/inner.csv", "inner\n");
    root.write("session/plain.csv", "plain\n");
    WatchedFifo fifo(join_path(folder, "fifo.csv"));
    make_link("/dev/zero", join_path(folder, "zero.csv"));
    make_link("../outside.csv", join_path(folder, "out.csv"));
    make_link("sub/inner.csv", join_path(folder, "in.csv"));
    make_link("missing.csv", join_path(folder, "dangling.csv"));
    make_link(folder, root.file("session_link"));

    struct Case {
        const char* name;
        const char* read_file_gives;   // content, or the start of the error
        const char* in_folder_gives;
    } cases[] = {
        {"plain.csv", "plain\n", "plain\n"},
        {"in.csv", "inner\n", "inner\n"},
        {"fifo.csv", "Not a regular file: '", "Not a regular file: '"},
        {"zero.csv", "Not a regular file: '", "Refusing to read "},
        {"out.csv", "secret\n", "Refusing to read "},
        {"dangling.csv", "[Errno 2] No such file or directory", "[Errno 2] No such file or directory"},
        {"sub", "[Errno 21] Is a directory", "[Errno 21] Is a directory"},
    };
    auto outcome = [](const std::function<std::string()>& read) {
        try {
            return read();
        } catch (const Error& e) {
            return std::string(e.what());
        }
    };
    for (const std::string& dir : {folder, root.file("session_link")}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(dir + " " + c.name);
            const std::string direct = outcome([&] { return read_file(join_path(dir, c.name)); });
            const std::string inside = outcome([&] { return read_file_in_folder(dir, c.name); });
            EXPECT_EQ(direct.rfind(c.read_file_gives, 0), 0u) << direct;
            EXPECT_EQ(inside.rfind(c.in_folder_gives, 0), 0u) << inside;
            // Messages name the path as the caller built it.
            if (inside.rfind("Refusing", 0) == 0) {
                EXPECT_NE(inside.find(join_path(dir, c.name) + ": it leads outside the folder " + dir), std::string::npos)
                    << inside;
            }
        }
    }
    EXPECT_FALSE(fifo.opened_by_reader());
    EXPECT_THROW(read_file_in_folder(folder, "../outside.csv"), IoError);
}
#endif
