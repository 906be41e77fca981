#!/bin/sh
# Runs atspi_test.py (or another script of this folder given first) in a D-Bus session and a
# runtime folder of its own: the accessibility bus puts its socket in XDG_RUNTIME_DIR, so two
# runs side by side would otherwise share one.
set -e
script=atspi_test.py
case "$1" in *.py) script=$1; shift ;; esac
runtime=$(mktemp -d /tmp/tavio-a11y-run-XXXXXX)
trap 'rm -rf "$runtime"' EXIT
export XDG_RUNTIME_DIR="$runtime"
dbus-run-session -- /usr/bin/python3 "$(dirname "$0")/$script" "$@"
