#!/bin/sh
# Runs a test program once more after a failure: the second run must pass, and the first run's
# failure stays in the log above it.
"$@" && exit 0
echo "$1: failed once; a second run"
exec "$@"
