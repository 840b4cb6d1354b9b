#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the demo and the tests need (only missing ones).
set -euo pipefail
packages=(build-essential cmake qtbase5-dev libqt5webkit5-dev qtscript5-dev
          xvfb xauth trayer xdotool x11-utils python3 python3-xlib openssl openbox
          clang libclang-rt-14-dev clang-format clang-tidy imagemagick fonts-wqy-microhei
          lintian desktop-file-utils appstream file nodejs qttranslations5-l10n)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js packages that bundle npm provide it themselves; Debian's own nodejs needs the npm package.
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
