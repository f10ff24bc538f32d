"""Limits per client address: failed logins ban the address for a while, one address cannot hold
every place with connections that never log in, and failed logins cannot flood the log."""

import os
import socket
import unittest

from ftptest import GREETING, HOST, LOGGED_IN, REPLY_TIMEOUT, Control, ServerTest

SECOND_HOST = "127.0.0.2"  # another host, as the server sees it
BANNED = "421 Too many failed logins from your address, try later"
CROWDED = "421 Too many connections from your address, try later"
INVALID_LOGIN = "530 Invalid login, try again"


class ControlFrom(Control):
    """A raw control connection from a chosen loopback address."""

    def __init__(self, port, source):
        self.sock = socket.create_connection((HOST, port), timeout=REPLY_TIMEOUT,
                                             source_address=(source, 0))
        self.buffer = b""
        self.data_sockets = []


class Guessing(ServerTest):
    settings = {"Security": {"LogLevel": "1", "MaxConnsPerIP": "0"}}

    def test_failed_logins_ban_the_address(self):
        server = self.server
        # A guesser that hangs up at the first moment of silence after each PASS.
        for _ in range(5):
            ctl = server.control()
            self.assertEqual(ctl.cmd("USER bob"), "331 User OK, Send PASS")
            ctl.send("PASS wrong")
            ctl.close()
        for _ in range(2):
            refused = server.control(greet=False)
            self.assertEqual(refused.read_until_closed(), (BANNED + "\r\n").encode())
        # Another host is not concerned.
        other = ControlFrom(server.port, SECOND_HOST)
        server.clients.append(other)
        self.assertEqual(other.reply(), GREETING)
        self.assertEqual(other.login(), LOGGED_IN)
        self.assertEqual(server.log_text().count("Address refused for 10 minutes after 5 failed"
                                                 " logins"), 1)

    def test_connections_held_during_the_ban_guess_no_further(self):
        server = self.server
        waiting = [server.control() for _ in range(2)]
        for ctl in waiting:
            self.assertEqual(ctl.cmd("USER bob"), "331 User OK, Send PASS")
        self.assertEqual(waiting[0].cmd("PASS wrong"), INVALID_LOGIN)
        self.assertEqual(waiting[0].cmd("USER bob"), "331 User OK, Send PASS")
        self.assertEqual(waiting[0].cmd("PASS wrong"), INVALID_LOGIN)
        for _ in range(3):
            ctl = server.control()
            ctl.login("bob", "wrong")
        # The fifth failure banned the address: the connections it holds are closed too.
        self.assertEqual(waiting[1].cmd("PASS secret"), LOGGED_IN)
        self.assertEqual(waiting[0].login("bob", "wrong"), BANNED)
        self.assertEqual(waiting[0].read_until_closed(), b"")


class NoBan(ServerTest):
    settings = {"Security": {"BanAfter": "0"}}

    def test_ban_after_zero_keeps_the_old_behaviour(self):
        for _ in range(8):
            ctl = self.server.control()
            self.assertEqual(ctl.login("bob", "wrong"), INVALID_LOGIN)
            ctl.close()
        self.assertEqual(self.server.session().cmd("NOOP"), "200 NOOP command successful")


class Crowding(ServerTest):
    settings = {"Security": {"MaxConns": "6"}}

    def refused(self):
        crowd = self.server.control(greet=False)
        self.assertEqual(crowd.read_until_closed(), (CROWDED + "\r\n").encode())

    def test_one_address_cannot_hold_every_place(self):
        server = self.server
        idle = [server.control() for _ in range(3)]
        self.refused()
        # Another host still gets in.
        other = ControlFrom(server.port, SECOND_HOST)
        server.clients.append(other)
        self.assertEqual(other.reply(), GREETING)
        # A connection that logs in gives its place back, and so does one that ends.
        self.assertEqual(idle[0].login(), LOGGED_IN)
        idle.append(server.control())
        self.refused()
        seen = len(server.stdout_lines)
        idle[1].close()
        self.assertIsNotNone(server.wait_stdout(lambda l: l.startswith("status - "), start=seen))
        self.assertEqual(server.control().cmd("NOOP"), "530 Not logged in")

    def test_max_conns_per_ip_zero_keeps_the_old_behaviour(self):
        server = self.make_server({"Security": {"MaxConnsPerIP": "0"}})
        for _ in range(6):
            server.control()
        refused = server.control(greet=False)
        self.assertEqual(refused.read_until_closed(), b"421 Too many connections, try later\r\n")


class LogFlood(ServerTest):
    settings = {"Security": {"LogLevel": "1", "BanAfter": "0", "MaxConnsPerIP": "0"}}

    def test_failed_logins_cannot_flood_the_log(self):
        # Each with a 4,090-byte name of control bytes; the last one comes after a delay, so it
        # is written with the count of those left out.
        server = self.server
        name = "\x1b" * 4090
        for _ in range(40):
            ctl = server.control()
            self.assertEqual(ctl.cmd("USER " + name), "331 User OK, Send PASS")
            ctl.send("PASS wrong")
            ctl.close()
        last = server.control()
        self.assertEqual(last.login(name, "wrong"), INVALID_LOGIN)
        self.assertEqual(last.login(name, "wrong"), INVALID_LOGIN)
        text = server.log_text()
        lines = text.splitlines()
        self.assertLess(len(text), 8 * 1100)
        counted = len(lines)
        for line in lines:
            self.assertIn("\\x1B" * 256 + "[+3834 bytes](127.0.0.1) - Login failed", line)
            if "more from this address not logged" in line:
                counted += int(line.split(" (")[-1].split()[0])
        self.assertEqual(counted, 42)
        self.assertEqual(os.stat(server.config + "VIVIR.LOG").st_mode & 0o777, 0o600)


if __name__ == "__main__":
    unittest.main()
