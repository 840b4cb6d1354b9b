#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy over the product sources a build compiles
# (the folders of cmake/layers.txt, read from the build's compile_commands.json), one file per
# job. Prints the findings and a last line "clang-tidy: N files, no findings" or "clang-tidy:
# N files, M findings"; exits 1 on any finding or when a file cannot be checked.
# Usage: scripts/clang-tidy.sh [--engine-only] [BUILD_DIR]   (default build-tests)
#   --engine-only: only the build's engine folder (engine/webkit/ or engine/webengine/) and the
#   sources that branch on the engine (OSTRELLE_ENGINE_…): for the build of the second engine,
#   whose engine-neutral sources the first build's run has checked already.
# TIDY_JOBS sets the parallel jobs (default JOBS, or all cores).
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
engine_only=""
if [ "${1:-}" = --engine-only ]; then
    engine_only=1
    shift
fi
build="$(cd "${1:-$here/build-tests}" 2>/dev/null && pwd)" || build="${1:-}"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "clang-tidy: no $build/compile_commands.json; configure the build first" >&2
    exit 1
fi
jobs="${TIDY_JOBS:-${JOBS:-$(nproc)}}"

folders=()
while IFS= read -r row; do
    [[ "$row" =~ ^([a-z]+): ]] && folders+=("${BASH_REMATCH[1]}")
done <"$here/cmake/layers.txt"
patterns=()
if [ -n "$engine_only" ]; then
    engine="$(sed -n 's/^OSTRELLE_ENGINE:[A-Z]*=//p' "$build/CMakeCache.txt")"
    patterns+=("^$here/engine/${engine:-webkit}/[^/]+\.cpp$")
    while IFS= read -r file; do
        patterns+=("^$here/$file$")
    done < <(cd "$here" && grep -l 'OSTRELLE_ENGINE_' "${folders[@]/%//*.cpp}" 2>/dev/null)
else
    patterns+=("^$here/($(IFS='|'; echo "${folders[*]}"))/([^/]+/)?[^/]+\.cpp$")
fi

files=$(python3 - "$build/compile_commands.json" "${patterns[@]}" <<'EOF'
import json, os, re, sys
entries = json.load(open(sys.argv[1]))
patterns = [re.compile(p) for p in sys.argv[2:]]
names = {os.path.join(e["directory"], e["file"]) for e in entries}
print(sum(1 for n in names if any(p.search(n) for p in patterns)))
EOF
)
if [ "${files:-0}" -eq 0 ]; then
    echo "clang-tidy: no product sources in $build/compile_commands.json" >&2
    exit 1
fi

# Only the findings are worth reading: drop the colours, the command lines and the counts of
# diagnostics in system headers that the header filter hides.
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build" -j "$jobs" -quiet "${patterns[@]}" 2>&1 |
    sed -e 's/\x1b\[[0-9;]*m//g' |
    awk '!/^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$/ && !/^clang-tidy(-[0-9]+)? /' |
    tee "$log"
rc=${PIPESTATUS[0]}
findings=$(grep -E ': (warning|error): .*\[[a-z0-9.,-]+\]$' "$log" | sort -u | wc -l)
if [ "$rc" -eq 0 ] && [ "$findings" -eq 0 ]; then
    echo "clang-tidy: $files files, no findings"
    exit 0
fi
echo "clang-tidy: $files files, $findings findings (status $rc)"
exit 1
