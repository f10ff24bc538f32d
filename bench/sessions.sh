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
# Env: ROUNDS=5 SEQ=1000 CLIENTS=8 PER_CLIENT=250 OUR_PORT=2131 PEER_PORT=2132
#      SERVERS="quenlow pyftpdlib" (name one alone to try the script)  BIN, SHARED_BENCH: see servers.sh
set -u
ROUNDS=${ROUNDS:-5} SEQ=${SEQ:-1000} CLIENTS=${CLIENTS:-8} PER_CLIENT=${PER_CLIENT:-250}
OUR_PORT=${OUR_PORT:-2131} PEER_PORT=${PEER_PORT:-2132} SERVERS=${SERVERS:-quenlow pyftpdlib}
H=127.0.0.1 U=ftpbench PW=benchpw

. "$(dirname "$0")/servers.sh"
work=$(mktemp -d /tmp/qftp-sessions.XXXXXX)
trap 'stop_servers; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM
need_data

declare -A port pid
active=()
for s in $SERVERS; do
  case $s in
    quenlow) start_quenlow "$OUR_PORT" || continue; port[$s]=$OUR_PORT pid[$s]=$quenlow_pid;;
    pyftpdlib) start_pyftpdlib "$PEER_PORT" || continue; port[$s]=$PEER_PORT pid[$s]=$pyftpdlib_pid;;
    *) echo "unknown server $s (quenlow, pyftpdlib)" >&2; exit 2;;
  esac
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
# measure SERVER ROUND FIGURE COMMAND...: records the figure the command prints, or NA with its error
measure() {
  local s=$1 r=$2 fig=$3 out; shift 3
  if out=$("$@" 2> "$work/err") && [ -n "$out" ]; then
    record "$s" "$r" "$fig" "$out"
  else
    record "$s" "$r" "$fig" NA
    echo "round $r, $s, $fig failed: $(tail -n 3 "$work/err" | tr '\n' ' ')" >&2
    # sessions.py reports only the reply code; one client session shows the reply line itself
    [ "$fig" = seq ] && $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW 1 1 2>&1 > /dev/null | sed 's/^/  /' >&2
  fi
}

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
for r in $(seq "$ROUNDS"); do
  order=("${active[@]}")
  [ $((r % 2)) = 0 ] && mapfile -t order < <(printf "%s\n" "${active[@]}" | tac)
  for s in "${order[@]}"; do
    alive "$s" "${pid[$s]}" || continue
    [ "$s" = quenlow ] && record "$s" "$r" rss_before_kB "$(rss_kb "${pid[$s]}")"
    measure "$s" "$r" seq timeout 150 $PY "$SHARED_BENCH/sessions.py" $H "${port[$s]}" $U $PW "$SEQ"
    [ "$s" = quenlow ] && record "$s" "$r" rss_after_kB "$(rss_kb "${pid[$s]}")"
    measure "$s" "$r" conc timeout 150 $PY "$bench_dir/session_client.py" $H "${port[$s]}" $U $PW "$CLIENTS" "$PER_CLIENT"
  done
  echo "round $r of $ROUNDS done" >&2
done
for s in "${active[@]}"; do alive "$s" "${pid[$s]}" || true; done

echo "sessions.sh, started $started, $ROUNDS rounds, $(nproc) CPUs, load average at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "servers: quenlow=$BIN (port $OUR_PORT), pyftpdlib $($PY -c 'import pyftpdlib; print(pyftpdlib.__ver__)') (port $PEER_PORT), clients: $($PY --version)"
[ -s "$raw" ] || exit 1
$PY - "$raw" "$SEQ" "$CLIENTS" "$PER_CLIENT" << 'PY'
import sys, statistics as st
path, seq, clients, per_client = sys.argv[1], *sys.argv[2:]
val = {}                                   # (figure, server) -> {round: value}
for line in open(path):
    srv, rnd, fig, v = line.split()
    if v != "NA":
        val.setdefault((fig, srv), {})[int(rnd)] = float(v)

def cell(fig, srv):
    xs = list(val.get((fig, srv), {}).values())
    return "%.0f [%.0f-%.0f]" % (st.median(xs), min(xs), max(xs)) if xs else "NA"

print()
print("| sessions per second | quenlow | pyftpdlib | quenlow/pyftpdlib (median of rounds) | goal >= 2.0 |")
print("|---|---|---|---|---|")
for fig, name in (("seq", "%s sequential" % seq), ("conc", "%s clients x %s" % (clients, per_client))):
    ours, peer = val.get((fig, "quenlow"), {}), val.get((fig, "pyftpdlib"), {})
    ratios = [ours[r] / peer[r] for r in ours if r in peer and peer[r]]
    ratio = st.median(ratios) if ratios else None
    print("| %s | %s | %s | %s | %s |" % (name, cell(fig, "quenlow"), cell(fig, "pyftpdlib"),
          "%.2f" % ratio if ratio else "NA", "NA" if ratio is None else "met" if ratio >= 2.0 else "NOT met"))

before, after = val.get(("rss_before_kB", "quenlow"), {}), val.get(("rss_after_kB", "quenlow"), {})
if before:
    print()
    print("quenlow VmRSS in kB before/after the %s sequential sessions, per round: %s" % (seq, "  ".join(
        "%d/%s" % (before[r], "%d" % after[r] if r in after else "NA") for r in sorted(before))))
    first, last = min(before), max(after) if after else None
    if last is not None:
        print("quenlow VmRSS from before round %d to after round %d: %d -> %d kB (%+d kB)"
              % (first, last, before[first], after[last], after[last] - before[first]))
PY
