"""Faults around transfers: peers that close or never come, ABOR, commands while busy, refused
active connections, files that shrink or are not regular files, write failures. After each fault
a plain command proves the session still answers."""

import io
import os
import resource
import signal
import socket
import struct
import threading
import time
import unittest

from ftptest import ServerTest, read_file, recv_all, write_file

OPENING = "150 opening data connection"
CLOSED_MID_TRANSFER = "426 Data connection closed, transfer aborted"
CLOSING = "226 Closing data connection"
ABORTED = "426 Transfer aborted"


def abort_transfer(test, ctl, send_abor=None):
    """ABOR of a running transfer: the transfer's 426 comes first, then the ABOR's 226."""
    (send_abor or (lambda: ctl.send("ABOR")))()
    test.assertEqual(ctl.reply(), ABORTED)
    test.assertEqual(ctl.reply(), CLOSING)
BUSY = "425 Data connection busy"
BIG = 64 * 1024 * 1024


def make_sparse(path, size=BIG):
    with open(path, "wb") as f:
        f.truncate(size)


def open_data(ctl, passive, rcvbuf=8192):
    """Returns a function that gives the data socket once the transfer command was sent."""
    if passive:
        data = ctl.open_passive(rcvbuf=rcvbuf)
        return lambda: data
    listener = ctl.open_active()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)

    def accept():
        conn, _ = listener.accept()
        ctl.data_sockets.append(conn)
        listener.close()
        return conn
    return accept


def read_some(sock, count):
    got = 0
    sock.settimeout(5)
    while got < count:
        chunk = sock.recv(count - got)
        if not chunk:
            break
        got += len(chunk)
    return got


def drain(sock):
    """Reads until the server closes the data connection; a reset counts as a close."""
    try:
        recv_all(sock, timeout=10)
    except ConnectionResetError:
        pass
    sock.close()


def start_stalled_retr(ctl, name, passive=True):
    """A RETR whose client reads a little and then nothing: the transfer stays busy."""
    data = open_data(ctl, passive)
    ctl.send(f"RETR {name}")
    conn = data()
    reply = ctl.reply()
    if reply != OPENING:
        raise AssertionError(f"RETR {name}: {reply!r}")
    read_some(conn, 65536)
    return conn


class PeerClosesDataConnection(ServerTest):
    def setUp(self):
        super().setUp()
        make_sparse(self.server.home + "big.bin")

    def test_close_during_retr(self):
        ctl = self.server.session()
        for passive in (True, False):
            with self.subTest(passive=passive):
                conn = start_stalled_retr(ctl, "big.bin", passive)
                conn.close()   # unread data: the server sees a reset
                self.assertEqual(ctl.reply(), CLOSED_MID_TRANSFER)
                self.assertAlive(ctl)
                self.assertEqual(ctl.cmd("STAT"), "211 Mode Stream, Ascii or Bin")
        ftp = self.server.ftp()
        self.assertIn("big.bin", ftp.nlst())

    def test_close_during_stor_keeps_every_byte_sent(self):
        ctl = self.server.session()
        for passive in (True, False):
            with self.subTest(passive=passive):
                sent = os.urandom(300000)
                data = open_data(ctl, passive)
                ctl.send("STOR up.bin")
                conn = data()
                self.assertEqual(ctl.reply(), OPENING)
                conn.sendall(sent)
                conn.close()
                self.assertEqual(ctl.reply(), "226 File received OK")
                self.assertEqual(read_file(self.server.home + "up.bin"), sent)
                self.assertAlive(ctl)


    def test_reset_during_stor_is_reported_as_aborted(self):
        # A reset loses what was in flight: the upload is not reported as received.
        ctl = self.server.session()
        for passive in (True, False):
            with self.subTest(passive=passive):
                data = open_data(ctl, passive)
                ctl.send("STOR reset.bin")
                conn = data()
                self.assertEqual(ctl.reply(), OPENING)
                conn.sendall(b"x" * 1000)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                conn.close()
                self.assertEqual(ctl.reply(), CLOSED_MID_TRANSFER)
                self.assertAlive(ctl)


