#include "penvora/errors.h"
#include "penvora/fileio.h"
#include "penvora/utils.h"
#include "support/tempdir.h"
#include "support/writefailure.h"

#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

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
    write_file(p, "new\n");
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
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{});
    EXPECT_THROW(read_file(dir.path()), IoError); // a folder is not a readable file
}

TEST(FileIo, JoinPathUsesThePlatformSeparator)
{
    EXPECT_EQ(join_path("dir", "f.csv"), std::string("dir") + path_separator() + "f.csv");
    EXPECT_EQ(base_name(join_path("a", "b.csv")), "b.csv");
    EXPECT_EQ(base_name("plain"), "plain");
}

// ---------------------------------------------------------------- checked writes

namespace {

using penvora::testing::run_with_file_size_limit;
using penvora::testing::SmallTmpfs;

// Every file of a folder with its content: what a failed write must leave as it was.
std::map<std::string, std::string> snapshot(const std::string& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& name : list_directory(dir))
        files[name] = read_file(join_path(dir, name));
    return files;
}

std::string report(const std::function<void()>& write)
{
    try {
        write();
        return "written";
    } catch (const IoError& e) {
        return e.what();
    }
}

const std::string kOld = "id,value\n1,the old content\n";
const std::string kBig(20000, 'x'); // above any limit below, under Qt's old 16 KiB buffer too

// One case per way of writing, each replacing or extending "t.csv" (which
// holds kOld) with more than the file system will take.
struct WriteCase {
    const char* name;
    std::function<void(const std::string& path)> write;
};

const WriteCase kWriteCases[] = {
    {"write_file", [](const std::string& p) { write_file(p, kBig); }},
    {"write_file without sync", [](const std::string& p) { write_file(p, kBig, Sync::No); }},
    {"a writer in pieces",
     [](const std::string& p) {
         WholeFileWriter w(p);
         for (int i = 0; i < 100; ++i)
             w.write(kBig.substr(0, 1000));
         w.commit();
     }},
    {"a short file, failing only at the end", [](const std::string& p) { write_file(p, kOld + "2,more\n"); }},
    {"append_file", [](const std::string& p) { append_file(p, kBig); }},
    {"append_or_create", [](const std::string& p) { append_or_create(p, "id,value\n", kBig); }},
};

} // namespace

// A file that cannot grow: every write fails with the system's reason and the
// folder is byte for byte what it was, without a temporary file.
TEST(CheckedWrites, FileTooLargeLeavesTheOldFile)
{
    for (const auto& c : kWriteCases) {
        TempDir dir;
        const std::string path = dir.write("t.csv", kOld);
        const auto before = snapshot(dir.path());
        // Room for the old content and a few bytes: appends fail part way.
        const std::string got = run_with_file_size_limit(kOld.size() + 4, [&] { return report([&] { c.write(path); }); });
        EXPECT_EQ(got, "[Errno 27] File too large: '" + path + "'") << c.name;
        EXPECT_EQ(snapshot(dir.path()), before) << c.name;
    }
}

TEST(CheckedWrites, FullDiskLeavesTheOldFile)
{
    SmallTmpfs disk;
    if (!disk.mounted())
        GTEST_SKIP() << "needs root and permission to mount a tmpfs";
    for (const auto& c : kWriteCases) {
        if (std::string(c.name).rfind("append", 0) == 0)
            continue; // an append may still fit in the file's last block
        const std::string path = join_path(disk.path(), "t.csv");
        write_file(path, kOld);
        disk.fill();
        const auto before = snapshot(disk.path());
        EXPECT_EQ(report([&] { c.write(path); }), "[Errno 28] No space left on device: '" + path + "'") << c.name;
        EXPECT_EQ(snapshot(disk.path()), before) << c.name;
        std::remove(join_path(disk.path(), "filler").c_str());
    }
}

TEST(CheckedWrites, FailedAppendToANewFileLeavesNoFile)
{
    TempDir dir;
    const std::string path = dir.file("new.csv");
    EXPECT_EQ(run_with_file_size_limit(3, [&] { return report([&] { append_file(path, "header\n"); }); }),
              "[Errno 27] File too large: '" + path + "'");
    EXPECT_TRUE(list_directory(dir.path()).empty());
}

// A temporary file left by a killed writer is recognisable and goes with the
// next write of the same file; a live writer's is not taken over.
TEST(CheckedWrites, TemporaryFilesAreOnePerTargetAndNeverLinger)
{
    TempDir dir;
    const std::string path = dir.file("trials.csv");
    EXPECT_EQ(partial_file_name(path), dir.file(".trials.csv.partial"));
    dir.write(".trials.csv.partial", "debris of a killed writer, longer than the new content");
    write_file(path, "new\n");
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"trials.csv"});

    {
        WholeFileWriter first(path);
        first.write("first\n");
        try {
            write_file(path, "second\n");
            FAIL() << "a second writer took over";
        } catch (const IoError& e) {
            EXPECT_EQ(e.error_code(), EBUSY);
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
        }
        EXPECT_EQ(read_file(path), "new\n");
        first.commit();
    }
    EXPECT_EQ(read_file(path), "first\n");

    {
        WholeFileWriter dropped(path);
        dropped.write("never\n");
    }
    WholeFileWriter(dir.file("never.csv")).write("never\n");
    EXPECT_EQ(read_file(path), "first\n");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"trials.csv"});
}

