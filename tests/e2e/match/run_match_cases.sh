#!/usr/bin/env bash
# [kalvern.match] in a real headless Pd: each case is a patch here that
# plays itself at load and quits, beside the console it must print
# (CASE.pd, CASE.expected, where $PATCH stands for the folder the patch
# runs from).  Every case runs from a scratch folder of its own, holding
# the patch and its files (the shipped stream and examples, a.txt, a FIFO
# fifo.txt and a folder folder.txt), with a second folder on Pd's search
# path (a.txt and b.txt, other takes) and far/zeros.txt beside them (@WORK@
# in a patch names that scratch folder).  Any Pd runs them: give its
# binary and the folder of the modules it loads.
#
#   run_match_cases.sh --pd PD --modules DIR [CASE...]
#   run_match_cases.sh --pd PD --install BUILD [CASE...]
#   run_match_cases.sh --pd PD --folder KALVERN_FOLDER [CASE...]
#                      [--launcher "COMMAND ARGS"]
# With --modules, DIR (a build folder) is put on Pd's path with -path and
# the cases that are no installed-* run; its module must read the shipped
# examples.  With --install, BUILD is installed into a scratch prefix,
# which goes on Pd's search path as the package manager puts it there (the
# message add-to-path, not -path: [declare -path] looks in the one, not
# the other), and the installed-* cases run.  With --folder, a kalvern/
# folder as installed or unpacked from the package goes where Pd looks by
# itself, ~/.local/lib/pd/extra (of this run's HOME), for the installed-*
# cases.  Without CASEs, all of them.
set -euo pipefail

pd=pd modules= build= folder= passed=() cases=()
while [ $# -gt 0 ]; do
    case $1 in
        --pd) pd=$2; shift 2 ;;
        --modules) modules=$2; shift 2 ;;
        --install) build=$2; shift 2 ;;
        --folder) folder=$2; shift 2 ;;
        --launcher) passed+=("$1" "$2"); shift 2 ;;
        -*) echo "run_match_cases: unknown option $1" >&2; exit 2 ;;
        *) cases+=("$1"); shift ;;
    esac
done
if [ "$(printf '%s\n' "$modules" "$build" "$folder" | grep -c .)" != 1 ]; then
    echo "run_match_cases: give --modules, --install or --folder" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../../.." && pwd)
fixtures=$source_dir/tests/e2e/fixtures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# the folder goes into patches and Pd messages as one atom
case $work in
    *[[:space:]\;,\$\\]*)
        echo "run_match_cases: $work holds a character a Pd atom can't: set TMPDIR" >&2
        exit 2 ;;
esac
# the user's own takes folder (Documents/Pd/kalvern/TB) is never read
export HOME=$work/home
mkdir -p "$HOME"

if [ ${#cases[@]} -eq 0 ]; then
    for patch in "$here"/*.pd; do
        name=$(basename "$patch" .pd)
        installed=no
        [[ $name == installed-* ]] && installed=yes
        if [ "$installed" = "$([ -n "$build$folder" ] && echo yes || echo no)" ]; then
            cases+=("$name")
        fi
    done
fi

if [ -n "$build" ]; then
    prefix=$work/prefix
    cmake --install "$build" --prefix "$prefix" > /dev/null
    printf '#N canvas 0 0 200 100 12;\n' > "$work/first.pd"
elif [ -n "$folder" ]; then
    mkdir -p "$HOME/.local/lib/pd/extra"
    cp -R "$folder" "$HOME/.local/lib/pd/extra/kalvern"
fi

failed=0
for name in "${cases[@]}"; do
    case_dir=$work/$name
    patch=$case_dir/patch
    mkdir -p "$patch" "$case_dir/path" "$case_dir/far"
    cp "$source_dir/examples/stream.txt" "$source_dir/TB/input1.txt" \
        "$source_dir/TB/input2.txt" "$patch/"
    cp "$fixtures/zeros.txt" "$patch/a.txt"
    cp "$fixtures/spike10.txt" "$case_dir/path/a.txt"
    cp "$fixtures/spike10.txt" "$case_dir/path/b.txt"
    cp "$fixtures/zeros.txt" "$case_dir/far/zeros.txt"
    mkfifo "$patch/fifo.txt"
    mkdir "$patch/folder.txt"
    sed "s|@WORK@|$case_dir|g" "$here/$name.pd" > "$patch/$name.pd"
    awk -v patch="$patch" '{ out = ""; rest = $0
          while ((i = index(rest, "$PATCH")) > 0) {
              out = out substr(rest, 1, i - 1) patch; rest = substr(rest, i + 6) }
          print out rest }' "$here/$name.expected" > "$case_dir/expected.txt"
    if [ -n "$build" ]; then
        run=(--path "$case_dir/path" --open "$work/first.pd"
             --send "pd add-to-path +$prefix" --send "pd open $name.pd $patch")
    elif [ -n "$folder" ]; then
        run=(--path "$case_dir/path" --open "$patch/$name.pd")
    else
        run=(--path "$modules" --path "$case_dir/path"
             --open "$patch/$name.pd")
    fi
    echo "- $name"
    if ! bash "$here/../run_patch.sh" --pd "$pd" "${run[@]}" \
        --expected "$case_dir/expected.txt" ${passed[@]+"${passed[@]}"}; then
        failed=1
    fi
done
exit $failed
