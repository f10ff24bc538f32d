"""Attacks on the server: stolen and bounced data connections, overlong lines, password guessing,
configuration that cannot be read, planted links, concurrent uploads, hostile names, descriptor
exhaustion and floods. Each test ends by showing that honest use still works."""

import os
import socket
import subprocess
import threading
import time
import unittest

from ftptest import (HOST, LOGGED_IN, REPLY_TIMEOUT, ServerTest, merge_settings, program,
                     read_file, recv_all, write_file)

THIEF_HOST = "127.0.0.2"   # a second loopback address: another host, as the server sees it
OPENING = "150 opening data connection"
LIST_DONE = "226 List successful"
STORE_DONE = "226 File received OK"
PORT_REFUSED = "501 PORT to that host refused"
NAME_REFUSED = "553 File name not allowed"


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def connect_from(source, port):
    sock = socket.create_connection((HOST, port), timeout=REPLY_TIMEOUT,
                                    source_address=(source, 0))
    return sock


def under_ubsan():
    """True when the program was built with UndefinedBehaviorSanitizer."""
    with open(program(), "rb") as f:
        return b"__ubsan_handle" in f.read()


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


class DescriptorsExhausted:
    """Lowers the program's soft descriptor limit to what it has open, so no open succeeds."""

    def __init__(self, pid):
        self.pid = pid

    def __enter__(self):
        limit = open_descriptors(self.pid)
        subprocess.run(["prlimit", f"--pid={self.pid}", f"--nofile={limit}:"], check=True)
        return self

    def __exit__(self, *exc):
        subprocess.run(["prlimit", f"--pid={self.pid}", "--nofile=1024:"], check=True)


FXP = {"Bob": {"AllowFXP": "YES"}}
FOREIGN_LOGGED = "Data connection with another host 127.0.0.2"


