#!/usr/bin/env bash
# Compiles the recorder's tablet code (src/recorder/tablet: the Windows
# binding, the Wintab records, the packet queue, the packets' times, the pen
# arithmetic) and the
# shell's Documents folder query with the Windows compiler (mingw-w64), so
# their layouts (static_asserts), the run-time loading of wintab32.dll and the
# shell call are checked on a Linux machine. Nothing is
# run: this machine cannot execute Windows programs.
#
# Installs Debian's g++-mingw-w64-x86-64 when it is missing (about 250 MB; not
# part of scripts/install-deps.sh, so the default build does not pay for it).
# Not part of ./test.sh. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

CXX=x86_64-w64-mingw32-g++-posix
if ! command -v "$CXX" >/dev/null 2>&1; then
  CXX=x86_64-w64-mingw32-g++
fi
if ! command -v "$CXX" >/dev/null 2>&1; then
  if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
  echo "Installing g++-mingw-w64-x86-64"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends g++-mingw-w64-x86-64 >/dev/null
  CXX=x86_64-w64-mingw32-g++-posix
  command -v "$CXX" >/dev/null 2>&1 || CXX=x86_64-w64-mingw32-g++
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

flags=(-std=c++17 -Wall -Wextra -Werror -O2 -Isrc)
# Everything in src/recorder/tablet, and the window's one Qt-free file.
sources=(src/recorder/tablet/*.cpp src/recorder/window/shellfolders_win.cpp)

echo "Compiler: $("$CXX" --version | head -n 1)"
for src in "${sources[@]}"; do
  echo "  compiling $src"
  "$CXX" "${flags[@]}" -c "$src" -o "$out/$(basename "$src" .cpp).o"
done

# Link a program that binds the library and opens a context, so every entry
# point the binding uses resolves against the Windows import libraries.
cat >"$out/probe.cpp" <<'EOF'
#include "recorder/tablet.h"
#include "recorder/window/shellfolders.h"

#include <iostream>

using namespace penvora::recorder::wintab;

int main()
{
    std::cout << penvora::recorder::windows_documents_folder().value_or("(no Documents folder)") << '\n';
    try {
        auto library = load_wintab32();
        Wintab wintab(*library);
        std::cout << wintab.getTabletInfo().value_or("(no tablet)") << '\n';
        wintab.hctx = wintab.OpenTabletContexts(nullptr);
        if (auto block = wintab.GetPackets()) {
            // The packets' own times (pkTime) on a clock reading, as the window maps them.
            SampleClock times;
            std::int64_t taken_at[PACKET_BLOCK_SIZE];
            times.map_poll(0, block->packets.data(), block->received, taken_at);
            std::cout << block->received << " packets, the first taken at " << taken_at[0] << ", "
                      << packets_lost_between(block->packets[0].pkSerialNumber,
                                              block->packets[block->received - 1].pkSerialNumber)
                      << " lost between the first and the last\n";
        }
        wintab.CloseTabletContext(wintab.hctx);
    } catch (const WintabLoadError& e) {
        std::cerr << e.what() << " (" << e.system_error() << ")\n";
        return 1;
    }
}
EOF
echo "  linking a probe program"
"$CXX" "${flags[@]}" "$out/probe.cpp" "$out"/*.o -o "$out/probe.exe" -static -lshell32
echo "Windows tablet binding: compiled and linked ($(stat -c %s "$out/probe.exe") bytes)"
