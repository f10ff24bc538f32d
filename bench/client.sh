#!/bin/bash
# client.sh — the client core (build/bench/client_bench) beside lftp (Debian), in one run, on
# 127.0.0.1, against vsftpd and our own server:
#   copy    server-to-server copy of a 1 GiB file, vsftpd -> ours and ours -> vsftpd: MB/s
#           (10^6 B/s) from the first connect until both servers have answered "226"; lftp copies
#           with `set ftp:use-fxp yes` (checked first: its dialogue shows PASV to one server and
#           PORT to the other)
#   list    connect, log in, open the directory of 10,000 files and decode its listing: ms, on
#           vsftpd and on ours; lftp does the same with `cls` (it parses the listing itself)
# (The decoder alone: `build/bench/client_bench decode 100000` times the listing decoder over 100,000 lines.)
# Each of ROUNDS rounds runs every measure once with each client in turn (the order alternates).
# Prints per measure the median [min-max] of each client and the median of the per-round ratios
# ours/lftp (for list, the speed ratio lftp_ms/ours_ms).
# Env: ROUNDS=5 TESTS="copy list" OUR_PORT=2143 VSFTPD_PORT=2144 BIN, SHARED_BENCH: see servers.sh
# Needs root (vsftpd), lftp, and the shared test data (SHARED_BENCH/setup.sh, once).
set -u
ROUNDS=${ROUNDS:-5} TESTS=${TESTS:-copy list}
OUR_PORT=${OUR_PORT:-2143} VSFTPD_PORT=${VSFTPD_PORT:-2144}
export VSFTPD_PASV_MIN=${VSFTPD_PASV_MIN:-30400} VSFTPD_PASV_MAX=${VSFTPD_PASV_MAX:-30499}
H=127.0.0.1 USER_PASS=ftpbench:benchpw

