#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test headless.
# Exits non-zero on any failure, and when no test ran at all.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash scripts/install-deps.sh
# Tests and benchmarks on, whatever an earlier configuration of build/ chose.
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPENVORA_BUILD_TESTS=ON -DPENVORA_BUILD_BENCH=ON >/dev/null
cmake --build build -j"$(nproc)"

export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
fi
ctest --test-dir build --output-on-failure --no-tests=error -j"$(nproc)"
