#pragma once

// The Windows shell's known folders, without Qt, so that
// scripts/check-windows-build.sh can compile this with the Windows compiler.

#include <optional>
#include <string>

namespace penvora::recorder {

#ifdef _WIN32
// The user's Documents folder (SHGetFolderPath with CSIDL_PERSONAL), UTF-8;
// absent when the shell cannot give it.
std::optional<std::string> windows_documents_folder();
#endif

} // namespace penvora::recorder
