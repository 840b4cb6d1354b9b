#!/usr/bin/env bash
# Runs every benchmark against one build and prints the tables of docs/performance.md; given a
# second build (the other engine), runs its benchmarks as well and then both engines' shells
# side by side.
# Usage: bench/run.sh BUILD_DIR [OTHER_BUILD_DIR] [--rounds N]
# Each BUILD_DIR must be configured with testing on (the window benches use the test fixtures);
# a RelWithDebInfo or Release build gives the figures worth comparing. The engine of a build is
# its CMakeCache.txt's OSTRELLE_ENGINE. QtWebKit's benches run offscreen; QtWebEngine's need an
# X display in DISPLAY (it draws nothing offscreen) and run with its sandbox off, since these
# runs may be root.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
usage="usage: bench/run.sh BUILD_DIR [OTHER_BUILD_DIR] [--rounds N]"
builds=()
options=()
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) options+=("$1" "${2:?$usage}"); shift 2 ;;
        -*) echo "$usage" >&2; exit 2 ;;
        *) builds+=("$(cd "$1" && pwd)"); shift ;;
    esac
done
[ ${#builds[@]} -ge 1 ] && [ ${#builds[@]} -le 2 ] || { echo "$usage" >&2; exit 2; }

engine_of() { sed -n 's/^OSTRELLE_ENGINE:STRING=//p' "$1/CMakeCache.txt"; }
bare_of() { [ "$(engine_of "$1")" = webengine ] && echo barewebengineview || echo barewebview; }
# The environment a build's window benches run in.
engine_env() { # build
    if [ "$(engine_of "$1")" = webengine ]; then
        [ -n "${DISPLAY:-}" ] || { echo "QtWebEngine needs an X display: set DISPLAY" >&2; exit 1; }
        echo QT_QPA_PLATFORM=xcb QTWEBENGINE_DISABLE_SANDBOX=1 DISPLAY="$DISPLAY"
    else
        echo QT_QPA_PLATFORM=offscreen
    fi
}
# The program's own log lines go to stderr; only the tables go to stdout.
run_bench() { # build program args...
    local build="$1" program="$2"
    shift 2
    # shellcheck disable=SC2046
    env $(engine_env "$build") QT_LOGGING_RULES="ostrelle.*=false" \
        XDG_RUNTIME_DIR="$(mktemp -d)" "$build/bin/$program" "$@" 2>/dev/null
}

for build in "${builds[@]}"; do
    [ -n "$(engine_of "$build")" ] || { echo "$build: no OSTRELLE_ENGINE" >&2; exit 1; }
    engine_env "$build" >/dev/null
    cmake --build "$build" -j"${JOBS:-6}" --target ostrelle plugins "$(bare_of "$build")" \
        startupcookies bench_cipher bench_bridge bench_finishrequest bench_cookiejar bench_quit \
        bench_popups >/dev/null
done

echo "Ostrelle benchmarks: $(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)," \
     "$(nproc) CPUs, $(uname -sr)"
first=1
for build in "${builds[@]}"; do
    echo
    echo "## $(engine_of "$build") build ($build), build type" \
         "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
    python3 "$here/startup.py" --build "$build" "${options[@]}"
    python3 "$here/startup.py" --build "$build" --cookies 3000 "${options[@]}"
    programs=(bench_bridge bench_finishrequest bench_quit bench_popups)
    # The cookie jar and the cipher know no engine: once is enough.
    [ $first -eq 0 ] || programs+=(bench_cookiejar bench_cipher)
    for program in "${programs[@]}"; do
        run_bench "$build" "$program" "${options[@]}" || echo "($program ended with status $?)"
    done
    first=0
done

if [ ${#builds[@]} -eq 2 ]; then
    echo
    echo "## Both engines side by side"
    python3 "$here/startup.py" --build "${builds[0]}" --against "${builds[1]}" "${options[@]}"
    python3 "$here/engines.py" --build "${builds[0]}" --against "${builds[1]}" "${options[@]}"
fi
