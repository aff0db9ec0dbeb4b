#!/usr/bin/env bash
# Installs one instrument of the family into a home folder, in every format: the VST3 bundle into
# ~/.vst3, the LV2 bundle into ~/.lv2, the app with its Resources folder into
# ~/.local/lib/nusk/<name>/ with a command in ~/.local/bin and a desktop entry. An older install of
# the same instrument is replaced; other instruments are left alone. scripts/build-instrument.sh
# installs through it, and each tarball carries it as install.sh (uninstall.sh runs it with
# --uninstall), where it finds the formats beside itself.
set -euo pipefail

usage() {
  cat <<'EOF'
usage: install.sh [--uninstall] [--vst3 BUNDLE --lv2 BUNDLE --app FILE]
  Installs the instrument for this user: the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2,
  the app (with the Resources folder beside it) into ~/.local/lib/nusk/<name>/, a command in
  ~/.local/bin and an entry in the desktop's menu. An older install of it is replaced.
  Without paths it installs the VST3/, LV2/ and App/ folders beside this script.
  --uninstall         removes exactly what the install put there
  --command-for NAME  prints the command (and package) name an instrument named NAME gets
EOF
}

fail() {
  echo "install: $*" >&2
  exit 1
}

# Lower case, every run of other characters one '-': "Vorrel Kit" becomes vorrel-kit, which is also
# a valid Debian package name.
command_for() {
  local command
  command=$(printf '%s' "$1" | LC_ALL=C tr '[:upper:]' '[:lower:]' | LC_ALL=C sed 's/[^a-z0-9][^a-z0-9]*/-/g; s/^-//; s/-$//')
  ((${#command} >= 2)) || command="nusk-${command:-instrument}"
  printf '%s\n' "$command"
}

here=$(cd "$(dirname "$0")" && pwd)
uninstall=0
vst3="" lv2="" app=""
while (($#)); do
  case "$1" in
    --uninstall) uninstall=1 ;;
    --vst3) vst3=${2:?--vst3 needs a bundle}; shift ;;
    --lv2) lv2=${2:?--lv2 needs a bundle}; shift ;;
    --app) app=${2:?--app needs the app}; shift ;;
    --command-for) command_for "${2:?--command-for needs a name}"; exit 0 ;;
    -h | --help) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
  shift
done

# The one entry of folder $1 whose name ends in .$2, or nothing.
only() {
  local found=("$1"/*."$2")
  ((${#found[@]} == 1)) && [ -e "${found[0]}" ] && printf '%s\n' "${found[0]}"
}
[ -n "$vst3" ] || vst3=$(only "$here/VST3" vst3) || fail "no VST3 bundle in $here/VST3"
[ -n "$lv2" ] || lv2=$(only "$here/LV2" lv2) || fail "no LV2 bundle in $here/LV2"
if [ -z "$app" ]; then
  app=$(find "$here/App" -maxdepth 1 -type f -perm -u+x 2>/dev/null)
  [ -n "$app" ] && [ "$(printf '%s\n' "$app" | wc -l)" -eq 1 ] || fail "no app in $here/App"
fi
vst3=${vst3%/} lv2=${lv2%/}

name=$(basename "$app")
command=$(command_for "$name")
lib="$HOME/.local/lib/nusk/$name"
bin="$HOME/.local/bin"
entry="$HOME/.local/share/applications/nusk-$command.desktop"
targets=("$HOME/.vst3/$(basename "$vst3")" "$HOME/.lv2/$(basename "$lv2")" "$lib")

if ((uninstall)); then
  rm -rf "${targets[@]}" "$entry"
  # The command only when it is still ours: another program may have taken the name since.
  if [ -L "$bin/$command" ] && [ "$(readlink "$bin/$command")" = "$lib/$name" ]; then
    rm -f "$bin/$command"
  fi
  echo "Removed $name from ${targets[0]%/*}, ${targets[1]%/*}, $lib, $bin/$command and the desktop's menu"
  exit 0
fi

for source in "$vst3" "$lv2" "$(dirname "$app")/Resources"; do
  [ -d "$source" ] || fail "$source is not a folder"
done
[ -f "$app" ] && [ -x "$app" ] || fail "$app is not a program"

# Everything is copied beside its place first and swapped in at the end, so a failed copy (a full
# disk) leaves the older install whole.
staged=()
cleanup() { ((${#staged[@]} == 0)) || rm -rf "${staged[@]}"; }
trap cleanup EXIT
stage() {
  local target=$1
  shift
  mkdir -p "$(dirname "$target")"
  local new
  new=$(mktemp -d "$(dirname "$target")/.nusk-install.XXXXXX")
  staged+=("$new")
  cp -R "$@" "$new/"
}
stage "${targets[0]}" "$vst3"
stage "${targets[1]}" "$lv2"
stage "$lib" "$app" "$(dirname "$app")/Resources"
chmod 755 "${staged[2]}"

for i in 0 1; do
  rm -rf "${targets[$i]}"
  mv "${staged[$i]}/$(basename "${targets[$i]}")" "${targets[$i]}"
  rmdir "${staged[$i]}"
done
rm -rf "$lib"
mv "${staged[2]}" "$lib"
staged=()

mkdir -p "$bin" "$(dirname "$entry")"
ln -sfn "$lib/$name" "$bin/$command"
cat >"$entry" <<ENTRY
[Desktop Entry]
Type=Application
Name=$name
Comment=Play $name from a MIDI keyboard or the on-screen keys
Exec="$lib/$name"
Icon=$lib/Resources/icon.png
Terminal=false
Categories=AudioVideo;Audio;Music;
ENTRY

echo "Installed ${targets[0]}"
echo "Installed ${targets[1]}"
echo "Installed $bin/$command (and \"$name\" in the desktop's menu)"
case ":$PATH:" in
  *":$bin:"* | *":$bin/:"*) ;;
  *) echo "Note: $bin is not on your PATH, so the shell does not find $command by name. Start it as" \
    "$bin/$command, or add the folder to PATH (Debian's ~/.profile adds it at your next login once it exists)." ;;
esac
