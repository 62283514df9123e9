#pragma once

// Shared by the plotter application's GUI tests: a launcher double, coded
// datasets on disk, and waiting for the event loop.

#include "plotter/pdfplotter_ui/launcher.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace penvora::testing {

// Records what the progress dialog would have opened; answers from its fields.
class RecordingLauncher : public plotter::Launcher {
public:
    struct Call {
        QString program; // empty for open_folder
        QStringList args; // the folder for open_folder
    };

    bool run_and_wait(const QString& program, const QStringList& args, QString& error) override;
    bool open_folder(const QString& folder, QString& error) override;

    std::vector<Call> calls;
    bool succeed = true;
    QString error_text = QStringLiteral("No such file or directory");
};

// Writes a coded results folder of `n_trials` synthetic trials (one sub-trial
// each, every one with on-paper strokes) into the existing folder `dir`.
void write_dataset(const std::string& dir, int n_trials, unsigned seed = 1);

// Runs the event loop until `done` holds or `timeout_ms` passes; whether it held.
bool wait_until(const std::function<bool()>& done, int timeout_ms = 20000);

// Pages of a PDF file (0 when it cannot be opened).
int pdf_page_count(const std::string& path);

} // namespace penvora::testing
