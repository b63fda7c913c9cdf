#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need.
# Does nothing when they are all present; without root it prints the command.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libncurses-dev libudev-dev libfltk1.3-dev libcurl4-openssl-dev
  xvfb socat
  tmux xdotool xauth libx11-dev libpng-dev fonts-dejavu-core
  libsystemd-dev systemd
  python3-pytest python3-setuptools python3-pip python3-venv python3-mypy
  umockdev libumockdev-dev
  clang libclang-rt-dev
  dpkg-dev file
  lintian devscripts scdoc abigail-tools man-db
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev
  chromium chromium-driver python3-selenium
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix googletest
  wine wine64 wine32:i386
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages; run as root:" >&2
  echo "  apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Wine runs the 32-bit Windows build with Debian's i386 packages.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
