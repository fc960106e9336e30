#!/usr/bin/env bash
# Fetches Pd 0.55.2 from Debian 12's bookworm-backports and unpacks it into
# FOLDER (under a build folder), leaving the machine's apt sources and its
# own Pd as they are: apt runs with a sources list, state and cache of its
# own inside FOLDER.  Prints the folder Pd is unpacked into, which holds
# usr/bin/puredata, usr/bin/puredata64 and usr/include/pd/m_pd.h.
#   tools/fetch-pd.sh FOLDER
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: fetch-pd.sh FOLDER" >&2; exit 2; }
mkdir -p "$1"
folder=$(cd "$1" && pwd)
want=0.55.2
# the cores, the headers, and pd-watchdog, which a Pd started as root (at
# real-time priority) runs beside itself; their libraries come from
# Debian 12 itself, with the machine's own Pd
packages=(puredata-core puredata64-core puredata-dev puredata-common)
unpacked=$folder/root

if [ -f "$unpacked/.complete" ]; then
    echo "$unpacked"
    exit 0
fi

apt_dir=$folder/apt
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/preferences.d" \
    "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" \
    "$folder/debs"
cat > "$apt_dir/sources.list.d/backports.sources" << 'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
: > "$apt_dir/state/status"
apt_options=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::Etc::Preferences=/dev/null"
    -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
    -o "Dir::State=$apt_dir/state"
    -o "Dir::State::status=$apt_dir/state/status"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Architecture=amd64"
    # the files are written by whoever runs this, into a folder of theirs
    -o "APT::Sandbox::User=$(id -un)"
)
for tool in apt-get apt-cache dpkg; do
    command -v "$tool" > /dev/null ||
        { echo "fetch-pd: $tool is missing: this needs Debian's apt and dpkg" >&2; exit 1; }
done
[ -r /usr/share/keyrings/debian-archive-keyring.gpg ] ||
    { echo "fetch-pd: run: apt-get install debian-archive-keyring" >&2; exit 1; }

timeout 300 apt-get "${apt_options[@]}" -qq update >&2
versions=()
for p in "${packages[@]}"; do
    v=$(apt-cache "${apt_options[@]}" policy "$p" |
        sed -n 's/^ *Candidate: //p')
    case $v in
        "$want"+*) versions+=("$p=$v") ;;
        *) echo "fetch-pd: bookworm-backports offers $p ${v:-(none)}, not $want" >&2
           exit 1 ;;
    esac
done
rm -f "$folder"/debs/*.deb
(cd "$folder/debs" &&
    timeout 300 apt-get "${apt_options[@]}" -qq download "${versions[@]}" >&2)

rm -rf "$unpacked"
mkdir -p "$unpacked"
for deb in "$folder"/debs/*.deb; do
    dpkg -x "$deb" "$unpacked"
done
for pd in puredata puredata64; do
    if ldd "$unpacked/usr/bin/$pd" | grep -q "not found"; then
        echo "fetch-pd: $pd needs libraries this machine lacks:" >&2
        ldd "$unpacked/usr/bin/$pd" | grep "not found" >&2
        echo "fetch-pd: run: apt-get install puredata-core" >&2
        exit 1
    fi
done
touch "$unpacked/.complete"
echo "$unpacked"
