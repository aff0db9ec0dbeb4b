#!/usr/bin/env bash
# Builds the two demo instruments of the family, each in three formats: the grand piano in
# resources/ ("Vorrel Tamsk") and the drum kit in demos/pads/ ("Vorrel Kit", made from recordings
# Debian ships). Installs the VST3 bundles into ~/.vst3, the LV2 bundles into ~/.lv2 and the apps
# into ~/.local (a command in ~/.local/bin and an entry in the desktop's menu), then plays a demo
# through each installed VST3 copy: the phrase through the piano into demo.wav, the groove through
# the kit into groove.wav, with a picture of each window. Installs the maker's command, nusk, into
# ~/.local/bin with its manual page.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Made once; a folder from before the kit had an identity of its own is made again.
[ -f demos/pads/identity.json ] || bash tools/make-demo-instruments.sh --pads demos/pads
# Configured as scripts/test.sh configures it, so that the test command recompiles nothing.
source scripts/build-options.sh
cmake -S . -B build "${nusk_build_options[@]}" -DNUSK_MORE_INSTRUMENTS="$PWD/demos/pads"
cmake --build build --target nusk_instruments nusk_cli
bash scripts/install-nusk.sh build

# Each demo instrument installs as every instrument does, through nusk build
# (~/.vst3, ~/.lv2, the app in ~/.local/lib/nusk/<name>/ with a command and a desktop entry); it
# prints where, and the demos play through the installed VST3 copies.
printed=$(mktemp)
trap 'rm -f "$printed"' EXIT
for folder in resources demos/pads; do
  build/tools/nusk/nusk build --install "$folder" | tee "$printed"
  vst3=$(sed -n 's/^Installed \(.*\.vst3\)$/\1/p' "$printed")
  [ "$folder" = resources ] && piano=$vst3 || kit=$vst3
done

# Without a display the render tool opens the window inside its own Xvfb.
build/tools/nusk/nusk render "$piano" --out demo.wav --snapshot demo-window.png
build/tools/nusk/nusk render "$kit" --out groove.wav --snapshot groove-window.png tools/demo/groove.mid
echo "Piano phrase: $PWD/demo.wav    window: $PWD/demo-window.png"
echo "Kit groove:   $PWD/groove.wav  window: $PWD/groove-window.png"
echo "Render your own MIDI file: nusk render \"$piano\" --out mine.wav song.mid (nusk render --help for more)"
echo "Make your own instrument: nusk new FOLDER, or nusk import SOURCE FOLDER (man nusk)"
echo "Play without a DAW: vorrel-tamsk or vorrel-kit"
