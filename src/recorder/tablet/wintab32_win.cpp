// The Wintab library of the installed tablet driver, bound at run time.
// Windows only.

#include "wintab.h"

#include <windows.h>

#include <string>

namespace penvora::recorder::wintab {

namespace {

using WTInfoA_t = ::UINT(WINAPI*)(::UINT, ::UINT, ::LPVOID);
using WTOpenA_t = void*(WINAPI*)(::HWND, LOGCONTEXT*, ::BOOL);
using WTClose_t = ::BOOL(WINAPI*)(void*);
using WTPacketsGet_t = int(WINAPI*)(void*, int, ::LPVOID);

std::string system_message(DWORD code)
{
    char* text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = n && text ? std::string(text, n) : std::string();
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return "[WinError " + std::to_string(code) + "] " + message;
}

template <typename F>
F entry_point(HMODULE module, const char* name)
{
    // Through void* to keep -Wcast-function-type quiet: FARPROC is a generic
    // function pointer, not the entry's real type.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class Wintab32 : public WintabApi {
public:
    Wintab32(HMODULE module, WTInfoA_t info, WTOpenA_t open, WTClose_t close, WTPacketsGet_t packets_get)
        : module_(module), info_(info), open_(open), close_(close), packets_get_(packets_get)
    {
    }
    ~Wintab32() override { FreeLibrary(module_); }
    Wintab32(const Wintab32&) = delete;
    Wintab32& operator=(const Wintab32&) = delete;

    UINT WTInfoA(UINT wCategory, UINT nIndex, void* lpOutput) override { return info_(wCategory, nIndex, lpOutput); }
    HCTX WTOpenA(HWND hWnd, LOGCONTEXT* lpLogCtx, BOOL fEnable) override
    {
        return open_(static_cast<::HWND>(hWnd), lpLogCtx, fEnable);
    }
    BOOL WTClose(HCTX hCtx) override { return close_(hCtx); }
    int WTPacketsGet(HCTX hCtx, int cMaxPkts, void* lpPkts) override { return packets_get_(hCtx, cMaxPkts, lpPkts); }

private:
    HMODULE module_;
    WTInfoA_t info_;
    WTOpenA_t open_;
    WTClose_t close_;
    WTPacketsGet_t packets_get_;
};

[[noreturn]] void fail(DWORD code)
{
    MessageBoxA(nullptr, std::string(load_failure_box_text).c_str(), std::string(load_failure_box_title).c_str(),
                MB_OK | MB_ICONERROR);
    throw WintabLoadError(system_message(code));
}

} // namespace

std::unique_ptr<WintabApi> load_wintab32()
{
    // The driver installs the library into the system folder; leaving the
    // current folder and PATH out of the search keeps a planted copy from
    // being loaded instead.
    HMODULE module = LoadLibraryExA("wintab32.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module)
        fail(GetLastError());

    auto info = entry_point<WTInfoA_t>(module, "WTInfoA");
    auto open = entry_point<WTOpenA_t>(module, "WTOpenA");
    auto close = entry_point<WTClose_t>(module, "WTClose");
    auto packets_get = entry_point<WTPacketsGet_t>(module, "WTPacketsGet");
    if (!info || !open || !close || !packets_get) {
        DWORD code = GetLastError();
        FreeLibrary(module);
        fail(code);
    }
    return std::make_unique<Wintab32>(module, info, open, close, packets_get);
}

} // namespace penvora::recorder::wintab
