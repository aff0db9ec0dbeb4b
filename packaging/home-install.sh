#!/usr/bin/env bash
# Installs one instrument of the family into a home folder, in every format: the VST3 bundle into
# ~/.vst3, the LV2 bundle into ~/.lv2, the app with its Resources folder into
# ~/.local/lib/nusk/<name>/ with a command in ~/.local/bin and a desktop entry of the same name. An
# older install of the same instrument is replaced, under whichever command it had; other
# instruments and programs are left alone, and a command that would hide another program of the
# same name is refused. `nusk build --install` installs through it (and scripts/install-nusk.sh
# asks it whether nusk itself may be installed), and each tarball carries
# it as install.sh (uninstall.sh runs it with --uninstall), where it finds the formats beside
# itself and its command below.
set -euo pipefail

# The tarball's copy carries its instrument's command here.
command=""

usage() {
  cat <<'EOF'
usage: install.sh [--uninstall] [--command NAME] [--vst3 BUNDLE --lv2 BUNDLE --app FILE]
       install.sh --check --command NAME --name NAME [--program FILE]
  Installs the instrument for this user: the VST3 bundle into ~/.vst3, the LV2 bundle into ~/.lv2,
  the app (with the Resources folder beside it) into ~/.local/lib/nusk/<name>/, a command in
  ~/.local/bin and an entry in the desktop's menu. An older install of it is replaced.
  Without paths it installs the VST3/, LV2/ and App/ folders beside this script.
  It refuses, changing nothing, when the command would hide or replace another program.
  --command NAME      the command (and the menu entry's file) to install it as
  --uninstall         removes exactly what the install put there
  --check             only says whether the instrument NAME can be installed as the command
  --program FILE      with --check: the command is to be a link to FILE, a program of ours that
                      is no instrument (such as nusk); a command that already is that program is
                      no clash
  --rename-hint TEXT  how the refusal tells the user to pick another name
EOF
}

fail() {
  echo "install: $*" >&2
  exit 1
}
bad_usage() {
  echo "install: $*" >&2
  usage >&2
  exit 2
}

here=$(cd "$(dirname "$0")" && pwd)
uninstall=0 check=0
vst3="" lv2="" app="" name="" ours=""
rename_hint="install it under another with --command NAME"
while (($#)); do
  case "$1" in
    --uninstall) uninstall=1 ;;
    --check) check=1 ;;
    --command) command=${2:-}; shift ;;
    --name) name=${2:-}; shift ;;
    --program) ours=${2:-}; shift ;;
    --rename-hint) rename_hint=${2:-}; shift ;;
    --vst3) vst3=${2:?--vst3 needs a bundle}; shift ;;
    --lv2) lv2=${2:?--lv2 needs a bundle}; shift ;;
    --app) app=${2:?--app needs the app}; shift ;;
    -h | --help) usage; exit 0 ;;
    *) bad_usage "unknown argument $1" ;;
  esac
  shift
done
# A Debian package name: also a safe file name, with no slash and no leading dash.
[[ "$command" =~ ^[a-z0-9][a-z0-9+.-]+$ ]] ||
  bad_usage "the command must be lower-case letters, digits, \"+\", \"-\" and \".\", at least two: \"$command\""

if ((!check)); then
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
fi
[ -n "$name" ] || bad_usage "--check needs the instrument's --name"

lib="$HOME/.local/lib/nusk/$name"
bin="$HOME/.local/bin"
applications="$HOME/.local/share/applications"
entry="$applications/$command.desktop"

