#!/usr/bin/env bash
# scripts/check-layers.sh on a copy of the tree with one include planted per case: an include
# across the layers fails the check in either form, and names the file, the line and the
# include; a library's path in angle brackets and an allowed layer pass.
# Usage: tests/layers/planted_includes.sh SOURCE_DIR
set -uo pipefail
source_dir="$(cd "$1" && pwd)"
check="$source_dir/scripts/check-layers.sh"
copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
mkdir -p "$copy/cmake"
cp "$source_dir/cmake/layers.txt" "$copy/cmake/"
while IFS= read -r row; do
    [[ "$row" =~ ^([a-z]+): ]] && cp -r "$source_dir/${BASH_REMATCH[1]}" "$copy/"
done <"$source_dir/cmake/layers.txt"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

if ! output="$("$check" "$copy" 2>&1)"; then
    fail "the unchanged copy fails the check:"$'\n'"$output"
fi

# case name | file | planted line | expected status | text the report must hold
cases=(
    "angle-bracket-across-layers|crypt/textcrypt.cpp|#include <common/scriptliteral.h>|1|crypt/textcrypt.cpp:2: includes <common/scriptliteral.h>"
    "quoted-across-layers|crypt/textcrypt.cpp|#include \"common/scriptliteral.h\"|1|crypt/textcrypt.cpp:2: includes \"common/scriptliteral.h\""
    "angle-bracket-upwards|config/zelconfig.cpp|#  include <app/mainwindow.h>|1|config/zelconfig.cpp:2: includes <app/mainwindow.h>"
    "angle-bracket-engine-outside-seam|view/viewlogging.cpp|#include <engine/webkit/engineview.h>|1|view/viewlogging.cpp:2: #include <engine/webkit/engineview.h>: only engine/<engine>/"
    "angle-bracket-library-path|crypt/textcrypt.cpp|#include <QtCore/QString>|0|"
    "angle-bracket-allowed-layer|config/zelconfig.cpp|#include <common/scriptliteral.h>|0|"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name file line expected text <<<"$entry"
    cp "$copy/$file" "$copy/$file.orig"
    sed -i "1a $line" "$copy/$file"
    output="$("$check" "$copy" 2>&1)"
    status=$?
    mv "$copy/$file.orig" "$copy/$file"
    if [ "$status" -ne "$expected" ]; then
        fail "$name: status $status, wanted $expected:"$'\n'"$output"
    elif [ -n "$text" ] && [[ "$output" != *"$text"* ]]; then
        fail "$name: the report does not say \"$text\":"$'\n'"$output"
    else
        echo "PASS: $name"
    fi
done
exit $((failures > 0))
