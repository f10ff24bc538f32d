#!/bin/bash
# copies.sh — the client core's copy queue (build/bench/client_bench) beside lftp (Debian), in one
# run, on 127.0.0.1, between vsftpd and our own server:
#   queue     a folder of 1,000 files of 4 KiB copied server to server, vsftpd -> ours and
#             ours -> vsftpd: files per second from the arrow button until the queue's end (ours)
#             and for `lftp -c "set ftp:use-fxp yes; mirror ftp://A/dir ftp://B/dir"` (lftp, its
#             whole run); the ratio ours/lftp. Plain FTP on both: lftp is told not to try TLS
#             (ftp:ssl-allow no), which it would otherwise ask of our server, as our client's copy
#             of plain sites does not
#   progress  a 1 GiB copy vsftpd -> ours and ours -> vsftpd with the progress asked as the window
#             asks it (SIZE on a second connection to the destination, opened after a second, then
#             twice a second), asked ten times a second from the start (`eager`, which shows the
#             cost where a loopback copy ends too soon for the window's pace) and not asked
#             (`quiet`): MB/s of each and the ratios to quiet
# Each of ROUNDS rounds runs every measure once with each side in turn (the order alternates).
# Prints per measure the median [min-max] and the median of the per-round ratios.
# Env: ROUNDS=5 TESTS="queue progress" OUR_PORT=2145 VSFTPD_PORT=2146 BIN, SHARED_BENCH: see
# servers.sh. Needs root (vsftpd), lftp, and the shared test data (SHARED_BENCH/setup.sh, once).
set -u
ROUNDS=${ROUNDS:-5} TESTS=${TESTS:-queue progress}
OUR_PORT=${OUR_PORT:-2145} VSFTPD_PORT=${VSFTPD_PORT:-2146}
export VSFTPD_PASV_MIN=${VSFTPD_PASV_MIN:-30500} VSFTPD_PASV_MAX=${VSFTPD_PASV_MAX:-30599}
H=127.0.0.1 USER_PASS=ftpbench:benchpw FILES=1000