class DataConnections(ServerTest):
    def steal(self, settings, user, password, command):
        """Another host connects first to the passive port of a transfer; it gets nothing and
        changes nothing, and the session's own client then transfers as it should."""
        server = self.make_server(settings)
        mine = (server.anon + "incoming/" if user == "anonymous" else server.home) + "mine.txt"
        write_file(mine, b"mine")
        ctl = server.session(user, password)
        if user == "anonymous":
            ctl.cmd("CWD /incoming")
        port = ctl.pasv()
        self.assertEqual(ctl.cmd(command), OPENING)
        thief = connect_from(THIEF_HOST, port)
        self.addCleanup(thief.close)
        try:
            if command.startswith("STOR"):
                thief.sendall(b"stolen")
            stolen = recv_all(thief, timeout=REPLY_TIMEOUT)
        except (ConnectionResetError, BrokenPipeError):
            stolen = b""
        self.assertEqual(stolen, b"")
        data = connect_from(HOST, port)
        self.addCleanup(data.close)
        if command.startswith("STOR"):
            data.sendall(b"honest")
            data.close()
            self.assertEqual(ctl.reply(), "226 File received OK")
            self.assertEqual(read_file(mine), b"honest")
        else:
            self.assertEqual(recv_all(data), b"mine")
            self.assertEqual(ctl.reply(), "226 Retreive successful")
        server.stop()
        self.assertIn("Data connection refused from 127.0.0.2", server.log_text())

    def test_passive_port_cannot_be_stolen(self):
        logged = {"Security": {"LogLevel": "1"}}
        cases = [
            ("host refused by the filter", {"Security": {"IPFilter": "127.0.0.1",
                                                        "LogLevel": "1"}}, "bob", "secret"),
            ("named user: another host than its own", logged, "bob", "secret"),
            ("anonymous: another host than its own", logged, "anonymous", "x"),
        ]
        for name, settings, user, password in cases:
            for command in ("RETR mine.txt", "STOR mine.txt"):
                with self.subTest(name, command=command):
                    self.steal(settings, user, password, command)

    def test_data_connections_only_with_the_clients_own_host(self):
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind((THIEF_HOST, 0))
        listener.listen(1)
        p = listener.getsockname()[1]
        port_cmd = f"PORT 127,0,0,2,{p >> 8},{p & 255}"
        allowed = "200 Port command Succesful"
        cases = [
            ("anonymous", None, "anonymous", PORT_REFUSED),
            ("anonymous, AllowFXP in its section",
             {"Anonymous": {"AllowFXP": "YES"}}, "anonymous", PORT_REFUSED),
            ("named user", None, "bob", PORT_REFUSED),
            ("named user, AllowFXP=NO", {"Bob": {"AllowFXP": "NO"}}, "bob", PORT_REFUSED),
            ("named user with AllowFXP, host refused by the filter",
             {"Security": {"IPFilter": "127.0.0.1"}, **FXP}, "bob", PORT_REFUSED),
            # Server-to-server copies: a named user who may make them sends data to another host.
            ("named user with AllowFXP", FXP, "bob", allowed),
        ]
        for name, settings, user, expected in cases:
            with self.subTest(name):
                server = self.make_server(merge_settings({"Security": {"LogLevel": "1"}},
                                                         settings))
                write_file(server.home + "f.txt", b"payload")
                ctl = server.session(user, "secret" if user == "bob" else "x")
                self.assertEqual(ctl.cmd(port_cmd), expected)
                if expected == allowed:
                    self.assertEqual(ctl.cmd("RETR f.txt"), OPENING)
                    conn, _ = listener.accept()
                    with conn:
                        self.assertEqual(recv_all(conn), b"payload")
                    self.assertEqual(ctl.reply(), "226 Retreive successful")
                # Its own host stays allowed.
                self.assertEqual(ctl.cmd("PORT 127,0,0,1,4,1"), allowed)
                server.stop()
                self.assertEqual(FOREIGN_LOGGED in server.log_text(), expected == allowed)

    def test_another_host_connects_to_the_passive_port_of_a_user_who_may_copy(self):
        server = self.make_server(merge_settings({"Security": {"LogLevel": "1"}}, FXP))
        write_file(server.home + "f.txt", b"payload")
        ctl = server.session()
        port = ctl.pasv()
        self.assertEqual(ctl.cmd("RETR f.txt"), OPENING)
        with connect_from(THIEF_HOST, port) as other:
            self.assertEqual(recv_all(other), b"payload")
        self.assertEqual(ctl.reply(), "226 Retreive successful")
        server.stop()
        self.assertIn(FOREIGN_LOGGED, server.log_text())

    def test_targets_that_name_no_single_host_are_refused(self):
        # With AllowFXP and a filter admitting everyone but this host, only the target rule is
        # left to refuse: 0.0.0.0 would reach this very host, the others no one host at all.
        server = self.make_server(merge_settings(
            {"Security": {"IPFilter": "(127.0.0.1);0.0.0.0"}}, FXP))
        ctl = server.control(source=THIEF_HOST)
        self.assertTrue(ctl.login().startswith("230"))
        self.assertReplies(ctl, [
            ("PORT 0,0,0,0,4,1", PORT_REFUSED),
            ("PORT 0,1,2,3,4,1", PORT_REFUSED),
            ("PORT 255,255,255,255,4,1", PORT_REFUSED),
            ("PORT 224,0,0,1,4,1", PORT_REFUSED),
            ("EPRT |1|0.0.0.0|1025|", PORT_REFUSED),
            ("PORT 127,0,0,1,4,1", PORT_REFUSED),   # refused by the filter
            ("PORT 127,0,0,2,4,1", "200 Port command Succesful"),
        ])

    def test_port_during_a_passive_transfer_leaves_its_connection_alone(self):
        server = self.server
        ctl = server.session()
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("STOR up.bin"), OPENING)
        data.sendall(b"a" * 1000)
        self.assertEqual(ctl.cmd("PORT 127,0,0,1,4,1"), "425 Data connection busy")
        self.assertEqual(ctl.cmd("PASV"), "425 Data connection busy")
        data.sendall(b"b" * 1000)
        data.close()
        self.assertEqual(ctl.reply(), STORE_DONE)
        self.assertEqual(read_file(server.home + "up.bin"), b"a" * 1000 + b"b" * 1000)


