#!/usr/bin/env bash
# Checks the sources (clang-format, clang-tidy), builds everything and runs every test: unit and
# page tests (offscreen), the end-to-end suite on Xvfb with a tray host, both again under
# AddressSanitizer and UBSan (clang build), the web developers' declarations (TypeScript from
# npm), the Debian package (cpack, lintian, started unpacked on Xvfb), short fuzzer runs
# (clang/libFuzzer), and on Debian 12 the same again in a Debian 13 root with the QtWebEngine
# build, as a new user and as root, each on a fresh clone (scripts/debian13-stage.sh). Where
# both engines are installed (Debian 12) the first build is QtWebKit's, and a second build on
# QtWebEngine runs its unit, page and end-to-end suites on an X display; where only QtWebEngine
# is (Debian 13) the first build is that one.
#
# OSTRELLE_SKIP_STAGES: stages to leave out, separated by blanks: "format", "tidy", "sanitize",
# "fuzz", "debian13". The Debian 13 stage runs this command inside with "debian13". A
# QtWebEngine build (Debian 13) leaves out "sanitize" and "fuzz" by itself: the sanitizer pass
# is the QtWebKit build's, and the fuzzers test engine-neutral code, which the Debian 12 run
# covers. Near the end it lists every skipped test and QtTest data row with the reason the test
# printed ("skip: BUILD: TEST: REASON").
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$here/build-tests}"
fuzzbuild="${FUZZ_BUILD_DIR:-$here/build-fuzz}"
sanbuild="${SANITIZE_BUILD_DIR:-$here/build-sanitize}"
webenginebuild="${WEBENGINE_BUILD_DIR:-$here/build-webengine}"
jobs="${JOBS:-$(nproc)}"
skip_stages=" ${OSTRELLE_SKIP_STAGES:-} "
wanted() { [[ "$skip_stages" != *" $1 "* ]]; }

"$here/scripts/install-deps.sh" || exit 1

