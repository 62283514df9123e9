/*
 * Starts external programs and opens folders through Qt, reporting failure by a false result and
 * an error text, and tells which desktop platform the build is for.
 */
#include "launcher.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace penvora::plotter {

Launcher::~Launcher() = default;

bool SystemLauncher::run_and_wait(const QString& program, const QStringList& args, QString& error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    if (!process.waitForStarted()) {
        error = process.errorString();
        return false;
    }
    // The -1 removes the time limit, so the calling thread blocks until the program ends. The exit
    // code is not passed on.
    process.waitForFinished(-1);
    return true;
}

bool SystemLauncher::open_folder(const QString& folder, QString& error)
{
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return true;
    error = QStringLiteral("no file manager could open %1").arg(folder);
    return false;
}

RevealPlatform current_reveal_platform()
{
#if defined(Q_OS_MACOS)
    return RevealPlatform::MacOS;
#elif defined(Q_OS_WIN)
    return RevealPlatform::Windows;
#else
    return RevealPlatform::OtherDesktop;
#endif
}

} // namespace penvora::plotter
