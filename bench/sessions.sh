#!/bin/bash
# sessions.sh — control sessions per second of `quenlow-ftp --no-gui` beside pyftpdlib (Debian), in one run.
# A session: connect, 220 greeting, USER, PASS, PWD, QUIT, close; user ftpbench/benchpw, a plain-text
# password on both servers. The script starts both servers on 127.0.0.1, checks that each one completes a
# session, then runs ROUNDS rounds; in each, every server in turn (the order alternates from round to round):
#   seq    SEQ sequential sessions by one client (shared sessions.py)
#   conc   CLIENTS client processes at once, each doing PER_CLIENT sessions in a loop (session_client.py)
# and reads our server's VmRSS (/proc/PID/status) right before and right after the SEQ sessions.
# Prints per figure the median [min-max] of each server, the median of the per-round ratios
# ours/pyftpdlib, and our server's RSS per round (it should stay flat). Stops the servers it started.
# The servers and the sequential client run on one CPU (PIN_CPU): on this VM a wake-up that crosses
# CPUs costs far more than a session, so one client and one server on two CPUs measure little but that,
# and which CPUs the scheduler picks changes the figure by up to 5x. The concurrent clients run anywhere.
# It also prints each server's own CPU time per session (from /proc/PID/task/*/schedstat), which the speed of the
# Python clients does not cap. A warm-up of 2 x WARMUP sessions per server comes first.
# Our server alone is then measured once more per round while idle_sessions.py holds IDLE logged-in
# idle sessions open (seq_idle): the cost of an event must not grow with the sessions that wait,
# so its CPU per session is compared with that of the plain SEQ sessions (goal: at most 1.15x).
# With BASE_BIN (another build of our program, e.g. the last one merged) a third server "baseline"
# runs it the same way, and each figure also gets the ratio quenlow/baseline.
# Env: ROUNDS=5 SEQ=1000 CLIENTS=8 PER_CLIENT=250 WARMUP=1500 OUR_PORT=2131 PEER_PORT=2132
#      BASE_PORT=2133 IDLE=2000 (0: no seq_idle) PIN_CPU=<the last CPU> (empty: no pinning)
#      SERVERS="quenlow pyftpdlib" (name one alone to try the script)  BIN, SHARED_BENCH: see servers.sh
set -u
ROUNDS=${ROUNDS:-5} SEQ=${SEQ:-1000} CLIENTS=${CLIENTS:-8} PER_CLIENT=${PER_CLIENT:-250} WARMUP=${WARMUP:-1500}
IDLE=${IDLE:-2000}
PIN_CPU=${PIN_CPU-$(($(nproc) - 1))}
OUR_PORT=${OUR_PORT:-2131} PEER_PORT=${PEER_PORT:-2132} SERVERS=${SERVERS:-quenlow pyftpdlib}
BASE_PORT=${BASE_PORT:-2133} BASE_BIN=${BASE_BIN:-}
[ -n "$BASE_BIN" ] && SERVERS="$SERVERS baseline"
H=127.0.0.1 U=ftpbench PW=benchpw

. "$(dirname "$0")/servers.sh"
work=$(mktemp -d /tmp/qftp-sessions.XXXXXX)
trap 'stop_servers; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
need_data
# Room for IDLE held sessions on both ends (the holder and the server run under this limit).
ulimit -n $((IDLE * 2 + 1024)) 2> /dev/null || ulimit -n "$(ulimit -Hn)"
export MAX_CONNS=$((IDLE + 200))

declare -A port pid
active=()
for s in $SERVERS; do
  case $s in
    quenlow) start_quenlow "$OUR_PORT" || continue; port[$s]=$OUR_PORT pid[$s]=$quenlow_pid
             rss_start=$(rss_kb "$quenlow_pid");;
    pyftpdlib) start_pyftpdlib "$PEER_PORT" || continue; port[$s]=$PEER_PORT pid[$s]=$pyftpdlib_pid;;
    baseline) BIN=$BASE_BIN start_quenlow "$BASE_PORT" baseline || continue
              port[$s]=$BASE_PORT pid[$s]=$quenlow_pid;;
    *) echo "unknown server $s (quenlow, pyftpdlib, baseline)" >&2; exit 2;;
  esac
  pin=()
  if [ -n "$PIN_CPU" ]; then
    taskset -apc "$PIN_CPU" "${pid[$s]}" > /dev/null || { echo "cannot pin $s to CPU $PIN_CPU" >&2; exit 2; }
    pin=(taskset -c "$PIN_CPU")
  fi
  # one client, 20 sessions: shows the failing command and reply before any figure is taken
  if err=$($PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 1 20 2>&1 > /dev/null); then
    active+=("$s")
  else
    echo "$s: check session on port ${port[$s]} failed: $err" >&2
  fi
