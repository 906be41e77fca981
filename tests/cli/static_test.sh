#!/bin/sh
# The statically linked tavio, for grading containers with an older C library: it depends on
# no shared library, and grades the class exactly as the dynamic one does.
#   static_test.sh STATIC_TAVIO TAVIO CLASS_FOLDER
set -eu
static=$1 dynamic=$2 class=$3
case "$(file -b "$static")" in
  *"statically linked"*|*"static-pie linked"*) ;;
  *) echo "not statically linked: $(file -b "$static")" >&2; exit 1 ;;
esac
cd "$class"
set +e
"$static" test sum.plan correct.map offbyone.map endless.map malformed.map > /tmp/tavio-static-$$.out
s=$?
"$dynamic" test sum.plan correct.map offbyone.map endless.map malformed.map > /tmp/tavio-dynamic-$$.out
d=$?
set -e
status=0
[ "$s" -eq 3 ] && [ "$d" -eq 3 ] || { echo "exit status $s (static), $d (dynamic)" >&2; status=1; }
cmp /tmp/tavio-static-$$.out /tmp/tavio-dynamic-$$.out || status=1
[ -s /tmp/tavio-static-$$.out ] || status=1
rm -f /tmp/tavio-static-$$.out /tmp/tavio-dynamic-$$.out
exit $status
