/*
 * Starts the recorder and answers the questions about the host that start-up raises. run_window
 * creates the Qt application first, then the services, then the window that uses them, and last
 * runs the tablet check before entering the event loop. The check asks the Wintab library on
 * Windows and searches a text listing of devices on Unix-like systems; its listing source is a
 * parameter, so it can run on other input. Failures reach the user through the same critical box
 * helper.
 */
#include "startup.h"

#include "mainwindow.h"

#include "recorder/sound/qtaudioplayer.h"
#include "recorder/window/recorderfiles.h"
#include "recorder/window/shellfolders.h"

#include "penvora/clock.h"
#include "penvora/errors.h"
#include "penvora/ui/qtprompt.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QUrl>

#include <iostream>
#include <memory>

namespace penvora::recorder {

namespace {

// The lists are a few kilobytes; more is not a device list.
constexpr qint64 max_listing_bytes = 4 << 20;

} // namespace

HostSystem host_system()
{
#if defined(Q_OS_WIN)
    return HostSystem::Windows;
#elif defined(Q_OS_UNIX)
    return HostSystem::Unix;
#else
    return HostSystem::Other;
#endif
}

QString unix_device_listing()
{
#if defined(Q_OS_MACOS)
    QProcess profiler;
    profiler.start(QStringLiteral("system_profiler"), {QStringLiteral("SPUSBDataType")});
    // False after 30 seconds, and also when the program could not be started. The second wait lets
    // the killed process end before the QProcess object is destroyed.
    if (!profiler.waitForFinished(30000)) {
        profiler.kill();
        profiler.waitForFinished();
        return {};
    }
    return QString::fromUtf8(profiler.readAllStandardOutput().left(max_listing_bytes));
#elif defined(Q_OS_LINUX)
    QFile devices(QStringLiteral("/proc/bus/input/devices"));
    if (!devices.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report a size of 0, so the read is bounded by the limit and not by the
    // file's size.
    return QString::fromUtf8(devices.read(max_listing_bytes));
#else
    return {};
#endif
}

bool check_if_tablet_connected(wintab::Wintab& tablet, Prompt& prompt, std::ostream& console, HostSystem system,
                               const std::function<QString()>& device_listing)
{
    switch (system) {
    case HostSystem::Windows:
        if (const std::optional<std::string> name = tablet.getTabletInfo()) {
            console << "WintabW: Tablet Found: " << *name << std::endl;
            return true;
        }
        console << "WintabW: No tablet is connected" << std::endl;
        _critical_msg(prompt, QStringLiteral("No Tablet Detected"),
                      QStringLiteral("Could not verify a connection to a Wintab32 tablet.\nPlease make sure a tablet "
                                     "is connected.\n You may proceed, but unexpected errors may occur"));
        return false;
    case HostSystem::Unix:
        // The listing is fetched only in this branch, so a Windows check never starts a process or
        // opens a file for it. An unreadable listing is empty and counts as no tablet.
        if (device_listing().toUpper().contains(QLatin1String("WACOM")))
            return true;
        _critical_msg(prompt, QStringLiteral("No Tablet Detected"),
                      QStringLiteral("Could not verify a connection to a Wacom tablet.\nPlease make sure a tablet is "
                                     "connected.\nYou may proceed, but unexpected errors may occur"));
        return false;
    case HostSystem::Other:
        break;
    }
    _critical_msg(prompt, QStringLiteral("Unsupported system"), QStringLiteral("Penvora can only run on Windows or Mac"));
    return false;
}

QString user_documents_folder()
{
#ifdef _WIN32
    // When the shell gives nothing, control falls through to Qt's location, so Windows has a
    // second source too.
    if (const std::optional<std::string> folder = windows_documents_folder())
        return QString::fromStdString(*folder);
#endif
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

void _warning(Prompt& prompt, const QString& title, const QString& msg)
{
    prompt.warning(nullptr, title, msg);
}

void _critical_msg(Prompt& prompt, const QString& title, const QString& msg)
{
    prompt.critical(nullptr, title, msg);
}

int run_window(int argc, char** argv, wintab::WintabApi& library)
{
    // Must come before the window and the message boxes, which need a running QApplication. Being
    // declared first, it is also destroyed last.
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    wintab::Wintab tablet(library);
    QtPrompt prompt;
    SystemClock clock;
    QtAudioPlayer audio;
    const QString app_dir = QCoreApplication::applicationDirPath();
    // Declared after the services so that it is destroyed before them. It starts empty because the
    // construction below may throw.
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>(RecorderServices{tablet, prompt, clock, audio, std::cout},
                                              recorder_files(find_recorder_data_dir(app_dir)));
    } catch (const Error& e) {
        std::cerr << "Recorder: " << e.what() << std::endl;
        _critical_msg(prompt, QStringLiteral("Penvora Recorder"),
                      QStringLiteral("The recorder cannot start:\n%1").arg(QString::fromStdString(e.what())));
        return 1;
    }
    const QString help_page = find_help_page(app_dir);
    // Without a help page the window keeps the address it already has.
    if (!help_page.isEmpty())
        window->help_page_url = QUrl::fromLocalFile(help_page).toString();
    // The result is dropped on purpose: the recorder also runs without a tablet.
    check_if_tablet_connected(tablet, prompt, std::cout);
    return app.exec();
}

} // namespace penvora::recorder
