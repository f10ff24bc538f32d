#!/usr/bin/env python3
"""session_client.py HOST PORT USER PASS [CLIENTS [SESSIONS]] -> prints control sessions per second.

CLIENTS client processes (default 8) each run SESSIONS sessions (default 250) back to back. A session:
connect, 220 greeting, USER (331 or 230), PASS (230), PWD (257), QUIT (221), close. All processes are
released together; the figure is CLIENTS * SESSIONS divided by the time from the release until the last
process has finished. Standard library only.

Every wait is bounded: 10 s per connect or reply, 120 s for the whole run (the processes still running
then are killed). On the first failure the command and the server's reply (or the socket error) are
printed to stderr, nothing is printed to stdout, and the exit status is 1."""
import os
import select
import signal
import socket
import sys
import time

REPLY_TIMEOUT = 10.0
RUN_TIMEOUT = 120.0


class SessionError(Exception):
    pass


def read_reply(f):
    """Read one reply, multi-line ones included; return (code, last line as text)."""
    line = f.readline(4096)
    if len(line) < 4 or not line[:3].isdigit():
        raise SessionError("connection closed or malformed reply %r" % line)
    code = line[:3]
    if line[3:4] == b"-":
        while not (line[:3] == code and line[3:4] == b" "):
            line = f.readline(4096)
            if not line:
                raise SessionError("connection closed inside a multi-line %s reply" % code.decode())
    return int(code), line.decode("latin-1").rstrip("\r\n")


def session(host, port, user, password):
    with socket.create_connection((host, port), timeout=REPLY_TIMEOUT) as s:
        f = s.makefile("rb")

        def step(command, expected):
            if command is not None:
                s.sendall(command.encode() + b"\r\n")
            code, text = read_reply(f)
            if code not in expected:
                shown = "PASS ****" if command and command.startswith("PASS ") else command
                raise SessionError("%s -> %r" % (shown or "(greeting)", text))
            return code

        step(None, (220,))
        if step("USER " + user, (230, 331)) == 331:
            step("PASS " + password, (230,))
        step("PWD", (257,))
        step("QUIT", (221,))


def client(host, port, user, password, sessions, deadline, gate, results, index):
    """Body of one client process: wait for the release, run the sessions, report one line."""
    os.read(gate, 1)
    try:
        for i in range(sessions):
            if time.monotonic() > deadline:
                raise SessionError("time bound hit")
            try:
                session(host, port, user, password)
            except (OSError, SessionError) as e:
                raise SessionError("client %d, session %d: %s" % (index, i + 1, e)) from None
        message = b"ok\n"
    except SessionError as e:
        message = ("error %s\n" % e).encode()[:500]
    os.write(results, message)  # one short write: atomic on a pipe


def main():
    if len(sys.argv) < 5:
        sys.exit("usage: session_client.py HOST PORT USER PASS [CLIENTS [SESSIONS]]")
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    clients = int(sys.argv[5]) if len(sys.argv) > 5 else 8
    sessions = int(sys.argv[6]) if len(sys.argv) > 6 else 250
    deadline = time.monotonic() + RUN_TIMEOUT
    gate_r, gate_w = os.pipe()
    results_r, results_w = os.pipe()
    pids = []
    for index in range(clients):
        pid = os.fork()
        if pid == 0:
            status = 1
            try:
                os.close(gate_w)
                os.close(results_r)
                client(host, port, user, password, sessions, deadline, gate_r, results_w, index + 1)
                status = 0
            finally:
                os._exit(status)
        pids.append(pid)
    os.close(gate_r)
    os.close(results_w)

    t0 = time.perf_counter()
    os.write(gate_w, b"x" * clients)
    buffer, errors, done = b"", [], 0
    while done < clients:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([results_r], [], [], left)[0]:
            errors.append("time bound of %.0f s hit with %d of %d clients finished"
                          % (RUN_TIMEOUT, done, clients))
            break
        chunk = os.read(results_r, 4096)
        if not chunk:
            errors.append("%d client processes ended without a result" % (clients - done))
            break
        buffer += chunk
        *lines, buffer = buffer.split(b"\n")
        for line in lines:
            done += 1
            if line != b"ok":
                errors.append(line.decode(errors="replace")[len("error "):])
    elapsed = time.perf_counter() - t0

    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)  # only those still running after an error or the time bound
        except ProcessLookupError:
            pass
        os.waitpid(pid, 0)
    if errors:
        for e in errors:
            print(e, file=sys.stderr)
        sys.exit(1)
    print("%.1f" % (clients * sessions / elapsed))


if __name__ == "__main__":
    main()
