#!/usr/bin/env bash
# Installs every Debian package the builds, tests, benchmarks and fuzzers use.
# Idempotent and quiet: does nothing when all are present.
set -euo pipefail

PACKAGES=(
  # native build and tests
  build-essential cmake ninja-build ccache pkg-config zlib1g-dev googletest libgtest-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev
  nettle-dev   # AES, HMAC-SHA1 and PBKDF2 of AES zip members (Windows uses CNG)
  # fuzzing (libFuzzer ships with clang's runtime)
  clang libclang-rt-14-dev
  # Windows build and tests under Wine
  # wine puts wine and wineserver on PATH; wine64 alone has only the loader under /usr/lib/wine
  g++-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64 xvfb xauth imagemagick
  mingw-w64-tools   # widl: the contract's type libraries
  # peer tools: oracles for what we write and benchmark peers
  unzip zip p7zip-full lhasa jlha-utils libarchive-tools arj arc nomarch unar cabextract gzip ncompress sharutils tar
  python3 hyperfine
)

# Every program the builds, tests, scripts and benchmarks start, by the name they start it
# with. A package can be installed and still leave its program off PATH (wine64 without
# wine), and a name shared through Debian's alternatives (lha: lhasa or jlha, whichever
# came last) is never called: peers are called by their own names.
PROGRAMS=(
  cmake ninja ccache pkg-config g++ clang clang++
  x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-windres
  x86_64-w64-mingw32-widl wine wineserver xvfb-run xauth import convert
  unzip zip zipnote 7z lhasa jlha bsdtar tar gzip compress uuencode uudecode arj arc nomarch unar lsar cabextract
  python3 hyperfine
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

absent=()
for prog in "${PROGRAMS[@]}"; do
  command -v "$prog" >/dev/null 2>&1 || absent+=("$prog")
done
if [ ${#absent[@]} -gt 0 ]; then
  echo "install-deps: installed, but not on PATH: ${absent[*]}" >&2
  exit 1
fi
