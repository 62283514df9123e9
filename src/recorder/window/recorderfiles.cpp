/*
 * Finds the recorder's files by trying fixed places relative to the executable's folder, where the
 * first that holds the wanted file wins.
 */
#include "recorderfiles.h"

#include <QDir>
#include <QFileInfo>

namespace penvora::recorder {

namespace {

QString first_existing_file(const QStringList& candidates)
{
    for (const QString& path : candidates)
        if (QFileInfo(path).isFile())
            return QDir::cleanPath(path);
    return {};
}

} // namespace

QString find_recorder_data_dir(const QString& app_dir)
{
    const QStringList dirs = {app_dir, app_dir + QStringLiteral("/../share/penvora/recorder")};
    // The form stands for the whole folder; the beep is not checked.
    for (const QString& dir : dirs)
        if (QFileInfo(dir + QLatin1Char('/') + QLatin1String(recorder_form_file_name)).isFile())
            return QDir::cleanPath(dir);
    return app_dir;
}

RecorderFiles recorder_files(const QString& data_dir)
{
    // The paths are only put together, so either file may be absent.
    return {data_dir + QLatin1Char('/') + QLatin1String(recorder_form_file_name),
            data_dir + QLatin1Char('/') + QLatin1String(beep_sound_relative_path)};
}

QString find_help_page(const QString& app_dir)
{
    // The installed page is tried before the one beside the executable.
    return first_existing_file({app_dir + QStringLiteral("/../share/doc/penvora/README.md"),
                                app_dir + QStringLiteral("/README.md")});
}

} // namespace penvora::recorder
