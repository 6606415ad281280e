#!/usr/bin/env bash
# Installs what stageview needs to build, run and test, from Debian's
# packages. Installs only what is missing, so it is quick once all is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libtinyxml2-dev nlohmann-json3-dev libzstd-dev tiled
  libsdl2-dev libsdl2-ttf-dev libpng-dev zlib1g-dev libfontconfig-dev
  fonts-ipafont-gothic
  libgtest-dev libbenchmark-dev clang clang-format clang-tidy lld valgrind
  xvfb xdotool x11-apps x11-utils imagemagick libx11-dev libxdamage-dev libxtst-dev
  scdoc help2man man-db dpkg-dev lintian bash-completion
  time neovim
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