class ControlClosedMidTransfer(ServerTest):
    def test_session_end_closes_its_data_connection(self):
        make_sparse(self.server.home + "big.bin")
        for command in ("RETR big.bin", "STOR up.bin"):
            for passive in (True, False):
                with self.subTest(command=command, passive=passive):
                    ctl = self.server.session()
                    data = open_data(ctl, passive)
                    ctl.send(command)
                    conn = data()
                    self.assertEqual(ctl.reply(), OPENING)
                    if command.startswith("STOR"):
                        conn.sendall(b"y" * 50000)
                    else:
                        read_some(conn, 65536)
                    ctl.close_control()
                    drain(conn)   # fails when the server keeps the data connection open
                    self.assertAlive(self.server.session())


def open_fds(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class NothingLeaks(ServerTest):
    settings = {"Security": {"Timeout": "2"}}

    def wait_sessions_gone(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            rows = self.server.status_lines()
            if sum(1 for r in rows if r.startswith("status +")) == sum(
                    1 for r in rows if r.startswith("status -")):
                return
            time.sleep(0.05)
        self.fail(f"sessions still open: {self.server.status_lines()}")

    def test_descriptors_return_to_the_baseline_after_faulty_sessions(self):
        home = self.server.home
        make_sparse(home + "big.bin")
        write_file(home + "f.txt", b"data")
        pid = self.server.proc.pid

        warm = self.server.ftp()
        warm.retrbinary("RETR f.txt", lambda b: None)
        warm.nlst()
        warm.close()
        self.wait_sessions_gone()
        # The warm session's last descriptors may still be closing on a loaded machine: the
        # baseline is the count once it has stopped falling (10 equal polls, at most 5 s).
        baseline, steady, deadline = open_fds(pid), 0, time.monotonic() + 5
        while steady < 10 and time.monotonic() < deadline:
            time.sleep(0.05)
            count = open_fds(pid)
            steady = steady + 1 if count == baseline else 0
            baseline = min(baseline, count)
        names = sorted(os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd"))

        # data connection closed mid-RETR, then the control connection
        ctl = self.server.session()
        start_stalled_retr(ctl, "big.bin").close()
        ctl.reply()
        ctl.close()
        # control connection closed mid-RETR and mid-STOR, passive and active
        for command in ("RETR big.bin", "STOR up.bin"):
            for passive in (True, False):
                ctl = self.server.session()
                data = open_data(ctl, passive)
                ctl.send(command)
                conn = data()
                ctl.reply()
                ctl.close_control()
                drain(conn)
        # PASV offered and never used; a listener left after a finished transfer
        ctl = self.server.session()
        ctl.pasv()
        data = ctl.open_passive()
        ctl.send("RETR f.txt")
        ctl.reply()
        recv_all(data)
        ctl.reply()
        ctl.pasv()
        ctl.close()
        # ABOR, a refused active connection, a session that times out mid-transfer
        ctl = self.server.session()
        start_stalled_retr(ctl, "big.bin")
        ctl.cmd("ABOR")
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        ctl.cmd(f"PORT 127,0,0,1,{port >> 8},{port & 255}")
        ctl.cmd("RETR f.txt")
        ctl.close()
        ctl = self.server.session()
        conn = start_stalled_retr(ctl, "big.bin")
        self.assertEqual(ctl.reply(timeout=6), "421 Server connection Timeout")
        drain(conn)
        ctl.close()

        self.wait_sessions_gone()
        deadline = time.monotonic() + 5
        while open_fds(pid) > baseline and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(open_fds(pid), baseline, (names, sorted(
            os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd"))))


class Abort(ServerTest):
    def setUp(self):
        super().setUp()
        make_sparse(self.server.home + "big.bin")

    def test_abor_during_retr(self):
        ctl = self.server.session()
        ways = [
            ("plain", lambda: ctl.send("ABOR")),
            ("after Telnet IP and DM", lambda: ctl.send_raw(b"\xff\xf4\xff\xf2ABOR\r\n")),
            # Python's ftplib sends ABOR as urgent data: its last byte is out of band.
            ("urgent", lambda: ctl.sock.sendall(b"ABOR\r\n", socket.MSG_OOB)),
        ]
        for name, send_abor in ways:
            for passive in (True, False):
                with self.subTest(way=name, passive=passive):
                    conn = start_stalled_retr(ctl, "big.bin", passive)
                    abort_transfer(self, ctl, send_abor)
                    drain(conn)   # the server closes the data connection
                    self.assertAlive(ctl)
                    self.assertEqual(ctl.cmd("ABOR"), "225 No transfer in progress")

    def test_abor_during_stor(self):
        ctl = self.server.session()
        data = ctl.open_passive()
        ctl.send("STOR up.bin")
        self.assertEqual(ctl.reply(), OPENING)
        data.sendall(b"x" * 100000)
        time.sleep(0.2)
        stat = ctl.cmd("STAT")
        self.assertRegex(stat, r"^213 \d+ Bytes transmitted so far$")
        self.assertLessEqual(int(stat.split()[1]), 100000)
        abort_transfer(self, ctl)
        drain(data)
        self.assertAlive(ctl)
        self.assertLessEqual(len(read_file(self.server.home + "up.bin")), 100000)
        # the file is closed: a new upload over it works
        ftp = self.server.ftp()
        ftp.storbinary("STOR up.bin", io.BytesIO(b"again"))
        self.assertEqual(read_file(self.server.home + "up.bin"), b"again")


class BusySession(ServerTest):
    def assertPassiveRetrieves(self, ctl, name, expected):
        """After the fault, a new passive transfer works from start to end."""
        data = ctl.open_passive()
        ctl.send("RETR " + name)
        self.assertEqual(ctl.reply(), OPENING)
        self.assertEqual(recv_all(data), expected)
        self.assertEqual(ctl.reply(), "226 Retreive successful")

    def test_commands_while_a_transfer_runs(self):
        home = self.server.home
        make_sparse(home + "big.bin")
        write_file(home + "keep.txt", b"keep")
        ctl = self.server.session()
        conn = start_stalled_retr(ctl, "big.bin")
        stat = ctl.cmd("STAT")
        self.assertRegex(stat, r"^213 \d+ Bytes transmitted so far$")
        self.assertLessEqual(int(stat.split()[1]), BIG)
        self.assertReplies(ctl, [
            ("LIST", BUSY),
            ("NLST", BUSY),
            ("RETR keep.txt", BUSY),
            ("STOR keep.txt", BUSY),
            ("PASV", BUSY),
            ("PORT 127,0,0,1,4,1", BUSY),
            ("NOOP", "200 NOOP command successful"),
            ("PWD", f'257 "{home}" is directory'),
        ])
        abort_transfer(self, ctl)
        self.assertEqual(ctl.cmd("STAT"), "211 Mode Stream, Ascii or Bin")
        conn.close()
        self.assertEqual(read_file(home + "keep.txt"), b"keep")
        self.assertAlive(ctl)

    def test_passive_connection_that_never_comes(self):
        write_file(self.server.home + "f.txt", b"data")
        ctl = self.server.session()
        ctl.pasv()
        ctl.send("RETR f.txt")
        ctl.send("NOOP")
        replies = [ctl.reply()]
        if replies[0] == OPENING:
            replies.append(ctl.reply())
        self.assertEqual(replies[-1], "200 NOOP command successful")
        self.assertEqual(ctl.cmd("LIST"), BUSY)
        abort_transfer(self, ctl)
        self.assertAlive(ctl)
        self.assertPassiveRetrieves(ctl, "f.txt", b"data")

    def test_active_connect_refused(self):
        write_file(self.server.home + "f.txt", b"data")
        ctl = self.server.session()
        for command in ("RETR f.txt", "LIST", "NLST"):
            with self.subTest(command=command):
                probe = socket.socket()
                probe.bind(("127.0.0.1", 0))
                port = probe.getsockname()[1]
                probe.close()   # nothing listens there now
                self.assertEqual(ctl.cmd(f"PORT 127,0,0,1,{port >> 8},{port & 255}"),
                                 "200 Port command Succesful")
                self.assertEqual(ctl.cmd(command), "425 Can't open data connection")
                self.assertEqual(ctl.cmd("STAT"), "211 Mode Stream, Ascii or Bin")
                self.assertAlive(ctl)
        self.assertPassiveRetrieves(ctl, "f.txt", b"data")


class UploadsWithoutAConnection(ServerTest):
    def refused_port(self, ctl):
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()   # nothing listens there now
        self.assertEqual(ctl.cmd(f"PORT 127,0,0,1,{port >> 8},{port & 255}"),
                         "200 Port command Succesful")

    def test_a_file_is_only_replaced_once_its_data_connection_is_up(self):
        home = self.server.home

        def active_refused(ctl, command):
            self.refused_port(ctl)
            self.assertEqual(ctl.cmd(command), "425 Can't open data connection")

        def passive_aborted(ctl, command):
            ctl.pasv()
            self.assertTrue(ctl.cmd(command).startswith("150 "))
            abort_transfer(self, ctl)

        def passive_session_ended(ctl, command):
            ctl.pasv()
            self.assertTrue(ctl.cmd(command).startswith("150 "))
            start = len(self.server.stdout_lines)
            ctl.close()
            # Its end has been handled once its status row goes.
            self.assertIsNotNone(self.server.wait_stdout(lambda l: l.startswith("status - "),
                                                         start=start))

        for fault in (active_refused, passive_aborted, passive_session_ended):
            for command in ("STOR keep.txt", "STOU new.txt"):
                with self.subTest(fault=fault.__name__, command=command):
                    write_file(home + "keep.txt", b"the old content")
                    ctl = self.server.session()
                    fault(ctl, command)
                    self.assertEqual(read_file(home + "keep.txt"), b"the old content")
                    self.assertFalse(os.path.exists(home + "new.txt"))
        # Once connected, STOR replaces the file as before, in both modes.
        ctl = self.server.session()
        for passive in (True, False):
            data = open_data(ctl, passive)
            self.assertEqual(ctl.cmd("STOR keep.txt"), OPENING)
            conn = data()
            conn.sendall(b"new")
            conn.close()
            self.assertEqual(ctl.reply(), "226 File received OK")
            self.assertEqual(read_file(home + "keep.txt"), b"new")


class SpecialFiles(ServerTest):
    def setUp(self):
        super().setUp()
        h = self.server.home
        os.makedirs(h + "dir")
        os.mkfifo(h + "fifo")
        os.symlink("/dev/zero", h + "zero")
        os.symlink("/dev/null", h + "null")

    def test_only_regular_files_are_retrieved_or_overwritten(self):
        cases = [
            ("RETR dir", "450 File does not exist"),
            ("RETR fifo", "450 File does not exist"),
            ("RETR zero", "450 File does not exist"),
            ("STOR dir", "550 Can't create file"),
            ("STOR fifo", "550 Can't create file"),
            ("STOR null", "550 Can't create file"),
        ]
        ctl = self.server.session()
        for command, expected in cases:
            with self.subTest(command=command):
                data = ctl.open_passive()
                self.assertEqual(ctl.cmd(command), expected)
                data.close()
                self.assertAlive(ctl)
        self.assertTrue(os.path.isdir(self.server.home + "dir"))

    @unittest.skipIf(os.geteuid() == 0, "root reads every file")
    def test_unreadable_file(self):
        path = self.server.home + "secret.txt"
        write_file(path, b"secret")
        os.chmod(path, 0)
        ctl = self.server.session()
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("RETR secret.txt"), "550 Can't open file")
        data.close()
        self.assertAlive(ctl)


class ShrinkingFile(ServerTest):
    def test_file_truncated_during_retr(self):
        path = self.server.home + "shrink.bin"
        block = bytes(range(256)) * 4096
        original = block * 32
        write_file(path, original)
        ctl = self.server.session()
        data = ctl.open_passive(rcvbuf=8192)
        ctl.send("RETR shrink.bin")
        self.assertEqual(ctl.reply(), OPENING)
        received = bytearray()
        data.settimeout(5)
        while len(received) < len(block):
            received += data.recv(65536)
        os.truncate(path, 2 * len(block))
        received += recv_all(data)
        self.assertLessEqual(len(received), len(original))
        self.assertEqual(bytes(received), original[:len(received)])
        # Short of the size the file had when the download began: never a success.
        self.assertEqual(ctl.reply(), "451 File shortened during transfer, transfer aborted")
        self.assertAlive(ctl)


def small_file_size_limit():
    limit = 1024 * 1024
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


class WriteFailure(ServerTest):
    autostart = False

    def test_file_size_limit(self):
        server = self.make_server(preexec_fn=small_file_size_limit)
        ctl = server.session()
        for passive in (True, False):
            with self.subTest(passive=passive):
                data = open_data(ctl, passive)
                ctl.send("STOR big.bin")
                conn = data()
                self.assertEqual(ctl.reply(), OPENING)

                def send_all():
                    try:
                        conn.sendall(os.urandom(3 * 1024 * 1024))
                        conn.shutdown(socket.SHUT_WR)
                    except OSError:
                        pass   # the server may close the data connection first
                sender = threading.Thread(target=send_all, daemon=True)
                sender.start()
                self.assertEqual(ctl.reply(timeout=15), "552 File size limit exceeded")
                sender.join(15)
                conn.close()
                self.assertAlive(ctl)
                self.assertLessEqual(os.path.getsize(server.home + "big.bin"), 1024 * 1024)
        ftp = server.ftp()
        reply = ftp.storbinary("STOR small.bin", io.BytesIO(b"fits"))
        self.assertEqual(reply, "226 File received OK")
        self.assertEqual(read_file(server.home + "small.bin"), b"fits")


class TimeoutAndTransfers(ServerTest):
    settings = {"Security": {"Timeout": "1"}}

    def test_flowing_data_keeps_the_session_alive(self):
        # About 3 s of steady reading: each data event restarts the timer. The pace stays well
        # above what the server's socket buffer holds per second, so its events come often.
        size = 12 * 1024 * 1024
        make_sparse(self.server.home + "big.bin", size)
        ctl = self.server.session()
        data = ctl.open_passive(rcvbuf=8192)
        ctl.send("RETR big.bin")
        self.assertEqual(ctl.reply(), OPENING)
        total = 0
        begin = time.monotonic()
        data.settimeout(5)
        while True:
            chunk = data.recv(8192)
            if not chunk:
                break
            total += len(chunk)
            time.sleep(0.002)
        self.assertGreater(time.monotonic() - begin, 2)
        self.assertEqual(total, size)
        self.assertEqual(ctl.reply(), "226 Retreive successful")
        self.assertEqual(ctl.reply(timeout=5), "421 Server connection Timeout")

    def test_stalled_transfer_times_out(self):
        make_sparse(self.server.home + "big.bin")
        ctl = self.server.session()
        conn = start_stalled_retr(ctl, "big.bin")
        self.assertEqual(ctl.reply(timeout=5), "421 Server connection Timeout")
        self.assertEqual(ctl.read_until_closed(), b"")
        drain(conn)


if __name__ == "__main__":
    unittest.main()
