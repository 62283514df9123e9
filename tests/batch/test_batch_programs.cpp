// On Linux, penvora-batch is two programs: the one a user starts, which runs
// the table commands with Qt Core alone, and penvora-batch-full beside it,
// which takes over for plot and check.
#include "batchprocess.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#if defined(__linux__)

using penvora::testing::batch_program;
using penvora::testing::BatchRun;
using penvora::testing::run_program;
using penvora::testing::TempDir;

// Loading the drawing libraries costs the table commands half their start.
TEST(BatchPrograms, TheProgramAUserStartsLoadsNoDrawingLibraries)
{
    // glibc's loader lists the libraries a program loads, and stops, when asked so.
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const BatchRun e = run_program(batch_program(), {}, {}, env);
    ASSERT_NE(e.out.find("libQt5Core"), std::string::npos) << e.out;
    for (const char* lib : {"libQt5Gui", "libharfbuzz", "libdeflate", "libzip", "libfreexl"})
        EXPECT_EQ(e.out.find(lib), std::string::npos) << lib << " in\n" << e.out;
}

TEST(BatchPrograms, PlotAndCheckWithoutTheWholeProgramSaySo)
{
    namespace fs = std::filesystem;
    TempDir d;
    const fs::path alone = fs::path(d.path()) / "penvora-batch";
    fs::copy_file(batch_program().toStdString(), alone);
    const std::string expected = "penvora-batch: cannot start " + (fs::path(d.path()) / "penvora-batch-full").string() +
                                 ": No such file or directory\n";
    for (const QStringList& args : {QStringList{"plot", d.path().c_str(), "-o", "pdfs"},
                                    QStringList{"check", d.path().c_str()}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const BatchRun e = run_program(QString::fromStdString(alone.string()), args);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.err, expected);
    }
    // What it runs itself still runs.
    const BatchRun help = run_program(QString::fromStdString(alone.string()), {"measures", "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_NE(help.out.find("Usage: penvora-batch measures"), std::string::npos) << help.out;
}

#endif
