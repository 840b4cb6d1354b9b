#!/usr/bin/env bash
# Fails when a library folder includes a header from a folder it may not use, or when code
# outside the engine seam includes the browser engine. The table below is the one place the
# layers are written: CMakeLists.txt reads it to link each folder's library (zelFOLDER) with
# the libraries of the folders it may use, and docs/architecture.md points here.
# Usage: scripts/check-layers.sh [SOURCE_DIR]
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"

# The folders each folder may include from, besides its own (one row each, in this form: the
# build reads them).
declare -A allowed=(
    [bridge]=""
    [common]=""
    [crypt]=""
    [cookies]=""
    [config]="common crypt"
    [network]="common config cookies crypt"
    [downloads]="common config cookies crypt network"
    [engine]="bridge common config cookies crypt network"
    [view]="common config cookies crypt network engine"
    [app]="common config cookies crypt network downloads engine view"
    [tools]="crypt"
)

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

status=0
for folder in "${!allowed[@]}"; do
    for file in "$root/$folder"/*.h "$root/$folder"/*.cpp "$root/$folder"/*/*.h \
        "$root/$folder"/*/*.cpp; do
        [ -e "$file" ] || continue
        relative="${file#"$root"/}"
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
            echo "$relative:$line: includes \"$target\"; $folder/ may use" \
                "${allowed[$folder]:-no other folder}" >&2
            status=1
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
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
