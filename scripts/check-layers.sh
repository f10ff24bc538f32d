#!/usr/bin/env bash
# Checks that every core library includes only the layers below it and never Qt:
#   platform  <-  net  <-  server, client  <-  app, dialogs, tools (Qt)
# Prints each offending include and exits non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local layer=$1 forbidden=$2
  local found
  found=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($forbidden)" \
            "$layer"/*.h "$layer"/*.cpp 2>/dev/null || true)
  if [[ -n $found ]]; then
    echo "$layer includes a layer above it or Qt:"
    echo "$found"
    status=1
  fi
}

qt='Q[A-Za-z]+|Qt[A-Za-z]*/|app/|dialogs/|tools/'
check platform "net/|server/|client/|$qt"
check net "server/|client/|$qt"
check server "client/|$qt"
check client "server/|$qt"
exit $status
