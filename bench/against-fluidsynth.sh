#!/usr/bin/env bash
# What one more held note costs here and in FluidSynth, on the same SoundFont preset, measured in
# one run on this machine:
#   bench/against-fluidsynth.sh [ROUNDS [SECONDS]]  ROUNDS: at least 7, 7 unless given; SECONDS: 10
# The preset (NUSK_FLUID_PRESET, default 0:48, String Ensemble 1 of FluidR3_GM, whose notes loop
# while held) is imported by this tree's importer, whole, as a maker imports it. Both engines play
# the same MIDI file at 48 kHz: one note (60), then a chord of 64 (keys 28 to 91), on channel 1 at
# velocity 100, held for SECONDS and silenced at once (All Sound Off), so that neither renders a
# release (FluidSynth's player still writes 2 s of silence after the end, in both files alike).
#   FluidSynth: fluidsynth -ni -R0 -C0 -o synth.polyphony=256 -F out.wav -r 48000 SF2 chord.mid,
#     the whole process timed (user + system);
#   ours: build-bench/bench/nusk_chord_render, the folder played through JUCE's VST3 host as
#     `nusk render FOLDER` plays it; the whole process timed as FluidSynth's is, and the render
#     alone as the harness counts it (without the opening, whose noise the difference keeps).
# Each round runs the four, each in a process of its own, the two engines taking turns at going
# first. One more note = (chord − one note) / 63, per round; printed as medians, in milliseconds of
# CPU per second of audio, with the median of the rounds' ratios ours / FluidSynth's.
# Raw results: build-bench/fluidsynth/rounds/. NUSK_BENCH_JOBS sets the build's parallel jobs (3).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
seconds=${2:-10}
jobs=${NUSK_BENCH_JOBS:-3}
soundfont=${NUSK_FLUID_SOUNDFONT:-/usr/share/sounds/sf2/FluidR3_GM.sf2}
preset=${NUSK_FLUID_PRESET:-0:48}
polyphony=256
if [ "$rounds" -lt 7 ]; then
  echo "at least 7 rounds" >&2
  exit 2
fi

packages=(fluidsynth python3)
[ -n "${NUSK_FLUID_SOUNDFONT:-}" ] || packages+=(fluid-soundfont-gm)
bash scripts/ensure-packages.sh "${packages[@]}"
source scripts/build-options.sh
cmake -S . -B build-bench "${nusk_build_options[@]}" -DNUSK_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build-bench -j "$jobs" --target nusk_chord_render nusk_cli

work=$PWD/build-bench/fluidsynth
rm -rf "$work"
mkdir -p "$work/rounds"
build-bench/tools/nusk/nusk import "$soundfont" "$work/instrument" --preset "$preset" \
  >"$work/import.txt" 2>&1
