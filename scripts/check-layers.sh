#!/usr/bin/env bash
# Fails when a library folder includes a header from a folder it may not use, or when code
# outside the engine seam includes the browser engine. Which folder may use which is the table
# in cmake/layers.txt, which CMakeLists.txt reads too, to link each folder's library with the
# libraries of the folders it may use.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

declare -A allowed=()
while IFS= read -r row; do
    [[ "$row" =~ ^([a-z]+):([a-z\ ]*)$ ]] || continue
    allowed[${BASH_REMATCH[1]}]="$(xargs <<<"${BASH_REMATCH[2]}")"
done <"$root/cmake/layers.txt"
if [ ${#allowed[@]} -eq 0 ]; then
    echo "layers: no rows in $root/cmake/layers.txt" >&2
    exit 1
fi

# The engine seam. Headers of a browser engine (QtWebKit's, QtWebEngine's) and of an engine's
# own folder (engine/webkit/, …) are for that folder alone, and for the one switch that picks
# the configured engine's view. Everything else reaches the engine through the interfaces in
# engine/ itself and through EngineView's members.
engine_bound=(engine/engineview.h)
web='QWeb(View|Page|Frame|Settings|Element|Inspector|SecurityOrigin|History|HitTestResult|Database|Plugin|FullScreen|Kit|Engine|Channel)'
engine_header="^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"](QtWebKit|QtWebEngine|QtWebChannel|$web|QGraphicsWebView|engine/[^/\">]+/)"

is_engine_bound() {
    local relative="$1" bound
    [[ "$relative" == engine/*/* ]] && return 0
    for bound in "${engine_bound[@]}"; do
        [ "$relative" = "$bound" ] && return 0
    done
    return 1
}

# Both forms: "folder/header.h" and <folder/header.h> name the same file of the tree.
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]*)[">]'
status=0
for folder in "${!allowed[@]}"; do
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp "$root/$folder"/*/*.h \
        "$root/$folder"/*/*.cpp; do
        [ -e "$file" ] || continue
        relative="${file#"$root"/}"
        while IFS=: read -r line text; do
            [[ "$text" =~ $include ]] || continue
            form="${BASH_REMATCH[1]}" target="${BASH_REMATCH[2]}"
            case "$target" in
            */*) top="${target%%/*}" ;;
            *) continue ;; # a header beside the file, or a library's own
            esac
            # In angle brackets, a path that is not the tree's is a library's (<QtCore/QString>).
            [ "$form" = '"' ] || [ -d "$root/$top" ] || continue
            if [ "$top" = "$folder" ] || [[ " ${allowed[$folder]} " == *" $top "* ]]; then
                continue
            fi
            [ "$form" = '"' ] && shown="\"$target\"" || shown="<$target>"
            echo "$relative:$line: includes $shown; $folder/ may use" \
                "${allowed[$folder]:-no other folder}" >&2
            status=1
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file")
        is_engine_bound "$relative" && continue
        while IFS=: read -r line text; do
            echo "$relative:$line: ${text#"${text%%[![:space:]]*}"}: only engine/<engine>/ and" \
                "${engine_bound[*]} may include the engine" >&2
            status=1
        done < <(grep -nE "$engine_header" "$file")
    done
done
if [ "$status" -eq 0 ]; then
    echo "layers: every include stays within its folder's layer and the engine behind its seam"
fi
exit "$status"
