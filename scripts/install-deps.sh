#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that building and testing need and that are missing.
set -euo pipefail
# python3 and curl are the independent FTP clients of the protocol tests.
packages=(g++ cmake ninja-build libgtest-dev libgmock-dev python3 curl)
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
