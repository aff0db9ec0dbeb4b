#!/usr/bin/env bash
# The steps of `nusk build`, which has parsed and checked the command line and passes the values in
# this order: the clone's root, the instrument folder, the build tree, 1 or 0 for --strict and for
# --install, the package folder (empty: no packages), the maintainer (empty: the default) and the
# nusk command itself, which checks the folder. Builds the folder alone in every format (VST3, LV2,
# app) in the build tree; on request installs them into the home folder and packages them as a .deb
# and a tarball.
set -euo pipefail

fail() {
  echo "nusk build: $*" >&2
  exit 1
}

root=$1 folder=$2 build=$3 strict=$4 install=$5 package=$6 maintainer=$7 nusk=$8
[ -d "$folder" ] || fail "$folder is not a folder"
folder=$(realpath "$folder")
[ -f "$folder/instrument.json" ] || fail "$folder holds no instrument.json: not an instrument folder"
build=$(realpath -m "$build")
[ -z "$package" ] || package=$(realpath -m "$package")

# The identity as CMake reads it when it configures, and its one message when the file is broken.
# The message goes without CMake's own frame ("CMake Error at ...", the call stack).
cmake_message() {
  sed '/^Call Stack/,/^$/d' <<<"$1" | sed -n '/^CMake Error/,/^$/{/^CMake Error/d;/^$/d;s/^  //;p}' |
    tr '\n' ' ' | sed 's/ *$//'
}
if ! identity=$(cmake -DNUSK_IDENTITY_FOLDER="$folder" -P "$root/plugin/Identity.cmake" 2>&1); then
  fail "$(cmake_message "$identity")"
fi
name=$(sed -n 's/^name: //p' <<<"$identity")
code=$(sed -n 's/^pluginCode: //p' <<<"$identity")
page_host=$(sed -n 's/^productPageHost: //p' <<<"$identity")
command_name=$(sed -n 's/^packageName: //p' <<<"$identity")
rename_hint="pick another name for it: \"packageName\" in $folder/identity.json"

# The package and command name of the instrument folder $1, as its identity makes it.
package_name_of() {
  cmake -DNUSK_IDENTITY_FOLDER="$1" -P "$root/plugin/Identity.cmake" 2>&1 | sed -n 's/^packageName: //p'
}

# The installed package $1 is this instrument's own (an earlier version): it holds its VST3 bundle.
is_this_instruments_package() {
  dpkg-query -L "$1" 2>/dev/null | grep -qxF "/usr/lib/vst3/$name.vst3"
}

