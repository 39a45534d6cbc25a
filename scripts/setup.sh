#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
set -euo pipefail
packages=(cmake ninja-build g++ clang libgtest-dev zlib1g-dev libexpat1-dev libbz2-dev libosmium2-dev libprotozero-dev libsqlite3-dev libtinyxml2-dev espeak-ng libespeak-ng-dev libspeechd-dev speech-dispatcher libbrlapi-dev tmux)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
