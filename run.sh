#!/usr/bin/env bash
# Installs what is missing, builds the suite (Release) and starts the plotter.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DPENVORA_BUILD_TESTS=OFF -DPENVORA_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target penvora
exec build/apps/penvora "$@"
