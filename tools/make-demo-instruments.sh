#!/usr/bin/env bash
# Builds the two demo instruments with the importer, from libraries that Debian ships:
#   the keyboard demo (the grand piano of a General-MIDI SoundFont) into resources/, the instrument
#   every build bundles;
#   the pads demo (Hydrogen's GMRockKit drum kit) into demos/pads/, played by tools/demo/groove.mid.
# Usage: tools/make-demo-instruments.sh [--keyboard DIR] [--pads DIR] [--build DIR] [--built]
#   (default: both, as above; the importer is built in DIR, default build/; with --built the
#   import and check tools there are used as they are, and nothing is configured or built)
# Running it again rewrites the same folders.
set -euo pipefail
cd "$(dirname "$0")/.."

keyboard="" pads="" build=build built=""
if (($# == 0)); then
  keyboard=resources pads=demos/pads
fi
while (($#)); do
  case "$1" in
    --keyboard) keyboard=${2:?--keyboard needs a folder}; shift 2 ;;
    --pads) pads=${2:?--pads needs a folder}; shift 2 ;;
    --build) build=${2:?--build needs a folder}; shift 2 ;;
    --built) built=yes; shift ;;
    *) echo "usage: $0 [--keyboard DIR] [--pads DIR] [--build DIR] [--built]" >&2; exit 2 ;;
  esac
done

packages=(hydrogen-data)
# Only the keyboard demo renders the SoundFont (142 MB installed).
[ -z "$keyboard" ] || packages+=(fluid-soundfont-gm python3)
bash scripts/ensure-packages.sh "${packages[@]}"
# Configured as the README's commands configure build/, so that they recompile nothing of it.
if [ -z "$built" ]; then
  source scripts/build-options.sh
  [ -d "$build" ] || cmake -S . -B "$build" "${nusk_build_options[@]}"
  cmake --build "$build" --target nusk_import nusk_check
fi
import="$build/tools/import/import"
check="$build/tools/check/check"

if [ -n "$pads" ]; then
  # The hardest layer of every drum: the one with the most body. One recording per pad, as the kit
  # has always had: saved projects hold each slot's parameters.
  "$import" /usr/share/hydrogen/data/drumkits/GMRockKit "$pads" --force \
    --name "Vorrel Kit" --code Vkit --velocity 127 --peak -3 --language es --layers 1 --round-robins 1 --one-per-slot
  { echo; cat tools/demo/pads-licence.txt; } >> "$pads/NOTICE"
fi

if [ -n "$keyboard" ]; then
  # Thirteen of the piano's own roots, from D1 up: the lowest sets the plug-in's tail. Rendered at
  # 32 kHz, the rate of the SoundFont's piano recordings, so nothing is lost and the notes that now
  # ring out cost a third less than at 48 kHz.
  "$import" /usr/share/sounds/sf2/FluidR3_GM.sf2 "$keyboard.importing" --force \
    --preset 0:0 --roots 26,34,42,50,54,58,62,66,70,74,78,84,94 --rate 32000 --velocity 100 --peak -3 \
    --name "Vorrel Tamsk" --code Vnsk --language es --layers 1 --round-robins 1 --one-per-slot
  # Saved projects hold the slots' parameters: the names and levels the piano has always had, and
  # its damper. The controllers it answers add none.
  /usr/bin/python3 - "$keyboard.importing" <<'PY'
import json, sys
folder = sys.argv[1]
path = folder + "/instrument.json"
manifest = json.load(open(path, encoding="utf-8"))
names = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
for sample in manifest["samples"]:
    sample["name"] = "Piano %s%d" % (names[sample["note"] % 12], sample["note"] // 12 - 1)
    sample["gain"] = -6.0
    sample["pitch"] = 0
    sample["release"] = 0.3
    sample.pop("loop", None)
    sample.pop("loopMode", None)
del manifest["mappedSampleCount"]
# A piano has no pitch wheel: it answers the mix's controllers, not the bend and the wheel.
manifest["controllers"] = {"volume": True, "expression": True, "pan": True}
with open(path, "w", encoding="utf-8") as f:
    json.dump(manifest, f, ensure_ascii=False, indent=2)
    f.write("\n")
PY
  { echo; cat tools/demo/keyboard-licence.txt; } >> "$keyboard.importing/NOTICE"
  # The SoundFont's comment is a licence line, which NOTICE holds: the window keeps its notices.
  cp tools/import/write/texts/translation-notices.json "$keyboard.importing/"
  # The default build's identity is compiled in: the folder carries none.
  rm "$keyboard.importing/identity.json"
  rm -rf "$keyboard"
  mv "$keyboard.importing" "$keyboard"
  "$check" "$keyboard" > /dev/null || "$check" "$keyboard"
fi
