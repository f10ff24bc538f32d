"""Session life: greeting, status rows, IP filter, idle time-out, connection limit, how command
lines are assembled from the byte stream, hostile bytes, early disconnects, the log, shutdown."""

import os
import re
import signal
import socket
import threading
import time
import unittest

from ftptest import GREETING, LOGGED_IN, ServerTest, read_file, write_file

NOOP_OK = "200 NOOP command successful"
TIMEOUT_REPLY = "421 Server connection Timeout"
REFUSED = "421 Connection refused, invalid host"


def status_index(server):
    with server.output_changed:
        return len(server.stdout_lines)


class StatusRows(ServerTest):
    def test_rows_appear_and_go_with_the_user_as_sent(self):
        server = self.server
        cases = [
            ("not logged in", None, None, "Logging in..."),
            ("named user", "bOb", "secret", "bOb"),
            ("anonymous", "anonymous", "guest", "ANONYMOUS"),
        ]
        for name, user, password, column in cases:
            with self.subTest(name):
                start = status_index(server)
                ctl = server.control()
                self.assertIsNotNone(
                    server.wait_stdout(lambda l: l == "status + 127.0.0.1", start=start))
                if user:
                    self.assertEqual(ctl.login(user, password), LOGGED_IN)
                    # QUIT keeps the name of the last login in the row
                    self.assertEqual(ctl.cmd("QUIT"), "221 Close connection")
                ctl.close()
                self.assertIsNotNone(
                    server.wait_stdout(lambda l: l == f"status - 127.0.0.1 {column}", start=start))


class IpFilter(ServerTest):
    autostart = False

    def test_filter_decides_greeting_or_refusal(self):
        cases = [
            ("0.0.0.0", True),
            ("127.0.0.1", True),
            ("127.0.0.0", True),
            ("0.0.0.0;(127.0.0.1)", True),   # the first matching entry decides
            ("(127.0.0.1);0.0.0.0", False),
            ("127.0.0.2", False),
            ("10.0.0.0", False),
        ]
        for text, admitted in cases:
            with self.subTest(filter=text):
                server = self.make_server({"Security": {"IPFilter": text, "MaxConns": "1"}})
                # Refused peers never take a place: with MaxConns 1 each one still gets its 421.
                for _ in range(1 if admitted else 3):
                    ctl = server.control(greet=False)
                    if admitted:
                        self.assertEqual(ctl.reply(), GREETING)
                        self.assertEqual(ctl.cmd("NOOP"), "530 Not logged in")
                    else:
                        self.assertEqual(ctl.reply(), REFUSED)
                        self.assertEqual(ctl.read_until_closed(), b"")
                    ctl.close()
                rows = server.status_lines()
                if not admitted:
                    self.assertEqual(rows, [])
                server.stop()


class IdleTimeout(ServerTest):
    settings = {"Security": {"Timeout": "1"}}

    def test_silent_sessions_are_closed(self):
        for logged_in in (False, True):
            with self.subTest(logged_in=logged_in):
                start = status_index(self.server)
                ctl = self.server.session() if logged_in else self.server.control()
                begin = time.monotonic()
                self.assertEqual(ctl.reply(timeout=5), TIMEOUT_REPLY)
                self.assertEqual(ctl.read_until_closed(), b"")
                self.assertGreater(time.monotonic() - begin, 0.5)
                column = "bob" if logged_in else "Logging in..."
                self.assertIsNotNone(self.server.wait_stdout(
                    lambda l: l == f"status - 127.0.0.1 {column}", start=start))

    def test_every_command_restarts_the_timer(self):
        ctl = self.server.session()
        for _ in range(6):
            time.sleep(0.4)
            self.assertEqual(ctl.cmd("NOOP"), NOOP_OK)
        self.assertEqual(ctl.reply(timeout=5), TIMEOUT_REPLY)

    def test_timeout_is_read_for_each_new_session(self):
        for value in ("0", "-5"):
            with self.subTest(timeout=value):
                self.server.write_ini({"Security": {"Timeout": value}})
                ctl = self.server.session()
                ctl.assert_silent(2.5)
                self.assertEqual(ctl.cmd("NOOP"), NOOP_OK)
                ctl.close()
        self.server.write_ini({"Security": {"Timeout": "0x1"}})
        ctl = self.server.control()
        self.assertEqual(ctl.reply(timeout=5), TIMEOUT_REPLY)


