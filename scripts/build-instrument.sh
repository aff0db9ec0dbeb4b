#!/usr/bin/env bash
# The old command for `nusk build`, kept for one release: the same options, parsed by nusk. Works
# from a fresh clone: the build tree in the clone's root is configured when new, and the nusk
# command built (or brought up to date) in it, before it runs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/build-options.sh"
if [ ! -f "$root/build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$root/build" "${nusk_build_options[@]}" >/dev/null ||
    { echo "build-instrument: configuring $root/build failed" >&2; exit 1; }
fi
cmake --build "$root/build" --target nusk_cli >/dev/null ||
  { echo "build-instrument: building the nusk command failed" >&2; exit 1; }
exec "$root/build/tools/nusk/nusk" build "$@"
