#!/usr/bin/env bash
# Installs the nusk command of a build tree (default: build/ in the clone's root) for this user: a
# link ~/.local/bin/nusk to the built command, and its manual page as
# ~/.local/share/man/man1/nusk.1, which `man nusk` finds once ~/.local/bin is on PATH. Refuses,
# changing nothing, when the command would hide another program of that name, as the instruments'
# home installer judges it. scripts/install.sh runs it after building the command.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build tree is taken from the current folder; the link must not be relative to its own.
build=$(realpath -m "${1:-$root/build}")
nusk="$build/tools/nusk/nusk"
[ -x "$nusk" ] || { echo "install: $nusk is not built (cmake --build $build --target nusk_cli)" >&2; exit 1; }

bash "$root/packaging/home-install.sh" --check --command nusk --name nusk --program "$nusk" \
  --rename-hint "remove or rename the other one, or run this one as $nusk"

bin="$HOME/.local/bin"
man="$HOME/.local/share/man/man1"
mkdir -p "$bin" "$man"
ln -sfn "$nusk" "$bin/nusk"
cp "$root/tools/nusk/nusk.1" "$man/nusk.1"
echo "Installed $bin/nusk (a link to $nusk) and its manual page (man nusk)"
case ":$PATH:" in
  *":$bin:"* | *":$bin/:"*) ;;
  *) echo "Note: $bin is not on your PATH, so the shell does not find nusk by name. Run it as $bin/nusk," \
    "or add the folder to PATH (Debian's ~/.profile adds it at your next login once it exists)." ;;
esac
