#!/bin/bash
# transfers.sh — data transfers of `quenlow-ftp --no-gui` beside vsftpd (Debian), in one run.
# Starts both servers on 127.0.0.1 and measures with the shared compare.sh / bench.sh (curl, passive mode):
#   retr   RETR of the 1 GiB file                     MB/s (10^6 B/s), higher is better
#   stor   STOR of a 1 GiB file                       MB/s, higher is better
#   list   LIST of the directory of 10,000 files      ms, lower is better
#   conc   32 clients at once, each RETR of the 64 MiB file: aggregate MB/s, and the peak RSS and PSS
#          of the server (summed over its processes; ours is one) sampled every 0.1 s
#   small  `lftp mirror` of a tree of 10,000 files of 4 KiB (one connection, a PASV and a RETR per
#          file): files per second, higher is better; then the same with IDLE (2,000) idle control
#          connections held open to the server, which shows whether the cost of an event grows with
#          the number of sessions (ours against ours without them)
# Each of ROUNDS rounds runs every test once against each server in turn. The reads log in as anonymous,
# so that vsftpd's check of a system password (about 50 ms of yescrypt) stays out of the timings;
# STOR logs in as ftpbench/benchpw (write access), so those rounds run after the others.
# Before measuring, one small RETR, LIST and STOR per server shows any failing command with its reply;
# a test that fails there is left out. Prints compare.sh's tables, then a summary with the median
# per-round ratios ours/vsftpd (for LIST the speed ratio vsftpd_ms/ours_ms) against our goals.
# With BASE_BIN (another build of our program, e.g. the last one merged) a server "baseline" runs it
# the same way, and the summary adds the median per-round ratios quenlow/baseline.
# Env: ROUNDS=5 TESTS="retr stor list conc small" IDLE=2000 OUR_PORT=2133 VSFTPD_PORT=2134
#      BASE_PORT=2135 SERVERS="vsftpd quenlow" (the first is the base of compare.sh's ratios; name
#      one alone to try the script)  BIN, SHARED_BENCH: see servers.sh
set -u
ROUNDS=${ROUNDS:-5} TESTS=${TESTS:-retr stor list conc small} IDLE=${IDLE:-2000}
OUR_PORT=${OUR_PORT:-2133} VSFTPD_PORT=${VSFTPD_PORT:-2134} SERVERS=${SERVERS:-vsftpd quenlow}
BASE_PORT=${BASE_PORT:-2135} BASE_BIN=${BASE_BIN:-}
[ -n "$BASE_BIN" ] && SERVERS="$SERVERS baseline"
H=127.0.0.1

