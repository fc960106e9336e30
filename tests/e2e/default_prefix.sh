#!/usr/bin/env bash
# Where `cmake --install` puts kalvern/ when no prefix is given: Pd's user
# folder for externals, ~/.local/lib/pd/extra, of the user who installs,
# taken at install time (a build that root configured installs into the
# home of whoever installs it); a given prefix is kept.
#   default_prefix.sh --source DIR
set -euo pipefail
[ "${1:-}" = --source ] && [ -n "${2:-}" ] ||
    { echo "usage: default_prefix.sh --source DIR" >&2; exit 2; }
source=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
configure() { # configure BUILD [cmake options...], as the user of $work/configurer
    local build=$1
    shift
    HOME="$work/configurer" cmake -S "$source" -B "$build" \
        -DKALVERN_BUILD_TESTS=OFF "$@" > "$work/cmake.log" 2>&1 ||
        { cat "$work/cmake.log"; exit 1; }
}
installed_into() { # installed_into BUILD HOME: the folders that got kalvern/
    HOME=$2 cmake --install "$1" > "$work/install.log" 2>&1 ||
        { cat "$work/install.log"; exit 1; }
    sed -n 's|^-- Installing: \(.*\)/kalvern/kalvern-help\.pd$|\1|p' "$work/install.log"
}

configure "$work/default"
cmake --build "$work/default" --target kalvern_relocatable kalvern_match_relocatable > /dev/null
into=$(installed_into "$work/default" "$work/installer")
[ "$into" = "$work/installer/.local/lib/pd/extra" ] ||
    fail "the default install went into ${into:-nothing}, not the installer's"
[ ! -e "$work/configurer" ] || fail "the configuring user's home got files"
HOME= cmake --install "$work/default" > "$work/install.log" 2>&1 &&
    fail "with no HOME, the default install went somewhere"
grep -q 'HOME is not set: install with --prefix FOLDER' "$work/install.log" ||
    fail "with no HOME, the install fails without saying why: $(cat "$work/install.log")"

configure "$work/given" -DCMAKE_INSTALL_PREFIX="$work/given-prefix"
cmake --build "$work/given" --target kalvern_relocatable kalvern_match_relocatable > /dev/null
into=$(installed_into "$work/given" "$work/installer")
[ "$into" = "$work/given-prefix" ] || fail "a given prefix became ${into:-nothing}"
echo "ok: installs into the installer's ~/.local/lib/pd/extra unless told otherwise"
