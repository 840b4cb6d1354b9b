#!/usr/bin/env bash
# Builds the shell and starts it on the bundled demo web application, served on 127.0.0.1.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${BUILD_DIR:-$here/build}"
port="${DEMO_PORT:-8765}"

"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
# Everything the README names (ostrelle, ostrelle-crypt, the plugin folder, icons and manual
# pages), so that cmake --install "$build" works afterwards.
cmake --build "$build" -j"$(nproc)"

# The program reads its start URL from zel_config beside itself, its title from the working
# directory: running from bin/ makes both the demo file.
sed "s#^index=.*#index=http://127.0.0.1:$port/index.html#" "$here/demo/zel_config" > "$build/bin/zel_config"
if [ -f "$here/demo/zel_config.secrets" ]; then
    printf '\n' >> "$build/bin/zel_config"
    cat "$here/demo/zel_config.secrets" >> "$build/bin/zel_config"
fi

python3 -m http.server "$port" --bind 127.0.0.1 --directory "$here/demo" >/dev/null 2>&1 &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" \
        2>/dev/null && break
    sleep 0.1
done
cd "$build/bin"
echo "Demo served on http://127.0.0.1:$port/ — quit through the tray menu or the page's quit button."
./ostrelle "$@"
