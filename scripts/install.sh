#!/usr/bin/env bash
# Builds the plug-in with the instrument in resources/ and installs it into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target VorrelNuskEngine_VST3

bundle=$(find build/plugin -maxdepth 5 -name "*.vst3" -type d | head -n 1)
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/$(basename "$bundle")"
cp -R "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/$(basename "$bundle")"
