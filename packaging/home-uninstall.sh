#!/usr/bin/env bash
# Removes what install.sh beside it installed into this home folder.
exec bash "$(dirname "$0")/install.sh" --uninstall "$@"
