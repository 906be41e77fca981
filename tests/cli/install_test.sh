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

# The completion and the man page list what the help lists, so that neither drifts from it:
# every command; for each command the options of its part of the help (beside --json and
# --help, which every command takes, and --source and --map, which the help names once for the
# commands that read a FILE); the formats --format takes; and the man page names every option
# of the help and no other (but -h).
tavio="$dir/bin/tavio"
bash -s "$completion" "$page" "$tavio" <<'CHECK'
set -eu
completion=$1 page=$2 tavio=$3
. "$completion"
fail() { echo "FAIL: $*"; exit 1; }
# The options in a text: - or -- and a word, after a blank, a bracket, a bar or a comma.
options() { grep -oE '(^|[][ (|,])--?[a-z][a-z-]*' | sed 's/^[^-]*//' | sort -u; }
complete_words() { COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); _tavio
  printf '%s\n' "${COMPREPLY[@]}" | sort -u; }
help=$("$tavio" --help | sed '/^Script commands/,$d')
commands=$(printf '%s\n' "$help" | sed -n '/^Commands:/,/^FILE may be/p' |
  grep -E '^  [a-z]+ ' | awk '{print $1}' | sort -u)
want=$(printf '%s\nhelp\n--json\n--help\n--version\n' "$commands" | sort -u)
got=$(complete_words tavio "")
[ "$got" = "$want" ] || fail "completion offers commands: $(echo $got), the help: $(echo $want)"
for command in $commands; do
  listed=$("$tavio" help "$command" | sed '/^Script commands/,$d; /^Exit status/,$d' | options)
  offered=$(complete_words tavio "$command" -)
  for o in $listed; do
    printf '%s\n' "$offered" | grep -qx -- "$o" || fail "completion of $command lacks $o"
  done
  for o in $offered; do
    case $o in --json|--help) continue ;; esac
    case $command:$o in *:--source|*:--map) continue ;; esac
    printf '%s\n' "$listed" | grep -qx -- "$o" || fail "completion of $command offers $o, its help does not"
  done
done
formats=$("$tavio" test x y --format bad 2>&1 | sed 's/.*--format takes //; s/, not .*//; s/ or /, /' |
  tr -d ' ' | tr ',' '\n' | sort -u)
got=$(complete_words tavio test --format "")
[ "$got" = "$formats" ] || fail "completion of --format: $(echo $got), tavio takes: $(echo $formats)"
inhelp=$(printf '%s\n' "$help" | sed '/^Exit status/,$d' | options)
inpage=$(sed 's/\\-/-/g' "$page" | options)
for o in $inhelp; do
  printf '%s\n' "$inpage" | grep -qx -- "$o" || fail "the man page lacks $o"
done
for o in $inpage; do
  [ "$o" = -h ] || printf '%s\n' "$inhelp" | grep -qx -- "$o" || fail "the man page names $o, the help does not"
done
for command in $commands; do
  grep -qE "^\.B(R)? $command( |$)" "$page" || fail "the man page's synopsis lacks $command"
done
CHECK
