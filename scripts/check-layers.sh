#!/usr/bin/env bash
# Fails when a library folder includes a header from a folder it may not use: the layers of
# docs/architecture.md, checked on the sources as the linker checks them on the libraries.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The folders each folder may include from, besides its own.
declare -A allowed=(
    [bridge]=""
    [crypt]=""
    [cookies]=""
    [config]="crypt"
    [view]="config cookies crypt"
    [app]="view config cookies crypt"
    [tools]="config crypt"
)

status=0
for folder in "${!allowed[@]}"; do
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
        [ -e "$file" ] || continue
        while IFS=: read -r line text; do
            target="$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)".*/\1/' \
                <<<"$text")"
            case "$target" in
            */*) top="${target%%/*}" ;;
            *) continue ;; # a header beside the file
            esac
            if [ "$top" = "$folder" ] || [[ " ${allowed[$folder]} " == *" $top "* ]]; then
                continue
            fi
            echo "${file#"$root"/}:$line: includes \"$target\"; $folder/ may use" \
                "${allowed[$folder]:-no other folder}" >&2
            status=1
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
    done
done
if [ "$status" -eq 0 ]; then
    echo "layers: every include stays within its folder's layer"
fi
exit "$status"
