#!/usr/bin/env python3
"""tls_logins.py HOST PORT USER PASS COUNT [UNTIL_FILE] -> prints "<median ms> <logins>".

COUNT TLS login sessions one after the other, each: connect, 220 greeting, AUTH TLS (234), the TLS
handshake, USER (331, or 230 for a server that wants no password of the anonymous user), PASS
(230), PWD (257), QUIT, close. A login's latency is the time from the
connect until the 230 reply. With UNTIL_FILE, logins go on (COUNT at most, 3 at least) until that
file exists: the caller touches it when the load it measures under has ended. The certificate is
not checked (the bench is about time, and both servers have self-signed ones). Standard library
only; every wait is bounded (10 s per connect or reply, 120 s in all); on a failure the step and
the reply go to stderr, nothing to stdout, and the exit status is 1."""
import os
import socket
import ssl
import statistics
import sys
import time

REPLY_TIMEOUT = 10.0
RUN_TIMEOUT = 120.0


def reply(f):
    line = f.readline(4096)
    if len(line) < 4 or not line[:3].isdigit():
        raise IOError("connection closed or malformed reply %r" % line)
    code = line[:3]
    if line[3:4] == b"-":
        while not (line[:3] == code and line[3:4] == b" "):
            line = f.readline(4096)
            if not line:
                raise IOError("connection closed inside a multi-line reply")
    return int(code), line.decode("latin-1").rstrip("\r\n")


def login(context, host, port, user, password):
    started = time.perf_counter()
    raw = socket.create_connection((host, port), timeout=REPLY_TIMEOUT)
    with raw:
        f = raw.makefile("rb")

        def step(sock, f, command, expected):
            if command is not None:
                sock.sendall(command.encode() + b"\r\n")
            code, text = reply(f)
            if code not in expected:
                raise IOError("%s -> %r" % ("PASS ****" if command and command.startswith("PASS")
                                            else command or "(greeting)", text))
            return code

        step(raw, f, None, (220,))
        step(raw, f, "AUTH TLS", (234,))
        tls = context.wrap_socket(raw, server_hostname=host)
        with tls:
            f = tls.makefile("rb")
            if step(tls, f, "USER " + user, (230, 331)) == 331:
                step(tls, f, "PASS " + password, (230,))
            latency = time.perf_counter() - started
            step(tls, f, "PWD", (257,))
            tls.sendall(b"QUIT\r\n")
            reply(f)
    return latency


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    count = int(sys.argv[5])
    until = sys.argv[6] if len(sys.argv) > 6 else None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    deadline = time.monotonic() + RUN_TIMEOUT
    times = []
    try:
        while len(times) < count and time.monotonic() < deadline:
            if until and len(times) >= 3 and os.path.exists(until):
                break
            times.append(login(context, host, port, user, password))
    except (OSError, ssl.SSLError) as e:
        print("login %d: %s" % (len(times) + 1, e), file=sys.stderr)
        return 1
    if not times:
        return 1
    print("%.2f %d" % (statistics.median(times) * 1000, len(times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
