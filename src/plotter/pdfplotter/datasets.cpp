#include "datasets.h"

#include "driver.h"

#include "penvora/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

namespace penvora::plotter {

namespace {

QString q(const std::string& s)
{
    return QString::fromStdString(s);
}

QStringList descendents(const QString& folder, bool recursive, bool only_relevant, QSet<QString>& visited)
{
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    QStringList subfolders;
    for (const QString& name : names)
        subfolders << folder + QDir::separator() + name;

    QStringList result;
    for (const QString& sub : subfolders)
        if (!only_relevant || holds_trials_index(sub.toStdString()))
            result << sub;
    if (recursive)
        for (const QString& sub : subfolders) {
            // A link back up the tree would otherwise make the search endless.
            const QString canonical = QFileInfo(sub).canonicalFilePath();
            if (canonical.isEmpty() || visited.contains(canonical))
                continue;
            visited.insert(canonical);
            result << descendents(sub, recursive, only_relevant, visited);
        }
    return result;
}

} // namespace

bool holds_trials_index(const std::string& folder)
{
    return QFileInfo(q(folder) + QDir::separator() + QStringLiteral("trials.csv")).isFile();
}

std::vector<std::string> descendent_folders(const std::string& folder, bool recursive, bool only_relevant)
{
    QSet<QString> visited;
    const QString canonical = QFileInfo(q(folder)).canonicalFilePath();
    if (!canonical.isEmpty())
        visited.insert(canonical);
    std::vector<std::string> result;
    for (const QString& dir : descendents(q(folder), recursive, only_relevant, visited))
        result.push_back(dir.toStdString());
    return result;
}

std::vector<std::string> merge_dataset_dirs(const std::vector<std::string>& dirs, const std::vector<std::string>& add)
{
    // UTF-8 byte order is character-code order.
    std::set<std::string> merged(dirs.begin(), dirs.end());
    merged.insert(add.begin(), add.end());
    return {merged.begin(), merged.end()};
}

std::string absolute_dir_path(const std::string& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(q(path)))).toStdString();
}

std::string folder_display_name(const std::string& path)
{
    const QString whole = q(path);
    QString p = whole;
    while (!p.isEmpty() && (p.endsWith(QLatin1Char('/')) || p.endsWith(QDir::separator())))
        p.chop(1);
    const int cut = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QDir::separator()));
    const QString name = p.mid(cut + 1);
    return (name.isEmpty() ? whole : name).toStdString();
}

std::vector<std::string> existing_pdf_names(const std::string& out_dir, const std::vector<std::string>& input_dirs)
{
    std::vector<std::string> existing;
    for (const std::string& name : pdf_file_names(input_dirs))
        if (QFileInfo::exists(q(out_dir) + QDir::separator() + q(name)))
            existing.push_back(name);
    return existing;
}

void create_output_dir(const std::string& dir)
{
    if (QFileInfo(q(dir)).isDir())
        return;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::u8path(dir), ec);
    if (!ec && !QFileInfo(q(dir)).isDir())
        ec = std::make_error_code(std::errc::not_a_directory);
    if (ec)
        throw IoError("Failed to create directory: \n" + ec.message() + ": '" + dir + "'", ec.value());
}

} // namespace penvora::plotter
