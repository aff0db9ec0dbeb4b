#!/usr/bin/env bash
# Builds the plug-in with the instrument in resources/, installs it into ~/.vst3, and plays the
# demo phrase through the installed copy into demo.wav, with a picture of its window.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target VorrelNuskEngine_VST3 nusk_render

bundle=$(find build/plugin -maxdepth 5 -name "*.vst3" -type d | head -n 1)
installed="$HOME/.vst3/$(basename "$bundle")"
mkdir -p "$HOME/.vst3"
rm -rf "$installed"
cp -R "$bundle" "$HOME/.vst3/"
# The build copies resources/ into the bundle only when the plug-in relinks; the installed copy
# always gets the folder as it is now, so that new recordings need no clean build.
rm -rf "$installed/Contents/Resources"
cp -R resources "$installed/Contents/Resources"
rm -f "$installed/Contents/Resources/identity.json"
echo "Installed $installed"

# Without a display the render tool opens the window inside its own Xvfb.
build/tools/render/render --bundle "$installed" --out demo.wav --snapshot demo-window.png
echo "Demo phrase: $PWD/demo.wav"
echo "Window:      $PWD/demo-window.png"
echo "Render your own MIDI file: build/tools/render/render --out mine.wav song.mid (--help for more)"
