#!/usr/bin/env bash
# The main job run through sudo in a user's checkout: the build folder is
# left to the user who ran sudo, who can then rebuild and install it, and
# the install goes into that user's own ~/.local/lib/pd/extra, not root's.
# The user is nobody; the checkout a copy of the tree in a scratch folder
# under /tmp (which nobody can reach wherever this checkout lies), with no
# package to install.  Needs root: it exits 77 (skipped) otherwise.
#   sudo_build.sh SOURCE_DIR MODULE     MODULE: the installed module's name
set -euo pipefail
source=$1
module=$2
[ "$(id -u)" -eq 0 ] || { echo "skipped: needs root"; exit 77; }
user=65534 group=65534 # nobody, nogroup
work=$(mktemp -d /tmp/kalvern-sudo-test.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
fail() { echo "FAIL: $*"; exit 1; }

checkout=$work/checkout
mkdir "$checkout"
for entry in "$source"/* "$source"/.clang-format; do
    case $(basename "$entry") in build* | dist) continue ;; esac
    cp -R "$entry" "$checkout/"
done
rm "$checkout"/tools/packages.d/*.txt
echo "# nothing" > "$checkout/tools/packages.d/main.txt"
chown -R "$user:$group" "$checkout"
mkdir -m 700 "$work/root-home" "$work/user-home"
chown "$user:$group" "$work/user-home"

# as `sudo bash tools/setup.sh --main` leaves it: root's HOME, sudo's ids
build=$checkout/build
HOME=$work/root-home SUDO_UID=$user SUDO_GID=$group KALVERN_JOBS=4 \
    bash "$checkout/tools/setup.sh" --main "$build" > "$work/setup.log" 2>&1 ||
    { cat "$work/setup.log"; fail "setup.sh through sudo failed"; }
others=$(find "$build" \( ! -uid $user -o ! -gid $group \) -print -quit)
[ -z "$others" ] || fail "the build folder holds root's files: $others"
echo "ok: through sudo, the build folder is the invoking user's"

as_user() { setpriv --reuid=$user --regid=$group --clear-groups \
    env -i PATH="$PATH" HOME="$work/user-home" "$@"; }
as_user cmake --build "$build" > "$work/rebuild.log" 2>&1 ||
    { cat "$work/rebuild.log"; fail "the user cannot rebuild the build"; }
as_user cmake --install "$build" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; fail "the user cannot install the build"; }
[ -f "$work/user-home/.local/lib/pd/extra/kalvern/$module" ] ||
    fail "the install went elsewhere: $(cat "$work/install.log")"
[ -z "$(ls -A "$work/root-home")" ] || fail "root's home got files"
echo "ok: the user installs it into their own ~/.local/lib/pd/extra"

# a folder whose holder is not the one who ran sudo stays as it is
mkdir "$work/roots" "$work/roots/build"
SUDO_UID=$user SUDO_GID=$group bash "$checkout/tools/hand-back.sh" "$work/roots/build"
[ "$(stat -c %u "$work/roots/build")" = 0 ] ||
    fail "a build in root's own folder was given away"
echo "ok: a build folder in another's folder is left as it is"
