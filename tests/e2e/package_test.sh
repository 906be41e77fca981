#!/usr/bin/env bash
# The Debian package, built with cpack into a temporary folder from the build in BUILD_DIR.
#   package_test.sh contents BUILD_DIR VERSION   control fields and files, checked with dpkg-deb
#   package_test.sh install  BUILD_DIR VERSION   dpkg -i into this system, check, dpkg -r, check
# The install case changes the real system, so it runs only when TAVIO_PACKAGE_INSTALL_TEST=1
# (.ci/run sets it), only as root and only when dpkg knows no tavio-emulator package and none
# of its files exist; otherwise it is skipped (exit 77) with the reason. A package it installed
# is removed again on every way out.
set -euo pipefail
# Under pipefail, `producer | grep -q` fails at random when grep exits before the producer has
# written everything (SIGPIPE), so output is captured first and then searched.

mode=${1:?contents or install}
build=${2:?build folder}
version=${3:?version}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIPPED: $*"
    exit 77
}

files=(
    usr/bin/tavio
    usr/bin/tavio-emulator
    usr/share/applications/tavio-emulator.desktop
    usr/share/bash-completion/completions/tavio
    usr/share/icons/hicolor/16x16/apps/tavio-emulator.png
    usr/share/icons/hicolor/32x32/apps/tavio-emulator.png
    usr/share/icons/hicolor/48x48/apps/tavio-emulator.png
    usr/share/man/man1/tavio.1
)

for tool in cpack dpkg-deb dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (cmake, dpkg-dev)"
done

package_status() {  # dpkg's status word for tavio-emulator, empty when it never heard of it
    dpkg-query -W -f='${db:Status-Status}' tavio-emulator 2>/dev/null || true
}

if [ "$mode" = install ]; then
    [ "${TAVIO_PACKAGE_INSTALL_TEST:-}" = 1 ] ||
        skip "installs into this system; set TAVIO_PACKAGE_INSTALL_TEST=1 to run it"
    [ "$(id -u)" -eq 0 ] || skip "installing with dpkg -i needs root"
    status=$(package_status)
    if [ -n "$status" ] && [ "$status" != not-installed ]; then
        skip "dpkg already knows a tavio-emulator package (status $status); this system is left as it is"
    fi
    for f in "${files[@]}"; do
        [ ! -e "/$f" ] || skip "/$f exists already; this system is left as it is"
    done
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavio-deb-XXXXXX")
installed=0
cleanup() {
    if [ "$installed" -eq 1 ]; then dpkg -r tavio-emulator >/dev/null 2>&1 || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT

# dpkg waits for nobody: another dpkg or apt at work holds its lock for a while.
dpkg_retrying() {
    local out
    for _ in $(seq 1 120); do
        if out=$("$@" 2>&1); then return 0; fi
        if grep -qi 'lock' <<<"$out"; then sleep 1; continue; fi
        echo "$out" >&2
        return 1
    done
    echo "$out" >&2
    return 1
}

(cd "$build" && cpack --config CPackConfig.cmake -B "$tmp") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb="$tmp/tavio-emulator_${version}_${arch}.deb"
[ -f "$deb" ] || fail "cpack made no $deb: $(ls "$tmp")"

if [ "$mode" = contents ]; then
    field() { dpkg-deb --field "$deb" "$1"; }
    [ "$(field Package)" = tavio-emulator ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
    depends=$(field Depends)
    for lib in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
        grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
    done
    info=$(dpkg-deb --info "$deb")
    grep -q ' Description: teaching emulator' <<<"$info" || fail "no description"

    # Exactly the programs, the desktop entry, the icons, the man page and the completion;
    # everything owned by root.
    listing=$(dpkg-deb --contents "$deb")
    got=$(awk '{print $NF}' <<<"$listing" | grep -v '/$' | sed 's|^\./||' | sort)
    want=$(printf '%s\n' "${files[@]}" | sort)
    [ "$got" = "$want" ] || fail "files in the package:"$'\n'"$got"
    if grep -qv '^root/root$' <<<"$(awk '{print $2}' <<<"$listing")"; then
        fail "files not owned by root:"$'\n'"$listing"
    fi
    for program in tavio tavio-emulator; do
        grep -q -- "-rwxr-xr-x .* \./usr/bin/$program\$" <<<"$listing" || fail "$program mode"
    done

    # The files themselves: icons of their sizes, an entry that starts the program by its
    # name with its icon, and a companion that runs.
    dpkg-deb -x "$deb" "$tmp/root"
    for size in 16 32 48; do
        png="$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/tavio-emulator.png"
        [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
            fail "$png is not a PNG"
        dims=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //')
        [ "$dims" = "0 0 0 $size 0 0 0 $size" ] || fail "$png measures $dims"
    done
    entry="$tmp/root/usr/share/applications/tavio-emulator.desktop"
    grep -qx 'Exec=tavio-emulator' "$entry" || fail "Exec in $entry"
    grep -qx 'Icon=tavio-emulator' "$entry" || fail "Icon in $entry"
    grep -qx 'Type=Application' "$entry" || fail "Type in $entry"
    grep -q "$version" <<<"$("$tmp/root/usr/bin/tavio" --version)" || fail "tavio --version"
    echo "package contents: OK ($deb)"
    exit 0
fi

[ "$mode" = install ] || fail "unknown mode $mode"
installed=1
dpkg_retrying dpkg -i "$deb" || fail "dpkg -i failed"
[ "$(package_status)" = installed ] || fail "dpkg reports $(package_status) after dpkg -i"
for f in "${files[@]}"; do
    [ -f "/$f" ] || fail "/$f missing after dpkg -i"
    grep -q '^tavio-emulator:' <<<"$(dpkg -S "/$f")" || fail "/$f not owned by the package"
done
[ -x /usr/bin/tavio-emulator ] || fail "/usr/bin/tavio-emulator is not executable"
grep -q "$version" <<<"$(/usr/bin/tavio --version)" || fail "the installed tavio does not run"

dpkg_retrying dpkg -r tavio-emulator || fail "dpkg -r failed"
installed=0
status=$(package_status)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "dpkg reports $status after dpkg -r"
for f in "${files[@]}"; do
    [ ! -e "/$f" ] || fail "/$f is still there after dpkg -r"
done
echo "package install and removal: OK"
