#!/usr/bin/env bash
# Installs every Debian package Penvora needs to build, test and run.
# Idempotent: does nothing (and prints nothing) when everything is present.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
  # Qt 5: widgets, PDF, designer forms, multimedia
  qtbase5-dev qttools5-dev qtmultimedia5-dev libqt5multimedia5-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # PDF writing (compression, font subsets), PDF reading and checking in tests,
  # workbook and zip reading, MP3 duration
  libdeflate-dev libharfbuzz-dev libpoppler-qt5-dev poppler-utils qpdf libfreexl-dev libzip-dev libmpg123-dev
  # fonts for PDF text (base font; Chinese, Japanese, Korean; other scripts),
  # headless display for screenshots
  fonts-dejavu-core fonts-wqy-microhei fonts-noto-core xvfb xauth x11-utils imagemagick
  # sound fixtures; checking the installed desktop entries
  sox lame desktop-file-utils
  # workbook fixtures are written by Debian's python modules
  python3 python3-openpyxl python3-xlwt python3-xlsxwriter
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
else
  SUDO=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
