#!/usr/bin/env bash
# Builds the two demo instruments of the family, each its own plug-in: the grand piano in resources/
# ("Vorrel Tamsk") and the drum kit in demos/pads/ ("Vorrel Kit", made from recordings Debian
# ships). Installs both into ~/.vst3 side by side and plays a demo through each installed copy: the
# phrase through the piano into demo.wav, the groove through the kit into groove.wav, with a
# picture of each window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Made once; a folder from before the kit had an identity of its own is made again.
[ -f demos/pads/identity.json ] || bash tools/make-demo-instruments.sh --pads demos/pads
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUSK_MORE_INSTRUMENTS="$PWD/demos/pads"
cmake --build build --target nusk_instruments nusk_render

# Installs the bundle the build made from `source` and prints where it went.
install_bundle() {
  local name=$1 source=$2
  local bundle="build/plugin/${name}_artefacts/Release/VST3"
  bundle=$(find "$bundle" -maxdepth 1 -name "*.vst3" -type d | head -n 1)
  local installed="$HOME/.vst3/$(basename "$bundle")"
  mkdir -p "$HOME/.vst3"
  rm -rf "$installed"
  cp -R "$bundle" "$HOME/.vst3/"
  # The build copies the instrument into the bundle only when the plug-in relinks; the installed
  # copy always gets the folder as it is now, so that new recordings need no clean build. The
  # identity is compiled in and stays out of the bundle.
  rm -rf "$installed/Contents/Resources"
  cp -R "$source" "$installed/Contents/Resources"
  rm -f "$installed/Contents/Resources/identity.json"
  echo "$installed"
}

piano=$(install_bundle VorrelNuskEngine resources)
kit=$(install_bundle NuskInstrument_pads demos/pads)
echo "Installed $piano"
echo "Installed $kit"

# Without a display the render tool opens the window inside its own Xvfb.
build/tools/render/render --bundle "$piano" --out demo.wav --snapshot demo-window.png
build/tools/render/render --bundle "$kit" --out groove.wav --snapshot groove-window.png demos/pads/groove.mid
echo "Piano phrase: $PWD/demo.wav    window: $PWD/demo-window.png"
echo "Kit groove:   $PWD/groove.wav  window: $PWD/groove-window.png"
echo "Render your own MIDI file: build/tools/render/render --bundle \"$piano\" --out mine.wav song.mid (--help for more)"
