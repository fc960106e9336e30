#!/usr/bin/env bash
# Unpacks Debian's own Pd for another architecture, with the libraries it
# and the tests need, into a folder that qemu-user takes as the target's
# root (-L).  A private apt configuration under the folder fetches the
# packages: the machine's own apt state, its packages and its Pd are not
# touched, and no root is needed.
#   tools/arm/sysroot.sh ARCH DEST     ARCH: arm64 or armhf
# Leaves DEST/root (the unpacked packages), DEST/run (runs a program of ARCH
# under qemu with that root) and DEST/pd (runs that pd so); does nothing
# more when DEST/root is complete from an earlier run.
set -euo pipefail
arch=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
# Pd, and for the unit tests the C++ runtime and GoogleTest built for ARCH
packages=(puredata-core libstdc++6 libgtest-dev)

# arm64 as a Cortex-A53, the Raspberry Pi 3's and Zero 2 W's processor:
# qemu's default one has SVE, which no Pi has, and glibc's string functions
# then take SVE's loads and stores, which qemu emulates slowly.  armhf on
# qemu's default processor, which has NEON and VFPv3.
case $arch in
    arm64) qemu="qemu-aarch64 -cpu cortex-a53" ;;
    armhf) qemu=qemu-arm ;;
    *) echo "sysroot: unknown architecture $arch" >&2; exit 2 ;;
esac
root=$dest/root
cat > "$dest/run" <<RUN
#!/bin/sh
# a program of $arch, run under $qemu from $root
exec $qemu -L "$root" "\$@"
RUN
# -nrt: Pd started as root would start its watchdog, a program of ARCH
# that qemu-user cannot start from inside the emulated pd
cat > "$dest/pd" <<RUN
#!/bin/sh
# Debian's $arch Pd
exec "$dest/run" "$root/usr/lib/puredata/bin/pd" -nrt "\$@"
RUN
chmod +x "$dest/run" "$dest/pd"
[ -f "$dest/complete" ] && exit 0

apt=$dest/apt
rm -rf "$apt" "$root" "$dest/debs"
mkdir -p "$apt/etc/apt/apt.conf.d" "$apt/etc/apt/preferences.d" \
    "$apt/etc/apt/sources.list.d" "$apt/state/lists/partial" \
    "$apt/cache/archives/partial" "$dest/debs" "$root"
touch "$apt/status"
# Debian 12, whose Pd is 0.53, with its updates and security fixes
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -r $keyring ] ||
    { echo "sysroot: run: apt-get install debian-archive-keyring" >&2; exit 1; }
cat > "$apt/etc/apt/sources.list.d/debian.sources" <<SOURCES
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $keyring

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $keyring
SOURCES
cat > "$apt/apt.conf" <<CONF
Dir::Etc "$apt/etc/apt";
Dir::State "$apt/state";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
APT::Sandbox::User "$(id -un)";
Debug::NoLocking "true";
CONF
export APT_CONFIG=$apt/apt.conf
timeout 300 apt-get update -qq
# with an empty package state, what an install would bring is exactly the
# packages and every library they need
mapfile -t closure < <(apt-get -s install --no-install-recommends \
    "${packages[@]}" | awk '/^Inst /{ print $2 }')
(cd "$dest/debs" && timeout 300 apt-get download -qq "${closure[@]}")
for deb in "$dest"/debs/*.deb; do
    dpkg -x "$deb" "$root"
done

echo "${closure[*]}" > "$dest/complete"
