#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent; run as root (or with sudo available) on Debian 12.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  nlohmann-json3-dev libre2-dev libssl3 libcurl4-openssl-dev libzip-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsimdjson-dev
  libjavascriptcoregtk-4.1-dev
  clang libclang-rt-14-dev
  python3 bash zsh fish time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
