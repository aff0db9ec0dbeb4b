#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  juce-modules-source
  libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxcomposite-dev
  libflac-dev libvorbis-dev libogg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps imagemagick
  # The window's Latin and Arabic text: JUCE draws with DejaVu Sans when nothing it prefers is there.
  fonts-dejavu-core
  # Bidirectional reordering and Arabic joining for the window's right-to-left texts.
  libfribidi-dev
  # The app's audio through a JACK server when one runs (ALSA otherwise).
  libjack-jackd2-dev
  # LV2: the headers, and lilv with its tools to load the built bundles as a host does.
  lv2-dev liblilv-dev lilv-utils
  # The importer renders SoundFont presets note by note.
  libfluidsynth-dev
  # Packaging an instrument (scripts/build-instrument.sh --package): CPack finds the .deb's
  # dependencies with dpkg-shlibdeps, which needs file to tell binaries apart; lintian judges it.
  dpkg-dev file lintian
)

bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
