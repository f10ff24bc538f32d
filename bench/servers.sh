# shellcheck shell=bash
# servers.sh — sourced by sessions.sh and transfers.sh: starts and stops the servers they measure,
# all on 127.0.0.1, each with every wait bounded. The caller sets `work` (its private temporary
# directory) and calls stop_servers when it ends.
#   BIN            our program (default: build/quenlow-ftp of this checkout)
#   SHARED_BENCH   the shared peer scripts and configurations (default: shared/bench beside the checkout)
# Test data and the system user ftpbench/benchpw come from SHARED_BENCH/setup.sh (run once, as root).

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_dir=$(cd "$bench_dir/.." && pwd)
BIN=${BIN:-$repo_dir/build/quenlow-ftp}
SHARED_BENCH=${SHARED_BENCH:-$(dirname "$0")/../../shared/bench}
[ -f "$SHARED_BENCH/bench.sh" ] || { echo "no shared bench scripts at $SHARED_BENCH (set SHARED_BENCH)" >&2; exit 2; }
SHARED_BENCH=$(cd "$SHARED_BENCH" && pwd)
DATA=/tmp/ftpanchor
PY=/usr/bin/python3                     # Debian's, which has pyftpdlib; the clients use it too
[ -x $PY ] || PY=python3
server_pids=()                           # every server started here, stopped by stop_servers

need_data() {
  [ -s $DATA/home/big1g.bin ] && [ -s $DATA/pub/mid64m.bin ] && [ -e $DATA/home/many/f09999.dat ] && id ftpbench > /dev/null 2>&1 \
    || { echo "test data or user ftpbench missing: run $SHARED_BENCH/setup.sh once (as root)" >&2; exit 2; }
}

port_in_use() { ss -ltnH "sport = :$1" | grep -q .; }

# wait_listening NAME PID PORT [LOG]: up to 10 s for PID to hold a listening socket on PORT (or, with
# LOG, for our start-up line in it); fails when the process ends first.
wait_listening() {
  local name=$1 pid=$2 port=$3 log=${4:-}
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2> /dev/null; then
      echo "$name exited before listening on port $port; its output:" >&2
      [ -n "$log" ] && tail -n 20 "$log" >&2
      return 1
    fi
    [ -n "$log" ] && grep -q "listening on .*:$port\$" "$log" && return 0
    ss -ltnpH "sport = :$port" | grep -q "pid=$pid," && return 0
    sleep 0.1
  done
  echo "$name (pid $pid) not listening on port $port after 10 s" >&2
  return 1
}

# start_quenlow PORT [NAME]: our server ($BIN) with a configuration of its own under $work (in
# NAME-config, default quenlow-config); sets quenlow_pid.
# MAX_CONNS (default 200) is its MaxConns; MAX_CONNS_PER_IP (default 0) its MaxConnsPerIP: every
# client of a benchmark comes from 127.0.0.1, so the per-address accounting runs but refuses none.
# Anonymous reads $DATA/pub, ftpbench/benchpw reads and writes $DATA/home, as on the peers.
start_quenlow() {
  local port=$1 name=${2:-quenlow} dir=$work/${2:-quenlow}-config
  [ -x "$BIN" ] || { echo "no program at $BIN (build it, or set BIN)" >&2; return 1; }
  port_in_use "$port" && { echo "port $port already in use (set OUR_PORT)" >&2; return 1; }
  mkdir -p "$dir"
  (umask 077; cat > "$dir/FTPS.INI") << EOF
[Anonymous]
Enabled=YES
RootDir=$DATA/pub/
ReadOnlyDirs=$DATA/pub/
[Security]
MaxConns=${MAX_CONNS:-200}
IPFilter=0.0.0.0
Timeout=300
ListenPort=$port
LogLevel=0
MaxConnsPerIP=${MAX_CONNS_PER_IP:-0}
[ftpbench]
Password=benchpw
HomeDir=$DATA/home/
ReadWriteDirs=$DATA/home/
EOF
  "$BIN" --no-gui --config-dir "$dir" > "$work/$name.log" 2>&1 < /dev/null &
  quenlow_pid=$!; server_pids+=("$quenlow_pid")
  wait_listening quenlow-ftp "$quenlow_pid" "$port" "$work/$name.log"
}