class ConnectionLimit(ServerTest):
    settings = {"Security": {"MaxConns": "2"}}

    def test_client_beyond_the_limit_is_told_and_closed(self):
        first = self.server.control()
        second = self.server.control()
        third = self.server.control(greet=False)
        self.assertEqual(third.read_until_closed(), b"421 Too many connections, try later\r\n")
        self.assertEqual(second.cmd("NOOP"), "530 Not logged in")
        first.close()
        # The place freed is given to the next client that comes.
        deadline = time.monotonic() + 5
        while True:
            fourth = self.server.control(greet=False)
            if fourth.reply() == GREETING:
                break
            self.assertLess(time.monotonic(), deadline, "the freed place was never given")
        self.assertEqual(fourth.login(), LOGGED_IN)
        self.assertEqual(fourth.cmd("NOOP"), NOOP_OK)

    def test_closed_sessions_do_not_count(self):
        for _ in range(25):
            ctl = self.server.control()
            ctl.close()
        for _ in range(5):
            ctl = self.server.control()
            self.assertEqual(ctl.cmd("QUIT"), "530 Not logged in")
            ctl.send_raw(b"NOOP")  # a line left unfinished at the close
            ctl.close()
        both = [self.server.session(), self.server.session()]
        for ctl in both:
            self.assertEqual(ctl.cmd("NOOP"), NOOP_OK)


