#include "run.h"

#include "launcher.h"
#include "selectfilesdialog.h"

#include "penvora/ui/qtprompt.h"

#include <QApplication>

namespace penvora::plotter {

int run(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Plotting starts by closing the plotter dialog before the progress dialog
    // shows; the dialogs end the application themselves.
    app.setQuitOnLastWindowClosed(false);

    QtPrompt prompt;
    SystemLauncher launcher;
    SelectFilesDialog dialog(prompt, launcher);
    QObject::connect(&dialog, &SelectFilesDialog::end_application, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    dialog.show();
    return app.exec();
}

} // namespace penvora::plotter
