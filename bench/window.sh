#!/bin/bash
# window.sh — does the window slow the server? One run measures two copies of our program side by
# side on 127.0.0.1: `quenlow-ftp --no-gui` (headless) and `quenlow-ftp --status` with its main window
# and the status window up under Xvfb (window), every round against both in turn (order alternating):
#   retr   RETR of the 1 GiB file, MB/s                 (shared compare.sh / bench.sh, curl, passive)
#   conc   32 clients at once, each RETR of the 64 MiB file, aggregate MB/s
#   seq    SEQ sequential sessions (connect, USER, PASS, PWD, QUIT) per second (shared sessions.py),
#          and the server process's CPU time per session meanwhile (all its threads, from
#          /proc/PID/task/*/schedstat), which the speed of the Python client does not cap
#   cconc  CLIENTS client processes doing PER_CLIENT sessions each, sessions per second
# and each server's VmRSS before and after the SEQ sessions of every round (it should stay flat).
# Prints medians [min-max] and the median per-round ratio window/headless against the goals:
# RETR and 32 x RETR >= 0.95, sessions per second >= 0.8, CPU per session <= 1.25.
# Env: ROUNDS=3 SEQ=2000 CLIENTS=8 PER_CLIENT=250 WARMUP=1000 OUR_PORT=2233 WINDOW_PORT=2234
#      XVFB_DISPLAY=:73 PIN_CPU=<the last CPU> (empty: no pinning) TESTS="retr conc seq cconc"
#      BIN, SHARED_BENCH: see servers.sh. Needs Xvfb (apt-get install xvfb).
set -u
ROUNDS=${ROUNDS:-3} SEQ=${SEQ:-2000} CLIENTS=${CLIENTS:-8} PER_CLIENT=${PER_CLIENT:-250}
WARMUP=${WARMUP:-1000} OUR_PORT=${OUR_PORT:-2233} WINDOW_PORT=${WINDOW_PORT:-2234}
XVFB_DISPLAY=${XVFB_DISPLAY:-:73} PIN_CPU=${PIN_CPU-$(($(nproc) - 1))} TESTS=${TESTS:-retr conc seq cconc}
H=127.0.0.1 U=ftpbench PW=benchpw

. "$(dirname "$0")/servers.sh"
work=$(mktemp -d /tmp/qftp-window.XXXXXX)
xvfb_pid=""
cleanup() {
  stop_servers
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null && wait "$xvfb_pid" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_data
command -v Xvfb > /dev/null || { echo "Xvfb is missing (apt-get install xvfb)" >&2; exit 2; }

# The X server: -noreset, so that it does not restart between clients.
x_socket=/tmp/.X11-unix/X${XVFB_DISPLAY#:}
[ -e "$x_socket" ] && { echo "display $XVFB_DISPLAY is taken (set XVFB_DISPLAY)" >&2; exit 2; }
Xvfb "$XVFB_DISPLAY" -noreset -screen 0 1280x800x24 > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -e "$x_socket" ] && break; sleep 0.1; done
[ -e "$x_socket" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }

# headless: servers.sh's start_quenlow. window: the same configuration, the program with its windows.
start_quenlow "$OUR_PORT" || exit 1
headless_pid=$quenlow_pid
window_dir=$work/window-config
mkdir -p "$window_dir"
sed "s/^ListenPort=.*/ListenPort=$WINDOW_PORT/" "$work/quenlow-config/FTPS.INI" > "$window_dir/FTPS.INI"
chmod 600 "$window_dir/FTPS.INI"
port_in_use "$WINDOW_PORT" && { echo "port $WINDOW_PORT already in use (set WINDOW_PORT)" >&2; exit 1; }
DISPLAY=$XVFB_DISPLAY XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=xcb \
  "$BIN" --status --config-dir "$window_dir" > "$work/window.log" 2>&1 < /dev/null &
window_pid=$!; server_pids+=("$window_pid")
wait_listening "quenlow-ftp (window)" "$window_pid" "$WINDOW_PORT" "$work/window.log" || exit 1

declare -A port=([headless]=$OUR_PORT [window]=$WINDOW_PORT) pid=([headless]=$headless_pid [window]=$window_pid)
pin=()
if [ -n "$PIN_CPU" ]; then
  for s in headless window; do taskset -apc "$PIN_CPU" "${pid[$s]}" > /dev/null; done
  pin=(taskset -c "$PIN_CPU")
fi
for s in headless window; do
  $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 1 20 > /dev/null \
    || { echo "$s: check session failed" >&2; exit 1; }
done

raw=$work/raw                                    # lines: SERVER ROUND FIGURE VALUE
# cpu_ns PID: CPU time the process has run so far, in ns (all its threads)
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2> /dev/null | awk '{s+=$1} END{printf "%.0f", s}'; }
record() { echo "$1 $2 $3 $4" >> "$raw"; }
has() { case " $TESTS " in *" $1 "*) return 0;; esac; return 1; }

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
# Transfers: compare.sh alternates the servers within each round itself.
ttests=$(for t in retr conc; do has $t && echo $t; done | xargs)
if [ -n "$ttests" ]; then
  TESTS="$ttests" "$SHARED_BENCH/compare.sh" "$ROUNDS" "headless=$H:$OUR_PORT:anonymous:bench@" \
    "window=$H:$WINDOW_PORT:anonymous:bench@" > "$work/table" 2> "$work/compare.err"
  raw_file=$(sed -n 's/^raw per-round figures: //p' "$work/compare.err")
  if [ -n "$raw_file" ] && [ -f "$raw_file" ]; then
    awk '{print $1, $2, $3, $4}' "$raw_file" >> "$raw"; rm -rf "$(dirname "$raw_file")"
  else
    echo "compare.sh gave no figures:" >&2; tail -n 5 "$work/compare.err" >&2
  fi