# One X server for the QtWebEngine suites, which draw nothing offscreen; it goes with the run.
xvfb_pid=""
stop_xvfb() { [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null; xvfb_pid=""; }
# Every ctest run's results (JUnit), read at the end for the skipped tests' reasons.
results="$(mktemp -d)"
trap 'stop_xvfb; rm -rf "$results"' EXIT
start_xvfb() {
    local n
    for n in $(seq 90 140); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -S "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        stop_xvfb
    done
    echo "no X display for the QtWebEngine suites" >&2
    return 1
}
engine_of() { sed -n 's/^OSTRELLE_ENGINE:STRING=//p' "$1/CMakeCache.txt"; }
# The unit, page and end-to-end suites of a QtWebEngine build, on the run's X display.
run_webengine_suites() { # build-dir
    [ -n "$xvfb_pid" ] || start_xvfb || { status=1; return; }
    run_ctest --test-dir "$1" -L webengine -LE 'e2e|fuzz|package|typescript' -j"$jobs" \
        --timeout 600
    run_ctest --test-dir "$1" -L e2e --timeout 900
}

status=0
summary=()
junits=()
skipped=0
run_ctest() { # ctest-args... (with --test-dir DIR)
    local log junit dir="" arg prev=""
    for arg in "$@"; do
        [ "$prev" != --test-dir ] || dir="$arg"
        prev="$arg"
    done
    log="$(mktemp)"
    junit="$results/$(printf '%03d' "${#junits[@]}")-$(basename "$dir").xml"
    junits+=("$(basename "$dir")=$junit")
    # Passed tests' output whole, so that the reason of every QSKIP reaches the results.
    ctest "$@" --output-on-failure --output-junit "$junit" --test-output-size-passed 4194304 \
        2>&1 | tee "$log"
    local rc=${PIPESTATUS[0]}
    [ "$rc" -eq 0 ] || status=1
    summary+=("$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n 1)")
    skipped=$((skipped + $(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log")))
    rm -f "$log"
}

echo "== format (clang-format --dry-run over the tracked C++ files)"
# Early and cheap: a difference fails the run, the test stages still run. The style is that of
# clang-format 14 (Debian 12's); another version lays some lines out otherwise, so the check
# is left to the release that has 14.
format_major="$(clang-format --version 2>/dev/null | sed -nE 's/.*version ([0-9]+).*/\1/p')"
if wanted format && [ "$format_major" != 14 ]; then
    summary_format="format: skipped (clang-format ${format_major:-missing}, the style is clang-format 14's)"
    echo "$summary_format"
elif wanted format; then
    if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        mapfile -t sources < <(git -C "$here" ls-files '*.cpp' '*.h')
    else
        mapfile -t sources < <(cd "$here" && find . -path './build*' -prune -o \
            \( -name '*.cpp' -o -name '*.h' \) -print)
    fi
    if (cd "$here" && clang-format --dry-run --Werror "${sources[@]}"); then
        summary_format="format: ${#sources[@]} files as .clang-format wants them"
    else
        status=1
        summary_format="format: FAILED, the files named above differ from .clang-format;"
        summary_format+=" run clang-format -i on them"
        echo "$summary_format" >&2
    fi
else
    summary_format="format: skipped (OSTRELLE_SKIP_STAGES)"
    echo "$summary_format"
fi

configure_main() { cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; }
configure_webengine() {
    cmake -S "$here" -B "$webenginebuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOSTRELLE_ENGINE=webengine >/dev/null
}
webengine_installed() { compgen -G '/usr/lib/*/cmake/Qt5WebEngineWidgets/Qt5WebEngineWidgetsConfig.cmake' >/dev/null; }

echo "== clang-tidy (.clang-tidy over the product sources of each engine's build)"
# Early too, from the builds' compile databases, which their configuration writes: a finding
# fails the run, the test stages still run. The checks are bugprone-* and performance-*, whose
# members change from one clang-tidy release to the next, so the sources are held to clang-tidy
# 14's (Debian 12's) and another version leaves the check to the release that has 14.
tidy_major="$(clang-tidy --version 2>/dev/null | sed -nE 's/.*version ([0-9]+).*/\1/p' | head -n 1)"
if wanted tidy && [ "$tidy_major" != 14 ]; then
    summary_tidy="tidy: skipped (clang-tidy ${tidy_major:-missing}, the checks are clang-tidy 14's)"
    echo "$summary_tidy"
elif wanted tidy; then
    summary_tidy="tidy:"
    tidy_failed=""
    tidy_log="$(mktemp)"
    tidy_one() { # clang-tidy.sh-args... BUILD_DIR
        TIDY_JOBS="$jobs" "$here/scripts/clang-tidy.sh" "$@" 2>&1 | tee "$tidy_log"
        [ "${PIPESTATUS[0]}" -eq 0 ] || tidy_failed=1
        summary_tidy+=" $(basename "${!#}"): $(tail -n 1 "$tidy_log" | sed 's/^clang-tidy: //');"
    }
    configure_main || exit 1
    tidy_one "$build"
    # The other engine's folder, and the sources that branch on the engine, from its own build.
    if [ "$(engine_of "$build")" != webengine ] && webengine_installed; then
        configure_webengine || exit 1
        tidy_one --engine-only "$webenginebuild"
    fi
    rm -f "$tidy_log"
    summary_tidy="${summary_tidy%;}"
    if [ -n "$tidy_failed" ]; then
        status=1
        summary_tidy="tidy: FAILED, findings above (scripts/clang-tidy.sh);${summary_tidy#tidy:}"
        echo "$summary_tidy" >&2
    fi
else
    summary_tidy="tidy: skipped (OSTRELLE_SKIP_STAGES)"
    echo "$summary_tidy"
fi

echo "== build (gcc)"
configure_main || exit 1
cmake --build "$build" -j"$jobs" || exit 1
engine="$(sed -n 's/^OSTRELLE_ENGINE:[A-Z]*=//p' "$build/CMakeCache.txt")"
echo "engine: ${engine:-webkit}"
[ "$engine" != webengine ] || skip_stages+="sanitize fuzz "

first_engine="${engine:-webkit}"
if [ "$first_engine" = webengine ]; then
    echo "== unit, page and end-to-end tests (QtWebEngine, on Xvfb)"
    run_webengine_suites "$build"
else
    echo "== unit and page tests (offscreen)"
    run_ctest --test-dir "$build" -LE 'e2e|fuzz|package|typescript|standin' -j"$jobs" --timeout 600

    echo "== end-to-end suite (Xvfb, trayer, xdotool)"
    run_ctest --test-dir "$build" -L e2e --timeout 900
fi

echo "== web developers' declarations and zel stand-in (tsc and jsdom from npm, skipped without)"
run_ctest --test-dir "$build" -L 'typescript|standin' --timeout 600

echo "== Debian package (cpack, lintian, unpacked and started on Xvfb)"
run_ctest --test-dir "$build" -L package --timeout 900
if [ "$first_engine" = webkit ] && webengine_installed; then
    echo "== QtWebEngine build (gcc): unit, page and end-to-end tests on Xvfb"
    configure_webengine || exit 1
    cmake --build "$webenginebuild" -j"$jobs" || exit 1
    run_webengine_suites "$webenginebuild"
fi

echo "== sanitizers (clang, ASan + UBSan): offscreen suites and the end-to-end suite"
if wanted sanitize; then
    # Every test and every program it starts stops at the first report and fails (the options
    # are set per test in tests/CMakeLists.txt; leak suppressions in tests/sanitizers/lsan.supp).
    CC=clang CXX=clang++ cmake -S "$here" -B "$sanbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOSTRELLE_ENGINE=webkit -DOSTRELLE_SANITIZE=ON >/dev/null || exit 1
    cmake --build "$sanbuild" -j"$jobs" || exit 1
    run_ctest --test-dir "$sanbuild" -LE 'e2e|fuzz|package|typescript|standin|engine' -j"$jobs" \
        --timeout 900
    run_ctest --test-dir "$sanbuild" -L e2e --timeout 900
else
    echo "sanitizers: skipped (OSTRELLE_SKIP_STAGES, or a QtWebEngine build)"
fi

echo "== fuzzers (clang, libFuzzer)"
if wanted fuzz; then
    CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOSTRELLE_FUZZ=ON -DFUZZ_SECONDS="${FUZZ_SECONDS:-20}" >/dev/null || exit 1
    fuzzers=$(cd "$fuzzbuild" && ctest -N -L fuzz | sed -n 's/^ *Test *#[0-9]*: //p')
    if [ -n "$fuzzers" ]; then
        cmake --build "$fuzzbuild" -j"$jobs" --target $fuzzers || exit 1
        run_ctest --test-dir "$fuzzbuild" -L fuzz -j"$jobs"
    fi
else
    echo "fuzzers: skipped (OSTRELLE_SKIP_STAGES, or a QtWebEngine build)"
fi

echo "== Debian 13 (a new user and root, fresh clones, the QtWebEngine build; scripts/debian13-stage.sh)"
# Left out on Debian 13 itself, where this run is the Debian 13 run, and in the run inside the
# stage, which gets "debian13" (no recursion). As root, or through sudo. Its last line is
# "debian13 stage: N passed, M failed[, K skipped]", "... skipped (REASON)" or "... FAILED
# (REASON)"; its counts join the total below, a FAILED counts as one.
summary_debian13=""
stage_skips=()
if wanted debian13 && (. /etc/os-release && [ "${VERSION_ID:-}" = 13 ]); then
    summary_debian13="debian13 stage: skipped (this machine is Debian 13: the run above is the"
    summary_debian13+=" Debian 13 run)"
elif wanted debian13; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    stage_log="$(mktemp)"
    "${sudo[@]}" env JOBS="$jobs" "$here/scripts/debian13-stage.sh" "$here" 2>&1 |
        tee "$stage_log"
    [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
    summary_debian13="$(grep -E '^debian13 stage: ' "$stage_log" | tail -n 1)"
    mapfile -t stage_skips < <(grep -E '^skip: debian13 ' "$stage_log")
    rm -f "$stage_log"
    [ -n "$summary_debian13" ] || summary_debian13="debian13 stage: FAILED (no summary line)"
fi

# Every skip, with the reason its test printed; a skip is no failure, but a silent one hides
# a check that never ran.
echo "== skipped tests and data rows, with their reasons"
mapfile -t skip_lines < <(python3 "$here/scripts/skipped-tests.py" "${junits[@]}")
skip_lines+=("${stage_skips[@]}")
if [ ${#skip_lines[@]} -gt 0 ]; then
    printf '%s\n' "${skip_lines[@]}"
else
    echo "skip: none"
fi

passed=0; failed=0
for line in "${summary[@]}"; do
    [ -n "$line" ] || continue
    total=$(sed -E 's/.*out of ([0-9]+).*/\1/' <<<"$line")
    bad=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
    passed=$((passed + total - bad)); failed=$((failed + bad))
done
echo "$summary_format"
echo "$summary_tidy"
# CTest counts a skipped test among the passed ones.
passed=$((passed - skipped))
if [ -n "$summary_debian13" ]; then
    echo "$summary_debian13"
    stage_counts="${summary_debian13#debian13 stage: }"
    if [[ "$stage_counts" =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed(,\ ([0-9]+)\ skipped)?$ ]]; then
        passed=$((passed + BASH_REMATCH[1]))
        failed=$((failed + BASH_REMATCH[2]))
        skipped=$((skipped + ${BASH_REMATCH[4]:-0}))
    elif [[ "$stage_counts" == FAILED* ]]; then
        failed=$((failed + 1))
        status=1
    fi
fi
if [ "$skipped" -gt 0 ]; then
    echo "all: $passed passed, $failed failed, $skipped skipped"
else
    echo "all: $passed passed, $failed failed"
fi
exit $status
