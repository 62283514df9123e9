/*
 * Asks the Windows shell for the path as UTF-16 and converts it in two passes, the first measuring
 * the UTF-8 size, the second filling the string.
 */
#include "shellfolders.h"

#include <windows.h>

#include <shlobj.h>

namespace penvora::recorder {

std::optional<std::string> windows_documents_folder()
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path)))
        return std::nullopt;
    const int wide_len = static_cast<int>(wcslen(path));
    // Passing the length leaves the terminating null out of the count.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, wide_len, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return std::nullopt;
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, wide_len, out.data(), bytes, nullptr, nullptr);
    return out;
}

} // namespace penvora::recorder