fi
for s in headless window; do
  $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 2 "$WARMUP" > /dev/null
done
for r in $(seq "$ROUNDS"); do
  order=(headless window)
  [ $((r % 2)) = 0 ] && order=(window headless)
  for s in "${order[@]}"; do
    alive "$s" "${pid[$s]}" || exit 1
    record "$s" "$r" rss_before_kB "$(rss_kb "${pid[$s]}")"
    if has seq; then
      c0=$(cpu_ns "${pid[$s]}")
      v=$(timeout 150 "${pin[@]}" $PY "$SHARED_BENCH/sessions.py" $H "${port[$s]}" $U $PW "$SEQ" 2> "$work/err") \
        || { echo "round $r $s seq failed: $(tail -n 2 "$work/err")" >&2; v=NA; }
      c1=$(cpu_ns "${pid[$s]}")
      record "$s" "$r" seq "${v:-NA}"
      [ "${v:-NA}" != NA ] && record "$s" "$r" seq_cpu_us "$(awk -v a="$c0" -v b="$c1" -v n="$SEQ" 'BEGIN{printf "%.1f", (b-a)/n/1000}')"
    fi
    record "$s" "$r" rss_after_kB "$(rss_kb "${pid[$s]}")"
    if has cconc; then
      v=$(timeout 150 $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW "$CLIENTS" "$PER_CLIENT" 2> "$work/err") \
        || { echo "round $r $s cconc failed: $(tail -n 2 "$work/err")" >&2; v=NA; }
      record "$s" "$r" cconc "${v:-NA}"
    fi
  done
  echo "round $r of $ROUNDS done" >&2
done
for s in headless window; do alive "$s" "${pid[$s]}" || true; done

echo "window.sh, started $started, $ROUNDS rounds, $(nproc) CPUs, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "program $BIN: headless on port $OUR_PORT, window (status window shown, Xvfb $XVFB_DISPLAY) on port $WINDOW_PORT; pinned to CPU ${PIN_CPU:-none}"
[ -s "$raw" ] || exit 1
$PY - "$raw" "$SEQ" "$CLIENTS" "$PER_CLIENT" << 'PY'
import sys, statistics as st
path, seq, clients, per_client = sys.argv[1:]
val = {}
for line in open(path):
    srv, rnd, fig, v = line.split()[:4]
    if v != "NA":
        val.setdefault((fig, srv), {})[rnd] = float(v)
fmt = lambda x: ("%.0f" if abs(x) >= 100 else "%.3g") % x
def cell(fig, srv):
    xs = list(val.get((fig, srv), {}).values())
    return "%s [%s-%s]" % tuple(map(fmt, (st.median(xs), min(xs), max(xs)))) if xs else "NA"
def ratio(fig):
    w, h = val.get((fig, "window"), {}), val.get((fig, "headless"), {})
    rs = [w[r] / h[r] for r in w if r in h and w[r] and h[r]]
    return st.median(rs) if rs else None
rows = (("retr_1g_MBps", "RETR 1 GiB, MB/s", 0.95), ("conc32_MBps", "32 x RETR 64 MiB, MB/s", 0.95),
        ("seq", "%s sequential sessions, per s" % seq, 0.8),
        ("seq_cpu_us", "server CPU per session over %s sequential, us" % seq, -1.25),
        ("cconc", "%s clients x %s sessions, per s" % (clients, per_client), 0.8))
print()
print("| figure | headless | window | window/headless (median of rounds) | goal |")
print("|---|---|---|---|---|")
for fig, label, goal in rows:
    if not any((fig, s) in val for s in ("headless", "window")):
        continue
    r = ratio(fig)
    # A negative goal is an upper bound (a cost), a positive one a lower bound (a rate).
    met = None if r is None else r <= -goal if goal < 0 else r >= goal
    print("| %s | %s | %s | %s | %s %.2f: %s |" % (label, cell(fig, "headless"), cell(fig, "window"),
          "NA" if r is None else "%.3f" % r, "<=" if goal < 0 else ">=", abs(goal),
          "NA" if met is None else "met" if met else "NOT met"))
print()
print("| VmRSS, kB, after each round's %s sessions | headless | window |" % seq)
print("|---|---|---|")
rounds = sorted({r for (f, s), d in val.items() if f == "rss_after_kB" for r in d}, key=int)
for r in rounds:
    print("| round %s | %s | %s |" % (r, *(fmt(val.get(("rss_after_kB", s), {}).get(r, float("nan"))) for s in ("headless", "window"))))
for s in ("headless", "window"):
    d = val.get(("rss_after_kB", s), {})
    if len(d) >= 2:
        first, last = d[rounds[0]], d[rounds[-1]]
        print("%s: VmRSS from round %s to round %s: %+.0f kB" % (s, rounds[0], rounds[-1], last - first))
PY
