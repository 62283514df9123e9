#include "fileio.h"

#include "errors.h"
#include "utils.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

[[noreturn]] void throw_not_regular(const std::string& shown)
{
    throw IoError("Not a regular file: '" + shown + "'");
}

[[noreturn]] void throw_too_large(const std::string& shown, std::uint64_t max_size)
{
    const std::string limit = max_size % (1 << 20) == 0 ? std::to_string(max_size >> 20) + " MiB"
                                                        : std::to_string(max_size) + " bytes";
    throw IoError("File too large: '" + shown + "' is larger than " + limit, EFBIG);
}

// Reads the regular file at `path` whole; messages name `shown`. With
// `no_follow`, a link in the last place fails instead of being followed.
std::string read_regular_file(const std::string& path, const std::string& shown, std::uint64_t max_size,
                              bool no_follow)
{
    std::string data;
#ifdef _WIN32
    (void)no_follow;
    std::error_code ec;
    const fs::file_status st = fs::status(to_path(path), ec);
    if (ec)
        throw_errno(ec.value() == ERROR_FILE_NOT_FOUND || ec.value() == ERROR_PATH_NOT_FOUND ? ENOENT : EIO, shown);
    if (st.type() == fs::file_type::directory)
        throw_errno(EISDIR, shown);
    if (st.type() != fs::file_type::regular)
        throw_not_regular(shown);
    std::FILE* f = open_file(path, "rb");
    if (!f)
        throw_errno(errno, shown);
    struct Closer {
        std::FILE* f;
        ~Closer() { std::fclose(f); }
    } closer{f};
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))) != FILE_TYPE_DISK)
        throw_not_regular(shown);
    char buf[1 << 16];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (data.size() + got > max_size)
            throw_too_large(shown, max_size);
        data.append(buf, got);
    }
    if (std::ferror(f))
        throw_errno(errno ? errno : EIO, shown);
#else
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw_errno(errno, shown);
    if (S_ISDIR(st.st_mode))
        throw_errno(EISDIR, shown);
    // Opening a pipe for reading waits for a writer, and opening a device may
    // act on it: neither is opened at all.
    if (!S_ISREG(st.st_mode))
        throw_not_regular(shown);
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (no_follow)
        flags |= O_NOFOLLOW;
    int fd;
    do
        fd = ::open(path.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw_errno(errno, shown);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // The name may have been given to something else between the check and
    // the open; without waiting, the open itself cannot hang.
    if (::fstat(fd, &st) != 0)
        throw_errno(errno, shown);
    if (!S_ISREG(st.st_mode))
        throw_not_regular(shown);
    if (static_cast<std::uint64_t>(st.st_size) > max_size)
        throw_too_large(shown, max_size);
    data.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw_errno(errno, shown);
        if (got == 0)
            break;
        // The file may grow while it is read.
        if (data.size() + static_cast<size_t>(got) > max_size)
            throw_too_large(shown, max_size);
        data.append(buf, static_cast<size_t>(got));
    }
#endif
    return data;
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

std::string read_file(const std::string& path, std::uint64_t max_size)
{
    return read_regular_file(path, path, max_size, false);
}

bool is_plain_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    const std::string_view forbidden = is_windows() ? std::string_view("/\\:\0", 4) : std::string_view("/\0", 2);
    if (name.find_first_of(forbidden) != std::string_view::npos)
        return false;
    if (is_windows()) {
        // Device names open the device in any folder, with any extension.
        std::string stem(name.substr(0, name.find('.')));
        while (!stem.empty() && stem.back() == ' ')
            stem.pop_back();
        for (char& c : stem)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CONIN$" ||
            stem == "CONOUT$")
            return false;
        if (stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
            stem[3] >= '0' && stem[3] <= '9')
            return false;
    }
    return true;
}

std::string read_file_in_folder(const std::string& folder, std::string_view name, std::uint64_t max_size)
{
    const std::string path = join_path(folder, name);
    if (!is_plain_file_name(name))
        throw IoError("Refusing to read " + shown_value(path) + ": \"" + shown_value(name) +
                      "\" is not a file name of the folder");
    std::error_code ec;
    const fs::path real_folder = fs::canonical(to_path(folder), ec);
    if (ec)
        throw_errno(ec.value(), folder);
    const fs::path real = fs::canonical(to_path(path), ec);
    if (ec)
        throw_errno(ec.value(), path);
    const auto [f, r] = std::mismatch(real_folder.begin(), real_folder.end(), real.begin(), real.end());
    if (f != real_folder.end() || r == real.end())
        throw IoError("Refusing to read " + path + ": it leads outside the folder " + folder + " (to " +
                      real.u8string() + ")");
    // The resolved path holds no links; refusing one on the last step keeps a
    // link put in its place after the check from leading elsewhere.
    return read_regular_file(real.u8string(), path, max_size, true);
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
