#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one of them.
#   scripts/fuzz.sh [target] [seconds] [libFuzzer options...]   (default: fuzz_csv, 300 s)
# Corpora live in fuzz-out/<target>/ (not committed); crashes are written there too.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=${1:-fuzz_csv}
seconds=${2:-300}
shift $(( $# > 2 ? 2 : $# ))

bash scripts/install-deps.sh
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPENVORA_FUZZ=ON -DPENVORA_BUILD_TESTS=OFF -DPENVORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "$target"

mkdir -p "fuzz-out/$target/corpus"
seeds="fuzz/seeds/$target"
dirs=("fuzz-out/$target/corpus")
[ -d "$seeds" ] && dirs+=("$seeds")
extra=()
[ -f "fuzz/$target.dict" ] && extra+=("-dict=fuzz/$target.dict")
"build-fuzz/fuzz/$target" "${extra[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="fuzz-out/$target/" -print_final_stats=1 "$@" "${dirs[@]}"
