#include "batchprocess.h"

#include "encoder/dataio/characterstable.h"

#include "penvora/fileio.h"
#include "penvora/folderlock.h"
#include "support/tempdir.h"
#include "uitestsupport.h"

#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

using namespace penvora;
using penvora::testing::BatchRun;
using penvora::testing::run_batch;
using penvora::testing::TempDir;
using penvora::testing::write_dataset;

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

// The folder's characters table computed from its files: every trial, as
// --rebuild writes it, or those coded "OK", as the long table holds them.
std::string own_table(const std::string& dir,
                      encoder::dataio::TrialsInTable which = encoder::dataio::TrialsInTable::OnlyOk)
{
    std::ostringstream quiet;
    const auto text = encoder::dataio::characters_table_text(dir, quiet, which);
    return text.header + text.rows;
}

// `table` with `session` put before every line (the tables here have no
// line breaks inside fields).
std::string with_session(const std::string& table, const std::string& session, bool header)
{
    std::istringstream in(table);
    std::string out, line;
    bool first = true;
    while (std::getline(in, line)) {
        if (first && !header) {
            first = false;
            continue;
        }
        out += (first ? std::string("session") : session) + "," + line + "\n";
        first = false;
    }
    return out;
}

} // namespace

// One long table: each folder's own table, row for row, behind a session
// column that tells clashing folder names apart as the PDF names do.
TEST(BatchCharacters, OneLongTableOfEveryFolder)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("study/groupA/subj01"), 6, 1);
    write_dataset(tmp.mkdir("study/groupB/subj01"), 4, 2);
    write_dataset(tmp.mkdir("study/groupB/subj02"), 5, 3);
    const std::string a = tmp.file("study/groupA/subj01"), b = tmp.file("study/groupB/subj01"),
                      c = tmp.file("study/groupB/subj02");

    const BatchRun r = run_batch({"characters", q(tmp.file("study")), "--recursive", "-o", q(tmp.file("all.csv"))});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp.file("all.csv")), with_session(own_table(a), "groupA_subj01", true) +
                                                   with_session(own_table(b), "groupB_subj01", false) +
                                                   with_session(own_table(c), "subj02", false));
    EXPECT_NE(r.out.find("groupA_subj01: "), std::string::npos);
    EXPECT_NE(r.out.find("Wrote "), std::string::npos);
    // The folders' own files are left alone.
    for (const auto& dir : {a, b, c})
        EXPECT_FALSE(path_exists(join_path(dir, "characters.csv")));

    // The table is not replaced without --force.
    tmp.write("all.csv", "mine");
    const BatchRun refused = run_batch({"characters", q(a), "-o", q(tmp.file("all.csv"))});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(read_file(tmp.file("all.csv")), "mine");
    const BatchRun forced = run_batch({"characters", q(a), "-o", q(tmp.file("all.csv")), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_file(tmp.file("all.csv")), with_session(own_table(a), "subj01", true));
}

// --rebuild rewrites each folder's own table; a folder that cannot be loaded
// keeps its old one, and the others are still rebuilt.
TEST(BatchCharacters, RebuildRewritesEachFoldersTable)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 6, 1);
    write_dataset(tmp.mkdir("b"), 4, 2);
    for (const char* dir : {"a", "b"})
        tmp.write(std::string(dir) + "/characters.csv", "stale");
    write_file(tmp.file("b/strokes.csv"), read_file(tmp.file("b/strokes.csv")) + "x,1,1,1,True\n");

    const BatchRun r = run_batch({"characters", q(tmp.file("a")), q(tmp.file("b")), "--rebuild"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(read_file(tmp.file("a/characters.csv")), own_table(tmp.file("a"), encoder::dataio::TrialsInTable::All));
    EXPECT_EQ(read_file(tmp.file("a/characters.csv.bak")), "stale");
    EXPECT_NE(r.out.find(tmp.file("a") + "/characters.csv: rebuilt, 15 rows; the old table is kept as " +
                         tmp.file("a") + "/characters.csv.bak"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(tmp.file("b/characters.csv")), "stale");
    EXPECT_FALSE(path_exists(tmp.file("b/characters.csv.bak")));
    EXPECT_NE(r.err.find("penvora-batch: " + tmp.file("b") + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Rebuilt 1/2 characters tables"), std::string::npos) << r.out;
    // No temporary file is left behind.
    for (const char* dir : {"a", "b"})
        for (const auto& name : list_directory(tmp.file(dir)))
            EXPECT_NE(name[0], '.') << name;
}

// The rebuild takes the folder's lock: a folder that an encoder codes keeps
// its table and is reported with who holds it.
TEST(BatchCharacters, RebuildLeavesAFolderThatIsInUseAlone)
{
    TempDir tmp;
    write_dataset(tmp.mkdir("a"), 3, 1);
    tmp.write("a/characters.csv", "mine");
    {
        const FolderLock encoder(tmp.file("a"), "PEncoder");
        const BatchRun r = run_batch({"characters", q(tmp.file("a")), "--rebuild"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(read_file(tmp.file("a/characters.csv")), "mine");
        EXPECT_NE(r.err.find(tmp.file("a") + " is in use by PEncoder (process " + std::to_string(::getpid())),
                  std::string::npos)
            << r.err;
    }
    const BatchRun r = run_batch({"characters", q(tmp.file("a")), "--rebuild"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(tmp.file("a/characters.csv")), own_table(tmp.file("a")));
    EXPECT_FALSE(path_exists(tmp.file("a/" + std::string(kLockFileName))));
}

TEST(BatchCharacters, BadUsage)
{
    const std::pair<QStringList, std::string> cases[] = {
        {{"characters", "x"}, "the output file is missing (-o FILE, or --rebuild)"},
        {{"characters", "x", "-o", "t.csv", "--rebuild"}, "-o FILE and --rebuild cannot be used together"},
        {{"characters", "x", "--rebuild", "--force"}, "--force goes with -o FILE"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        const BatchRun r = run_batch(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "penvora-batch: " + message + "\nTry 'penvora-batch characters --help' for more information.\n");
    }
}
