#!/usr/bin/env bash
# Builds the modules, [kalvern]'s and [kalvern.match]'s, for every
# platform kalvern ships for and writes one package for Pd's package
# manager into dist/: a zip of one folder kalvern/ that holds each
# platform's modules under names its Pd looks for, beside the help
# patches, the demo, the examples, README and LICENSE;
# and, apart in DIST/upload/ since it is for uploading and not for
# installing, the source package kalvern[v...](Sources).dek: the tree as
# `git archive` gives it (what is committed, no build folder), in a folder
# kalvern/, its files 0644 and 0755.  Beside each go its .sha256 and its
# object list .dek.txt, by which Pd's package manager finds it.  The same
# sources give the same packages, byte for byte.  Outside a git checkout
# there is no source package, and it says so.  The last line says which
# file to install, and where not to.
#   tools/package.sh [DIST]      DIST: where the packages go (dist/)
# KALVERN_PACKAGE_BUILD names the folder the builds go to (build-package/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dist=${1:-$root/dist}
builds=${KALVERN_PACKAGE_BUILD:-$root/build-package}
# through sudo, the builds, the packages and the Pd that fetch-pd.sh unpacks
# into build/ stay the invoking user's
trap 'bash "$root/tools/hand-back.sh" "$builds" "$dist" "$root/build"' EXIT
toolchains=$root/cmake/toolchains

# One platform a line: its name in the package's file name, the toolchain
# file (- for this machine's compiler), the float size, and the name
# [kalvern]'s module takes in kalvern/: the first that every Pd of the
# platform tries that no other platform's Pd tries too.  [kalvern.match]'s
# takes the same ending.
#  - Linux x86-64: Pd 0.53 tries .l_amd64 first; Pd 0.55 tries it after
#    .linux-amd64-32.so and .linux-amd64-0.so, which no module here has
#  - pd64 0.55 tries only .linux-amd64-64.so and .linux-amd64-0.so
#  - ARM Linux: .l_arm64 and .l_arm, before .pd_linux and .so
#  - Windows x64: .m_amd64, first from Pd 0.51 on or right after 0.54's
#    own .windows-amd64-32.dll
platforms=(
    "Linux-amd64-32 - 32 kalvern.l_amd64 Pd_0.53_and_later_on_Linux_x86-64"
    "Linux-amd64-64 - 64 kalvern.linux-amd64-64.so double-precision_Pd_(pd64)_0.55_on_Linux_x86-64"
    "Linux-arm64-32 aarch64-linux-gnu 32 kalvern.l_arm64 Pd_on_64-bit_ARM_Linux_(Raspberry_Pi_OS_64-bit)"
    "Linux-armv7-32 arm-linux-gnueabihf 32 kalvern.l_arm Pd_on_32-bit_ARM_Linux_(Raspberry_Pi_OS_32-bit)"
    "Windows-amd64-32 x86_64-w64-mingw32 32 kalvern.m_amd64 Pd_0.51_and_later_on_Windows_x64"
)

# What the builds need: each command and the Debian package that has it.
needs=(cmake:cmake g++:g++ zip:zip aarch64-linux-gnu-g++:g++-aarch64-linux-gnu
       arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf
       x86_64-w64-mingw32-g++-win32:g++-mingw-w64-x86-64-win32)
