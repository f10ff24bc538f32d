#!/bin/bash
# tls.sh — FTPS of `quenlow-ftp --no-gui` beside vsftpd with TLS (Debian's, strict session reuse),
# in one run, curl as the reader of both. Explicit TLS throughout: AUTH TLS, PBSZ 0, PROT P.
#   retr    RETR of the 1 GiB file                                   MB/s, higher is better
#   stor    STOR of a 1 GiB file                                     MB/s, higher is better
#   conc    CONC (8) clients at once, each RETR of the 64 MiB file   aggregate MB/s
#   login   a TLS login (connect to 230: greeting, AUTH TLS, handshake, USER, PASS, as anonymous)
#           while the server is idle, and while CONC TLS RETRs of the 64 MiB file run: median ms
#           of each, and busy/idle per server
#   cpu     the server's CPU per TLS login session (CPU_SESSIONS of them, QUIT included), from a
#           cpuacct cgroup holding the server and every process it starts (vsftpd's sessions)
# retr, stor and conc run the shared compare.sh / bench.sh, with curl called through a wrapper
# that adds --ssl-reqd and --insecure, so the shared measure runs as is over TLS. (Plain FTP
# beside an earlier build: BASE_BIN with transfers.sh and sessions.sh.)
# Prints compare.sh's tables, then a summary: medians [min-max] and the median per-round ratio
# ours/vsftpd against the goals.
# Env: ROUNDS=5 TESTS="retr stor conc login cpu" CONC=8 LOGINS=30 CPU_SESSIONS=200
#      OUR_PORT=2143 VSFTPD_PORT=2144 BIN, SHARED_BENCH (servers.sh)
set -u
ROUNDS=${ROUNDS:-5} TESTS=${TESTS:-retr stor conc login cpu} LOGINS=${LOGINS:-30}
CPU_SESSIONS=${CPU_SESSIONS:-200} OUR_PORT=${OUR_PORT:-2143} VSFTPD_PORT=${VSFTPD_PORT:-2144}
export CONC=${CONC:-8}
H=127.0.0.1
cgroups=/sys/fs/cgroup/cpuacct

. "$(dirname "$0")/servers.sh"
work=$(mktemp -d /tmp/qftp-tls.XXXXXX)
cleanup() {
  stop_servers
  for g in "$cgroups"/qftp-tls-$$-*; do [ -d "$g" ] && rmdir "$g" 2> /dev/null; done
  rm -f "$DATA/home/up_bench_$OUR_PORT.bin" "$DATA/home/up_bench_$VSFTPD_PORT.bin"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
need_data
has() { case " $TESTS " in *" $1 "*) return 0;; esac; return 1; }

# compare NAME=PORT... -- ROUNDS USER PASS TESTS...: the shared compare.sh; its table on stdout, its
# raw figures appended to $work/raw
compare() {
  local specs=() rounds u pw
  while [ "$1" != -- ]; do specs+=("${1%%=*}=$H:${1#*=}"); shift; done; shift
  rounds=$1 u=$2 pw=$3; shift 3
  local with=() s; for s in "${specs[@]}"; do with+=("$s:$u:$pw"); done
  TESTS="$*" CONC_USER=$u CONC_PASS=$pw "$SHARED_BENCH/compare.sh" "$rounds" "${with[@]}" \
    2> "$work/compare.err"
  local raw; raw=$(sed -n 's/^raw per-round figures: //p' "$work/compare.err")
  [ -n "$raw" ] && [ -f "$raw" ] && cat "$raw" >> "$work/raw" && rm -rf "$(dirname "$raw")"
}

started=$(date -u '+%Y-%m-%d %H:%M:%S UTC')
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

# curl over TLS for the shared measure.
mkdir -p "$work/tls-bin"
printf '#!/bin/sh\nexec /usr/bin/curl --ssl-reqd --insecure "$@"\n' > "$work/tls-bin/curl"
chmod +x "$work/tls-bin/curl"
export PATH="$work/tls-bin:$PATH"
export VSFTPD_CONF=$SHARED_BENCH/vsftpd-tls.conf