done
[ ${#active[@]} -gt 0 ] || { echo "no server to measure" >&2; exit 1; }

raw=$work/raw                                       # lines: SERVER ROUND FIGURE VALUE
record() { echo "$1 $2 $3 $4" >> "$raw"; }
# cpu_ns PID: CPU time the process has run so far, in ns (all its threads)
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{s+=$1} END{printf "%.0f", s}'; }
# measure SERVER ROUND FIGURE SESSIONS COMMAND...: records the figure the command prints and the server's
# CPU time per session (FIGURE_cpu_us), or NA with the command's error
measure() {
  local s=$1 r=$2 fig=$3 n=$4 out c0 c1; shift 4
  c0=$(cpu_ns "${pid[$s]}")
  if out=$("$@" 2> "$work/err") && [ -n "$out" ]; then
    c1=$(cpu_ns "${pid[$s]}")
    record "$s" "$r" "$fig" "$out"
    record "$s" "$r" "${fig}_cpu_us" "$(awk -v a="$c0" -v b="$c1" -v n="$n" 'BEGIN{printf "%.1f", (b-a)/n/1000}')"
  else
    record "$s" "$r" "$fig" NA
    echo "round $r, $s, $fig failed: $(tail -n 3 "$work/err" | tr '\n' ' ')" >&2
    # sessions.py reports only the reply code; one client session shows the reply line itself
    [ "$fig" = seq ] && $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 1 1 2>&1 > /dev/null | sed 's/^/  /' >&2
  fi
}

# seq_with_idle SERVER ROUND: the SEQ sessions again while IDLE logged-in sessions are held open.
seq_with_idle() {
  local s=$1 r=$2 ready fds
  fds=$(fd_count "${pid[$s]}")
  coproc holder { $PY "$bench_dir/idle_sessions.py" "${port[$s]}" "$IDLE" $U $PW; }
  read -r -t 180 ready <&"${holder[0]}"
  if [ "$ready" = "ready $IDLE" ]; then
    measure "$s" "$r" seq_idle "$SEQ" timeout 150 "${pin[@]}" $PY "$SHARED_BENCH/sessions.py" $H "${port[$s]}" $U $PW "$SEQ"
  else
    echo "round $r, $s: only '${ready:-nothing}' of $IDLE idle sessions logged in" >&2
    record "$s" "$r" seq_idle NA
  fi
  exec {holder[1]}>&-
  wait "$holder_PID" 2> /dev/null
  # The next figure must not pay for closing the held sessions: up to 30 s for them to go.
  for _ in $(seq 300); do [ "$(fd_count "${pid[$s]}")" -le $((fds + 8)) ] && break; sleep 0.1; done
}
fd_count() { ls "/proc/$1/fd" 2> /dev/null | wc -l; }

# This VM's CPUs run slow for a few seconds after being idle: bring them (and the servers) up to speed
for s in "${active[@]}"; do $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 2 "$WARMUP" > /dev/null; done

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
for r in $(seq "$ROUNDS"); do
  order=("${active[@]}")
  [ $((r % 2)) = 0 ] && mapfile -t order < <(printf "%s\n" "${active[@]}" | tac)
  for s in "${order[@]}"; do
    alive "$s" "${pid[$s]}" || continue
    [ "$s" = quenlow ] && record "$s" "$r" rss_before_kB "$(rss_kb "${pid[$s]}")"
    measure "$s" "$r" seq "$SEQ" timeout 150 "${pin[@]}" $PY "$SHARED_BENCH/sessions.py" $H "${port[$s]}" $U $PW "$SEQ"
    [ "$s" = quenlow ] && record "$s" "$r" rss_after_kB "$(rss_kb "${pid[$s]}")"
    measure "$s" "$r" conc $((CLIENTS * PER_CLIENT)) timeout 150 $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW "$CLIENTS" "$PER_CLIENT"
    [ "$s" = quenlow ] && [ "$IDLE" -gt 0 ] && seq_with_idle "$s" "$r"
  done
  echo "round $r of $ROUNDS done" >&2
done
for s in "${active[@]}"; do alive "$s" "${pid[$s]}" || true; done

echo "sessions.sh, started $started, $ROUNDS rounds, $(nproc) CPUs, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "servers and sequential client pinned to CPU: ${PIN_CPU:-none}"
echo "servers: quenlow=$BIN (port $OUR_PORT), pyftpdlib $($PY -c 'import pyftpdlib; print(pyftpdlib.__ver__)') (port $PEER_PORT), clients: $($PY --version)"
[ -n "$BASE_BIN" ] && echo "baseline=$BASE_BIN (port $BASE_PORT)"
[ -s "$raw" ] || exit 1
$PY - "$raw" "$SEQ" "$CLIENTS" "$PER_CLIENT" "${rss_start:-NA}" "$IDLE" << 'PY'
import sys, statistics as st
path, seq, clients, per_client, rss_start, idle = sys.argv[1], *sys.argv[2:]
val = {}                                   # (figure, server) -> {round: value}
for line in open(path):
    srv, rnd, fig, v = line.split()
    if v != "NA":
        val.setdefault((fig, srv), {})[int(rnd)] = float(v)

def cell(fig, srv, f="%.0f"):
    xs = list(val.get((fig, srv), {}).values())
    return ("%s [%s-%s]" % (f, f, f)) % (st.median(xs), min(xs), max(xs)) if xs else "NA"

def ratio(fig, invert=False, other="pyftpdlib"):
    ours, peer = val.get((fig, "quenlow"), {}), val.get((fig, other), {})
    rs = [(peer[r] / ours[r] if invert else ours[r] / peer[r]) for r in ours if r in peer and ours[r] and peer[r]]
    return st.median(rs) if rs else None

names = {"seq": "%s sequential" % seq, "conc": "%s clients x %s" % (clients, per_client),
         "seq_idle": "%s sequential, %s idle sessions held" % (seq, idle)}
print()
print("| sessions per second | quenlow | pyftpdlib | quenlow/pyftpdlib (median of rounds) | goal >= 2.0 |")
print("|---|---|---|---|---|")
for fig in ("seq", "conc"):
    r = ratio(fig)
    print("| %s | %s | %s | %s | %s |" % (names[fig], cell(fig, "quenlow"), cell(fig, "pyftpdlib"),
          "NA" if r is None else "%.3f" % r, "NA" if r is None else "met" if r >= 2.0 else "NOT met"))
if any(srv == "baseline" for _, srv in val):
    print()
    print("| against the baseline build | quenlow | baseline | quenlow/baseline (median of rounds) |")
    print("|---|---|---|---|")
    for fig, f in (("seq", "%.0f"), ("conc", "%.0f"), ("seq_cpu_us", "%.1f"), ("conc_cpu_us", "%.1f")):
        r = ratio(fig, other="baseline")
        print("| %s | %s | %s | %s |" % (fig, cell(fig, "quenlow", f), cell(fig, "baseline", f),
              "NA" if r is None else "%.3f" % r))
print()
print("| server CPU per session, us | quenlow | pyftpdlib | pyftpdlib/quenlow (median of rounds) |")
print("|---|---|---|---|")
for fig in ("seq", "conc"):
    r = ratio(fig + "_cpu_us", invert=True)
    print("| %s | %s | %s | %s |" % (names[fig], cell(fig + "_cpu_us", "quenlow", "%.1f"),
          cell(fig + "_cpu_us", "pyftpdlib", "%.1f"), "NA" if r is None else "%.3f" % r))

ours = lambda fig: val.get((fig, "quenlow"), {})
idle_cpu, plain_cpu = ours("seq_idle_cpu_us"), ours("seq_cpu_us")
rs = [idle_cpu[r] / plain_cpu[r] for r in idle_cpu if r in plain_cpu and plain_cpu[r]]
if rs:
    print()
    print("| quenlow, %s | server CPU per session, us | with/without idle sessions (median of rounds) | goal <= 1.15 |" % names["seq_idle"])
    print("|---|---|---|---|")
    r = st.median(rs)
    print("| without | %s | | |" % cell("seq_cpu_us", "quenlow", "%.1f"))
    print("| with | %s | %.3f | %s |" % (cell("seq_idle_cpu_us", "quenlow", "%.1f"), r, "met" if r <= 1.15 else "NOT met"))

before, after = val.get(("rss_before_kB", "quenlow"), {}), val.get(("rss_after_kB", "quenlow"), {})
if before:
    print()
    print("quenlow VmRSS in kB right after start: %s" % rss_start)
    print("quenlow VmRSS in kB before/after the %s sequential sessions, per round: %s" % (seq, "  ".join(
        "%d/%s" % (before[r], "%d" % after[r] if r in after else "NA") for r in sorted(before))))
    first, last = min(before), max(after) if after else None
    if last is not None:
        print("quenlow VmRSS from before round %d to after round %d: %d -> %d kB (%+d kB)"
              % (first, last, before[first], after[last], after[last] - before[first]))
PY