class CommandLines(ServerTest):
    def test_lines_are_assembled_across_reads_and_split_at_lf(self):
        home = self.server.home
        ctl = self.server.control()
        ctl.send_raw(b"USER bob\n")           # LF alone ends a line and loses nothing
        self.assertEqual(ctl.reply(), "331 User OK, Send PASS")
        ctl.send_raw(b"PA")
        time.sleep(0.2)
        ctl.send_raw(b"SS sec")
        time.sleep(0.2)
        ctl.send_raw(b"ret\r")
        time.sleep(0.2)
        ctl.send_raw(b"\n")
        self.assertEqual(ctl.reply(), LOGGED_IN)
        ctl.send_raw(b"NOOP\r\nSYST\nPWD\r\nMODE S\r\n")
        self.assertEqual([ctl.reply() for _ in range(4)],
                         [NOOP_OK, "215 UNIX Type: L8", f'257 "{home}" is directory',
                          "504 Parameter not supported"])
        self.assertAlive(ctl)

    def test_lines_before_a_half_close_are_all_answered(self):
        # A scripted client sends its commands and then shuts its side down.
        ctl = self.server.control()
        ctl.send_raw(b"USER bob\r\nPASS secret\r\nMKD scripted\r\nNOOP\r\n")
        ctl.sock.shutdown(socket.SHUT_WR)
        self.assertEqual(ctl.read_until_closed().decode().split("\r\n"), [
            "331 User OK, Send PASS", LOGGED_IN,
            f'257 "{self.server.home}scripted" Created', NOOP_OK, ""])

    def test_ten_thousand_pipelined_commands_are_answered_in_order(self):
        cycle = [("NOOP", NOOP_OK), ("SYST", "215 UNIX Type: L8"),
                 ("TYPE I", "200 Type I or A accepted"), ("MODE S", "504 Parameter not supported")]
        commands = [cycle[i % len(cycle)] for i in range(10000)]
        ctl = self.server.session()
        payload = "".join(command + "\r\n" for command, _ in commands).encode()
        # The client sends everything at once while it reads, as a pipelining client does.
        sender = threading.Thread(target=ctl.send_raw, args=(payload,), daemon=True)
        sender.start()
        for index, (command, expected) in enumerate(commands):
            reply = ctl.reply()
            if reply != expected:
                self.fail(f"reply {index} to {command}: {reply!r}, expected {expected!r}")
        sender.join(5)
        self.assertAlive(ctl)

    def test_overlong_line_is_cut_and_its_rest_discarded(self):
        write_file(self.server.home + "victim", b"keep me")
        ctl = self.server.control()
        # The cut-off rest of each line names a command; it must not run.
        ctl.send("USER " + "a" * 295 + "PASS secret")
        self.assertEqual(ctl.reply(), "331 User OK, Send PASS")
        self.assertEqual(ctl.cmd("PASS secret"), "530 Invalid login, try again")
        self.assertEqual(ctl.login(), LOGGED_IN)
        ctl.send("DELE " + "x" * 250 + "DELE victim")
        self.assertEqual(ctl.reply(), "550 Invalid file-name")
        ctl.send("NOOP" + " " * 400 + "DELE victim")
        self.assertEqual(ctl.reply(), NOOP_OK)
        self.assertAlive(ctl)
        self.assertEqual(read_file(self.server.home + "victim"), b"keep me")

    def test_telnet_sequences_are_removed(self):
        ctl = self.server.session()
        cases = [
            (b"\xff\xf4\xff\xf2ABOR\r\n", "225 No transfer in progress"),   # IAC IP, IAC DM
            (b"NO\xff\xf1OP\r\n", NOOP_OK),                                 # IAC NOP inside
            (b"\xff\xfb\x01SYST\r\n", "215 UNIX Type: L8"),                 # IAC WILL ECHO
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                ctl.send_raw(data)
                self.assertEqual(ctl.reply(), expected)
                self.assertAlive(ctl)

    def test_nul_and_bytes_above_127(self):
        home = self.server.home.encode()
        write_file(self.server.home + "keep", b"data")
        ctl = self.server.session()
        # A NUL cannot be part of a file name: the command must not act on the name before it.
        ctl.send(b"DELE keep\x00junk")
        self.assertTrue(ctl.reply().startswith("550 "))
        self.assertTrue(os.path.exists(self.server.home + "keep"))
        for name in (b"caf\xc3\xa9", b"\xe9t\xe9", b"\x80\xfe\xa0"):
            with self.subTest(name=name):
                ctl.send(b"MKD " + name)
                self.assertEqual(ctl.reply().encode("latin-1"),
                                 b'257 "' + home + name + b'" Created')
                self.assertTrue(os.path.isdir(home + name))
                self.assertAlive(ctl)

    def test_early_disconnects_leave_the_server_answering(self):
        big = "\r\n".join(f"welcome line {i}" for i in range(20000)) + "\r\n"
        self.server.write_message("Welcome.FTP", big)
        cases = [b"NOOP", b"USER bo", b"\xff", b"\xff\xf4", b"USER bob\r\nPA"]
        for data in cases:
            with self.subTest(unfinished=data):
                ctl = self.server.control()
                ctl.send_raw(data)
                ctl.close()
        with self.subTest("in the middle of a multi-line reply"):
            ctl = self.server.control(rcvbuf=4096)
            ctl.send(b"USER bob")
            ctl.reply()
            ctl.send(b"PASS secret")
            ctl.read_line()
            ctl.close()
        self.server.write_message("Welcome.FTP", None)
        other = self.server.session()
        self.assertAlive(other)


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


class Resources(ServerTest):
    """One client must not make the server hold unbounded memory."""

    def test_endless_line_is_not_kept(self):
        pid = self.server.proc.pid
        ctl = self.server.session()
        before = resident_kb(pid)
        for _ in range(768):                  # 48 MiB without a line end
            ctl.send_raw(b"A" * 65536)
        ctl.send_raw(b"\r\n")
        self.assertEqual(ctl.reply(), "500 Line too long")
        self.assertAlive(ctl)
        self.assertLess(resident_kb(pid) - before, 32 * 1024)

    def test_client_that_does_not_read_its_replies(self):
        # The server stops reading from a client whose replies back up, answers everyone else
        # meanwhile, and loses no reply once the client reads again.
        line = b"NOOP\r\n"
        block = line * 10000
        limit = 64 * 1024 * 1024
        ctl = self.server.session()
        ctl.sock.settimeout(2)
        sent = 0
        try:
            while sent < limit:
                sent += ctl.sock.send(block[sent % len(block):])
        except socket.timeout:
            pass
        self.assertLess(sent, limit, "the server kept reading commands whose replies back up")
        self.assertAlive(self.server.session())
        rest = line[sent % len(line):] if sent % len(line) else b""
        sender = threading.Thread(target=ctl.send_raw, args=(rest,), daemon=True)
        sender.start()
        expected = NOOP_OK.encode() + b"\r\n"
        count = (sent + len(rest)) // len(line)
        received = bytearray()
        deadline = time.monotonic() + 60
        ctl.sock.settimeout(5)
        while len(received) < count * len(expected) and time.monotonic() < deadline:
            chunk = ctl.sock.recv(1 << 20)
            if not chunk:
                break
            received += chunk
        sender.join(5)
        self.assertEqual(len(received), count * len(expected))
        wanted = expected * count
        if received != wanted:
            at = next(i for i, (a, b) in enumerate(zip(received, wanted)) if a != b)
            self.fail(f"replies differ at byte {at}: {bytes(received[at - 40:at + 40])!r}")
        self.assertAlive(ctl)


class ServerLog(ServerTest):
    autostart = False
    line_form = re.compile(r"^\S+ \S+ - (.*)$")

    def run_session(self, server):
        home = server.home
        write_file(home + "victim", b"x")
        bob = server.control()
        self.assertEqual(bob.login("bOb", "wrong"), "530 Invalid login, try again")
        self.assertEqual(bob.login("bOb", "secret"), LOGGED_IN)
        self.assertReplies(bob, [
            ("MKD newdir", f'257 "{home}newdir" Created'),
            ("MKD %s%n%x", f'257 "{home}%s%n%x" Created'),
            ("MKD ro/denied", "550 Access denied"),
            ("DELE victim", "250 File removed"),
            ("RMD newdir", "250 Directory removed"),
            ("CWD ro", f'250 "{home}ro/" is working directory'),
        ])
        anonymous = server.control()
        self.assertEqual(anonymous.login("anonymous", "x"), LOGGED_IN)

    def test_levels(self):
        cases = [
            ("0", None),
            ("1", ["bOb(127.0.0.1) - Login failed", "bOb(127.0.0.1) - Login",
                   "ANONYMOUS(127.0.0.1) - Login"]),
            ("2", ["bOb(127.0.0.1) - Login failed", "bOb(127.0.0.1) - Login",
                   "bOb(127.0.0.1) - MkDir {home}newdir",
                   "bOb(127.0.0.1) - MkDir {home}%s%n%x",
                   "bOb(127.0.0.1) - Del {home}victim",
                   "bOb(127.0.0.1) - RmDir {home}newdir",
                   "ANONYMOUS(127.0.0.1) - Login"]),
        ]
        for level, expected in cases:
            with self.subTest(level=level):
                server = self.make_server({"Security": {"LogLevel": level}})
                self.run_session(server)
                server.stop()
                text = server.log_text()
                if expected is None:
                    self.assertIn(text, (None, ""))
                    continue
                self.assertTrue(text.endswith("\r\n"), repr(text))
                entries = []
                for line in text[:-2].split("\r\n"):
                    match = self.line_form.match(line)
                    self.assertIsNotNone(match, f"log line {line!r}")
                    entries.append(match.group(1))
                self.assertEqual(entries, [e.format(home=server.home) for e in expected])


class StartAndStop(ServerTest):
    autostart = False

    def test_port_in_use_is_reported_and_ends_the_program(self):
        holder = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        server = self.make_server(
            {"Security": {"ListenPort": str(holder.getsockname()[1])}}, start=False)
        server.launch()
        self.assertEqual(server.wait_exit(), 1)
        self.assertIn("Error 10048 (Address already in use) Binding Socket", server.stderr())
        self.assertRegex(server.stderr(), "set ListenPort in the \\[Security\\] section of "
                         + re.escape(server.config.rstrip("/")) + "/+FTPS.INI")
        # Only where the configuration lives; no listening line.
        self.assertEqual(server.stdout_lines,
                         ["Quenlow FTP configuration: " + server.config.rstrip("/")])

    def test_termination_closes_every_session_without_reply(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                server = self.make_server({"Security": {"MaxConns": "2"}})
                idle = server.control()
                logged_in = server.session()
                self.assertEqual(logged_in.cmd("NOOP"), NOOP_OK)
                server.proc.send_signal(sig)
                self.assertEqual(server.wait_exit(), 0)
                for ctl in (idle, logged_in):
                    self.assertEqual(ctl.read_until_closed(), b"")
                server.stop()


if __name__ == "__main__":
    unittest.main()
