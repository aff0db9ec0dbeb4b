#!/usr/bin/env bash
# Times another commit's plug-in beside this tree's, through one and the same harness (the
# plug-in benchmarks of bench/plugin, JUCE's VST3 host), in paired rounds A B A B …:
#   bench/against.sh COMMIT [ROUNDS [OTHER]]  ROUNDS: at least 7, 7 unless given
# A is COMMIT's VST3, built from a scratch worktree (git worktree add --detach, removed once built;
# its build stays in build-bench/against/ for the next run). B is this tree's, built in build-bench/
# with the benchmarks on, or OTHER's, built as A is: what one commit bought over its parent.
# Every round runs A, then B, each in a process of its own, on this machine.
# Prints the machine (cores, CPU model), each figure's median for A and for B in times real time,
# the median of the rounds' ratios, and the cost of one more note: (64 voices − 1 voice) / 63, in
# milliseconds of CPU per second of audio. Raw results: build-bench/against/<commit>/rounds/.
# NUSK_BENCH_JOBS sets the build's parallel jobs (3 unless set).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify "${1:?usage: bench/against.sh COMMIT [ROUNDS [OTHER]]}^{commit}")
rounds=${2:-7}
other=${3:+$(git rev-parse --verify "$3^{commit}")}
jobs=${NUSK_BENCH_JOBS:-3}
if [ "$rounds" -lt 7 ]; then
  echo "at least 7 rounds" >&2
  exit 2
fi
here=$PWD
source scripts/build-options.sh
options=("${nusk_build_options[@]}")

vst3_in() {
  find "$1/plugin/VorrelNuskEngine_artefacts/Release/VST3" -mindepth 1 -maxdepth 1 -name '*.vst3' | head -n 1
}

# B: this tree, with its harness, named as it was when built.
name_b=$(git rev-parse --short=7 HEAD)$(git diff --quiet HEAD -- . ':!build-bench' || echo '+changes')
cmake -S . -B build-bench "${options[@]}" -DNUSK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "$jobs" --target nusk_plugin_bench
harness=$here/build-bench/bench/nusk_plugin_bench
bundle_b=$(vst3_in build-bench)

# A commit's plug-in alone (no tests, no benchmarks of its own), in build-bench/against/<commit>.
build_commit() {
  local scratch=$here/build-bench/against/${1:0:12}
  if [ -z "$(vst3_in "$scratch/build" 2>/dev/null)" ]; then
    tree=$scratch/tree
    git worktree add --detach "$tree" "$1" >/dev/null
    trap 'git worktree remove --force "$tree" 2>/dev/null || true' EXIT
    cmake -S "$tree" -B "$scratch/build" "${options[@]}" -DNUSK_BUILD_TESTS=OFF >/dev/null
    cmake --build "$scratch/build" -j "$jobs" --target VorrelNuskEngine_VST3 >&2
    git worktree remove --force "$tree"
    trap - EXIT
  fi
  vst3_in "$scratch/build"
}
bundle_a=$(build_commit "$commit")
if [ -n "$other" ]; then
  bundle_b=$(build_commit "$other")
  name_b=$(git rev-parse --short=7 "$other")
fi
scratch=$here/build-bench/against/${commit:0:12}${other:+-${other:0:12}}

filter='^(IdleAtDemoDefaults|FullLoad|GrainVoices64|LoopedKeyMapVoices/(64|1))/'
results=$scratch/rounds
rm -rf "$results"
mkdir -p "$results"
run() { # side round bundle
  local display=()
  [ -n "${DISPLAY:-}" ] || display=(xvfb-run -a)
  NUSK_BENCH_BUNDLE=$3 "${display[@]}" "$harness" --benchmark_filter="$filter" \
    --benchmark_format=json >"$results/$2-$1.json"
}
for ((round = 1; round <= rounds; ++round)); do
  echo "round $round of $rounds" >&2
  run A "$round" "$bundle_a"
  run B "$round" "$bundle_b"
done

python3 - "$results" "$rounds" "$(git rev-parse --short=7 "$commit")" "$name_b" <<'EOF'
import json, os, statistics, sys

results, rounds, name_a, name_b = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def figures(path):
    out = {}
    for b in json.load(open(path))["benchmarks"]:
        out[b["name"].split("/min_time")[0]] = b["this_x_realtime"]
    return out

runs = {side: [figures(os.path.join(results, f"{r}-{side}.json")) for r in range(1, rounds + 1)]
        for side in "AB"}

def per_note(f):  # milliseconds of CPU per second of audio for one more note
    return 1000.0 * (1.0 / f["LoopedKeyMapVoices/64"] - 1.0 / f["LoopedKeyMapVoices/1"]) / 63.0

model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
print(f"Machine: {os.cpu_count()} cores, {model}")
print(f"A = {name_a}, B = {name_b}; {rounds} paired rounds A B, medians")
print()
print(f"| Figure | A ({name_a}) | B ({name_b}) | B over A (median of rounds) |")
print("|---|---|---|---|")
rows = [("Full load: 64 grain voices, every effect", "FullLoad"),
        ("64 grain voices", "GrainVoices64"),
        ("64 looped key-map voices", "LoopedKeyMapVoices/64"),
        ("1 looped key-map voice", "LoopedKeyMapVoices/1"),
        ("One idle instance", "IdleAtDemoDefaults")]
for label, key in rows:
    a = [f[key] for f in runs["A"]]
    b = [f[key] for f in runs["B"]]
    ratios = [y / x for x, y in zip(a, b)]
    print(f"| {label} (× real time) | {statistics.median(a):.1f} | {statistics.median(b):.1f} | "
          f"{statistics.median(ratios):.2f}× |")
a = [per_note(f) for f in runs["A"]]
b = [per_note(f) for f in runs["B"]]
ratios = [x / y for x, y in zip(a, b)]
print(f"| One more note (ms CPU per s of audio; B over A: A's cost / B's) | {statistics.median(a):.3f} | "
      f"{statistics.median(b):.3f} | {statistics.median(ratios):.2f}× |")
EOF
