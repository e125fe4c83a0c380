#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. Quiet when all
# are there. Sourced or run by run.sh and test.sh.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build clang-format
    qt6-base-dev qt6-image-formats-plugins libxkbcommon-dev
    libepoxy-dev libturbojpeg0-dev libexiv2-dev zlib1g-dev libpng-dev libtiff-dev libwebp-dev libegl-dev libegl-mesa0 libgl1-mesa-dri
    libcli11-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth xdotool x11-utils imagemagick python3 libimage-exiftool-perl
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
# Another package manager's run (a second set-up beside this one, unattended upgrades) may hold
# the locks meanwhile; each is waited for up to lock_wait seconds. apt-get install waits for
# dpkg's lock itself (DPkg::Lock::Timeout). apt-get update does not wait for the package lists'
# lock, so it is tried again while that lock is what stops it (its message read untranslated).
lock_wait=600
deadline=$((SECONDS + lock_wait))
until out=$($sudo env LC_ALL=C apt-get update -qq 2>&1); do
    if [[ $out != *"Could not get lock"* ]] || [ "$SECONDS" -ge "$deadline" ]; then
        printf '%s\n' "$out" >&2
        exit 1
    fi
    sleep 1
done
[ -z "$out" ] || printf '%s\n' "$out" >&2
$sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