. "$(dirname "$0")/servers.sh"
CLIENT=${CLIENT:-$repo_dir/build/bench/client_bench}
[ -x "$CLIENT" ] || { echo "no $CLIENT: build the target client_bench" >&2; exit 2; }
command -v lftp > /dev/null || { echo "lftp is missing (apt-get install -y lftp)" >&2; exit 2; }
work=$(mktemp -d /tmp/qftp-copies-bench.XXXXXX)
ours_home=$work/ours-home
# Names of this run's own in the shared home, which vsftpd serves: removed at the end.
FROM_V=qv_$OUR_PORT FROM_O=qo_$OUR_PORT BIG_O=big_o_$OUR_PORT.bin BIG_V=big_v_$OUR_PORT.bin
cleanup() {
  stop_servers
  rm -rf "$DATA/home/$FROM_V" "$DATA/home/$FROM_O" "$DATA/home/$BIG_O" "$DATA/home/$BIG_V"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_data

# The sources: a folder of 1,000 random files of 4 KiB on each server, the 1 GiB file as links.
mkdir -p "$ours_home/$FROM_O" "$DATA/home/$FROM_V"
for i in $(seq -w 1 $FILES); do head -c 4096 /dev/urandom > "$ours_home/$FROM_O/f$i.dat"; done
cp "$ours_home/$FROM_O"/* "$DATA/home/$FROM_V/"
chown -R ftpbench:ftpbench "$DATA/home/$FROM_V" 2> /dev/null
ln -f "$DATA/pub/big1g.bin" "$ours_home/$BIG_O"
ln -f "$DATA/pub/big1g.bin" "$DATA/home/$BIG_V"
chmod 777 "$work" "$ours_home"

start_ours() {
  local dir=$work/quenlow-config
  mkdir -p "$dir"
  (
    umask 077
    printf '%s\n' "[Anonymous]" "Enabled=NO" "[Security]" "MaxConns=50" "IPFilter=0.0.0.0" \
      "Timeout=300" "ListenPort=$OUR_PORT" "LogLevel=0" "[ftpbench]" "Password=benchpw" \
      "HomeDir=$ours_home/" "ReadWriteDirs=$ours_home/" > "$dir/FTPS.INI"
  )
  port_in_use "$OUR_PORT" && { echo "port $OUR_PORT in use (set OUR_PORT)" >&2; return 1; }
  "$BIN" --no-gui --config-dir "$dir" > "$work/quenlow.log" 2>&1 < /dev/null &
  quenlow_pid=$!; server_pids+=("$quenlow_pid")
  wait_listening quenlow-ftp "$quenlow_pid" "$OUR_PORT" "$work/quenlow.log"
}
start_ours || exit 1
start_vsftpd "$VSFTPD_PORT" || exit 1
SIZE=$(stat -c %s "$DATA/pub/big1g.bin")

elapsed() { echo "$(date +%s.%N) - $1" | bc -l; }
# The destinations must not exist before a copy.
clear_dest() { rm -rf "$ours_home/$FROM_V" "$DATA/home/$FROM_O" "$ours_home/$BIG_V" "$DATA/home/$BIG_O"; }
count_in() { find "$1" -type f | wc -l; }

ours_queue() {  # SRC_PORT DST_PORT DIR -> seconds
  "$CLIENT" queue "$1:$USER_PASS" "$2:$USER_PASS" "$3" 2> "$work/client.err" \
    | awk -v n=$FILES '/^total/ && $6 == n {print $4}' | grep . \
    || { sed 's/^/    /' "$work/client.err" >&2; return 1; }
}
lftp_queue() {
  local t0; t0=$(date +%s.%N)
  lftp -c "set ftp:use-fxp yes; set ftp:ssl-allow no; set net:max-retries 1;
    mirror ftp://$USER_PASS@$H:$1/$3 ftp://$USER_PASS@$H:$2/$3" > "$work/lftp.err" 2>&1 \
    || { sed 's/^/    /' "$work/lftp.err" >&2; return 1; }
  elapsed "$t0"
}
progress_copy() {  # SRC_PORT DST_PORT NAME [quiet] -> seconds
  "$CLIENT" copy "$1:$USER_PASS" "$2:$USER_PASS" "$3" ${4:-} 2> "$work/client.err" \
    | awk '/^total/{print $4}' | grep . || { sed 's/^/    /' "$work/client.err" >&2; return 1; }
}

# lftp must really copy server to server: its dialogue shows PASV to one server, PORT to the other.
lftp -d -c "set ftp:use-fxp yes; set ftp:ssl-allow no; get ftp://$USER_PASS@$H:$OUR_PORT/$FROM_O/f0001.dat -o ftp://$USER_PASS@$H:$VSFTPD_PORT/fxp-check_$OUR_PORT.dat" > "$work/fxp-check.log" 2>&1
rm -f "$DATA/home/fxp-check_$OUR_PORT.dat"
grep -q -- '---> PASV' "$work/fxp-check.log" && grep -q -- '---> PORT' "$work/fxp-check.log" \
  || { echo "lftp did not copy server to server; its dialogue:" >&2; tail -n 30 "$work/fxp-check.log" >&2; exit 1; }

declare -A results
run() {  # KEY CMD...: appends the seconds of CMD to results[KEY]
  local key=$1 s; shift
  s=$("$@") || { echo "  $key failed in round $round" >&2; return 1; }
  results[$key]+="$s "
}
checked() {  # DIR: the copy is whole
  [ "$(count_in "$1")" = $FILES ] || echo "  $1 holds $(count_in "$1") files, not $FILES" >&2
}
for round in $(seq "$ROUNDS"); do
  if [ "$((round % 2))" = 1 ]; then order="ours lftp"; else order="lftp ours"; fi
  for t in $TESTS; do
    case $t in
      queue)
        for who in $order; do
          clear_dest
          run "queue v->o $who" "${who}_queue" "$VSFTPD_PORT" "$OUR_PORT" "$FROM_V" && checked "$ours_home/$FROM_V"
          run "queue o->v $who" "${who}_queue" "$OUR_PORT" "$VSFTPD_PORT" "$FROM_O" && checked "$DATA/home/$FROM_O"
        done
        ;;
      progress)
        if [ "$((round % 2))" = 1 ]; then modes="shown eager quiet"; else modes="quiet eager shown"; fi
        for mode in $modes; do
          q=""; [ "$mode" != shown ] && q=$mode
          clear_dest
          run "progress v->o $mode" progress_copy "$VSFTPD_PORT" "$OUR_PORT" "$BIG_V" $q
          run "progress o->v $mode" progress_copy "$OUR_PORT" "$VSFTPD_PORT" "$BIG_O" $q
        done
        ;;
    esac
  done
done
clear_dest

for k in "${!results[@]}"; do echo "$k=${results[$k]}"; done | python3 -c '
import statistics, sys
files, size = int(sys.argv[1]), int(sys.argv[2])
results = {}
for line in sys.stdin:
    key, values = line.rstrip("\n").split("=", 1)
    results[key] = [float(v) for v in values.split()]
fmt = lambda v: "%8.1f [%.1f-%.1f]" % (statistics.median(v), min(v), max(v))
for what in ("queue v->o", "queue o->v"):
    ours, lftp = results.get(what + " ours", []), results.get(what + " lftp", [])
    if not ours or not lftp:
        continue
    o = [files / s for s in ours]; l = [files / s for s in lftp]
    print("%-12s ours %s files/s   lftp %s files/s   ratio %.2f (%d rounds)"
          % (what, fmt(o), fmt(l), statistics.median([a / b for a, b in zip(o, l)]), len(o)))
for what in ("progress v->o", "progress o->v"):
    quiet = [size / t / 1e6 for t in results.get(what + " quiet", [])]
    for mode in ("shown", "eager"):
        asked = [size / t / 1e6 for t in results.get(what + " " + mode, [])]
        if not asked or not quiet:
            continue
        print("%-14s %-5s %s MB/s   quiet %s MB/s   ratio %.3f (%d rounds)"
              % (what, mode, fmt(asked), fmt(quiet),
                 statistics.median([a / b for a, b in zip(asked, quiet)]), len(asked)))
' "$FILES" "$SIZE"
