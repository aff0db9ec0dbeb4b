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
  # The app's audio through a JACK server when one runs (ALSA otherwise); the tests start JACK
  # servers of their own (jackd2's dummy back end) and speak OSC as a session manager does; liblo's
  # tools and jackd2's examples help looking at both by hand.
  libjack-jackd2-dev jackd2 liblo-tools
  # LV2: the headers, and lilv with its tools to load the built bundles as a host does.
  lv2-dev liblilv-dev lilv-utils
  # The importer renders SoundFont presets note by note; bench/against-fluidsynth.sh times
  # FluidSynth's own player beside ours.
  libfluidsynth-dev fluidsynth
  # The `nusk` command's one argument parser, and `man nusk`.
  libcli11-dev man-db
  # Packaging an instrument (nusk build --package): CPack finds the .deb's
  # dependencies with dpkg-shlibdeps, which needs file to tell binaries apart; lintian judges it.
  dpkg-dev file lintian
)

# jackd2 asks whether JACK may run with real-time priority. The answer is given here (no: the tests'
# servers need none), so that no install stops at the question; `dpkg-reconfigure jackd2` changes it.
if ! dpkg-query -W -f='${Status}' jackd2 2>/dev/null | grep -q "install ok installed"; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
fi

bash "$(dirname "$0")/ensure-packages.sh" "${packages[@]}"
