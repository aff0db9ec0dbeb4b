#!/usr/bin/env bash
# Builds everything and runs the whole test suite; the host tests open windows, so under Xvfb.
# A warning in our own code stops the build (the framework's own sources compile quietly).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUSK_BUILD_TESTS=ON -DNUSK_WERROR=ON
cmake --build build
cd build
xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j 2 --timeout 600
