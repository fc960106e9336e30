#!/usr/bin/env bash
# tools/setup.sh run by a user other than root with a package missing, for
# the main job and for the tests: it builds nothing, prints the one line
# that installs what is missing (with sudo only where there is a sudo) and
# fails.  Run as root, the cases run as nobody, from a scratch folder under
# /tmp that nobody can reach wherever the checkout (and TMPDIR in its build
# tree) lies: a home folder of mode 0700 is closed to nobody.
#   setup_missing_package.sh SOURCE_DIR
set -euo pipefail
source=$1
if [ "$(id -u)" -eq 0 ]; then
    work=$(mktemp -d /tmp/kalvern-setup-test.XXXXXX)
else
    work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*"; exit 1; }

# a copy of the tree's setup whose main list names a package no machine has
tree=$work/tree
mkdir -p "$tree/tools/packages.d"
cp "$source/tools/setup.sh" "$source/tools/hand-back.sh" \
    "$source/tools/run-tests.sh" "$tree/tools/"
cp "$source"/tools/packages.d/*.txt "$tree/tools/packages.d/"
echo "kalvern-absent-package # not in Debian" >> "$tree/tools/packages.d/main.txt"

# the commands setup.sh uses, and a sudo only on the second PATH
mkdir "$work/bin" "$work/sudo-bin"
for tool in bash dirname sed tr sort dpkg-query grep mktemp id rm cmake tee \
    basename; do
    ln -s "$(command -v "$tool")" "$work/bin/$tool"
done
printf '#!/bin/sh\nexit 99\n' > "$work/sudo-bin/sudo"
# setup.sh's own temporary file goes in here, not in the machine's /tmp
mkdir -m 1777 "$work/tmp"
chmod 755 "$work/sudo-bin/sudo"

as_user=()
[ "$(id -u)" -eq 0 ] && as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)

# mode, PATH, the line expected after the count of missing packages
cases=(
    "--main|$work/bin|  as root: apt-get update && apt-get install -y kalvern-absent-package"
    "--main|$work/sudo-bin:$work/bin|  sudo apt-get update && sudo apt-get install -y kalvern-absent-package"
    "|$work/bin|^  as root: apt-get update && apt-get install -y .*kalvern-absent-package"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r mode path expected <<< "$entry"
    label="setup.sh ${mode:-(tests)}, $([[ $path == *sudo-bin* ]] || echo "no ")sudo"
    status=0
    (cd "$work" && ${as_user[@]+"${as_user[@]}"} env -i PATH="$path" TMPDIR="$work/tmp" \
        bash "$tree/tools/setup.sh" $mode "$work/build") \
        > "$work/out.txt" 2> "$work/err.txt" || status=$?
    [ $status -ne 0 ] || fail "$label exited with 0"
    [ ! -s "$work/out.txt" ] || fail "$label printed progress: $(cat "$work/out.txt")"
    [ ! -e "$work/build" ] || fail "$label built something"
    [ "$(wc -l < "$work/err.txt")" -eq 2 ] ||
        fail "$label printed other than two lines: $(cat "$work/err.txt")"
    grep -q -E "^setup: [0-9]+ packages? missing; run this, then again:$" \
        "$work/err.txt" || fail "$label: no count line: $(cat "$work/err.txt")"
    if [ -n "$mode" ]; then
        # the main job names only what it needs: the one package missing
        [ "$(sed -n 2p "$work/err.txt")" = "$expected" ] ||
            fail "$label: $(sed -n 2p "$work/err.txt")"
    else
        sed -n 2p "$work/err.txt" | grep -q -E -- "$expected" ||
            fail "$label: $(sed -n 2p "$work/err.txt")"
    fi
    echo "ok: $label"
done

# the test command with a package missing: it says nothing ran, and why
label="run-tests.sh, no sudo"
status=0
(cd "$work" && ${as_user[@]+"${as_user[@]}"} env -i PATH="$work/bin" TMPDIR="$work/tmp" \
    bash "$tree/tools/run-tests.sh") > "$work/out.txt" 2>&1 || status=$?
[ $status -eq 2 ] || fail "$label exited with $status: $(cat "$work/out.txt")"
[ ! -e "$tree/build" ] || fail "$label built something"
tail -1 "$work/out.txt" | grep -q -E '^nothing ran: [0-9]+ packages? missing; run as root: apt-get update && apt-get install -y .*kalvern-absent-package, then again$' ||
    fail "$label ends with: $(tail -1 "$work/out.txt")"
! grep -q 'passed, ' "$work/out.txt" || fail "$label counts tests: $(cat "$work/out.txt")"
echo "ok: $label"
