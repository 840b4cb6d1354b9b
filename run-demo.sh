#!/usr/bin/env bash
# Builds the shell and starts it on the bundled demo, an event-operations web application that
# demo/server.py serves on 127.0.0.1.
#
#   ./run-demo.sh [--engine webkit|webengine] [--service URL] [--config FILE] [-- PROGRAM ARGS]
#
# --engine webengine  builds and runs the QtWebEngine build, in build-webengine/ unless BUILD_DIR
#                     says otherwise; --engine webkit the QtWebKit one. Without it the build in
#                     build/ has the system's default engine (QtWebKit where it is installed).
# --service URL       starts the shell on your own service instead; no demo server is started.
# --config FILE       uses your own zel_config as it is (its [zel] index, its [secrets]); with
#                     --service, its index is set to URL. Without it the demo's is used.
# DEMO_PORT sets the demo server's port (default 8765), BUILD_DIR the build folder;
# SKIP_BUILD=1 starts the program already built there, without installing or building.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
engine=""
service=""
config=""
usage() { sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
    --engine) [ $# -ge 2 ] || usage; engine="$2"; shift 2 ;;
    --engine=*) engine="${1#*=}"; shift ;;
    --service) [ $# -ge 2 ] || usage; service="$2"; shift 2 ;;
    --service=*) service="${1#*=}"; shift ;;
    --config) [ $# -ge 2 ] || usage; config="$2"; shift 2 ;;
    --config=*) config="${1#*=}"; shift ;;
    -h|--help) usage ;;
    --) shift; break ;;
    *) break ;;
    esac
done
case "$engine" in
""|webkit) build="${BUILD_DIR:-$here/build}" ;;
webengine) build="${BUILD_DIR:-$here/build-webengine}" ;;
*) echo "run-demo: --engine takes webkit or webengine, not '$engine'" >&2; exit 2 ;;
esac
case "$service" in
""|http://*|https://*) ;;
*) echo "run-demo: --service takes an http or https address, not '$service'" >&2; exit 2 ;;
esac
if [ -n "$config" ] && [ ! -f "$config" ]; then
    echo "run-demo: no configuration file '$config'" >&2
    exit 2
fi
port="${DEMO_PORT:-8765}"
if [ "${SKIP_BUILD:-0}" != 1 ]; then
    "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
        ${engine:+-DOSTRELLE_ENGINE="$engine"} >/dev/null
    # Everything the README names (ostrelle, ostrelle-crypt, the plugin folder, icons and
    # manual pages), so that cmake --install "$build" works afterwards.
    cmake --build "$build" -j"$(nproc)"
fi

built="$(sed -n 's/^OSTRELLE_ENGINE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
if [ "$built" = webengine ] && [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
    echo "run-demo: QtWebEngine does not start as root with its sandbox on; run this as a normal" \
        "user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to start it without the sandbox." >&2
    exit 1
fi

# The program reads its start URL from zel_config beside itself, its title from the working
# directory: running from bin/ makes both the file written here. It is written anew on every
# run; a zel_config there that this script did not write is left alone.
written="; Written by run-demo.sh on every run: change demo/zel_config, or pass --config FILE."
target="$build/bin/zel_config"
if [ -f "$target" ] && ! head -n 1 "$target" | grep -qF -e "$written" -e "; Demo configuration."; then
    echo "run-demo: $target is not one this script wrote; it is left as it is." \
        "Pass it with --config, or move it away." >&2
    exit 1
fi
index="${service:-http://127.0.0.1:$port/ops/}"
# An INI value with a comma would be read as a list: such an address is written quoted.
case "$index" in *,*) index_line="index=\"$index\"" ;; *) index_line="index=$index" ;; esac
# FILE with its start page replaced, or given in a [zel] group of its own where it has none.
with_index() {
    INDEX_LINE="$index_line" awk '/^index=/ { print ENVIRON["INDEX_LINE"]; seen = 1; next }
        { print }
        END { if (!seen) { print ""; print "[zel]"; print ENVIRON["INDEX_LINE"] } }' "$1"
}
# It may hold secrets: readable by this user alone.
rm -f "$target.new"
(
    umask 077
    {
        echo "$written"
        if [ -n "$config" ]; then
            if [ -n "$service" ]; then
                with_index "$config"
            else
                cat "$config"
            fi
        else
            with_index "$here/demo/zel_config"
            # The demo's salts are the ones its server checks; your service has its own.
            if [ -z "$service" ] && [ -f "$here/demo/zel_config.secrets" ]; then
                printf '\n'
                cat "$here/demo/zel_config.secrets"
            fi
        fi
    } > "$target.new"
)
mv "$target.new" "$target"

if [ -n "$config" ] || [ -n "$service" ]; then
    cd "$build/bin"
    echo "Starting the shell on ${service:-the start page of $config} — quit through the tray menu."
    exec ./ostrelle "$@"
fi

# The demo's server names itself in every answer with a token of this run, so a program that
# already holds the port is never taken for it. Its output goes to a log that is shown when it
# cannot start.
log="$build/demo-server.log"
# The service's sessions, kept for the user whatever the build: both engines' builds share the
# user's cookie file, so a session must outlive a restart under either.
state="${XDG_STATE_HOME:-$HOME/.local/state}/ostrelle-demo"
token="$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
python3 "$here/demo/server.py" --port "$port" --token "$token" --state "$state" \
    >"$log" 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT

# 0: the demo's server answers; 1: nothing answers yet; 2: another server answers.
probe() {
    python3 - "$port" "$token" <<'PY'
import sys
import urllib.error
import urllib.request

port, token = sys.argv[1], sys.argv[2]
try:
    with urllib.request.urlopen("http://127.0.0.1:%s/index.html" % port, timeout=5) as r:
        sys.exit(0 if r.headers.get("X-Ostrelle-Demo") == token else 2)
except urllib.error.HTTPError as e:
    sys.exit(0 if e.headers.get("X-Ostrelle-Demo") == token else 2)
except OSError:
    sys.exit(1)
PY
}

fail() {
    echo "run-demo: $1" >&2
    if [ -s "$log" ]; then
        sed 's/^/run-demo: server: /' "$log" >&2
    fi
    exit 1
}

answered=0
deadline=$((SECONDS + 30))
while [ "$SECONDS" -lt "$deadline" ]; do
    rc=0
    probe || rc=$?
    if [ "$rc" -eq 0 ]; then
        answered=1
        break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
        fail "the demo's server could not start on port $port (set DEMO_PORT to use another)."
    fi
    if [ "$rc" -eq 2 ]; then
        other=1
    fi
    sleep 0.1
done
if [ "$answered" -ne 1 ]; then
    if [ "${other:-0}" -eq 1 ]; then
        fail "another program answers on port $port, not the demo's server (set DEMO_PORT)."
    fi
    fail "the demo's server did not answer on port $port within 30 s."
fi

cd "$build/bin"
echo "Demo served on http://127.0.0.1:$port/ (requests logged in $log; sign in with the password demo)" \
    "— quit through the tray menu."
./ostrelle "$@"
