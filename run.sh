#!/usr/bin/env bash
# Installs what is missing, builds the plotter (Release) and starts it.
# Builds only the plotter's target and leaves the build's other settings
# (tests, benchmarks) as they are, so ./test.sh before or after it finds
# the build folder as it needs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target penvora
exec build/apps/penvora "$@"