. "$(dirname "$0")/servers.sh"
work=$(mktemp -d /tmp/qftp-transfers.XXXXXX)
cleanup() {
  stop_servers
  for p in "$OUR_PORT" "$VSFTPD_PORT" "$BASE_PORT"; do
    rm -f "$DATA/home/up_bench_$p.bin" "$DATA/home/up_check_$p.txt"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_data
# Room for IDLE held sessions on both ends (the holder and the server run under this limit).
ulimit -n $((IDLE * 2 + 1024)) 2> /dev/null || ulimit -n "$(ulimit -Hn)"
export MAX_CONNS=$((IDLE + 200))
# vsftpd refuses more than 50 sessions per address and 2,000 in all unless told otherwise.
export VSFTPD_OPTIONS="-omax_per_ip=0 -omax_clients=0"

# dialogue FILE: the last commands and replies of a `curl -v` run
dialogue() { grep -E '^[<>] ' "$1" | tail -n 6 | sed 's/^/    /'; }

# check NAME PORT TEST: one small instance of TEST; on failure says what failed and returns 1
check() {
  local name=$1 p=$2 t=$3 url=ftp://$H:$2 c=(curl -sS -v --disable-epsv --max-time 20) rc=0 why=""
  local log=$work/check.log
  case $t in
    retr|conc)
      "${c[@]}" -u anonymous:bench@ -o "$work/got" "$url/hello.txt" 2> "$log" || rc=$?
      [ $rc = 0 ] && ! cmp -s "$work/got" "$DATA/pub/hello.txt" && why="retrieved file differs"
      t="RETR hello.txt (anonymous)";;
    list)
      "${c[@]}" -u anonymous:bench@ -o "$work/got" "$url/many/" 2> "$log" || rc=$?
      [ $rc = 0 ] && ! grep -q 'f09999\.dat' "$work/got" && why="listing lacks f09999.dat ($(wc -l < "$work/got") lines)"
      t="LIST many/ (anonymous)";;
    stor)
      "${c[@]}" -u ftpbench:benchpw -T "$DATA/pub/hello.txt" "$url/up_check_$p.txt" 2> "$log" || rc=$?
      [ $rc = 0 ] && ! cmp -s "$DATA/home/up_check_$p.txt" "$DATA/pub/hello.txt" && why="stored file differs or is missing"
      if [ $rc = 0 ]; then
        "${c[@]}" -u ftpbench:benchpw -o /dev/null -l -Q "DELE up_check_$p.txt" "$url/" 2> "$work/dele.log" \
          || { echo "$name: DELE up_check_$p.txt failed (bench.sh deletes its uploads so): " >&2; dialogue "$work/dele.log" >&2; }
      fi
      rm -f "$DATA/home/up_check_$p.txt"
      t="STOR up_check_$p.txt (ftpbench)";;
  esac
  [ $rc = 0 ] && [ -z "$why" ] && return 0
  echo "$name: $t failed: ${why:-curl exit $rc: $(grep '^curl: ' "$log" | tail -n 1)}" >&2
  dialogue "$log" >&2
  return 1
}

declare -A port pid
servers=()
for s in $SERVERS; do
  case $s in
    vsftpd) start_vsftpd "$VSFTPD_PORT" && port[$s]=$VSFTPD_PORT pid[$s]=$vsftpd_pid;;
    quenlow) start_quenlow "$OUR_PORT" && port[$s]=$OUR_PORT pid[$s]=$quenlow_pid;;
    baseline) BIN=$BASE_BIN start_quenlow "$BASE_PORT" baseline && port[$s]=$BASE_PORT pid[$s]=$quenlow_pid;;
    *) echo "unknown server $s (vsftpd, quenlow, baseline)" >&2; exit 2;;
  esac
  [ -n "${port[$s]:-}" ] && servers+=("$s")
