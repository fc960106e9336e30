#!/usr/bin/env bash
# The committed .clang-format, kept: every C and C++ source of the project
# is as clang-format writes it.
#   check_format.sh CLANG_FORMAT SOURCE
set -euo pipefail
clang_format=$1
source=$2
cd "$source"
mapfile -d '' files < <(find src host tests bench fuzz tools \
    -type f \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no sources found in $source"; exit 1; }
"$clang_format" --dry-run -Werror --style=file "${files[@]}"
echo "ok: ${#files[@]} sources as $("$clang_format" --version | head -n 1) writes them"
