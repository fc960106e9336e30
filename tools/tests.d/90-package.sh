#!/usr/bin/env bash
# The packages of tools/package.sh: built twice in two folders each is the
# same byte for byte, with its .sha256 and its object list .dek.txt.
# Unpacked, the binary package's kalvern/ folder holds each platform's
# two modules, [kalvern]'s and [kalvern.match]'s, and each Pd it is for,
# pointed at that folder alone, loads the modules meant for it, bangs the
# help patch's example to the reference total, plays the demo to its
# match, plays [kalvern.match]'s help to its matches and creates
# [kalvern.match] as that help says.  The source package holds the
# committed tree and nothing else; unpacked into an empty folder (no git
# checkout), its main job builds and reaches the match.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
echo "90-package: the package for every platform, opened in each platform's Pd"
build=$root/build
"$root/tools/setup.sh" "$build" > /dev/null
pd_root=$("$root/tools/fetch-pd.sh" "$build/pd-0.55.2")
# Debian's arm Pds under qemu-user, unpacked where stage 60 unpacks them
for target in arm64:arm64 armhf:armv7; do
    arch=${target%:*} dest=$root/build-${target#*:}
    mkdir -p "$dest"
    bash "$root/tools/arm/sysroot.sh" "$arch" "$dest/target" > "$dest/sysroot.log" 2>&1 ||
        { echo "FAIL: Debian's $arch Pd could not be fetched:"
          tail -20 "$dest/sysroot.log"; exit 1; }
done
e2e=$root/tests/e2e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

bash "$root/tools/package.sh" "$work/dist" | tee "$work/package.log"
KALVERN_PACKAGE_BUILD=$work/again bash "$root/tools/package.sh" "$work/again-dist" \
    > /dev/null
# the one package to install in dist/, the source package apart in upload/
dek=$(find "$work/dist" -maxdepth 1 -name '*.dek')
sources=$(find "$work/dist/upload" -name '*(Sources).dek')
[ -n "$dek" ] && [ -n "$sources" ] || fail "package.sh wrote $(ls -R "$work/dist")"
name=$(basename "$dek")
diff <(printf '%s\n' "$name" "$name.sha256" "$name.txt" upload | LC_ALL=C sort) \
     <(ls "$work/dist" | LC_ALL=C sort) ||
    fail "dist/ holds other files than the package to install and upload/"
tail -1 "$work/package.log" | grep -q -F "package: install $dek with Pd's package manager" ||
    fail "package.sh does not end saying which file to install: $(tail -1 "$work/package.log")"
echo "ok: dist/ holds $name alone, the source package is in dist/upload/, and the last line says what to install"
for package in "$dek" "$sources"; do
    name=${package#"$work/dist/"}
    for file in "$name" "$name.sha256" "$name.txt"; do
        cmp "$work/dist/$file" "$work/again-dist/$file" ||
            fail "two builds' $file differ"
    done
    echo "ok: $name, its .sha256 and .dek.txt are the same byte for byte when built again"
done

echo "- the source package"
name=$(basename "$sources")
[ "$name" = "$(basename "${dek%%](*}")](Sources).dek" ] ||
    fail "the source package is named $name"
[ "$(tr -d '[:space:]' < "$sources.sha256")" = "$(sha256sum "$sources" | cut -d' ' -f1)" ] ||
    fail "$name.sha256 does not hold its digest"
cmp "$sources.txt" "$dek.txt" || fail "$name.txt lists other objects than the binary package"
# what git archive gives: the committed files, in kalvern/, and no others
diff <(git -C "$root" ls-tree -r --name-only HEAD | LC_ALL=C sort) \
     <(unzip -Z1 "$sources" | sed 's|^kalvern/||' | LC_ALL=C sort) ||
    fail "$name holds other files than the last commit"
echo "ok: $name holds the committed tree, with its digest and object list"
# the modes the binary package has: 0644, and 0755 for what git runs
modes=$(unzip -Z "$sources" | awk '$1 ~ /^-/ { print $1, $NF }' | sed 's| kalvern/| |' | LC_ALL=C sort -k2)
expected=$(git -C "$root" ls-tree -r HEAD |
    awk -F'\t' '{ split($1, f, " "); print (f[1] == "100755" ? "-rwxr-xr-x" : "-rw-r--r--"), $2 }' |
    LC_ALL=C sort -k2)
diff <(echo "$expected") <(echo "$modes") > "$work/modes.diff" ||
    { head -20 "$work/modes.diff"; fail "$name stores files with other modes than 0644 and 0755"; }
echo "ok: $name stores its files with mode 0644, and 0755 for the executable ones"
unpacked=$work/sources-unpacked
mkdir "$unpacked"
unzip -q "$sources" -d "$unpacked"
# no repository above it either, wherever the scratch folder lies
GIT_CEILING_DIRECTORIES=$unpacked KALVERN_JOBS=4 \
    bash "$unpacked/kalvern/tools/run-examples.sh" > "$work/sources-main.txt" 2>&1 ||
    { tail -20 "$work/sources-main.txt"; fail "the source package's main job fails"; }
for line in "^saveValue: least cost path is 36.000000$" \
            "^Incoming Signal Matches Stored Signal" \
            "^gesture: match: total 36$" "^wave: match: total 23$"; do
    grep -q "$line" "$work/sources-main.txt" ||
        { cat "$work/sources-main.txt"; fail "the source package's main job lacks $line"; }
done
echo "ok: unpacked into an empty folder, the source package's main job reaches the match"

# Each [kalvern] module in kalvern/ and what `file` says it is; beside it
# [kalvern.match]'s, with the same ending, of the same kind.
kinds=(
    "kalvern.l_amd64 ELF_64-bit_LSB_shared_object,_x86-64"
    "kalvern.linux-amd64-64.so ELF_64-bit_LSB_shared_object,_x86-64"
    "kalvern.l_arm64 ELF_64-bit_LSB_shared_object,_ARM_aarch64"
    "kalvern.l_arm ELF_32-bit_LSB_shared_object,_ARM,_EABI5"
    "kalvern.m_amd64 PE32+_executable_(DLL)_(console)_x86-64"
)
# Each Pd and the [kalvern] module it must load.
loads=(
    "pd kalvern.l_amd64"
    "$pd_root/usr/bin/puredata kalvern.l_amd64"
    "$pd_root/usr/bin/puredata64 kalvern.linux-amd64-64.so"
    "$root/build-arm64/target/pd kalvern.l_arm64"
    "$root/build-armv7/target/pd kalvern.l_arm"
)
unzip -q "$dek" -d "$work/unpacked"
folder=$work/unpacked/kalvern
modules=()
for line in "${kinds[@]}"; do
    read -r module kind <<< "$line"
    for module in "$module" "kalvern.match${module#kalvern}"; do
        modules+=(--module "$module")
        file -b "$folder/$module" | grep -q -F "${kind//_/ }" ||
            fail "$module is $(file -b "$folder/$module")"
        echo "ok: $module: $(file -b "$folder/$module" | cut -d, -f1-2)"
    done
done
pds=()
for line in "${loads[@]}"; do
    read -r pd module <<< "$line"
    pds+=(--pd "$pd")
    for class in kalvern kalvern.match; do
        module=$class${module#kalvern}
        printf '#N canvas 0 0 200 100 10;\n#X obj 10 10 %s;\n' $class > "$work/one.pd"
        # which file Pd loads, as it says when asked to be verbose
        timeout 120 "$pd" -nrt -noprefs -nogui -nosound -nomidi -batch -stderr -verbose \
            -path "$folder" -open "$work/one.pd" -send "pd quit" 2> "$work/verbose.txt" ||
            fail "$pd did not quit: $(tail -5 "$work/verbose.txt")"
        loaded=$(sed -n 's/^\(verbose([0-9]*): \)\{0,1\}tried \(.*\) and succeeded$/\2/p' \
            "$work/verbose.txt" | grep -v '\.pd$' || true)
        [ "$loaded" = "$folder/$module" ] ||
            fail "$pd loads ${loaded:-no module}, not $folder/$module"
        echo "ok: $pd ($("$pd" -version 2>&1 | head -1 | cut -d' ' -f1)) loads $module"
    done
done

bash "$e2e/kalvern_folder.sh" --dek "$dek" "${pds[@]}" "${modules[@]}" \
    --script-host "$build/tests/script_host" \
    --bang-script "$e2e/cases/bang.script" \
    --demo-script "$root/examples/demo.script" --built-in "$root"
