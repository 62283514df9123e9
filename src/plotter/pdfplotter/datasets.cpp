#include "datasets.h"

#include "penvora/errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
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

namespace {

// The folder's names from the top down, without root, "." or "..".
std::vector<std::string> folder_names(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = fs::absolute(fs::u8path(dir), ec);
    if (ec)
        p = fs::u8path(dir);
    std::vector<std::string> names;
    for (const auto& part : p.lexically_normal().relative_path()) {
        const std::string name = part.u8string();
        if (!name.empty() && name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

std::string fold_case(const std::string& name)
{
    return QString::fromStdString(name).toCaseFolded().toStdString();
}

} // namespace

std::vector<std::string> pdf_file_names(const std::vector<std::string>& ds_dirs)
{
    // Each folder once: the same folder listed twice is told apart by number below.
    std::vector<std::vector<std::string>> folders;
    std::vector<size_t> folder_of;
    for (const auto& dir : ds_dirs) {
        auto names = folder_names(dir);
        const auto it = std::find(folders.begin(), folders.end(), names);
        folder_of.push_back(static_cast<size_t>(it - folders.begin()));
        if (it == folders.end())
            folders.push_back(std::move(names));
    }

    // Names that differ only in letter case clash too: some file systems ignore it.
    std::vector<size_t> depth(folders.size(), 1);
    std::vector<std::string> stems(folders.size());
    for (;;) {
        std::map<std::string, std::vector<size_t>> by_stem;
        for (size_t f = 0; f < folders.size(); ++f) {
            const auto& names = folders[f];
            const size_t n = std::min(depth[f], names.size());
            std::string stem;
            for (size_t k = names.size() - n; k < names.size(); ++k)
                stem += (stem.empty() ? "" : "_") + names[k];
            stems[f] = stem;
            by_stem[fold_case(stem)].push_back(f);
        }
        bool deeper = false;
        for (const auto& [stem, members] : by_stem)
            if (members.size() > 1)
                for (size_t f : members)
                    if (depth[f] < folders[f].size()) {
                        ++depth[f];
                        deeper = true;
                    }
        if (!deeper)
            break;
    }

    // Whatever still clashes is numbered in list order (subj01.pdf,
    // subj01_2.pdf, ...), around the names already given.
    std::vector<std::string> result(ds_dirs.size());
    std::set<std::string> taken;
    std::vector<bool> seen(folders.size(), false);
    for (size_t i = 0; i < ds_dirs.size(); ++i) {
        const size_t f = folder_of[i];
        const std::string name = stems[f] + ".pdf";
        if (!seen[f] && taken.insert(fold_case(name)).second)
            result[i] = name;
        seen[f] = true;
    }
    for (size_t i = 0; i < ds_dirs.size(); ++i) {
        if (!result[i].empty())
            continue;
        const std::string& stem = stems[folder_of[i]];
        std::string name;
        for (int n = 2; name.empty() || !taken.insert(fold_case(name)).second; ++n)
            name = stem + "_" + std::to_string(n) + ".pdf";
        result[i] = std::move(name);
    }
    return result;
}

} // namespace penvora::plotter