. "$(dirname "$0")/servers.sh"
CLIENT=${CLIENT:-$repo_dir/build/bench/client_bench}
[ -x "$CLIENT" ] || { echo "no $CLIENT: build the target client_bench" >&2; exit 2; }
command -v lftp > /dev/null || { echo "lftp is missing (apt-get install -y lftp)" >&2; exit 2; }
work=$(mktemp -d /tmp/qftp-client-bench.XXXXXX)
ours_home=$work/ours-home
# Each direction copies a name of its own: the client stores under the name it reads, and a copy
# must never truncate the shared test data (the homes hold it as hard links).
TO_VSFTPD=fxp_to_vsftpd_$OUR_PORT.bin TO_OURS=fxp_to_ours_$OUR_PORT.bin
cleanup() {
  stop_servers
  rm -f "$DATA/home/$TO_VSFTPD" "$DATA/home/$TO_OURS"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_data

# Our server, with ftpbench at home in $ours_home: the 1 GiB source and the 10,000 files as hard
# links of the test data.
start_ours() {
  local dir=$work/quenlow-config
  mkdir -p "$dir" "$ours_home"
  ln -f "$DATA/pub/big1g.bin" "$ours_home/$TO_VSFTPD"
  cp -al "$DATA/pub/many" "$ours_home/many"
  chmod 755 "$work" "$ours_home"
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

# The destination files must not exist; vsftpd's source is a hard link of the test data.
prepare() {
  rm -f "$ours_home/$TO_OURS" "$DATA/home/$TO_VSFTPD"
  ln -f "$DATA/pub/big1g.bin" "$DATA/home/$TO_OURS"
}
same_as_source() { cmp -s "$1" "$DATA/pub/big1g.bin" || { echo "  $1 differs from the source" >&2; return 1; }; }
elapsed() { echo "$(date +%s.%N) - $1" | bc -l; }

ours_copy() {  # SRC_PORT DST_PORT NAME -> seconds
  "$CLIENT" copy "$1:$USER_PASS" "$2:$USER_PASS" "$3" 2> "$work/client.err" \
    | awk '/^total/{print $2}' | grep . || { sed 's/^/    /' "$work/client.err" >&2; return 1; }
}
lftp_copy() {
  local t0; t0=$(date +%s.%N)
  lftp -c "set ftp:use-fxp yes; set ftp:ssl-allow no; set net:max-retries 1;
    get ftp://$USER_PASS@$H:$1/$3 -o ftp://$USER_PASS@$H:$2/$3" > "$work/lftp.err" 2>&1 \
    || { sed 's/^/    /' "$work/lftp.err" >&2; return 1; }
  elapsed "$t0"
}
ours_list() {  # PORT -> seconds
  "$CLIENT" list "$1:$USER_PASS" many 2> "$work/client.err" \
    | awk '/^total/ && $4 >= 10000 {print $2}' | grep . \
    || { echo "    listing failed or incomplete" >&2; sed 's/^/    /' "$work/client.err" >&2; return 1; }
}
lftp_list() {
  local t0 n; t0=$(date +%s.%N)
  n=$(lftp -c "set ftp:ssl-allow no; set net:max-retries 1; open -u ${USER_PASS/:/,} $H:$1; cls -1 many/" | wc -l)
  [ "$n" = 10000 ] || { echo "    lftp listed $n entries" >&2; return 1; }
  elapsed "$t0"
}

prepare
lftp -d -c "set ftp:use-fxp yes; set ftp:ssl-allow no; get ftp://$USER_PASS@$H:$OUR_PORT/many/f00001.dat -o ftp://$USER_PASS@$H:$VSFTPD_PORT/$TO_VSFTPD" > "$work/fxp-check.log" 2>&1
[ -n "${KEEP_DIALOGUE:-}" ] && cp "$work/fxp-check.log" "$KEEP_DIALOGUE"
grep -q -- '---> PASV' "$work/fxp-check.log" && grep -q -- '---> PORT' "$work/fxp-check.log" \
  || { echo "lftp did not copy server to server; its dialogue:" >&2; tail -n 30 "$work/fxp-check.log" >&2; exit 1; }

declare -A results
run() {  # KEY CMD...: appends the seconds of CMD to results[KEY]
  local key=$1 s; shift
  s=$("$@") || { echo "  $key failed in round $round" >&2; return 1; }
  results[$key]+="$s "
}
for round in $(seq "$ROUNDS"); do
  if [ "$((round % 2))" = 1 ]; then order="ours lftp"; else order="lftp ours"; fi
  for t in $TESTS; do
    for who in $order; do
      case $t in
        copy)
          prepare
          run "copy v->o $who" "${who}_copy" "$VSFTPD_PORT" "$OUR_PORT" "$TO_OURS" \
            && same_as_source "$ours_home/$TO_OURS"
          run "copy o->v $who" "${who}_copy" "$OUR_PORT" "$VSFTPD_PORT" "$TO_VSFTPD" \
            && same_as_source "$DATA/home/$TO_VSFTPD"
          ;;
        list)
          run "list vsftpd $who" "${who}_list" "$VSFTPD_PORT"
          run "list ours $who" "${who}_list" "$OUR_PORT"
          ;;
      esac
    done
  done
done

for k in "${!results[@]}"; do echo "$k=${results[$k]}"; done | python3 -c '
import statistics, sys
size = int(sys.argv[1])
results = {}
for line in sys.stdin:
    key, values = line.rstrip("\n").split("=", 1)
    results[key] = [float(v) for v in values.split()]
for what in ("copy v->o", "copy o->v", "list vsftpd", "list ours"):
    ours, lftp = results.get(what + " ours", []), results.get(what + " lftp", [])
    if not ours or not lftp:
        continue
    if what.startswith("copy"):
        o = [size / s / 1e6 for s in ours]; l = [size / s / 1e6 for s in lftp]; unit = "MB/s"
        ratios = [a / b for a, b in zip(o, l)]
    else:
        o = [s * 1000 for s in ours]; l = [s * 1000 for s in lftp]; unit = "ms"
        ratios = [b / a for a, b in zip(o, l)]
    fmt = lambda v: "%8.1f [%.1f-%.1f]" % (statistics.median(v), min(v), max(v))
    print("%-12s ours %s %s   lftp %s %s   ratio %.2f (%d rounds)"
          % (what, fmt(o), unit, fmt(l), unit, statistics.median(ratios), len(ratios)))
' "$SIZE"
