/*
 * Checks the lookup of the recorder's data folder and help page on three throwaway trees: a build
 * folder, an installed prefix and a bare folder.
 */
#include "recorder/window/recorderfiles.h"

#include "support/tempdir.h"

#include <gtest/gtest.h>

using namespace penvora::recorder;
using penvora::testing::TempDir;

TEST(RecorderFiles, FoundBesideTheProgramOrInItsSharedFolder)
{
    TempDir root;
    const QString build = QString::fromStdString(root.mkdir("build"));
    root.write("build/recorder_ui.ui", "<ui/>");
    root.write("build/README.md", "help");
    const QString installed_bin = QString::fromStdString(root.mkdir("prefix/bin"));
    root.write("prefix/share/penvora/recorder/recorder_ui.ui", "<ui/>");
    root.write("prefix/share/doc/penvora/README.md", "help");
    const QString bare = QString::fromStdString(root.mkdir("bare"));

    EXPECT_EQ(find_recorder_data_dir(build), build);
    EXPECT_EQ(find_recorder_data_dir(installed_bin), QString::fromStdString(root.file("prefix/share/penvora/recorder")));
    EXPECT_EQ(find_recorder_data_dir(bare), bare) << "the form load then names the missing file";

    const RecorderFiles files = recorder_files(build);
    EXPECT_EQ(files.form, build + "/recorder_ui.ui");
    // The tree has no sounds folder, so this path is composed from the data folder without a check
    // that the file exists.
    EXPECT_EQ(files.beep_sound, build + "/sounds/beep_sound.mp3");

    EXPECT_EQ(find_help_page(build), build + "/README.md");
    EXPECT_EQ(find_help_page(installed_bin), QString::fromStdString(root.file("prefix/share/doc/penvora/README.md")));
    // A missing help page gives an empty path, while the data folder lookup falls back to the
    // folder it was given.
    EXPECT_EQ(find_help_page(bare), QString());
}
