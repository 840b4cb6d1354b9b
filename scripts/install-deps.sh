#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need (only missing ones), with
# the browser engines this release has: Debian 12 both QtWebKit and QtWebEngine (and mmdebstrap
# for the test command's Debian 13 stage), Debian 13 QtWebEngine only. Any other system stops
# with what was found and what is known.
# OS_RELEASE names another os-release file (to see what a release would get).
set -euo pipefail
os_release="${OS_RELEASE:-/etc/os-release}"
ID="" VERSION_ID="" VERSION_CODENAME="" PRETTY_NAME=""
# shellcheck disable=SC1090
[ -r "$os_release" ] && . "$os_release"

# What every release needs: toolchain, Qt, the desktop suite's X tools, the package checks.
packages=(build-essential cmake qtbase5-dev qtscript5-dev
          xvfb xauth trayer xdotool x11-utils python3 python3-xlib openssl openbox
          clang clang-format clang-tidy imagemagick fonts-wqy-microhei
          lintian desktop-file-utils appstream file nodejs qttranslations5-l10n)
case "$ID:${VERSION_ID:-$VERSION_CODENAME}" in
    debian:12 | debian:bookworm)
        # clang 14 is bookworm's default; its runtime carries libFuzzer and the sanitizers.
        packages+=(libqt5webkit5-dev qtwebengine5-dev libclang-rt-14-dev mmdebstrap) ;;
    debian:13 | debian:trixie)
        # No QtWebKit in trixie; clang is 19 there.
        packages+=(qtwebengine5-dev libclang-rt-19-dev) ;;
    *)
        found="${PRETTY_NAME:-unknown} (ID=${ID:-none}, VERSION_ID=${VERSION_ID:-none}"
        found+=", VERSION_CODENAME=${VERSION_CODENAME:-none}, from $os_release)"
        echo "install-deps.sh: found $found; knows Debian 12 (bookworm: QtWebKit and" \
             "QtWebEngine) and Debian 13 (trixie: QtWebEngine). Install the packages named" \
             "in this script by hand." >&2
        exit 1 ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js packages that bundle npm provide it themselves; Debian's own nodejs needs the npm package.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing for ${PRETTY_NAME:-$ID}: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get)
# sudo drops the environment; the frontend is passed on its command line.
if [ "$(id -u)" -ne 0 ]; then apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get); fi
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