# start_pyftpdlib PORT: the shared pyftpdlib peer (plain-text user ftpbench/benchpw), as user ftpbench
# like start-peers.sh runs it; sets pyftpdlib_pid (setpriv execs, so it is python's own pid).
start_pyftpdlib() {
  local port=$1 as=()
  port_in_use "$port" && { echo "port $port already in use (set PEER_PORT)" >&2; return 1; }
  [ "$(id -u)" = 0 ] && as=(setpriv --reuid=ftpbench --regid=ftpbench --init-groups)
  "${as[@]}" /usr/bin/python3 "$SHARED_BENCH/pyftpd-peer.py" "$port" > "$work/pyftpdlib.log" 2>&1 < /dev/null &
  pyftpdlib_pid=$!; server_pids+=("$pyftpdlib_pid")
  wait_listening pyftpdlib "$pyftpdlib_pid" "$port"
}

# start_vsftpd PORT: vsftpd from the shared vsftpd.conf (loopback, seccomp_sandbox=NO, anonymous read in
# $DATA/pub, local users with write), moved to PORT and to passive ports of its own; sets vsftpd_pid.
# The passive ports lie below the kernel's ephemeral range: for a minute after a run of sessions.sh,
# client sockets in TIME-WAIT hold many ephemeral ports (43 of 40300-40399 once here), a passive
# listener cannot bind those, and some of the 32 concurrent transfers failed.
start_vsftpd() {
  local port=$1 lo=${VSFTPD_PASV_MIN:-30300} hi=${VSFTPD_PASV_MAX:-30399} eph
  read -r eph _ < /proc/sys/net/ipv4/ip_local_port_range
  [ "$lo" -ge "$eph" ] && echo "warning: vsftpd's passive ports $lo-$hi lie in the ephemeral range" >&2
  [ "$(id -u)" = 0 ] || { echo "vsftpd must be started as root" >&2; return 1; }
  port_in_use "$port" && { echo "port $port already in use (set VSFTPD_PORT)" >&2; return 1; }
  mkdir -p $DATA/vsftpd-empty && chmod 755 $DATA/vsftpd-empty      # its secure_chroot_dir
  /usr/sbin/vsftpd "$SHARED_BENCH/vsftpd.conf" -olisten_port="$port" \
    -opasv_min_port="$lo" -opasv_max_port="$hi" ${VSFTPD_OPTIONS:-} \
    > "$work/vsftpd.log" 2>&1 < /dev/null &
  vsftpd_pid=$!; server_pids+=("$vsftpd_pid")
  wait_listening vsftpd "$vsftpd_pid" "$port"
}

# alive NAME PID: true while the server runs; otherwise says how it ended.
alive() {
  kill -0 "$2" 2> /dev/null && return 0
  wait "$2" 2> /dev/null; echo "$1 (pid $2) has exited, status $?" >&2
  return 1
}

rss_kb() { awk '/^VmRSS:/{print $2}' "/proc/$1/status" 2> /dev/null || echo NA; }

# stop_servers: SIGTERM to each server started here (and, for forking ones, their session processes),
# up to 5 s to end, then SIGKILL.
stop_servers() {
  local pid kids
  for pid in "${server_pids[@]}"; do
    kill -0 "$pid" 2> /dev/null || continue
    kids=$(ps -o pid= --ppid "$pid")
    kids="$kids $(for k in $kids; do ps -o pid= --ppid "$k"; done)"
    kill "$pid" $kids 2> /dev/null
    for _ in $(seq 50); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2> /dev/null && { echo "pid $pid ignored SIGTERM for 5 s: killed" >&2; kill -9 "$pid"; }
    wait "$pid" 2> /dev/null
  done
  server_pids=()
}