class CommandLines(ServerTest):
    def test_long_lines_never_act_on_a_shorter_name(self):
        home = self.server.home
        victim = "a" * 250
        write_file(home + victim, b"keep")
        ctl = self.server.session()
        # A 300-byte line is taken whole: its name is not the existing, shorter one.
        self.assertEqual(ctl.cmd("STOR " + "a" * 295), "550 Can't create file")
        self.assertEqual(ctl.cmd("DELE " + "a" * 295), "550 Invalid file-name")
        # Beyond the limit nothing of the line runs.
        too_long = "x/" * 2100 + victim
        self.assertEqual(ctl.cmd("DELE " + too_long), "500 Line too long")
        self.assertEqual(ctl.cmd("RNFR " + too_long), "500 Line too long")
        self.assertEqual(read_file(home + victim), b"keep")
        # A path of 4,095 bytes fits.
        longest = "./" * 2045 + "."
        self.assertEqual(len(longest), 4091)
        self.assertEqual(ctl.cmd("CWD " + longest + "///."), f'250 "{home}" is working directory')
        self.assertAlive(ctl)


class Login(ServerTest):
    settings = {"Security": {"MaxConns": "2"}}

    def test_unauthenticated_clients_give_their_places_back(self):
        # Lines before login do not extend the minute a client has to log in.
        idle = self.server.control()
        chatty = self.server.control()
        started = time.monotonic()
        while time.monotonic() - started < 50:
            self.assertEqual(chatty.cmd("NOOP"), "530 Not logged in")
            idle.sock.settimeout(10)
            try:
                self.assertEqual(idle.sock.recv(1), b"", "early reply to a silent client")
            except socket.timeout:
                pass
        for ctl in (idle, chatty):
            self.assertEqual(ctl.read_until_closed(timeout=20), b"421 Login time-out\r\n")
        self.assertLess(time.monotonic() - started, 70)
        self.assertEqual(self.server.session().cmd("NOOP"), "200 NOOP command successful")


class UnreadableConfiguration(ServerTest):
    def break_by_directory(self, server):
        os.rename(server.config + "FTPS.INI", server.config + "FTPS.bak")
        os.mkdir(server.config + "FTPS.INI")

        def restore():
            os.rmdir(server.config + "FTPS.INI")
            os.rename(server.config + "FTPS.bak", server.config + "FTPS.INI")
        return restore

    def test_commands_are_refused_never_run_with_defaults(self):
        server = self.server
        cases = ["a directory in its place", "descriptors exhausted after a change"]
        for case in cases:
            with self.subTest(case):
                ctl = server.session("anonymous", "x")
                self.assertEqual(ctl.cmd("CWD pub"), f'250 "/pub/" is working directory')
                if case == cases[0]:
                    restore = self.break_by_directory(server)
                    reply = ctl.cmd("CWD /")
                    restore()
                else:
                    with DescriptorsExhausted(server.proc.pid):
                        os.utime(server.config + "FTPS.INI", ns=(1, 1))
                        reply = ctl.cmd("CWD /")
                self.assertEqual(reply, "421 Service not available")
                self.assertEqual(ctl.read_until_closed(), b"")
                # Readable again: the same root as before.
                again = server.session("anonymous", "x")
                self.assertEqual(again.cmd("PWD"), '257 "/" is directory')
                self.assertEqual(again.cmd("RETR /secret.txt"), "450 File does not exist")