// A writer can take back its last pieces, whether they are still in its
// buffer or already in the file: what follows comes right after what is kept.
TEST(CheckedWrites, AWriterTakesBackItsLastPieces)
{
    TempDir dir;
    const std::string path = dir.write("t.csv", "old\n");
    std::string expected;
    const std::string piece(10000, 'x');
    WholeFileWriter w(path);
    for (int round = 0; round < 3; ++round) {
        const std::uint64_t kept = w.size();
        for (int i = 0; i < 20; ++i) // 200 kB, most of it already written out
            w.write(piece);
        w.truncate(kept);
        w.write("short\n");
        const std::uint64_t kept_short = w.size();
        w.write("in the buffer only\n");
        w.truncate(kept_short);
        expected += "short\n";
        EXPECT_EQ(w.size(), expected.size());
    }
    EXPECT_EQ(read_file(path), "old\n"); // nothing shows before the commit
    w.commit();
    EXPECT_EQ(read_file(path), expected);
    EXPECT_THROW(w.truncate(0), IoError);
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{"t.csv"});
}

TEST(CheckedWrites, LongNamesKeepATemporaryNameWithinTheLimit)
{
    TempDir dir;
    const std::string a = std::string(240, 'n') + "_a.csv";
    const std::string b = std::string(240, 'n') + "_b.csv";
    EXPECT_LE(base_name(partial_file_name(dir.file(a))).size(), 255u);
    EXPECT_NE(partial_file_name(dir.file(a)), partial_file_name(dir.file(b)));
    // Not cut inside a character.
    const std::string accents = std::string(1, 'n');
    std::string wide;
    for (int i = 0; i < 126; ++i)
        wide += "é";
    const std::string cut = base_name(partial_file_name(dir.file(accents + wide + ".csv")));
    EXPECT_LE(cut.size(), 255u);
    EXPECT_EQ(QString::fromUtf8(cut.data(), int(cut.size())).toUtf8().toStdString(), cut);
    write_file(dir.file(a), "long\n");
    EXPECT_EQ(read_file(dir.file(a)), "long\n");
    EXPECT_EQ(list_directory(dir.path()), std::vector<std::string>{a});
}

TEST(CheckedWrites, KeepPermissionsAndFollowLinks)
{
    TempDir dir;
    const std::string path = dir.write("t.csv", kOld);
    ::chmod(path.c_str(), 0640);
    write_file(path, "new\n");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string link = dir.file("link.csv");
    ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
    write_file(link, "through the link\n");
    EXPECT_EQ(read_file(path), "through the link\n");
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(CheckedWrites, ReadOnlyFilesAreNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string path = dir.write("t.csv", kOld);
    ::chmod(path.c_str(), 0440);
    EXPECT_EQ(report([&] { write_file(path, "x"); }), "[Errno 13] Permission denied: '" + path + "'");
    EXPECT_EQ(read_file(path), kOld);
}

TEST(CheckedWrites, AppendOrCreateWritesTheHeaderOnlyToAnEmptyFile)
{
    TempDir dir;
    const std::string path = dir.file("table.csv");
    EXPECT_TRUE(append_or_create(path, "h\n", "1\n"));
    EXPECT_FALSE(append_or_create(path, "h\n", "2\n"));
    EXPECT_FALSE(append_or_create(path, "h\n", ""));
    EXPECT_EQ(read_file(path), "h\n1\n2\n");
    const std::string empty = dir.write("empty.csv", "");
    EXPECT_TRUE(append_or_create(empty, "h\n", "1\n"));
    EXPECT_EQ(read_file(empty), "h\n1\n");
    EXPECT_EQ(list_directory(dir.path()).size(), 2u);
}

TEST(FileIo, PlainFileNames)
{
    for (const char* name : {"t.csv", "trajectory_trial_1_target_a b.csv", "..csv", "...", "a..b"})
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    for (std::string_view name :
         {std::string_view(""), std::string_view("."), std::string_view(".."), std::string_view("../t.csv"),
          std::string_view("sub/t.csv"), std::string_view("/etc/passwd"), std::string_view("t.csv\0x", 7)})
        EXPECT_FALSE(is_plain_file_name(name)) << name;
    EXPECT_FALSE(is_plain_file_name("a\\b.csv")); // a folder on Windows, wherever it is read
    // A drive and a device only on Windows.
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

// Whole files of every size come back byte for byte, in and out of a folder.
TEST(FileIo, ReadsWholeFilesOfAnySize)
{
    TempDir dir;
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(65536), size_t(300001)}) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i)
            content[i] = static_cast<char>('a' + (i * 7919) % 26);
        const std::string name = "f" + std::to_string(size) + ".csv";
        const auto p = dir.write(name, content);
        EXPECT_EQ(read_file(p), content) << size;
        EXPECT_EQ(read_file_in_folder(dir.path(), name), content) << size;
        EXPECT_EQ(read_file_in_folder(dir.path(), name, size).size(), size);
    }
}

// An index can name anything: its messages show a file name's worth of it.
TEST(FileIo, NamesFromFilesAreShownBriefly)
{
    TempDir dir;
    for (const std::string& name : {std::string(100000, 'n'), std::string(5000, 'n') + "/x"}) {
        try {
            read_file_in_folder(dir.path(), name);
            ADD_FAILURE();
        } catch (const IoError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(join_path(dir.path(), std::string(255, 'n') + "\u2026")), std::string::npos) << what;
            EXPECT_LT(what.size(), dir.path().size() + 400);
        }
    }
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
