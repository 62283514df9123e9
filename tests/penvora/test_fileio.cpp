#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <algorithm>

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
