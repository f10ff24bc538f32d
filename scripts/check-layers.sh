#!/usr/bin/env bash
# Checks that every core library includes only the layers below it and never Qt:
#   platform  <-  net  <-  server, client  <-  app, dialogs, tools (Qt)
# and that the protocol layers, server and client, make no system calls of their own: system
# headers (<sys/...>, <unistd.h>, <fcntl.h>) belong to the wrapper files of platform/ and net/.
# Prints each offending include and exits non-zero when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {
  local layer=$1 forbidden=$2 what=$3
  local found
  found=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($forbidden)" \
            "$layer"/*.h "$layer"/*.cpp 2>/dev/null || true)
  if [[ -n $found ]]; then
    echo "$layer includes $what:"
    echo "$found"
    status=1
  fi
}

qt='Q[A-Za-z]+|Qt[A-Za-z]*/|app/|dialogs/|tools/'
above='a layer above it or Qt'
check platform "net/|server/|client/|$qt" "$above"
check net "server/|client/|$qt" "$above"
check server "client/|$qt" "$above"
check client "server/|$qt" "$above"
system='sys/|unistd\.h|fcntl\.h'
check server "$system" "system headers (system calls go through platform/ and net/)"
check client "$system" "system headers (system calls go through platform/ and net/)"
exit $status
