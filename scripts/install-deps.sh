#!/usr/bin/env bash
# Installs every Debian package the builds, tests, benchmarks and fuzzers use.
# Idempotent and quiet: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # native build and tests
  build-essential cmake ninja-build ccache pkg-config zlib1g-dev googletest libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  # fuzzing (libFuzzer ships with clang's runtime)
  clang libclang-rt-14-dev
  # Windows build and tests under Wine
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 xvfb imagemagick
  mingw-w64-tools   # widl: the contract's type libraries
  # peer tools: oracles for what we write and benchmark peers
  unzip zip p7zip-full lhasa jlha-utils libarchive-tools arj cabextract gzip ncompress sharutils tar
  python3 hyperfine
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
