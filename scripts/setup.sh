#!/usr/bin/env bash
# Installs the Debian packages Kel needs to build and test.
# As root it runs apt-get; otherwise it prints the command to run.
set -eu

BUILD_PKGS="g++ cmake ninja-build pkg-config libgtest-dev libbenchmark-dev libpcre2-dev libexpat1-dev libssl-dev libcurl4-openssl-dev ca-certificates libsqlite3-dev zlib1g-dev juce-modules-source-data libfreetype-dev fontconfig-config fonts-dejavu-core libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libgl-dev libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev libasound2-dev libjack-jackd2-dev libxfixes3 libwebkit2gtk-4.1-dev"
TEST_PKGS="locales-all openssl strace xvfb xauth xdotool x11-apps imagemagick jackd2 clang libclang-rt-14-dev ccache rapidjson-dev puredata-core xclip mda-lv2 desktop-file-utils shared-mime-info xdg-utils libfile-mimeinfo-perl dpkg-dev file valgrind"

want="$BUILD_PKGS"
if [ "${1:-}" != "--build-only" ]; then want="$want $TEST_PKGS"; fi

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -z "$missing" ]; then
  exit 0
fi

if [ "$(id -u)" = "0" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends $missing
else
  echo "Kel needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
