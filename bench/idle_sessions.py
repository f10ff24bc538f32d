"""Holds COUNT idle control connections to 127.0.0.1:PORT open until stdin closes.

Prints "ready N" once N connections have had their greeting (a "220" line); connections the
server refuses or closes are counted out. Every wait is bounded."""

import selectors
import socket
import sys
import time

port, count = int(sys.argv[1]), int(sys.argv[2])
sockets, greeted = [], 0
deadline = time.monotonic() + 60
for _ in range(count):
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.setblocking(False)
    sockets.append(s)
pending = {s: b"" for s in sockets}
sel = selectors.DefaultSelector()
for s in sockets:
    sel.register(s, selectors.EVENT_READ)
while pending and time.monotonic() < deadline:
    for key, _ in sel.select(timeout=1):
        s = key.fileobj
        data = s.recv(4096)
        pending[s] += data
        if b"\n" in pending[s] or not data:
            if pending[s].startswith(b"220"):
                greeted += 1
            sel.unregister(s)
            del pending[s]
print(f"ready {greeted}", flush=True)
sys.stdin.read()
for s in sockets:
    s.close()
