#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quenlow FTP: its window on a desktop, the FTP server
# alone (headless) where no display answers. Extra arguments go to the program, e.g.
#   ./run.sh --config-dir DIR      ./run.sh --no-gui
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target quenlow-ftp
exec ./build/quenlow-ftp "$@"
