// Not a test: the recorder that the kill test (window/test_mishaps.cpp) kills.
// It records into a folder through the window without end, as a participant
// and an experimenter would: a new session when the folder holds none, else
// the session continued. Written words, marks, resets, moves; the display at
// 0 degrees, so every closing rewrites its trial's file.
//
//   recorder_kill_child <session folder> <targets file> <seed>
//
// Prints "recording" once the session runs. Exit status 2: the session could
// not be started or continued.

#include "support/recorderharness.h"

#include "recorder/dataio/sessionfolder.h"

#include <QApplication>
#include <QPushButton>
#include <QTextEdit>

#include <cstdio>
#include <random>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: recorder_kill_child <session folder> <targets file> <seed>\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString targets = QString::fromLocal8Bit(argv[2]);
    std::mt19937 random(static_cast<unsigned>(std::stoul(argv[3])));

    penvora::testing::RecorderHarness h;
    const penvora::testing::ConfigScript config{QStringLiteral("Motor, Spelling"), false, std::nullopt, true};
    if (penvora::recorder::dataio::folder_holds_session(folder.toStdString()))
        h.continue_session(folder, config);
    else
        h.start_session(targets, folder, config);
    if (!h.w().session_started)
        return 2;
    std::printf("recording\n");
    std::fflush(stdout);

    const char* const words[] = {"cat", "dog", "sun", "hi", "tree"};
    for (long n = 0;; ++n) {
        if (h.w().targetnum_textedit_value->toPlainText().isEmpty())
            h.go_to(0); // at the end of the list
        const int origin = static_cast<int>(random() % 400);
        h.write_text(words[random() % 5], QPoint(200 + origin, 300 + origin / 2), 150);
        const unsigned choice = random() % 8;
        if (choice == 0 && h.w().reset_btn->isEnabled()) {
            h.prompt.answer_question(true);
            h.w().reset_btn->click();
            h.write_text("ok", QPoint(250, 320), 150);
        }
        if (choice == 1)
            h.click_error(QStringLiteral("Motor"));
        else
            h.click_ok();
        h.next();
    }
}
