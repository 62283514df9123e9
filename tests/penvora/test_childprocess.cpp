/*
 * Runs short shell scripts through run_child and compares how each child ended, its exit code and
 * its output, in a test built only outside Windows, and looks for this test program in the folder
 * that executable_dir gives.
 */
#include "penvora/childprocess.h"
#include "penvora/utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace penvora;

#ifndef _WIN32
TEST(RunChild, EveryWayAHelperCanEnd)
{
    using End = ChildResult::End;
    // With exec the sleep takes over the shell's own process, so stopping the child leaves no
    // sleeper behind. The last case closes its output first: end of output alone must not count as
    // an exit.
    struct Case {
        const char* script;
        End end;
        int exit_code;
        std::string output;
    } cases[] = {
        {"printf 'table'; exit 0", End::Exited, 0, "table"},
        {"printf 'half'; exit 3", End::Exited, 3, "half"},
        {"printf 'half'; kill -SEGV $$", End::Crashed, -1, "half"},
        {"head -c 100000 /dev/zero; exec sleep 30", End::TooMuchOutput, -1, std::string(1000, '\0')},
        {"exec sleep 30", End::TimedOut, -1, ""},
        {"exec 1>&-; exec sleep 30", End::TimedOut, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const auto start = std::chrono::steady_clock::now();
        const ChildResult r = run_child("/bin/sh", {"-c", c.script}, 1000, 500);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(r.end, c.end);
        if (c.end == End::Exited) {
            EXPECT_EQ(r.exit_code, c.exit_code);
        }
        // Output gathered before a crash or a stop is kept: of the 100000 zero bytes the first
        // 1000 come back, the limit passed above.
        EXPECT_EQ(r.output, c.output);
    }
    const ChildResult missing = run_child("/no/such/program", {}, 1000, 500);
    EXPECT_EQ(missing.end, End::NotStarted);
    EXPECT_FALSE(missing.reason.empty());
    // Arguments reach the program as they are, without a shell between.
    EXPECT_EQ(run_child("/bin/echo", {"$HOME", "a b"}, 1000, 5000).output, "$HOME a b\n");
}
#endif

TEST(ExecutableDir, IsTheFolderOfThisProgram)
{
    const std::filesystem::path dir = std::filesystem::u8path(executable_dir());
    EXPECT_TRUE(std::filesystem::exists(dir / (is_windows() ? "test_penvora_core.exe" : "test_penvora_core")))
        << dir;
}