declare -A port pid
servers=()
start_vsftpd "$VSFTPD_PORT" && { port[vsftpd]=$VSFTPD_PORT; pid[vsftpd]=$vsftpd_pid; servers+=(vsftpd); }
start_quenlow "$OUR_PORT" && { port[quenlow]=$OUR_PORT; pid[quenlow]=$quenlow_pid; servers+=(quenlow); }
[ ${#servers[@]} = 2 ] || { echo "both servers are needed" >&2; exit 1; }
grep '^TLS certificate' "$work/quenlow.log" >&2

# Each server and the processes it starts in a cpuacct group of its own.
for s in "${servers[@]}"; do
  g=$cgroups/qftp-tls-$$-$s
  mkdir -p "$g" 2> /dev/null && echo "${pid[$s]}" > "$g/cgroup.procs" 2> /dev/null \
    || echo "no cpuacct group for $s: the cpu test is left out" >&2
done
cpu_ns() { cat "$cgroups/qftp-tls-$$-$1/cpuacct.usage" 2> /dev/null || echo NA; }

# One small protected transfer each way on each server, showing a failure before measuring.
for s in "${servers[@]}"; do
  url=ftp://$H:${port[$s]}
  curl -sS --max-time 20 -u anonymous:bench@ -o "$work/got" "$url/hello.txt" \
    && cmp -s "$work/got" "$DATA/pub/hello.txt" || { echo "$s: RETR over TLS failed" >&2; exit 1; }
done

specs=(vsftpd="$VSFTPD_PORT" quenlow="$OUR_PORT")
reads=$(for t in retr conc; do has $t && echo $t; done)
[ -n "$reads" ] && compare "${specs[@]}" -- "$ROUNDS" anonymous bench@ $reads
has stor && compare "${specs[@]}" -- "$ROUNDS" ftpbench benchpw stor

# login_round ROUND SERVER: idle logins, then logins while CONC TLS RETRs run.
login_round() {
  local r=$1 s=$2 p=${port[$2]} idle busy done=$work/done curls=() c
  idle=$($PY "$bench_dir/tls_logins.py" $H "$p" anonymous bench@ "$LOGINS" | cut -d' ' -f1)
  rm -f "$done"
  for _ in $(seq "$CONC"); do
    curl -s --max-time 120 -u anonymous:bench@ -o /dev/null "ftp://$H:$p/mid64m.bin" & curls+=($!)
  done
  $PY "$bench_dir/tls_logins.py" $H "$p" anonymous bench@ 500 "$done" > "$work/busy" &
  local logins=$!
  for c in "${curls[@]}"; do wait "$c"; done
  touch "$done"
  wait "$logins"
  busy=$(cut -d' ' -f1 "$work/busy")
  echo "$s $r login_idle_ms ${idle:-NA}" >> "$work/raw"
  echo "$s $r login_busy_ms ${busy:-NA}" >> "$work/raw"
  local n; n=$(cut -d' ' -f2 "$work/busy")
  echo "$s $r login_busy_logins ${n:-NA}" >> "$work/raw"
}

# cpu_round ROUND SERVER: the server's CPU per TLS login session.
cpu_round() {
  local r=$1 s=$2 before after
  before=$(cpu_ns "$s")
  $PY "$bench_dir/tls_logins.py" $H "${port[$s]}" anonymous bench@ "$CPU_SESSIONS" > /dev/null
  after=$(cpu_ns "$s")
  if [ "$before" = NA ] || [ "$after" = NA ]; then v=NA
  else v=$(awk -v a="$before" -v b="$after" -v n="$CPU_SESSIONS" 'BEGIN{printf "%.3f", (b-a)/n/1e6}')
  fi
  echo "$s $r cpu_ms_per_tls_session $v" >> "$work/raw"
}

for r in $(seq "$ROUNDS"); do
  for s in "${servers[@]}"; do
    has login && login_round "$r" "$s"
    has cpu && cpu_round "$r" "$s"
  done
  echo "round $r of logins done" >&2
done
for s in "${servers[@]}"; do alive "$s" "${pid[$s]}" || true; done

echo
echo "tls.sh, started $started, $ROUNDS rounds, $(nproc) CPUs, load average at the start $load_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
echo "quenlow=$BIN (port $OUR_PORT), vsftpd $(dpkg-query -W -f '${Version}' vsftpd 2> /dev/null) with vsftpd-tls.conf (port $VSFTPD_PORT)"
$PY - "$work/raw" << 'PY'
import sys, statistics as st
val = {}                                   # (figure, server) -> {round: value}
for line in open(sys.argv[1]):
    if len(line.split()) < 4:
        continue
    srv, rnd, fig, v = line.split()[:4]
    if v != "NA":
        val.setdefault((fig, srv), {})[rnd] = float(v)
fmt = lambda x: ("%.0f" if abs(x) >= 100 else "%.3g") % x

def cell(fig, srv):
    xs = list(val.get((fig, srv), {}).values())
    return "%s [%s-%s]" % tuple(map(fmt, (st.median(xs), min(xs), max(xs)))) if xs else "NA"

def ratio(num, den):                       # median over rounds of num/den; each (figure, server)
    a, b = val.get(num, {}), val.get(den, {})
    rs = [a[r] / b[r] for r in a if r in b and b[r]]
    return st.median(rs) if rs else None

def show(label, left, right, r, goal, better_low=False):
    verdict = "" if goal is None or r is None else (
        "met" if (r <= goal if better_low else r >= goal) else "NOT met")
    bound = "" if goal is None else ("<= " if better_low else ">= ") + "%.1f" % goal
    print("| %s | %s | %s | %s | %s %s |" % (label, left, right, "NA" if r is None else "%.2f" % r,
                                             bound, verdict))

print()
print("| figure | vsftpd-tls | quenlow | ratio | goal |")
print("|---|---|---|---|---|")
for fig, label, goal in (("retr_1g_MBps", "TLS RETR 1 GiB, MB/s", 2.0),
                         ("stor_1g_MBps", "TLS STOR 1 GiB, MB/s", 2.0),
                         ("conc32_MBps", "TLS 8 x RETR 64 MiB, aggregate MB/s", 1.0)):
    if (fig, "quenlow") in val:
        show(label, cell(fig, "vsftpd"), cell(fig, "quenlow"),
             ratio((fig, "quenlow"), (fig, "vsftpd")), goal)
for fig, label in (("login_idle_ms", "TLS login, idle, ms"),
                   ("login_busy_ms", "TLS login during 8 TLS RETRs, ms")):
    if (fig, "quenlow") in val:
        show(label, cell(fig, "vsftpd"), cell(fig, "quenlow"),
             ratio((fig, "quenlow"), (fig, "vsftpd")), None)
for srv in ("vsftpd", "quenlow"):
    if ("login_busy_ms", srv) in val:
        show("%s: login busy / idle" % srv, "", "", ratio(("login_busy_ms", srv),
             ("login_idle_ms", srv)), 2.0 if srv == "quenlow" else None, better_low=True)
if ("cpu_ms_per_tls_session", "quenlow") in val:
    show("server CPU per TLS login session, ms (ratio: lower is better)",
         cell("cpu_ms_per_tls_session", "vsftpd"), cell("cpu_ms_per_tls_session", "quenlow"),
         ratio(("cpu_ms_per_tls_session", "quenlow"), ("cpu_ms_per_tls_session", "vsftpd")), None)
PY
