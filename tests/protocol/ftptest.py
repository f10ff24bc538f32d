"""Fixture for the protocol tests: the real quenlow-ftp program, driven through real sockets.

FtpServer makes a private tree under a temporary directory:

    <base>/config/     the configuration directory (FTPS.INI, Welcome.FTP, Bye.FTP, VIVIR.LOG)
    <base>/home/       the named user's home (read-write), with home/ro/ read-only
    <base>/anon/       the anonymous root (read-only), with anon/pub/ and the read-write
                       anon/incoming/
    <base>/outside/    a directory no anonymous command may reach, holding secret.txt
    <base>/tmp/        TMPDIR of the server; it must be empty again when the server has exited

The default FTPS.INI listens on a free port and knows the user Bob (password "Secret"). Tests
change it through `settings`: {section: {key: value}}, where a value of None removes the key and a
section of None removes the section; "{home}", "{anon}", "{outside}" and "{base}" in values are
replaced by the paths above (directories end with "/").

Every wait is bounded; everything talks to 127.0.0.1 only.
"""

import ftplib
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

HOST = "127.0.0.1"
REPLY_TIMEOUT = 5.0
START_TIMEOUT = 10.0
STOP_TIMEOUT = 10.0

LISTENING = re.compile(r"^Quenlow FTP server listening on 0\.0\.0\.0:(\d+)$")
SANITIZER = re.compile(r"ERROR: \w*Sanitizer|runtime error:")
PASV_REPLY = re.compile(r"^227 PASV command Succesful\. \((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)$")

GREETING = "220 Welcome to Quenlow FTP v2.0 server ready"
LOGGED_IN = "230 Password Succesful - User logged in"


def program():
    path = os.environ.get("QFTP_BIN")
    if not path:
        raise RuntimeError("QFTP_BIN must name the built quenlow-ftp program")
    return path


def default_settings():
    return {
        "Anonymous": {
            "Enabled": "YES",
            "RootDir": "{anon}",
            "ReadOnlyDirs": "{anon}",
            "ReadWriteDirs": "{anon}incoming/",
        },
        "Security": {
            "MaxConns": "8",
            "IPFilter": "0.0.0.0",
            "Timeout": "300",
            "ListenPort": "0",
            "LogLevel": "0",
        },
        "Bob": {
            "Password": "Secret",
            "HomeDir": "{home}",
            "ReadOnlyDirs": "{home}ro/",
            "ReadWriteDirs": "{home}",
        },
    }


def merge_settings(base, changes):
    for section, keys in (changes or {}).items():
        if keys is None:
            base.pop(section, None)
            continue
        target = base.setdefault(section, {})
        for key, value in keys.items():
            if value is None:
                target.pop(key, None)
            else:
                target[key] = value
    return base


class ReplyError(AssertionError):
    """The server did not give a complete, well-formed reply in time."""


