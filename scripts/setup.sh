#!/usr/bin/env bash
# Installs the Debian packages that building and testing libKelvorane need.
# Idempotent: the package lists are refreshed only when something is missing.
#   scripts/setup.sh            build and test dependencies
#   scripts/setup.sh --bench    also the peers the benchmarks compare against
#   scripts/setup.sh --fuzz     also clang and libFuzzer's runtime
#   scripts/setup.sh --format   also clang-format (scripts/format.sh)
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  liblog4cpp5-dev libcrypto++-dev libfreeimage-dev zlib1g-dev libpugixml-dev
  libturbojpeg0-dev libjpeg62-turbo-dev libboost-dev libboost-locale-dev
  libgtest-dev libgmock-dev libbenchmark-dev python3-pil ccache libgdcm-dev libpng-dev libtiff-dev
)
for arg in "$@"; do
  case "$arg" in
    --bench) packages+=(libopencv-imgproc-dev libopencv-imgcodecs-dev libaravis-dev libusb-1.0-0-dev) ;;
    --fuzz)  packages+=(clang-14 libclang-rt-14-dev) ;;
    --format) packages+=(clang-format-14) ;;
    *) echo "setup.sh: unknown option '$arg'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "setup.sh: installing ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