done
[ ${#servers[@]} -gt 0 ] || { echo "no server to measure" >&2; exit 1; }
tests="" small=0
for t in $TESTS; do
  [ "$t" = small ] && { small=1; continue; }
  ok=1; for s in "${servers[@]}"; do check "$s" "${port[$s]}" "$t" || ok=0; done
  if [ $ok = 1 ]; then tests="$tests $t"; else echo "test '$t' left out of this run" >&2; fi
done
[ -n "$tests" ] || [ $small = 1 ] || { echo "no test to run" >&2; exit 1; }

# The small-files tree, made once beside the other test data (anonymous reads it on every server).
small_tree=$DATA/pub/small10k
if [ $small = 1 ] && [ ! -e "$small_tree/d9/f0999.dat" ]; then
  $PY - "$small_tree" << 'PY'
import os, sys
root = sys.argv[1]
block = os.urandom(4096)
for d in range(10):
    os.makedirs(f"{root}/d{d}", exist_ok=True)
    for f in range(1000):
        with open(f"{root}/d{d}/f{f:04d}.dat", "wb") as out:
            out.write(block)
PY
  chmod -R a+rX "$small_tree"
fi

# mirror_rate PORT: files per second of one `lftp mirror` of the tree over one connection
# (passive mode, PASV rather than EPSV, plain LIST), or NA when the copy is not complete.
mirror_rate() {
  local dest=$work/mirror start end n
  rm -rf "$dest"
  start=$(date +%s.%N)
  timeout 600 lftp -c "set net:max-retries 1; set net:timeout 30; set ftp:passive-mode on;
    set ftp:prefer-epsv no; set ftp:use-mlsd no; set mirror:parallel-transfer-count 1;
    open -u anonymous,bench@ ftp://$H:$1; mirror small10k $dest" > "$work/lftp.log" 2>&1
  end=$(date +%s.%N)
  n=$(find "$dest" -type f -size 4k | wc -l)
  rm -rf "$dest"
  if [ "$n" != 10000 ]; then
    echo "lftp mirror from port $1 copied $n of 10000 files: $(tail -n 2 "$work/lftp.log")" >&2
    echo NA
    return
  fi
  $PY -c "print('%.1f' % (10000 / ($end - $start)))"
}

# small_round ROUND: the mirror of each server, then of each again with IDLE idle sessions held.
small_round() {
  local r=$1 s holder
  for s in "${servers[@]}"; do echo "$s $r small_files_per_s $(mirror_rate "${port[$s]}")" >> "$work/raw"; done
  for s in "${servers[@]}"; do
    coproc holder { $PY "$bench_dir/idle_sessions.py" "${port[$s]}" "$IDLE"; }
    local ready=""
    read -r -t 90 ready <&"${holder[0]}" || true
    if [ "$ready" != "ready $IDLE" ]; then
      echo "$s: only '${ready:-nothing}' of $IDLE idle sessions were greeted" >&2
      echo "$s $r small_idle_files_per_s NA" >> "$work/raw"
    else
      echo "$s $r small_idle_files_per_s $(mirror_rate "${port[$s]}")" >> "$work/raw"
    fi
    exec {holder[1]}>&-
    wait "$holder_PID" 2> /dev/null
  done
}


# compare ROUNDS USER PASS TESTS...: compare.sh over every server; its table on stdout, raw lines appended to $work/raw
compare() {
  local rounds=$1 u=$2 pw=$3 specs=() s; shift 3
  for s in "${servers[@]}"; do specs+=("$s=$H:${port[$s]}:$u:$pw"); done
  { TESTS="$*" CONC_USER=$u CONC_PASS=$pw "$SHARED_BENCH/compare.sh" "$rounds" "${specs[@]}" 2>&1 1>&3 \
      | tee "$work/compare.err" | grep --line-buffered -v '^raw per-round figures' >&2; } 3> "$work/table"
  cat "$work/table"
  local raw_file; raw_file=$(sed -n 's/^raw per-round figures: //p' "$work/compare.err")
  [ -n "$raw_file" ] && [ -f "$raw_file" ] && cat "$raw_file" >> "$work/raw" && rm -rf "$(dirname "$raw_file")"
}

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
reads=$(for t in $tests; do [ "$t" != stor ] && echo "$t"; done)
[ -n "$reads" ] && compare "$ROUNDS" anonymous bench@ $reads
case " $tests " in *" stor "*) compare "$ROUNDS" ftpbench benchpw stor;; esac
if [ $small = 1 ]; then
  for r in $(seq "$ROUNDS"); do small_round "$r"; done
fi
for s in "${servers[@]}"; do alive "$s" "${pid[$s]}" || true; done

echo
echo "transfers.sh, started $started, $ROUNDS rounds, $(nproc) CPUs, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "servers: ${servers[*]}; quenlow=$BIN (port $OUR_PORT), vsftpd $(dpkg-query -W -f '${Version}' vsftpd 2> /dev/null) (port $VSFTPD_PORT)"
[ -n "$BASE_BIN" ] && echo "baseline=$BASE_BIN (port $BASE_PORT)"
[ -s "$work/raw" ] || exit 1
$PY - "$work/raw" "${servers[@]}" << 'PY'
import sys, statistics as st
path, names = sys.argv[1], sys.argv[2:]
val = {}                                   # (figure, server) -> {round: value}
for line in open(path):
    srv, rnd, fig, v = line.split()[:4]
    if v != "NA":
        val.setdefault((fig, srv), {})[rnd] = float(v)
fmt = lambda x: ("%.0f" if abs(x) >= 100 else "%.3g") % x

def cell(fig, srv):
    xs = list(val.get((fig, srv), {}).values())
    return "%s [%s-%s]" % tuple(map(fmt, (st.median(xs), min(xs), max(xs)))) if xs else "NA"

def ratio(fig, invert, other="vsftpd"):
    ours, peer = val.get((fig, "quenlow"), {}), val.get((fig, other), {})
    rs = [(peer[r] / ours[r] if invert else ours[r] / peer[r]) for r in ours if r in peer and ours[r] and peer[r]]
    return st.median(rs) if rs else None

rows = (  # figure, label, invert (lower is better), goal
    ("retr_1g_MBps", "RETR 1 GiB, MB/s", False, 1.0),
    ("stor_1g_MBps", "STOR 1 GiB, MB/s", False, 1.0),
    ("list_10k_ms", "LIST 10,000 entries, ms", True, 1.5),
    ("conc32_MBps", "32 x RETR 64 MiB, MB/s", False, 1.0),
    ("small_files_per_s", "lftp mirror 10,000 x 4 KiB, files/s", False, 1.5),
    ("small_idle_files_per_s", "the same, 2,000 idle sessions, files/s", False, None),
)
print()
print("| figure | " + " | ".join(names) + " | quenlow vs vsftpd (median of rounds) | goal |")
print("|---" * (len(names) + 3) + "|")
for fig, label, invert, goal in rows:
    if not any((fig, n) in val for n in names):
        continue
    if goal is None:
        # Ours with the idle sessions against ours without them, round by round.
        idle, plain = val.get((fig, "quenlow"), {}), val.get(("small_files_per_s", "quenlow"), {})
        rs = [idle[r] / plain[r] for r in idle if r in plain and plain[r]]
        own = st.median(rs) if rs else None
        peer = ratio(fig, False)
        print("| %s | %s | ours/vsftpd %s; ours idle/ours plain %s | >= 0.9 of our own: %s |" % (
            label, " | ".join(cell(fig, n) for n in names),
            "NA" if peer is None else "%.3f" % peer, "NA" if own is None else "%.3f" % own,
            "NA" if own is None else "met" if own >= 0.9 else "NOT met"))
        continue
    r = ratio(fig, invert)
    kind = "speed vsftpd_ms/ours_ms" if invert else "ours/vsftpd"
    print("| %s | %s | %s | >= %.1f: %s |" % (label, " | ".join(cell(fig, n) for n in names),
          kind + " " + ("%.3f" % r if r is not None else "NA"), goal,
          "NA" if r is None else "met" if r >= goal else "NOT met"))
for fig, label in (("conc32_server_rss_MB", "peak RSS during 32 x RETR, MiB"),
                   ("conc32_server_pss_MB", "peak PSS during 32 x RETR, MiB")):
    if any((fig, n) in val for n in names):
        peak = max(val.get((fig, "quenlow"), {}).values(), default=None)
        goal = "" if "pss" in fig else "< 24 (highest round): %s" % (
            "NA" if peak is None else "met" if peak < 24 else "NOT met")
        print("| %s | %s | | %s |" % (label, " | ".join(cell(fig, n) for n in names), goal))
if any(("list_10k_bytes", n) in val for n in names):
    print("| LIST 10,000 entries, bytes | %s | | |" % " | ".join(cell("list_10k_bytes", n) for n in names))
if any(srv == "baseline" for _, srv in val):
    print()
    print("| against the baseline build | quenlow | baseline | quenlow/baseline (median of rounds) |")
    print("|---|---|---|---|")
    for fig, label, invert, _ in rows:
        r = ratio(fig, False, other="baseline")
        if r is not None:
            print("| %s | %s | %s | %.3f |" % (label, cell(fig, "quenlow"), cell(fig, "baseline"), r))
PY