class Files(ServerTest):
    def test_planted_links(self):
        server = self.server
        anon, home, outside = server.anon, server.home, server.outside
        os.symlink(outside + "secret.txt", anon + "incoming/upload.txt")
        os.symlink(outside + "secret.txt", home + "upload.txt")
        os.symlink(outside, anon + "pub/out")
        os.symlink(outside + "secret.txt", anon + "pub/secret-link.txt")
        before = read_file(outside + "secret.txt")
        # A link as the uploaded name is never written through, whoever uploads.
        cases = [("anonymous", "/incoming/upload.txt", "550 Can't create file"),
                 ("bob", "upload.txt", "550 Can't create file")]
        for user, target, expected in cases:
            with self.subTest(user=user):
                ctl = server.session(user, "x" if user == "anonymous" else "secret")
                data = ctl.open_passive()
                self.assertEqual(ctl.cmd("STOR " + target), expected)
                data.close()
                self.assertAlive(ctl)
        self.assertEqual(read_file(outside + "secret.txt"), before)
        # The anonymous user cannot follow a link out of its root, whatever the command.
        ctl = server.session("anonymous", "x")
        self.assertReplies(ctl, [
            ("CWD /pub/out", "550 Invalid directory"),
            ("RETR /pub/out/secret.txt", "450 File does not exist"),
            ("RETR /pub/secret-link.txt", "450 File does not exist"),
            ("STOR /pub/out/new.txt", "550 Access denied"),
        ])
        self.assertFalse(os.path.exists(outside + "new.txt"))

    def test_two_uploads_to_one_name(self):
        server = self.server
        first = server.session()
        data1 = first.open_passive()
        self.assertEqual(first.cmd("STOR same.bin"), OPENING)
        data1.sendall(b"1" * 50000)
        second = server.session()
        data2 = second.open_passive()
        self.assertEqual(second.cmd("STOR same.bin"), "450 File busy")
        data1.sendall(b"1" * 50000)
        data1.close()
        self.assertEqual(first.reply(), STORE_DONE)
        self.assertEqual(read_file(server.home + "same.bin"), b"1" * 100000)
        # Once the first has finished, the name is free again.
        self.assertEqual(second.cmd("STOR same.bin"), OPENING)
        data2.sendall(b"2" * 10)
        data2.close()
        self.assertEqual(second.reply(), STORE_DONE)
        self.assertEqual(read_file(server.home + "same.bin"), b"2" * 10)

    def test_unreadable_directory_is_not_listed_as_success(self):
        # A directory removed under the session cannot be opened (root would read any mode).
        os.makedirs(self.server.home + "gone")
        ctl = self.server.session()
        self.assertEqual(ctl.cmd("CWD gone"), f'250 "{self.server.home}gone/" is working directory')
        os.rmdir(self.server.home + "gone")
        ctl.pasv()
        self.assertEqual(ctl.cmd("LIST"), "550 Can't read directory")
        self.assertAlive(ctl)