bank=${preset%%:*}
program=${preset##*:}

# Format 0 at 120 beats a minute, 480 ticks a beat: 960 ticks a second.
python3 - "$work" "$seconds" "$bank" "$program" <<'EOF'
import struct, sys
work, seconds, bank, program = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def number(n):  # a variable-length quantity
    out = [n & 0x7F]
    while n > 127:
        n >>= 7
        out.append(0x80 | (n & 0x7F))
    return bytes(reversed(out))

def chord(name, notes):
    end = round(seconds * 960)
    events = [(0, bytes([0xB0, 0, bank & 0x7F])), (0, bytes([0xC0, program]))]
    events += [(0, bytes([0x90, n, 100])) for n in notes]
    events += [(end, bytes([0xB0, 120, 0])), (end, b"\xff\x2f\x00")]
    track, now = b"", 0
    for at, event in events:
        track += number(at - now) + event
        now = at
    with open(f"{work}/{name}.mid", "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(track)) + track)

chord("one", [60])
chord("chord", range(28, 92))
EOF

# FluidSynth's voices once the notes have started: every note must keep all of them.
fluid_voices() { # notes...
  {
    echo "select 0 1 $bank $program"
    for n in "$@"; do echo "noteon 0 $n 100"; done
    echo "sleep 300"
    echo "voice_count"
    echo "quit"
  } | timeout 60 fluidsynth -n -R0 -C0 -o synth.polyphony=$polyphony -a file \
    -o audio.file.name=/dev/null -o audio.file.type=raw "$soundfont" 2>/dev/null |
    sed -n 's/.*voice_count: *//p'
}
voices_one=$(fluid_voices 60)
voices_chord=$(fluid_voices $(seq 28 91))
if [ -z "$voices_chord" ] || [ "$voices_chord" -ge "$polyphony" ]; then
  echo "FluidSynth holds ${voices_chord:-no} voices for the chord: its polyphony ($polyphony) may drop notes" >&2
  exit 1
fi

# The CPU seconds (user + system) of a command and every thread and process it starts, to the
# microsecond the kernel counts (/usr/bin/time prints hundredths).
timed() { # file command...
  python3 -c 'import resource, subprocess, sys
subprocess.run(sys.argv[2:], check=True, timeout=600)
used = resource.getrusage(resource.RUSAGE_CHILDREN)
open(sys.argv[1], "w").write(f"{used.ru_utime + used.ru_stime:.6f}\n")' "$@"
}
fluid() { # round chord
  timed "$work/rounds/$1-fluid-$2.time" \
    fluidsynth -ni -R0 -C0 -o synth.polyphony=$polyphony -F "$work/fluid-$2.wav" -r 48000 \
    "$soundfont" "$work/$2.mid" >/dev/null
}
ours() { # round chord
  timed "$work/rounds/$1-ours-$2.time" \
    build-bench/bench/nusk_chord_render "$work/instrument" "$work/$2.mid" >"$work/rounds/$1-ours-$2.txt"
}
for ((round = 1; round <= rounds; ++round)); do
  echo "round $round of $rounds" >&2
  if ((round % 2)); then
    fluid "$round" one; fluid "$round" chord; ours "$round" one; ours "$round" chord
  else
    ours "$round" one; ours "$round" chord; fluid "$round" one; fluid "$round" chord
  fi
done

python3 - "$work" "$rounds" "$seconds" "$preset" "$voices_one" "$voices_chord" <<'EOF'
import array, json, os, statistics, subprocess, sys, wave

work, rounds, seconds, preset = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
voices_one, voices_chord = sys.argv[5], sys.argv[6]
rounds_dir = os.path.join(work, "rounds")

def process_seconds(round_, engine, name):
    return float(open(f"{rounds_dir}/{round_}-{engine}-{name}.time").read())

def harness(round_, name):
    return dict((k, float(v)) for k, v in
                (line.split() for line in open(f"{rounds_dir}/{round_}-ours-{name}.txt")))

# A chord that fell silent before its end would pass for a cheap one.
def fluid_last_second_peak(name):
    with wave.open(os.path.join(work, f"fluid-{name}.wav")) as w:
        rate = w.getframerate()
        w.setpos(int((seconds - 1) * rate))
        frames = array.array("h", w.readframes(rate))
    return max(abs(x) for x in frames) / 32768
for name in ("one", "chord"):
    if fluid_last_second_peak(name) == 0:
        sys.exit(f"FluidSynth's {name} is silent in its last held second")
    for r in range(1, rounds + 1):
        if harness(r, name)["last_second_peak"] == 0:
            sys.exit(f"our {name} is silent in its last held second (round {r})")

# Our voices, from the manifest as the library's note-on reads it: every attack recording of a
# mapped slot whose keys and velocities hold the note, a round-robin set counted once.
def our_voices(notes, velocity=100):
    manifest = json.load(open(os.path.join(work, "instrument", "instrument.json")))
    slots = manifest["samples"][:manifest.get("mappedSampleCount", len(manifest["samples"]))]
    voices = 0
    for note in notes:
        for number, slot in enumerate(slots):
            sets = set()
            for r in slot.get("recordings", []):
                if "keys" not in r:
                    return "?"  # the nearest-root rule: not counted here
                low, high = r.get("velocity", slot.get("velocity", [1, 127]))
                trigger = r.get("trigger", "attack")
                if not (r["keys"][0] <= note <= r["keys"][1] and low <= velocity <= high
                        and trigger in ("attack", "first")):
                    continue
                if r.get("roundRobin", slot.get("roundRobin")) is None:
                    voices += 1
                else:
                    sets.add((tuple(r["keys"]), low, high, trigger))
            voices += len(sets)
    return voices
ours_one, ours_chord = our_voices([60]), our_voices(range(28, 92))
if ours_chord != "?" and ours_chord > 64:
    sys.exit(f"the chord takes {ours_chord} of our 64 voices: notes would be stolen")

def per_note_ms(one, chord):  # ms of CPU per second of audio for one more held note
    return 1000.0 * (chord - one) / 63.0 / seconds

fluid, ours, ours_render = [], [], []
for r in range(1, rounds + 1):
    fluid.append(per_note_ms(process_seconds(r, "fluid", "one"), process_seconds(r, "fluid", "chord")))
    ours.append(per_note_ms(process_seconds(r, "ours", "one"), process_seconds(r, "ours", "chord")))
    ours_render.append(per_note_ms(harness(r, "one")["cpu_seconds"], harness(r, "chord")["cpu_seconds"]))

def medians(engine, name):
    return statistics.median(process_seconds(r, engine, name) for r in range(1, rounds + 1))

model = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
version = subprocess.run(["fluidsynth", "--version"], capture_output=True, text=True).stdout.split("\n")[0]
print(f"Machine: {os.cpu_count()} cores, {model}")
print(f"{version}; preset {preset}, imported by our importer; 1 note and 64 held for {seconds:g} s at 48 kHz")
print(f"Voices: FluidSynth {voices_one} for the note, {voices_chord} for the chord (polyphony 256); "
      f"ours {ours_one} and {ours_chord} (64 at most)")
print(f"{rounds} rounds, medians")
print()
print("| CPU seconds (user + system) | FluidSynth | ours: process | ours: render alone |")
print("|---|---|---|---|")
for label, name in (("1 note", "one"), ("64 notes", "chord")):
    render = statistics.median(harness(r, name)["cpu_seconds"] for r in range(1, rounds + 1))
    print(f"| {label} | {medians('fluid', name):.3f} | {medians('ours', name):.3f} | {render:.3f} |")
print(f"| one more note (ms CPU per s of audio) | {statistics.median(fluid):.3f} | "
      f"{statistics.median(ours):.3f} | {statistics.median(ours_render):.3f} |")
print(f"| ours over FluidSynth (median of the rounds' ratios) | | "
      f"{statistics.median(o / f for o, f in zip(ours, fluid)):.3f}× | "
      f"{statistics.median(o / f for o, f in zip(ours_render, fluid)):.3f}× |")
EOF
