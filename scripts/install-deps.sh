#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing need and that are missing.
set -euo pipefail
# qt6-base-dev: the window (Qt 6 Widgets and Qt Test); qt6-wayland lets it open on a Wayland
# desktop that has no X server. python3, curl and lftp are the independent FTP clients of the
# protocol tests; python3-pyftpdlib is a peer server for the client's tests (python3-openssl gives
# it TLS). clang and libclang-rt-14-dev (libFuzzer) build the fuzz targets; vsftpd is a second
# peer server for the client's tests (listings without MLSD, TLS with strict session reuse);
# clang-format checks the formatting; util-linux gives prlimit. libssl-dev is OpenSSL 3 for FTPS; the openssl tool makes and inspects
# certificates in the TLS tests.
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev qt6-base-dev qt6-wayland libgl-dev python3
  curl lftp python3-pyftpdlib python3-openssl vsftpd clang libclang-rt-14-dev clang-format util-linux libssl-dev openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
