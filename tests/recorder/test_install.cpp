// The installed layout (cmake --install): the programs, the files the
// recorder reads beside them, the desktop entries and the help page.

#include "support/fakeclock.h"
#include "support/scriptedaudio.h"
#include "support/scriptedprompt.h"
#include "support/tempdir.h"

#include "recorder/window/mainwindow.h"
#include "recorder/window/qttabletlayer.h"
#include "recorder/window/recorderfiles.h"

#include "recorder/dataio/workbook.h"

#include "penvora/childprocess.h"
#include "penvora/fileio.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sstream>

using namespace penvora;
using namespace penvora::recorder;

// Installs the build tree into a temporary prefix with the real cmake, then uses the result from
// there. The build must be complete beforehand, since the install step copies what was built. The
// steps after it read only that prefix, apart from the sample workbook and the optional validator.
TEST(Install, ProgramsFindTheirFilesAndAppearInTheMenu)
{
    penvora::testing::TempDir prefix;
    QProcess install;
    install.start(QStringLiteral(PENVORA_CMAKE_COMMAND),
                  {"--install", PENVORA_BINARY_DIR, "--prefix", QString::fromStdString(prefix.path())});
    // Stops the test on a timeout or a failed install, because every later check would then only
    // repeat that the files are missing.
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAllStandardError().toStdString();

    for (const char* file : {"bin/penvora", "bin/penvora-recorder", "bin/penvora-encoder", "bin/penvora-batch", "bin/penvora-xls-reader",
                             "share/penvora/recorder/recorder_ui.ui", "share/penvora/recorder/sounds/beep_sound.mp3",
                             "share/doc/penvora/README.md", "share/doc/penvora/docs/recorder-window.png",
                             "share/doc/penvora/docs/encoder-walkthrough.md", "share/doc/penvora/docs/coding-window.png",
                             "share/icons/hicolor/scalable/apps/penvora.svg", "share/applications/penvora.desktop",
                             "share/applications/penvora-recorder.desktop",
                             "share/applications/penvora-encoder.desktop"})
        EXPECT_TRUE(is_regular_file(prefix.file(file))) << file;
    // These two must stay out: an install rule that copies too much fails here, which a list of
    // required files alone would not notice.
    EXPECT_FALSE(path_exists(prefix.file("bin/penvora-synth"))) << "a developer's tool";
    EXPECT_FALSE(path_exists(prefix.file("share/applications/penvora-batch.desktop"))) << "a command-line tool";

    // The entries start the installed programs wherever the prefix is.
    for (const std::string program : {"penvora-recorder", "penvora-encoder"}) {
        const std::string entry = read_file(prefix.file("share/applications/" + program + ".desktop"));
        // The newlines on both sides make this a match of the whole line: an added argument, a
        // relative path or a TryExec line does not count.
        EXPECT_NE(entry.find("\nExec=" + prefix.file("bin/" + program) + "\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\nIcon=penvora\n"), std::string::npos) << entry;
    }
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The validator is optional; where it is not installed, the entries are checked only by the
    // text comparisons above.
    if (!validate.isEmpty()) {
        for (const char* file : {"share/applications/penvora.desktop", "share/applications/penvora-recorder.desktop",
                                 "share/applications/penvora-encoder.desktop"}) {
            QProcess check;
            check.start(validate, {QString::fromStdString(prefix.file(file))});
            ASSERT_TRUE(check.waitForFinished(30000));
            EXPECT_EQ(check.exitCode(), 0) << file << ": " << check.readAllStandardOutput().toStdString();
        }
    }

    // The recorder reads .xls targets files through the helper installed beside it.
    const ChildResult xls = run_child(prefix.file("bin/penvora-xls-reader"),
                                      {std::string(PENVORA_TEST_DATA_DIR) + "/workbooks/xlwt_targets.xls"}, 1 << 20,
                                      30000);
    // An exit code means something only if the helper ended by itself, so the way it ended is
    // checked first.
    ASSERT_EQ(xls.end, ChildResult::End::Exited);
    EXPECT_EQ(xls.exit_code, 0);
    // The helper's output is decoded with the recorder's own reader, so this also shows that both
    // sides agree on the format.
    EXPECT_EQ(xls_stream::decode(xls.output, "xlwt_targets.xls").rows.size(), 4u);

    // The installed recorder's window builds from the installed form.
    const QString bin = QString::fromStdString(prefix.file("bin"));
    // The search starts from the installed bin folder, and the expected paths lie in the prefix,
    // so a hit in the source or build tree would fail.
    EXPECT_EQ(find_help_page(bin), QString::fromStdString(prefix.file("share/doc/penvora/README.md")));
    const RecorderFiles files = recorder_files(find_recorder_data_dir(bin));
    EXPECT_EQ(files.beep_sound, QString::fromStdString(prefix.file("share/penvora/recorder/sounds/beep_sound.mp3")));
    std::ostringstream console;
    // The device list is empty, so the window is built as on a machine without a tablet.
    wintab::QtTabletLayer layer([] { return std::vector<std::string>{}; }, console);
    wintab::Wintab tablet(layer, console);
    penvora::testing::ScriptedPrompt prompt;
    penvora::testing::FakeClock clock;
    penvora::testing::ScriptedAudio audio;
    // The services are declared before the window and so outlive it, as locals are destroyed in
    // reverse order. Keep that order when adding one.
    MainWindow window(RecorderServices{tablet, prompt, clock, audio, console}, files);
    EXPECT_NE(window.tablet_paint_graphicsview, nullptr);
}