missing=()
for need in "${needs[@]}"; do
    command -v "${need%%:*}" > /dev/null || missing+=("${need#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "package: missing packages; run: apt-get install ${missing[*]}" >&2
    exit 1
fi

# Nothing in the package may depend on when it was built: Windows modules
# carry a time, which the linker and strip take from here.  It is the time
# make_dek.cmake gives every file.
export SOURCE_DATE_EPOCH=1767225600 # 2026-01-01 00:00:00 UTC

pd_root=$("$root/tools/fetch-pd.sh" "$root/build/pd-0.55.2")

platform_names=
modules=()
for line in "${platforms[@]}"; do
    read -r platform toolchain floats module pd <<< "$line"
    platform_names+="($platform)"
    modules+=("$module=${pd//_/ }")
done
# the modules the README in kalvern/ names, one list for CMake
folder_modules=$(IFS=';'; echo "${modules[*]}")

stage=$builds/stage
rm -rf "$stage"
mkdir -p "$stage/kalvern"
for line in "${platforms[@]}"; do
    read -r platform toolchain floats module pd <<< "$line"
    build=$builds/$platform
    options=(--no-warn-unused-cli -DKALVERN_BUILD_TESTS=OFF -DBUILD_TESTING=OFF
             -DKALVERN_PD_FLOATSIZE="$floats"
             -DKALVERN_FOLDER_MODULES="$folder_modules"
             # the optimisation the tests run at, without debugging
             # information: its folder names would make the module depend
             # on where it was built
             -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG"
             -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG")
    [ "$toolchain" = - ] ||
        options+=(-DCMAKE_TOOLCHAIN_FILE="$toolchains/$toolchain.cmake")
    # the double-precision module against the headers of a Pd that has it
    [ "$floats" = 64 ] && options+=(-DPD_INCLUDE_DIR="$pd_root/usr/include/pd")
    echo "package: $platform"
    cmake -S "$root" -B "$build" "${options[@]}" > /dev/null
    cmake --build "$build" --target kalvern_relocatable \
        kalvern_match_relocatable -j "$(nproc)" > /dev/null
    rm -rf "$build/folder"
    cmake --install "$build" --prefix "$build/folder" --component kalvern \
        --strip > /dev/null
    for class in kalvern kalvern.match; do
        # the class's module: its name, a dot, an ending without a dot but
        # the one of a name like .linux-amd64-64.so
        built=$(find "$build/folder/kalvern" -maxdepth 1 -type f \
            -regex ".*/${class//./\\.}\.[^.]*\(\.so\|\.dll\)?" ! -name '*.pd' ! -name '*.txt')
        [ -n "$built" ] && [ "$(echo "$built" | wc -l)" = 1 ] ||
            { echo "package: $platform: no single module of $class in $build/folder" >&2; exit 1; }
        install -m 644 "$built" "$stage/kalvern/$class${module#kalvern}"
        # the rest of the folder is the same for every platform
        rm "$built"
    done
    first=$builds/${platforms[0]%% *}/folder/kalvern
    if [ "$build/folder/kalvern" = "$first" ]; then
        cp -R "$first/." "$stage/kalvern/"
    elif ! diff -r "$build/folder/kalvern" "$first" >&2; then
        echo "package: $platform's kalvern/ differs from the first one's" >&2
        exit 1
    fi
done

mkdir -p "$dist"
# an earlier run's source package, from before upload/ held it
rm -f "$dist"/*"(Sources).dek"*
version=$(sed -n 's/^project(kalvern VERSION \([0-9.]*\).*/\1/p' \
    "$root/CMakeLists.txt")
pack() { # pack STAGE DEK: zips STAGE's kalvern/ into DEK, lists beside it
    cmake -DSTAGE="$1" -DDEK="$2" -DZIP="$(command -v zip)" \
        -DOBJECTS="$root/packaging/objects.txt" \
        -P "$root/packaging/make_dek.cmake"
    echo "package: $2"
}
dek=$dist/kalvern[v$version]$platform_names.dek
pack "$stage" "$dek"
# what a user installs, and where not: Pd's package manager replaces the
# folder kalvern in the folder chosen, a checkout of that name included
install_line() {
    local warning="it replaces the folder named kalvern in the folder you choose, with everything in it"
    [ "$(basename "$root")" != kalvern ] ||
        warning+=", so never choose $(dirname "$root"): its kalvern is this checkout"
    echo "package: install $dek with Pd's package manager (Help > Find externals > File > Install DEK file...) into ~/.local/lib/pd/extra or ~/Documents/Pd/externals; $warning"
}

sources=$builds/sources
rm -rf "$sources"
# the checkout's own top, not a repository the tree happens to lie in
top=$(git -C "$root" rev-parse --show-toplevel 2> /dev/null || true)
if [ "$top" != "$(cd "$root" && pwd -P)" ]; then
    echo "package: $root is not a git checkout: no source package" >&2
    install_line
    exit 0
fi
[ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] ||
    echo "package: the source package holds the last commit, not the changes since" >&2
mkdir -p "$sources" "$dist/upload"
git -C "$root" archive --format=tar --prefix=kalvern/ HEAD | tar -x -C "$sources"
# git archive leaves files group-writable (tar.umask 0002), and tar as
# another user applies its umask: the modes the binary package has
chmod -R u=rwX,go=rX "$sources/kalvern"
echo "package: the source package goes to $dist/upload/, for uploading; it is not for installing"
pack "$sources" "$dist/upload/kalvern[v$version](Sources).dek"
install_line
