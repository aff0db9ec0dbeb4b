#!/usr/bin/env bash
# Fuzzes the saved-state door of a real instance with libFuzzer for a bounded time (default 600 s).
# Crashing inputs land in build-fuzz/crashes; copy them into fuzz/corpus/state to keep them as
# regression inputs, which the test suite replays.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}

bash scripts/setup.sh
bash scripts/ensure-packages.sh clang libclang-rt-14-dev

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNUSK_FUZZ=ON -DNUSK_BUILD_TESTS=OFF
cmake --build build-fuzz --target nusk_state_fuzzer

fuzzer=$(find build-fuzz/fuzz -name nusk_state_fuzzer -type f | head -n 1)
mkdir -p build-fuzz/corpus build-fuzz/crashes
cp fuzz/corpus/state/* build-fuzz/corpus/
ASAN_OPTIONS=detect_leaks=1 "$fuzzer" build-fuzz/corpus -max_total_time="$seconds" -max_len=65536 \
  -timeout=10 -rss_limit_mb=4096 -artifact_prefix=build-fuzz/crashes/ -print_final_stats=1
