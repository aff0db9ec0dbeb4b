#!/usr/bin/env bash
# Builds the two demo instruments from recordings that Debian ships:
#   the keyboard demo (a grand piano) into resources/, the instrument every build bundles;
#   the pads demo (an acoustic drum kit) into demos/pads/, with groove.mid to play it.
# Usage: tools/make-demo-instruments.sh [--keyboard DIR] [--pads DIR]   (default: both, as above)
# Running it again rewrites the same files.
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# == 0)); then
  set -- --keyboard resources --pads demos/pads
fi

packages=(hydrogen-data imagemagick fonts-dejavu-core python3 python3-numpy)
# Only the keyboard demo renders a soundfont.
[[ " $* " != *" --keyboard "* ]] || packages+=(fluidsynth fluid-soundfont-gm)
bash scripts/ensure-packages.sh "${packages[@]}"
# Debian's interpreter, which sees Debian's numpy; another python3 may come first on PATH.
/usr/bin/python3 tools/demo/make_demo_instruments.py "$@"
