#!/usr/bin/env bash
# Runs every benchmark against one build and prints the tables of docs/performance.md.
# Usage: bench/run.sh BUILD_DIR [--rounds N]
# BUILD_DIR must be configured with testing on (the window benches use the test fixtures);
# a RelWithDebInfo or Release build gives the figures worth comparing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:?usage: bench/run.sh BUILD_DIR [--rounds N]}" && pwd)"
shift
cmake --build "$build" -j"$(nproc)" --target ostrelle plugins barewebview bench_cipher \
    bench_bridge bench_finishrequest bench_cookiejar >/dev/null
bin="$build/bin"

echo "Ostrelle benchmarks: $(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)," \
     "$(nproc) CPUs, $(uname -sr), build type" \
     "$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$build/CMakeCache.txt")"
python3 "$here/startup.py" --ostrelle "$bin/ostrelle" --bare "$bin/barewebview" \
    --plugins "$bin/plugins" "$@"
# The programs' own log lines go to stderr; only the tables go to stdout.
for program in bench_bridge bench_finishrequest bench_cookiejar bench_cipher; do
    QT_LOGGING_RULES="ostrelle.*=false" XDG_RUNTIME_DIR="$(mktemp -d)" \
        "$bin/$program" "$@" 2>/dev/null
done
