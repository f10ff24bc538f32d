"""RunAs: started as root, the server binds its port and then becomes the configured user for
good; it says what that user cannot do, stops when the user does not exist, and without RunAs says
that it runs everything as root."""

import os
import pwd
import socket
import time
import unittest

from ftptest import LISTENING, REPLY_TIMEOUT, ServerTest, recv_all, write_file

NOBODY = pwd.getpwnam("nobody")
RUNS_AS = f"Quenlow FTP server runs as user nobody (uid {NOBODY.pw_uid}, gid {NOBODY.pw_gid})"


def free_low_port():
    """A port below 1024 that only root may bind, free on every address."""
    for port in range(1023, 900, -1):
        probe = socket.socket(socket.AF_INET6, socket.SOCK_STREAM)
        try:
            probe.bind(("::", port))
            return port
        except OSError:
            continue
        finally:
            probe.close()
    raise unittest.SkipTest("no free port below 1024")


def stderr_with(server, *texts):
    """Standard error once it holds every text, or as it is after a while."""
    deadline = time.monotonic() + REPLY_TIMEOUT
    with server.output_changed:
        while True:
            errors = b"".join(server.stderr_chunks).decode("latin-1")
            left = deadline - time.monotonic()
            if all(text in errors for text in texts) or left <= 0:
                return errors
            server.output_changed.wait(min(left, 0.1))


def process_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key, _, value = line.partition(":")
            fields[key] = value.split()
    return fields


@unittest.skipUnless(os.geteuid() == 0, "the program must be started as root")
class RunAs(ServerTest):
    autostart = False

    def test_binds_then_becomes_the_user_for_good(self):
        port = free_low_port()
        server = self.make_server({"Security": {"RunAs": "nobody", "LogLevel": "1",
                                                "ListenPort": str(port)}}, start=False)
        # The administrator's part: the user may enter the tree and read its settings. The log
        # does not exist yet: the start makes it and hands it over.
        os.chmod(server.base, 0o755)
        os.chown(server.config, NOBODY.pw_uid, NOBODY.pw_gid)
        os.chown(server.config + "FTPS.INI", NOBODY.pw_uid, NOBODY.pw_gid)
        write_file(server.anon + "pub/open.txt", b"for everyone")
        write_file(server.anon + "pub/root-only.txt", b"root's")
        os.chmod(server.anon + "pub/root-only.txt", 0o600)
        self.assertEqual(server.start(), port)
        self.addCleanup(server.stop)

        status = process_status(server.proc.pid)
        self.assertEqual(status["Uid"], [str(NOBODY.pw_uid)] * 4)
        self.assertEqual(status["Gid"], [str(NOBODY.pw_gid)] * 4)
        self.assertNotIn("0", status["Groups"])
        self.assertEqual(int(status["CapEff"][0], 16), 0)
        self.assertEqual(int(status["CapPrm"][0], 16), 0)
        self.assertIn(RUNS_AS, server.stdout_lines)
        self.assertEqual(server.stderr(), "")

        ctl = server.session("anonymous", "x")
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("RETR /pub/open.txt"), "150 opening data connection")
        self.assertEqual(recv_all(data), b"for everyone")
        self.assertEqual(ctl.reply(), "226 Retreive successful")
        ctl.open_passive()
        self.assertEqual(ctl.cmd("RETR /pub/root-only.txt"), "550 Can't open file")
        self.assertEqual(os.stat(server.config + "VIVIR.LOG").st_uid, NOBODY.pw_uid)
        self.assertIn("ANONYMOUS(127.0.0.1) - Login", server.log_text())

    def test_what_the_user_cannot_do_is_said(self):
        # The tree stays root's alone (0700): the user can read neither settings nor log.
        server = self.make_server({"Security": {"RunAs": "nobody", "LogLevel": "1"}})
        self.assertIn(RUNS_AS, server.stdout_lines)
        config = f"quenlow-ftp: User nobody cannot read {server.config}FTPS.INI " \
                 "(Permission denied)"
        log = f"quenlow-ftp: User nobody cannot write the log {server.config}VIVIR.LOG " \
              "(Permission denied): running without a log."
        errors = stderr_with(server, config, log)
        self.assertIn(config, errors)
        self.assertIn(log, errors)

    def test_an_unknown_user_stops_the_start(self):
        server = self.make_server({"Security": {"RunAs": "no-such-user-qftp"}}, start=False)
        server.launch()
        self.assertEqual(server.wait_exit(), 1)
        self.assertEqual(server.stderr(), "quenlow-ftp: [Security] RunAs=no-such-user-qftp in "
                                          f"{server.config}FTPS.INI: no such user\n")
        self.assertFalse(any(LISTENING.match(line) for line in server.stdout_lines))

    def test_without_run_as_it_says_that_it_runs_as_root(self):
        server = self.make_server()
        warning = ("quenlow-ftp: Running as root: every file operation of every FTP user runs "
                   "with root's rights.")
        self.assertIn(warning, stderr_with(server, warning))


if __name__ == "__main__":
    unittest.main()
