#pragma once

// The seam through which the progress dialog asks the desktop to show the
// output: a child process run to its end, or a folder opened in the file
// manager. The application passes SystemLauncher; tests pass a double that
// records what would have been opened.

#include <QString>
#include <QStringList>

namespace penvora::plotter {

class Launcher {
public:
    virtual ~Launcher();

    // Starts `program` with `args` (no shell) and waits until it ends; its exit
    // status is not examined. False, with the reason in `error`, when it
    // cannot be started.
    virtual bool run_and_wait(const QString& program, const QStringList& args, QString& error) = 0;
    // Opens the folder in the desktop's file manager. False, with the reason
    // in `error`, when nothing could open it.
    virtual bool open_folder(const QString& folder, QString& error) = 0;
};

// QProcess and QDesktopServices.
class SystemLauncher : public Launcher {
public:
    bool run_and_wait(const QString& program, const QStringList& args, QString& error) override;
    bool open_folder(const QString& folder, QString& error) override;
};

// How the output is revealed: macOS selects the file in Finder ("open -R"),
// Windows selects it in Explorer, other desktops open the output folder.
enum class RevealPlatform { MacOS, Windows, OtherDesktop };

// The platform this program was built for.
RevealPlatform current_reveal_platform();

} // namespace penvora::plotter
