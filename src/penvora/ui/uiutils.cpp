#include "uiutils.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace penvora {

namespace {

// The process's own arguments, kept alive for the application object made here
// (Qt keeps references to argc and argv for the application's lifetime).
struct ProcessArgs {
    std::vector<std::string> storage;
    std::vector<char*> argv;
    int argc = 0;

    ProcessArgs()
    {
#ifdef __linux__
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t start = 0;
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i] == '\0') {
                storage.emplace_back(all, start, i - start);
                start = i + 1;
            }
#endif
        if (storage.empty())
            storage.emplace_back("penvora");
        for (auto& s : storage)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        argc = static_cast<int>(storage.size());
    }
};

} // namespace

QCoreApplication* ensure_application()
{
    if (!QCoreApplication::instance()) {
        static ProcessArgs args;
        // Lives until the process ends: destroying a QApplication during static
        // destruction is unsafe, so it is deliberately never deleted.
        new QApplication(args.argc, args.argv.data());
    }
    return QCoreApplication::instance();
}

std::pair<int, int> screen_size(bool only_available_area)
{
    ensure_application();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {0, 0};
    const QRect r = only_available_area ? screen->availableGeometry() : screen->geometry();
    return {r.width(), r.height()};
}

void set_left_to_right(QLineEdit& edit)
{
    // A line edit follows its text's first letter until told otherwise, and the
    // direction key is its only way of being told; the user can switch it back.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Direction_L, Qt::NoModifier);
    QCoreApplication::sendEvent(&edit, &key);
}

} // namespace penvora
