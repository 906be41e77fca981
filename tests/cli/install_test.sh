#!/bin/sh
# cmake --install puts the man page tavio(1) and the bash completion where man and bash find
# them, and the completion offers the commands and a command's options.
set -eu
build=${1:?build folder}
dir=$(mktemp -d "${TMPDIR:-/tmp}/tavio-install-XXXXXX")
trap 'rm -rf "$dir"' EXIT
cmake --install "$build" --prefix "$dir" >/dev/null
page="$dir/share/man/man1/tavio.1"
completion="$dir/share/bash-completion/completions/tavio"
[ -f "$page" ] || { echo "FAIL: no $page"; exit 1; }
[ -f "$completion" ] || { echo "FAIL: no $completion"; exit 1; }
grep -q '^\.SH EXIT STATUS' "$page" || { echo "FAIL: the man page has no exit status"; exit 1; }
command -v bash >/dev/null || exit 0
out=$(bash -c '. "$1"; COMP_WORDS=(tavio te); COMP_CWORD=1; _tavio; echo "${COMPREPLY[*]}";
  COMP_WORDS=(tavio test x --f); COMP_CWORD=3; _tavio; echo "${COMPREPLY[*]}"' _ "$completion")
[ "$out" = "test
--format" ] || { echo "FAIL: completion gave: $out"; exit 1; }
