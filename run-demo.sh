#!/usr/bin/env bash
# Builds the shell and starts it on the bundled demo web application, served on 127.0.0.1.
# DEMO_PORT sets the port (default 8765), BUILD_DIR the build folder (default build/);
# SKIP_BUILD=1 starts the program already built there, without installing or building.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$here/build}"
port="${DEMO_PORT:-8765}"

if [ "${SKIP_BUILD:-0}" != 1 ]; then
    "$here/scripts/install-deps.sh"
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
    # Everything the README names (ostrelle, ostrelle-crypt, the plugin folder, icons and
    # manual pages), so that cmake --install "$build" works afterwards.
    cmake --build "$build" -j"$(nproc)"
fi

# The program reads its start URL from zel_config beside itself, its title from the working
# directory: running from bin/ makes both the demo file.
sed "s#^index=.*#index=http://127.0.0.1:$port/index.html#" "$here/demo/zel_config" > "$build/bin/zel_config"
if [ -f "$here/demo/zel_config.secrets" ]; then
    printf '\n' >> "$build/bin/zel_config"
    cat "$here/demo/zel_config.secrets" >> "$build/bin/zel_config"
fi

# The demo's server names itself in every answer with a token of this run, so a program that
# already holds the port is never taken for it. Its output goes to a log that is shown when it
# cannot start.
log="$build/demo-server.log"
token="$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
python3 - "$port" "$here/demo" "$token" >"$log" 2>&1 <<'PY' &
import functools
import http.server
import sys

port, root, token = int(sys.argv[1]), sys.argv[2], sys.argv[3]


class Handler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        self.send_header("X-Ostrelle-Demo", token)
        super().end_headers()


try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port),
                                             functools.partial(Handler, directory=root))
except OSError as e:
    sys.exit("cannot listen on 127.0.0.1:%d: %s" % (port, e.strerror or e))
server.serve_forever()
PY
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
echo "Demo served on http://127.0.0.1:$port/ (requests logged in $log) — quit through the tray menu or the page's quit button."
./ostrelle "$@"
