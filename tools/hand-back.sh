#!/usr/bin/env bash
# Run as root through sudo, gives each FOLDER back to the user who ran sudo
# (SUDO_UID, SUDO_GID) when the folder that holds it is theirs: a build made
# by `sudo bash tools/run-examples.sh` in a user's checkout stays theirs to
# rebuild, install and remove.  Run any other way, it does nothing.
#   tools/hand-back.sh FOLDER...
set -euo pipefail
[ "$(id -u)" -eq 0 ] || exit 0
[[ ${SUDO_UID:-} =~ ^[0-9]+$ && ${SUDO_GID:-} =~ ^[0-9]+$ ]] || exit 0
[ "$SUDO_UID" -ne 0 ] || exit 0
for folder in "$@"; do
    # a link is not followed: only what lies inside the holder's folder
    [ -d "$folder" ] && [ ! -L "$folder" ] || continue
    [ "$(stat -c %u "$(dirname "$folder")")" = "$SUDO_UID" ] || continue
    chown -R -P -h "$SUDO_UID:$SUDO_GID" "$folder"
done
