#!/usr/bin/env bash
# Builds the two demo instruments of the family, each in three formats: the grand piano in
# resources/ ("Vorrel Tamsk") and the drum kit in demos/pads/ ("Vorrel Kit", made from recordings
# Debian ships). Installs the VST3 bundles into ~/.vst3, the LV2 bundles into ~/.lv2 and the apps
# into ~/.local (a command in ~/.local/bin and an entry in the desktop's menu), then plays a demo
# through each installed VST3 copy: the phrase through the piano into demo.wav, the groove through
# the kit into groove.wav, with a picture of each window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Made once; a folder from before the kit had an identity of its own is made again.
[ -f demos/pads/identity.json ] || bash tools/make-demo-instruments.sh --pads demos/pads
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUSK_MORE_INSTRUMENTS="$PWD/demos/pads"
cmake --build build --target nusk_instruments nusk_render

# The build refreshes each format's copy of the instrument (and the LV2 manifest) on every run, so
# the built bundles are installed as they are.
install_plugin() {
  local built=$1 into=$2
  local bundle
  bundle=$(find "$built" -maxdepth 1 -type d -name "$3" | head -n 1)
  mkdir -p "$into"
  rm -rf "$into/$(basename "$bundle")"
  cp -R "$bundle" "$into/"
  echo "$into/$(basename "$bundle")"
}

# The app lives in its own folder beside its instrument; a command named after it (lower case,
# words joined by '-') links to it, and a desktop entry starts it.
install_app() {
  local built=$1
  local app name command folder
  app=$(find "$built" -maxdepth 1 -type f -executable | head -n 1)
  name=$(basename "$app")
  command=$(echo "$name" | tr '[:upper:]' '[:lower:]' | tr -s ' ' '-')
  folder="$HOME/.local/lib/nusk/$name"
  rm -rf "$folder"
  mkdir -p "$folder" "$HOME/.local/bin" "$HOME/.local/share/applications"
  cp "$app" "$folder/"
  cp -R "$built/Resources" "$folder/Resources"
  ln -sfn "$folder/$name" "$HOME/.local/bin/$command"
  cat > "$HOME/.local/share/applications/nusk-$command.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=$name
Comment=Play $name from a MIDI keyboard or the on-screen keys
Exec="$folder/$name"
Icon=$folder/Resources/icon.png
Terminal=false
Categories=AudioVideo;Audio;Music;
ENTRY
  echo "$HOME/.local/bin/$command"
}

for instrument in VorrelNuskEngine NuskInstrument_pads; do
  artefacts="build/plugin/${instrument}_artefacts/Release"
  vst3=$(install_plugin "$artefacts/VST3" "$HOME/.vst3" "*.vst3")
  lv2=$(install_plugin "$artefacts/LV2" "$HOME/.lv2" "*.lv2")
  app=$(install_app "$artefacts/Standalone")
  echo "Installed $vst3"
  echo "Installed $lv2"
  echo "Installed $app (and in the desktop's menu)"
  [ "$instrument" = VorrelNuskEngine ] && piano=$vst3 || kit=$vst3
done

# Without a display the render tool opens the window inside its own Xvfb.
build/tools/render/render --bundle "$piano" --out demo.wav --snapshot demo-window.png
build/tools/render/render --bundle "$kit" --out groove.wav --snapshot groove-window.png demos/pads/groove.mid
echo "Piano phrase: $PWD/demo.wav    window: $PWD/demo-window.png"
echo "Kit groove:   $PWD/groove.wav  window: $PWD/groove-window.png"
echo "Render your own MIDI file: build/tools/render/render --bundle \"$piano\" --out mine.wav song.mid (--help for more)"
echo "Play without a DAW: vorrel-tamsk or vorrel-kit (add ~/.local/bin to PATH if your shell does not have it)"
