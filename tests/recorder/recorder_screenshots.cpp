// Writes the screenshots of the recorder that README.md shows:
//   recorder_screenshots <folder>   (for example: docs)
// Runs headless (offscreen platform): a session started on a small targets
// file, a word written with fed tablet packets, and the configuration dialog.

#include "support/recorderharness.h"
#include "support/tempdir.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <cstdlib>
#include <iostream>

using namespace penvora;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: recorder_screenshots <folder>\n";
        return 2;
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QString out = QString::fromLocal8Bit(argv[1]);

    testing::TempDir tmp;
    const std::string targets = tmp.write("week3_words.csv", "target_id,target,sound_file_name\n1,cat,cat.mp3\n2,house,house.mp3\n"
                                                             "3,garden,garden.mp3\n4,window,window.mp3\n5,apple,apple.mp3\n");
    const std::string sounds = tmp.mkdir("sounds");
    const std::string session = tmp.mkdir("subj07");

    testing::RecorderHarness h;
    h.w().resize(1366, 768);
    // The view as the tablet itself lies (the participant's side up).
    h.w().rotate_btn->click();
    h.w().rotate_btn->click();

    // The configuration dialog as it opens for this session, then confirmed.
    QPixmap config_shot;
    testing::ConfigScript config;
    config.error_types = QStringLiteral("Spelling, Motor, Incomplete, Mirror letter");
    h.w().run_dialog = [&](QDialog& dialog) {
        h.w().lineedit_error_types->setText(*config.error_types);
        h.prompt.answer_path(QString::fromStdString(sounds));
        h.w().cfg_sound_folder_btn->click();
        dialog.show();
        // The offscreen screen is 800 pixels wide; a real one lets the dialog
        // take its natural size.
        dialog.resize(dialog.sizeHint());
        app.processEvents();
        config_shot = dialog.grab();
        h.w().cfg_ok_btn->click();
    };
    h.prompt.answer_path(QString::fromStdString(targets));
    h.prompt.answer_path(QString::fromStdString(session));
    h.w().start_ssn_btn->click();
    if (config_shot.isNull() || !config_shot.save(out + "/recorder-config.png"))
        return 1;

    // Target 1 done, target 2 being written and marked.
    h.w().play_btn->click();
    h.write_text("cat", QPoint(500, 520), 260);
    h.click_ok();
    h.next();
    h.w().play_btn->click();
    h.write_text("house", QPoint(350, 520), 260);
    h.click_error(QStringLiteral("Spelling"));
    h.w().repaint();
    app.processEvents();
    if (!h.w().grab().save(out + "/recorder-window.png"))
        return 1;
    std::cout << "wrote " << (out + "/recorder-window.png").toStdString() << " and "
              << (out + "/recorder-config.png").toStdString() << '\n';
    return 0;
}
