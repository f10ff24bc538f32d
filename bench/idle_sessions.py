"""idle_sessions.py PORT COUNT [USER PASSWORD]

Holds COUNT idle control connections to 127.0.0.1:PORT open until stdin closes. With USER and
PASSWORD each connection also logs in (USER, then PASS when asked), so the server holds COUNT
logged-in sessions with their status rows and idle timers.

Prints "ready N" once N connections have had their greeting (and, with a user, a "230" reply);
connections the server refuses or closes are counted out. Every wait is bounded."""

import selectors
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
user = sys.argv[3] if len(sys.argv) > 4 else None
password = sys.argv[4] if len(sys.argv) > 4 else None


def step(s, state, line):
    """The next state of a connection after the reply line `line`; "ready" or "gone" end it."""
    code = line[:3]
    if state == "greeting":
        if code != b"220":
            return "gone"
        if user is None:
            return "ready"
        s.sendall(b"USER " + user.encode() + b"\r\n")
        return "user"
    if state == "user" and code == b"331":
        s.sendall(b"PASS " + password.encode() + b"\r\n")
        return "pass"
    if state in ("user", "pass") and code == b"230":
        return "ready"
    return "gone"


sockets = []
deadline = time.monotonic() + 120
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setblocking(False)
    sockets.append(s)
state = {s: "greeting" for s in sockets}
pending = {s: b"" for s in sockets}
sel = selectors.DefaultSelector()
for s in sockets:
    sel.register(s, selectors.EVENT_READ)
ready = 0
while state and time.monotonic() < deadline:
    for key, _ in sel.select(timeout=1):
        s = key.fileobj
        data = s.recv(4096)
        pending[s] += data
        while s in state and b"\n" in pending[s]:
            line, pending[s] = pending[s].split(b"\n", 1)
            if line[3:4] == b"-":
                continue  # a line of a multi-line reply (a welcome message): its end decides
            state[s] = step(s, state[s], line)
            if state[s] in ("ready", "gone"):
                ready += state[s] == "ready"
                sel.unregister(s)
                del state[s]
        if s in state and not data:
            sel.unregister(s)
            del state[s]
print(f"ready {ready}", flush=True)
sys.stdin.read()
for s in sockets:
    s.close()