# This instrument, wherever it was installed: a program of its name beside its Resources folder
# (the home install's link, or the .deb's /usr/bin link into /usr/lib).
is_this_instrument() {
  local program
  program=$(realpath -e -- "$1" 2>/dev/null) || return 1
  [ "$(basename "$program")" = "$name" ] && [ -f "$(dirname "$program")/Resources/instrument.json" ]
}
# The program of ours that --program names (the very file, or a link to it), or an earlier install
# of it: a link to that program's place in a build tree, of this clone or another, moved or gone.
is_this_program() {
  [ -n "$ours" ] || return 1
  [ "$(realpath -e -- "$1" 2>/dev/null)" = "$(realpath -e -- "$ours" 2>/dev/null)" ] && return 0
  [ -L "$1" ] && [[ "$(readlink -- "$1")" = */tools/"$(basename "$ours")"/"$(basename "$ours")" ]]
}
# What an install of this instrument put into the folder $1 under another name: the links to its
# app, or the menu entries that start it.
own_links() {
  local link
  for link in "$1"/* "$1"/.*; do
    [ -L "$link" ] && [ "$(readlink "$link")" = "$lib/$name" ] && printf '%s\n' "$link"
  done
  return 0
}
own_entries() {
  local file
  for file in "$1"/*.desktop; do
    [ -f "$file" ] && grep -qxF "Exec=\"$lib/$name\"" "$file" && printf '%s\n' "$file"
  done
  return 0
}

# Debian's ~/.profile puts ~/.local/bin before every other folder on PATH, so a command there hides
# any program of its name: on PATH now, or in the system's folders where a login shell looks.
refuse_clashes() {
  if [ -e "$bin/$command" ] || [ -L "$bin/$command" ]; then
    [ "$(readlink "$bin/$command")" = "$lib/$name" ] || is_this_instrument "$bin/$command" ||
      is_this_program "$bin/$command" ||
      fail "$bin/$command is already there and is not \"$name\": another program has that name; $rename_hint"
  fi
  local folder mine found
  mine=$(realpath -m "$bin")
  IFS=: read -r -a folders <<<"$PATH"
  for folder in "${folders[@]}" /usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin /usr/games /usr/local/games; do
    [[ "$folder" = /* ]] || continue
    [ "$(realpath -m "$folder")" != "$mine" ] || continue
    found="$folder/$command"
    if [ -f "$found" ] && [ -x "$found" ] && ! is_this_instrument "$found" && ! is_this_program "$found"; then
      fail "$command is already a command: $found is another program, which the command of \"$name\" would hide; $rename_hint"
    fi
  done
  if [ -e "$entry" ] && ! grep -qxF "Exec=\"$lib/$name\"" "$entry"; then
    fail "$entry is another program's menu entry; $rename_hint"
  fi
  # A menu entry in the home folder hides the system's of the same file name; the .deb of this
  # instrument starts it by its command.
  local data system_entry
  IFS=: read -r -a data <<<"${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  for folder in "${data[@]}"; do
    system_entry="$folder/applications/$command.desktop"
    if [[ "$folder" = /* ]] && [ -f "$system_entry" ] && ! grep -qxF "Exec=$command" "$system_entry"; then
      fail "$system_entry is another program's menu entry, which the entry of \"$name\" would hide; $rename_hint"
    fi
  done
}

if ((check)); then
  refuse_clashes
  exit 0
fi

targets=("$HOME/.vst3/$(basename "$vst3")" "$HOME/.lv2/$(basename "$lv2")" "$lib")

if ((uninstall)); then
  # The commands and entries only when they are still this instrument's: another program may
  # have taken the name since.
  mapfile -t own < <(own_links "$bin"; own_entries "$applications")
  rm -rf "${targets[@]}" "${own[@]}"
  echo "Removed $name from ${targets[0]%/*}, ${targets[1]%/*}, $lib, $bin and the desktop's menu"
  exit 0
fi

for source in "$vst3" "$lv2" "$(dirname "$app")/Resources"; do
  [ -d "$source" ] || fail "$source is not a folder"
done
[ -f "$app" ] && [ -x "$app" ] || fail "$app is not a program"
refuse_clashes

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

mkdir -p "$bin" "$applications"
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
# An earlier version under another name (before the family's name led it): its command and entry go.
while read -r old; do
  [ -z "$old" ] || [ "$old" = "$bin/$command" ] || [ "$old" = "$entry" ] || {
    rm -f "$old"
    echo "Removed $old (the name of an earlier version)"
  }
done < <(own_links "$bin"; own_entries "$applications")

echo "Installed ${targets[0]}"
echo "Installed ${targets[1]}"
echo "Installed $bin/$command (and \"$name\" in the desktop's menu)"
case ":$PATH:" in
  *":$bin:"* | *":$bin/:"*) ;;
  *) echo "Note: $bin is not on your PATH, so the shell does not find $command by name. Start it as" \
    "$bin/$command, or add the folder to PATH (Debian's ~/.profile adds it at your next login once it exists)." ;;
esac
