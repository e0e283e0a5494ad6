#!/usr/bin/env bash
# Installs every Debian 12 package Tarnwick needs to build, test and run.
# Safe to run again: apt-get only installs what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy
  # sanitizer and fuzzing builds (clang with its runtime: ASan, UBSan, libFuzzer)
  clang libclang-rt-14-dev
  # core libraries
  libcurl4-openssl-dev libicu-dev zlib1g-dev libsqlcipher-dev libpsl-dev
  libcli11-dev libinih-dev libgumbo-dev
  # tarnwick-cli: --json (nlohmann-json), its SHA-256 (libssl-dev), its message catalogues
  # (msgfmt of gettext)
  nlohmann-json3-dev libssl-dev gettext
  # window: Qt, a font with Chinese glyphs (used when the system has none), the user's folders
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-wqy-microhei xdg-user-dirs
  # window: Qt's own Chinese texts (folder picker, edit menus), and lrelease for the window's
  # English catalogue
  qt6-translations-l10n qt6-l10n-tools qt6-tools-dev
  # login browser: Qt WebEngine, its helper process and its resources
  qt6-webengine-dev libqt6webenginecore6-bin libqt6webengine6-data
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libssl-dev
  aria2 nginx-light wget2 curl time python3
  # the Debian package: dependencies from the shared libraries (dpkg-shlibdeps, which CPack runs
  # on what file(1) calls ELF), and the checks of the package, manual pages, desktop entry and
  # metadata
  dpkg-dev file groff-base desktop-file-utils appstream lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
