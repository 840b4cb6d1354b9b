#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the libraries' sources.
# Usage: scripts/clang-tidy.sh [BUILD_DIR]   (default build-tests; it needs compile_commands.json)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-tests}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "clang-tidy: no $build/compile_commands.json; configure the build first" >&2
    exit 1
fi
jobs="${TIDY_JOBS:-6}"
# Only the findings are worth reading: drop the colours, the command lines and the counts of
# diagnostics in system headers that the header filter hides.
run-clang-tidy -p "$build" -j "$jobs" -quiet \
    "^$here/(app|bridge|common|config|cookies|crypt|downloads|engine|network|tools|view)/([^/]+/)?[^/]+\.cpp$" 2>&1 \
    | sed -e 's/\x1b\[[0-9;]*m//g' | awk '!/^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ && !/^clang-tidy(-[0-9]+)? /'