class Control:
    """A raw control connection: sends lines, reads complete (multi-line aware) replies."""

    def __init__(self, port, rcvbuf=None, source=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            # A small receive buffer makes the server's sends fall short.
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        if source:
            self.sock.bind((source, 0))   # another host, as the server sees it
        self.sock.settimeout(REPLY_TIMEOUT)
        self.sock.connect((HOST, port))
        self.buffer = b""
        self.data_sockets = []

    def close(self):
        for sock in self.data_sockets:
            sock.close()
        self.sock.close()

    def close_control(self):
        """Closes the control connection alone, leaving data connections as they are."""
        self.sock.close()

    def send(self, line):
        """Sends one command line, ended by CR LF."""
        if isinstance(line, str):
            line = line.encode("latin-1")
        self.sock.sendall(line + b"\r\n")

    def send_raw(self, data):
        self.sock.sendall(data)

    def read_line(self, timeout=REPLY_TIMEOUT):
        """One line with its CR LF; fails when no complete line comes in time."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ReplyError(
                    f"no complete reply line within {timeout}s; have {self.buffer[:200]!r}")
            self.sock.settimeout(left)
            try:
                data = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise ReplyError(f"connection closed; have {self.buffer[:200]!r}")
            self.buffer += data
        line, _, self.buffer = self.buffer.partition(b"\n")
        if not line.endswith(b"\r"):
            raise ReplyError(f"reply line not ended by CR LF: {line[:200]!r}")
        return line[:-1].decode("latin-1")

    def reply(self, timeout=REPLY_TIMEOUT):
        """One complete reply; the lines of a multi-line reply are joined by "\\n"."""
        first = self.read_line(timeout)
        if not re.match(r"^\d{3}[ -]", first):
            raise ReplyError(f"not a reply line: {first!r}")
        lines = [first]
        if first[3] == "-":
            end = first[:3] + " "
            while not lines[-1].startswith(end):
                lines.append(self.read_line(timeout))
        return "\n".join(lines)

    def cmd(self, line, timeout=REPLY_TIMEOUT):
        self.send(line)
        return self.reply(timeout)

    def login(self, user="bob", password="secret"):
        first = self.cmd(f"USER {user}")
        if not first.startswith("331 "):
            raise ReplyError(f"USER refused: {first!r}")
        return self.cmd(f"PASS {password}")

    def assert_silent(self, seconds):
        """Fails when anything arrives within the given time."""
        if self.buffer:
            raise AssertionError(f"unexpected data: {self.buffer!r}")
        self.sock.settimeout(seconds)
        try:
            data = self.sock.recv(4096)
        except socket.timeout:
            return
        raise AssertionError(f"unexpected data or close: {data!r}")

    def read_until_closed(self, timeout=REPLY_TIMEOUT):
        """Everything up to the server's close; fails when the connection stays open."""
        deadline = time.monotonic() + timeout
        data, self.buffer = self.buffer, b""
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(
                    f"connection still open after {timeout}s; got {data[:200]!r}")
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                return data
            if not chunk:
                return data
            data += chunk

    def pasv(self):
        """PASV; returns the port offered."""
        reply = self.cmd("PASV")
        match = PASV_REPLY.match(reply)
        if not match:
            raise ReplyError(f"bad PASV reply: {reply!r}")
        numbers = [int(x) for x in match.groups()]
        if numbers[:4] != [127, 0, 0, 1]:
            raise ReplyError(f"PASV offers another address than the control connection's: "
                             f"{reply!r}")
        return numbers[4] * 256 + numbers[5]

    def open_passive(self, rcvbuf=None):
        """PASV and a connected data socket."""
        port = self.pasv()
        data = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.data_sockets.append(data)
        data.settimeout(REPLY_TIMEOUT)
        data.connect((HOST, port))
        return data

    def open_active(self):
        """A listening socket on 127.0.0.1 and a PORT naming it."""
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.data_sockets.append(listener)
        listener.bind((HOST, 0))
        listener.listen(1)
        listener.settimeout(REPLY_TIMEOUT)
        port = listener.getsockname()[1]
        reply = self.cmd(f"PORT 127,0,0,1,{port >> 8},{port & 255}")
        if reply != "200 Port command Succesful":
            listener.close()
            raise ReplyError(f"PORT refused: {reply!r}")
        return listener


def recv_all(sock, timeout=30.0):
    """Reads a data connection to its end."""
    deadline = time.monotonic() + timeout
    chunks = []
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError(f"data connection still open after {timeout}s")
        sock.settimeout(left)
        try:
            chunk = sock.recv(1 << 16)
        except socket.timeout:
            continue
        if not chunk:
            return b"".join(chunks)
        chunks.append(chunk)


class FtpServer:
    def __init__(self, settings=None, welcome=None, bye=None, preexec_fn=None):
        self.base = os.path.realpath(tempfile.mkdtemp(prefix="qftp-"))
        self.config = os.path.join(self.base, "config") + "/"
        self.home = os.path.join(self.base, "home") + "/"
        self.anon = os.path.join(self.base, "anon") + "/"
        self.outside = os.path.join(self.base, "outside") + "/"
        self.tmp = os.path.join(self.base, "tmp") + "/"
        for path in (self.config, self.home, self.home + "ro", self.anon, self.anon + "pub",
                     self.anon + "incoming", self.outside, self.tmp):
            os.makedirs(path, exist_ok=True)
        with open(self.outside + "secret.txt", "w") as f:
            f.write("outside the anonymous root\n")
        self.settings = merge_settings(default_settings(), settings)
        self.write_ini()
        self.write_message("Welcome.FTP", welcome)
        self.write_message("Bye.FTP", bye)
        self.preexec_fn = preexec_fn
        self.proc = None
        self.port = None
        self.stdout_lines = []
        self.stderr_chunks = []
        self.output_changed = threading.Condition()
        self.readers = []
        self.clients = []

    # Configuration ------------------------------------------------------------------------

    def expand(self, value):
        return value.format(home=self.home, anon=self.anon, outside=self.outside,
                            base=self.base + "/")

    def write_ini(self, changes=None):
        """Rewrites FTPS.INI; the server reads most keys at the moment of use."""
        merge_settings(self.settings, changes)
        lines = []
        for section, keys in self.settings.items():
            lines.append(f"[{section}]")
            lines.extend(f"{key}={self.expand(value)}" for key, value in keys.items())
            lines.append("")
        with open(self.config + "FTPS.INI", "w") as f:
            f.write("\n".join(lines))

    def write_message(self, name, content):
        path = self.config + name
        if content is None:
            if os.path.exists(path):
                os.unlink(path)
            return
        if isinstance(content, str):
            content = content.encode("latin-1")
        with open(path, "wb") as f:
            f.write(content)

    # Process ------------------------------------------------------------------------------

    def start(self):
        self.launch()
        line = self.wait_stdout(lambda l: LISTENING.match(l), START_TIMEOUT, until_exit=True)
        if line is None:
            self.kill()
            raise AssertionError(f"no listening line within {START_TIMEOUT}s; "
                                 f"stdout {self.stdout_lines!r} stderr {self.stderr()!r}")
        self.port = int(LISTENING.match(line).group(1))
        return self.port

    def launch(self):
        """Starts the program without waiting for it to listen."""
        env = dict(os.environ)
        env.update(TMPDIR=self.tmp, HOME=self.base, XDG_CONFIG_HOME=self.base + "/xdg")
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        self.proc = subprocess.Popen(
            [program(), "--no-gui", "--config-dir", self.config],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            env=env, preexec_fn=self.preexec_fn)
        self.readers = [
            threading.Thread(target=self._read_stdout, daemon=True),
            threading.Thread(target=self._read_stderr, daemon=True),
        ]
        for reader in self.readers:
            reader.start()

    def _read_stdout(self):
        for raw in self.proc.stdout:
            with self.output_changed:
                self.stdout_lines.append(raw.decode("latin-1").rstrip("\r\n"))
                self.output_changed.notify_all()
        with self.output_changed:
            self.output_changed.notify_all()

    def _read_stderr(self):
        while True:
            chunk = self.proc.stderr.read1(65536)
            if not chunk:
                break
            with self.output_changed:
                self.stderr_chunks.append(chunk)
                self.output_changed.notify_all()

    def stderr(self):
        with self.output_changed:
            return b"".join(self.stderr_chunks).decode("latin-1")

    def wait_stdout(self, predicate, timeout=REPLY_TIMEOUT, start=0, until_exit=False):
        """First stdout line from index `start` on that satisfies predicate, or None in time."""
        deadline = time.monotonic() + timeout
        with self.output_changed:
            index = start
            while True:
                while index < len(self.stdout_lines):
                    if predicate(self.stdout_lines[index]):
                        return self.stdout_lines[index]
                    index += 1
                left = deadline - time.monotonic()
                if left <= 0 or (until_exit and self.proc.poll() is not None
                                 and not self.readers[0].is_alive()):
                    return None
                self.output_changed.wait(min(left, 0.1))

    def status_lines(self):
        with self.output_changed:
            return [l for l in self.stdout_lines if l.startswith("status ")]

    def wait_exit(self, timeout=STOP_TIMEOUT):
        """Exit code of the program; kills it and fails when it does not end in time."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"the program did not exit within {timeout}s")
        for reader in self.readers:
            reader.join(STOP_TIMEOUT)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.wait_exit()

    def stop(self):
        """SIGTERM, then the checks every run must pass: exit 0, clean stderr, TMPDIR empty."""
        if self.proc is None:
            return
        try:
            if self.proc.poll() is None:
                self.proc.send_signal(signal.SIGTERM)
            code = self.wait_exit()
        finally:
            for client in self.clients:
                client.close()
            self.clients = []
        errors = self.stderr()
        if SANITIZER.search(errors):
            raise AssertionError(f"sanitizer report on stderr:\n{errors}")
        if code != 0:
            raise AssertionError(f"exit code {code}; stderr:\n{errors}")
        left = os.listdir(self.tmp)
        if left:
            raise AssertionError(f"the program left {left!r} in its temporary directory")

    def remove(self):
        self.kill()
        shutil.rmtree(self.base, ignore_errors=True)

    # Clients ------------------------------------------------------------------------------

    def control(self, greet=True, rcvbuf=None, source=None):
        """A raw control connection (from the address `source`, 127.0.0.2 say); with greet, its
        greeting is read and checked."""
        ctl = Control(self.port, rcvbuf=rcvbuf, source=source)
        self.clients.append(ctl)
        if greet:
            greeting = ctl.reply()
            if greeting != GREETING:
                raise AssertionError(f"greeting {greeting!r}")
        return ctl

    def session(self, user="bob", password="secret"):
        """A raw control connection, logged in."""
        ctl = self.control()
        reply = ctl.login(user, password)
        if not reply.startswith("230"):
            raise AssertionError(f"login as {user} refused: {reply!r}")
        return ctl

    def ftp(self, user="bob", password="secret", passive=True):
        """An ftplib client, logged in unless user is None."""
        client = ftplib.FTP(timeout=30)
        self.clients.append(client)
        client.connect(HOST, self.port, timeout=30)
        if user is not None:
            client.login(user, password)
        client.set_pasv(passive)
        return client

    def log_text(self):
        """VIVIR.LOG; its lines reach the disk at the latest when the program exits."""
        try:
            with open(self.config + "VIVIR.LOG", "rb") as f:
                return f.read().decode("latin-1")
        except FileNotFoundError:
            return None


class ServerTest(unittest.TestCase):
    """Starts a fresh server for each test; `settings`, `welcome`, `bye` configure it."""

    settings = None
    welcome = None
    bye = None
    autostart = True

    def make_server(self, settings=None, preexec_fn=None, start=True):
        merged = merge_settings(merge_settings({}, self.settings), settings)
        server = FtpServer(merged, self.welcome, self.bye, preexec_fn)
        self.addCleanup(server.remove)
        if start:
            server.start()
            self.addCleanup(server.stop)
        return server

    def setUp(self):
        if self.autostart:
            self.server = self.make_server()

    def assertReplies(self, ctl, table):
        """Sends each command of a table of (command, expected reply) and checks the reply."""
        for command, expected in table:
            with self.subTest(command=command):
                self.assertEqual(ctl.cmd(command), expected)

    def assertAlive(self, ctl):
        """A plain command proves the session still answers."""
        self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")


def write_file(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(root, skip=()):
    """Every entry below root with its kind and content, to prove a tree was not touched."""
    found = {}
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if os.path.join(dirpath, d) + "/" not in skip]
        for name in dirnames:
            found[os.path.join(dirpath, name)] = "dir"
        for name in filenames:
            path = os.path.join(dirpath, name)
            found[path] = read_file(path) if os.path.isfile(path) else "other"
    return found
