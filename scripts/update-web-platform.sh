#!/usr/bin/env bash
# Rewrites the tables of docs/web-platform.md from the engines themselves: each build given
# runs its tst_webplatform with WEBPLATFORM_WRITE, which writes that build's engine's columns
# and then checks the file. A QtWebEngine build runs on a private Xvfb, since that engine loads
# nothing offscreen. The test is built first, because the library releases it installs are
# compiled in (npmReleases in tests/shell/tst_webplatform.cpp).
# Usage: scripts/update-web-platform.sh [BUILD_DIR...]
#   default: build-tests, and build-webengine where it exists (the test command's builds)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
doc="$here/docs/web-platform.md"

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
    builds=("$here/build-tests")
    [ -d "$here/build-webengine" ] && builds+=("$here/build-webengine")
fi

xvfb=""
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT

# Starts an Xvfb of this script's own and points DISPLAY at it; the server picks a free number.
start_xvfb() {
    local numberfile
    numberfile="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$numberfile" >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 100); do
        if [ -s "$numberfile" ]; then
            DISPLAY=":$(cat "$numberfile")"
            export DISPLAY
            rm -f "$numberfile"
            return 0
        fi
        sleep 0.1
    done
    rm -f "$numberfile"
    echo "Xvfb did not start" >&2
    return 1
}

written=()
for build in "${builds[@]}"; do
    engine="$(sed -n 's/^OSTRELLE_ENGINE:STRING=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
    if [ -z "$engine" ]; then
        echo "$build: not a configured build (no OSTRELLE_ENGINE in CMakeCache.txt)" >&2
        exit 1
    fi
    echo "== $engine: $build"
    cmake --build "$build" --target tst_webplatform
    if [ "$engine" = webengine ] && [ -z "$xvfb" ]; then
        start_xvfb
    fi
    # ctest runs the test in its build folder with the build's own platform and sandbox settings.
    WEBPLATFORM_WRITE="$doc" ctest --test-dir "$build" -R '^tst_webplatform$' --output-on-failure
    written+=("$engine")
done

for engine in webkit webengine; do
    case " ${written[*]} " in
    *" $engine "*) ;;
    *) echo "note: the $engine columns were left as they were (no $engine build given)" ;;
    esac
done
echo "Review the change with: git diff docs/web-platform.md"
