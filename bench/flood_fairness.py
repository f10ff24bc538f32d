#!/usr/bin/env python3
"""flood_fairness.py: how long a login waits while another client floods the server with pipelined
commands. One client sends FLOOD NOOP lines in one go and reads its replies; meanwhile a second client
connects and logs in (greeting, USER, PASS). Prints the median [min-max] of the login's duration over
ROUNDS rounds, with and without the flood, and their ratio.

Env: BIN (default build/quenlow-ftp), PORT (default 2335), ROUNDS (default 9), FLOOD (default 50000).
The server runs with a private configuration directory on 127.0.0.1 and is stopped at the end."""

import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

BIN = os.environ.get("BIN", "build/quenlow-ftp")
PORT = int(os.environ.get("PORT", "2335"))
ROUNDS = int(os.environ.get("ROUNDS", "9"))
FLOOD = int(os.environ.get("FLOOD", "50000"))
HOST = "127.0.0.1"


def read_reply(sock, buffer):
    while b"\n" not in buffer[0]:
        chunk = sock.recv(65536)
        if not chunk:
            raise RuntimeError("connection closed")
        buffer[0] += chunk
    line, _, buffer[0] = buffer[0].partition(b"\n")
    return line


def login():
    sock = socket.create_connection((HOST, PORT), timeout=30)
    buffer = [b""]
    read_reply(sock, buffer)
    sock.sendall(b"USER bench\r\n")
    read_reply(sock, buffer)
    sock.sendall(b"PASS pw\r\n")
    if not read_reply(sock, buffer).startswith(b"230"):
        raise RuntimeError("login refused")
    return sock


def flood_round(flood):
    flooder = login() if flood else None
    done = threading.Event()

    def drain():
        seen = 0
        while seen < FLOOD:
            chunk = flooder.recv(1 << 16)
            if not chunk:
                break
            seen += chunk.count(b"\n")
        done.set()

    if flood:
        threading.Thread(target=drain, daemon=True).start()
        flooder.sendall(b"NOOP\r\n" * FLOOD)
    started = time.perf_counter()
    sock = login()
    took = time.perf_counter() - started
    sock.close()
    if flood:
        done.wait(60)
        flooder.close()
    return took * 1000


def main():
    base = tempfile.mkdtemp(prefix="qftp-flood-")
    with open(os.path.join(base, "FTPS.INI"), "w") as f:
        f.write(f"[Security]\nMaxConns=8\nIPFilter=0.0.0.0\nTimeout=300\nListenPort={PORT}\n"
                f"[bench]\nPassword=pw\nHomeDir={base}\n")
    proc = subprocess.Popen([BIN, "--no-gui", "--config-dir", base], stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, env=dict(os.environ, TMPDIR=base))
    try:
        line = proc.stdout.readline().decode()
        if not re.match(r"^Quenlow FTP server listening", line):
            sys.exit(f"server did not start: {line!r}")
        threading.Thread(target=proc.stdout.read, daemon=True).start()
        figures = {True: [], False: []}
        for _ in range(ROUNDS):
            for flood in (False, True):
                figures[flood].append(flood_round(flood))
        for flood in (False, True):
            values = figures[flood]
            print(f"login {'during a flood of %d lines' % FLOOD if flood else 'alone':32s} "
                  f"median {statistics.median(values):7.2f} ms "
                  f"[{min(values):.2f}-{max(values):.2f}]")
        print(f"ratio flood/alone (medians): "
              f"{statistics.median(figures[True]) / statistics.median(figures[False]):.1f}")
    finally:
        proc.send_signal(signal.SIGTERM)
        proc.wait(10)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
