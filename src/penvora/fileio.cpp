#include "fileio.h"

#include "errors.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace penvora {

namespace {

fs::path to_path(const std::string& path)
{
    return fs::u8path(path);
}

[[noreturn]] void throw_errno(int err, const std::string& path)
{
    std::string msg = "[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path + "'";
    if (err == ENOENT)
        throw FileNotFoundError(msg, err);
    throw IoError(msg, err);
}

std::FILE* open_file(const std::string& path, const char* mode)
{
#ifdef _WIN32
    std::wstring wmode(mode, mode + std::strlen(mode));
    return _wfopen(to_path(path).c_str(), wmode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

void write_with_mode(const std::string& path, std::string_view data, const char* mode)
{
    std::FILE* f = open_file(path, mode);
    if (!f)
        throw_errno(errno, path);
    const size_t written = data.empty() ? 0 : std::fwrite(data.data(), 1, data.size(), f);
    const int write_err = written == data.size() ? 0 : (errno ? errno : EIO);
    const int close_err = std::fclose(f) == 0 ? 0 : (errno ? errno : EIO);
    if (write_err || close_err)
        throw_errno(write_err ? write_err : close_err, path);
}

} // namespace

char path_separator()
{
#ifdef _WIN32
    return '\\';
#else
    return '/';
#endif
}

std::string join_path(std::string_view folder, std::string_view name)
{
    std::string p;
    p.reserve(folder.size() + 1 + name.size());
    p.append(folder);
    p += path_separator();
    p.append(name);
    return p;
}

std::string base_name(std::string_view path)
{
    size_t cut = path.find_last_of(path_separator() == '/' ? "/" : "/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

bool path_exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(to_path(path), ec);
}

bool is_regular_file(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(to_path(path), ec);
}

bool is_directory(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(to_path(path), ec);
}

std::vector<std::string> list_directory(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(to_path(path), ec);
    if (ec)
        throw_errno(ec.value(), path);
    for (const auto& entry : it)
        names.push_back(entry.path().filename().u8string());
    return names;
}

std::string read_file(const std::string& path)
{
    if (is_directory(path))
        throw_errno(EISDIR, path);
    std::FILE* f = open_file(path, "rb");
    if (!f)
        throw_errno(errno, path);
    std::string data;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        const long size = std::ftell(f);
        if (size > 0 && size < (1L << 40))
            data.reserve(static_cast<size_t>(size));
        std::rewind(f);
    }
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, got);
    const bool failed = std::ferror(f) != 0;
    const int err = errno;
    std::fclose(f);
    if (failed)
        throw_errno(err ? err : EIO, path);
    return data;
}

void write_file(const std::string& path, std::string_view data)
{
    write_with_mode(path, data, "wb");
}

void append_file(const std::string& path, std::string_view data)
{
    write_with_mode(path, data, "ab");
}

void write_file_atomic(const std::string& path, std::string_view data)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        throw IoError("Cannot open " + path + " for writing: " + file.errorString().toStdString());
    const auto size = static_cast<qint64>(data.size());
    if (file.write(data.data(), size) != size || !file.commit())
        throw IoError("Cannot write " + path + ": " + file.errorString().toStdString());
}

} // namespace penvora