# Refused before anything is built: names that would hide, replace or be refused beside what the
# system already has. Installing over this instrument's own earlier version is an upgrade.
refuse_name_clashes() {
  [ -n "$command_name" ] ||
    fail "the name \"$name\" has no ASCII letter or digit to make a package and command name of; $rename_hint"
  # The command and the menu entry as the home installer judges them, for the .deb as well.
  local refused
  if ! refused=$(bash "$root/packaging/home-install.sh" --check --command "$command_name" --name "$name" \
    --rename-hint "$rename_hint" 2>&1 >/dev/null); then
    fail "${refused#install: }"
  fi
  ((${#package})) && command -v dpkg-query >/dev/null || return 0
  local status
  status=$(dpkg-query -W -f='${db:Status-Status}' "$command_name" 2>/dev/null || true)
  if [ -n "$status" ] && [ "$status" != not-installed ] && ! is_this_instruments_package "$command_name"; then
    fail "the package $command_name is already installed ($(dpkg-query -W -f='${Version}, ${db:Status-Status}' "$command_name")) and is not \"$name\"; $rename_hint"
  fi
  # Every name the .deb takes that another package may own: dpkg would stop halfway on it.
  local c=$command_name owners path owner
  while IFS= read -r line; do
    [[ "$line" = "diversion by "* ]] && continue
    owners=${line%%: /*} path=/${line#*: /}
    for owner in ${owners//,/ }; do
      [ "${owner%%:*}" = "$command_name" ] ||
        fail "$path belongs to the installed package ${owner%%:*}, and the package of \"$name\" would install it too; $rename_hint"
    done
  done < <(dpkg-query -S /usr/bin/"$c" /bin/"$c" /usr/sbin/"$c" /sbin/"$c" /usr/games/"$c" \
    /usr/share/man/man1/"$c".1.gz /usr/share/applications/"$c".desktop /usr/lib/"$c" /usr/share/doc/"$c" \
    "/usr/lib/vst3/$name.vst3" "/usr/lib/lv2/$name.lv2" 2>/dev/null)
}

((!install && ${#package} == 0)) || refuse_name_clashes

# A tree made before: its own settings stay. A new one is configured as the README's commands do.
if [ ! -f "$build/CMakeCache.txt" ]; then
  source "$root/scripts/build-options.sh"
  cmake -S "$root" -B "$build" "${nusk_build_options[@]}" >/dev/null ||
    fail "configuring $build failed"
fi
echo "== Checking $folder"
status=0
"$nusk" check "$folder" || status=$?
if ((status >= 2)); then
  fail "the checker could not read $folder"
elif ((status == 1 && strict)); then
  fail "stopped: the checker found problems in $folder (--strict)"
fi

# The build's instruments, one a line: folder, target, name, code, formats, VST3, LV2, app.
list="$build/nusk-instruments.tsv"
[ -f "$list" ] || cmake "$build" >/dev/null || fail "configuring $build failed"
target_for_folder="NuskInstrument_$(basename "$folder" | LC_ALL=C sed 's/[^A-Za-z0-9_]/_/g')"
# The folders the tree was given (NUSK_MORE_INSTRUMENTS), one a line, as absolute paths: only these
# can leave it. CMake reads a relative entry from the source folder.
listed_folders() {
  local entries source entry
  entries=$(sed -n 's/^NUSK_MORE_INSTRUMENTS:[A-Z]*=//p' "$build/CMakeCache.txt")
  source=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
  IFS=';' read -r -a entries <<<"$entries"
  for entry in "${entries[@]}"; do
    [ -n "$entry" ] || continue
    [[ "$entry" = /* ]] && realpath -m "$entry" || realpath -m "$source/$entry"
  done
}
# Finds the folder among the build's instruments and refuses what would collide with another. An
# instrument whose folder is gone collides with nothing: the tree forgets it when this one is
# added. Neither does an earlier import of this instrument (a listed folder elsewhere with the same
# name and plug-in code): this folder replaces it. Both go into `leaving`, with a notice each for
# what this folder replaces.
find_instrument() {
  found="" leaving=() notices=()
  local f t n c formats vst3 lv2 app listed place
  listed=$(listed_folders)
  while IFS=$'\t' read -r f t n c formats vst3 lv2 app; do
    place=$(realpath -m "$f")
    if [ "$place" = "$folder" ]; then
      found=$t formats_found=$formats vst3_found=$vst3 lv2_found=$lv2 app_found=$app
      continue
    fi
    local is_listed=0
    grep -qxF "$place" <<<"$listed" && is_listed=1
    if ((is_listed)) && [ ! -d "$place" ]; then
      leaving+=("$place")
      if [ "$t" = "$target_for_folder" ] || [ "$n" = "$name" ] || [ "$c" = "$code" ]; then
        notices+=("Replacing \"$n\" of $place (the folder is gone) in $build with $folder")
      fi
      continue
    fi
    if ((is_listed)) && [ "$n" = "$name" ] && [ "$c" = "$code" ]; then
      leaving+=("$place")
      notices+=("Replacing \"$n\" of $place in $build with $folder, an import of the same instrument")
      continue
    fi
    # What would make two plug-ins of one build collide in a host, on disk or in the build.
    [ "$t" != "$target_for_folder" ] ||
      fail "$f is already built as $t: a folder named \"$(basename "$folder")\" cannot be added beside it (rename one of them)"
    [ "$n" != "$name" ] || fail "$f already builds an instrument named \"$name\": give $folder/identity.json another name"
    [ "$c" != "$code" ] || fail "$f already uses the plug-in code '$code': give $folder/identity.json another pluginCode"
    [ -z "$command_name" ] || [ "$(package_name_of "$f")" != "$command_name" ] ||
      fail "\"$n\" ($f) and \"$name\" would both install the command and package $command_name: $rename_hint"
  done <"$list"
}
find_instrument

if [ -z "$found" ]; then
  # Added to the tree's list of instruments; a configure that fails puts the list back as it was.
  # Folders that are gone since they were added leave the list (CMake would build them as the
  # default instrument), and so does the earlier import this folder replaces.
  before=$(sed -n 's/^NUSK_MORE_INSTRUMENTS:[A-Z]*=//p' "$build/CMakeCache.txt")
  after=""
  while read -r place; do
    [ -n "$place" ] && [ -d "$place" ] || continue
    printf '%s\n' "${leaving[@]}" | grep -qxF "$place" || after+="$place;"
  done < <(listed_folders)
  if ! output=$(cmake -DNUSK_MORE_INSTRUMENTS="$after$folder" "$build" 2>&1); then
    cmake -DNUSK_MORE_INSTRUMENTS="$before" "$build" >/dev/null 2>&1 || true
    fail "$(cmake_message "$output")"
  fi
  ((${#notices[@]} == 0)) || printf '%s\n' "${notices[@]}"
  find_instrument
  [ -n "$found" ] || fail "$build did not take $folder"
fi
[ "$formats_found" = "VST3,LV2,Standalone" ] ||
  fail "$found is built in $formats_found only, not as VST3, LV2 and app"

echo "== Building \"$name\" ($found)"
cmake --build "$build" --target "${found}_VST3" "${found}_LV2_Manifest" "${found}_Standalone" ||
  fail "building $found failed"
echo "VST3: $vst3_found"
echo "LV2:  $lv2_found"
echo "App:  $app_found (with its Resources folder beside it)"

if ((install)); then
  echo "== Installing \"$name\" for ${USER:-$(id -un)}"
  bash "$root/packaging/home-install.sh" --command "$command_name" --rename-hint "$rename_hint" \
    --vst3 "$vst3_found" --lv2 "$lv2_found" --app "$app_found"
fi

if [ -n "$package" ]; then
  echo "== Packaging \"$name\" into $package"
  if [ -z "$maintainer" ]; then
    if [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
      maintainer="$DEBFULLNAME <$DEBEMAIL>"
    else
      maintainer="Plonkett Company <packages@$page_host>"
    fi
  fi
  engine_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  packaging="$build/packaging/$found"
  rm -rf "$packaging"
  mkdir -p "$package"
  if ! output=$(cmake -S "$root/packaging" -B "$packaging" -DNUSK_NAME="$name" -DNUSK_PACKAGE="$command_name" \
    -DNUSK_VST3="$vst3_found" -DNUSK_LV2="$lv2_found" -DNUSK_APP="$app_found" -DNUSK_OUTPUT="$package" \
    -DNUSK_MAINTAINER="$maintainer" -DNUSK_PAGE_HOST="$page_host" \
    -DNUSK_ENGINE_VERSION="${engine_version:-unknown}" 2>&1); then
    fail "$(cmake_message "$output")"
  fi
  if ! output=$(cd "$packaging" && cpack 2>&1); then
    printf '%s\n' "$output" >&2
    fail "CPack failed"
  fi
  made=$(sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$output")
  while read -r file; do echo "Package: $file"; done <<<"$made"
  deb=$(grep '\.deb$' <<<"$made" || true)
  if command -v lintian >/dev/null && [ -n "$deb" ]; then
    echo "== lintian $(basename "$deb")"
    lintian --tag-display-limit 0 "$deb" || true
  fi
fi
