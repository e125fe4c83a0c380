#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. Quiet when all
# are there. Sourced or run by run.sh and test.sh.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-image-formats-plugins libxkbcommon-dev
    libepoxy-dev libturbojpeg0-dev libexiv2-dev zlib1g-dev libpng-dev libtiff-dev libwebp-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick python3
    qt6-wayland sway weston grim wtype
    desktop-file-utils shared-mime-info qt6-translations-l10n
    dpkg-dev lintian man-db
)
if [ "${VRLPANO_EXTRA_PACKAGES:-}" ]; then
    read -r -a extra <<<"$VRLPANO_EXTRA_PACKAGES"
    packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