class HostileNames(ServerTest):
    settings = {"Security": {"LogLevel": "2"}}

    def test_control_bytes(self):
        home = self.server.home
        write_file(home + "plain.txt", b"x")
        write_file(home + "esc\x1b[2Jname", b"x")
        forged = "evil\r\n-rw-rw-r--   1 User       Attrib 1 Jan 01 00:00 forged"
        write_file(home + forged, b"x")
        ctl = self.server.control()
        self.assertEqual(ctl.login("ev\x1b]0;owned\x07il", "wrong"), "530 Invalid login, try again")
        self.assertEqual(ctl.login(), LOGGED_IN)
        self.assertReplies(ctl, [
            ("MKD a\rb", NAME_REFUSED),
            ("STOR x\x1b[31m", NAME_REFUSED),
            ("RNFR plain.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO y\x1b[2J", NAME_REFUSED),
            ("DELE esc\x1b[2Jname", "250 File removed"),
            ('MKD q"uote', f'257 "{home}q""uote" Created'),
            ('CWD q"uote', f'250 "{home}q""uote/" is working directory'),
            ("PWD", f'257 "{home}q""uote/" is directory'),
        ])
        self.assertEqual(ctl.cmd("CWD " + home), f'250 "{home}" is working directory')
        for verb in ("LIST", "NLST"):
            with self.subTest(verb=verb):
                data = ctl.open_passive()
                self.assertEqual(ctl.cmd(verb), OPENING)
                listing = recv_all(data).decode("latin-1")
                self.assertEqual(ctl.reply(), LIST_DONE)
                self.assertIn("plain.txt\r\n", listing)
                self.assertNotIn("forged", listing)
        os.unlink(home + forged)
        self.assertEqual(sorted(os.listdir(home)), ["plain.txt", 'q"uote', "ro"])
        self.server.stop()
        log = self.server.log_text()
        self.assertIn("ev\\x1B]0;owned\\x07il(127.0.0.1) - Login failed\r\n", log)
        self.assertIn(f"Del {home}esc\\x1B[2Jname\r\n", log)
        self.assertNotIn("\x1b", log)
        self.assertEqual(log.count("\r"), log.count("\r\n"))
        output = "\n".join(self.server.stdout_lines)
        self.assertNotIn("\x1b", output)
        self.assertNotIn("\x07", output)


class Settings(ServerTest):
    autostart = False

    def test_out_of_range_settings_are_named_and_replaced_by_defaults(self):
        server = self.make_server({"Security": {"MaxConns": "0", "Timeout": "99999999999"}})
        with server.output_changed:
            server.output_changed.wait_for(lambda: "Timeout=" in server.stderr(), REPLY_TIMEOUT)
        errors = server.stderr()
        self.assertIn("[Security] MaxConns=0 is out of range", errors)
        self.assertIn("[Security] Timeout=99999999999 is out of range", errors)
        # Not deaf, and the idle timer works with its default.
        sessions = [server.session() for _ in range(3)]
        for ctl in sessions:
            self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")


class Resources(ServerTest):
    # UBSan checks an object's dynamic type through a pipe, which a process out of descriptors
    # cannot make: under it every object would be reported invalid.
    @unittest.skipIf(under_ubsan(), "UBSan's type check needs descriptors")
    def test_pasv_out_of_descriptors(self):
        server = self.server
        ctl = server.session()
        pid = server.proc.pid
        before = resident_kb(pid)
        with DescriptorsExhausted(pid):
            block = b"PASV\r\n" * 2000
            ctl.send_raw(block)
            for _ in range(2000):
                self.assertEqual(ctl.reply(), "425 Can't open passive connection")
        self.assertLess(resident_kb(pid) - before, 8 * 1024)
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("NLST"), OPENING)
        recv_all(data)
        self.assertEqual(ctl.reply(), LIST_DONE)

    def test_pipelined_flood_does_not_hold_up_a_login(self):
        # A session runs a few of its lines per loop turn, so a newcomer is served while a flood
        # of pipelined commands is still being answered, and the flood loses nothing.
        count = 50000
        flooder = self.server.session()
        answered = [0]
        done = threading.Event()

        def read_replies():
            # Counted in large reads, so the count keeps up with what the server has sent.
            try:
                flooder.sock.settimeout(60)
                while answered[0] < count:
                    chunk = flooder.sock.recv(1 << 16)
                    if not chunk:
                        break
                    answered[0] += chunk.count(b"\n")
            finally:
                done.set()

        reader = threading.Thread(target=read_replies, daemon=True)
        reader.start()
        flooder.send_raw(b"NOOP\r\n" * count)
        newcomer = self.server.session()
        self.assertEqual(newcomer.cmd("NOOP"), "200 NOOP command successful")
        self.assertLess(answered[0], count)
        self.assertTrue(done.wait(60))
        reader.join(5)
        self.assertEqual(answered[0], count)

if __name__ == "__main__":
    unittest.main()
