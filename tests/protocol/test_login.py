"""Login dialogue: the replies of each login state, named and anonymous logins, HELP and the
welcome and goodbye message files."""

import os
import time
import unittest

from ftptest import LOGGED_IN, ServerTest

NOT_LOGGED_IN = "530 Not logged in"
EXPECTING_PASS = "551 Expecting PASS xxxx"
OUT_OF_SEQUENCE = "550 Wrong command or Syntax error"
UNKNOWN = "500 Wrong command or Syntax error"
INVALID_LOGIN = "530 Invalid login, try again"
ANONYMOUS_DENIED = "530 User anonymous denied"
CLOSE = "221 Close connection"

HELP_BEFORE_LOGIN = "214-USER HELP\n214 Quenlow FTP v2.0"
HELP_AFTER_LOGIN = "\n".join([
    "214-USER HELP PASS PWD  PORT DELE RNFR PASV",
    "214-CWD  MKD  RMD  STOR RETR LIST RNTO QUIT",
    "214-CDUP TYPE MODE ABOR NLST SYST STAT XPWD",
    "214 Quenlow FTP v2.0",
])


class LoginStates(ServerTest):
    def test_replies_through_every_login_state(self):
        home = self.server.home
        ctl = self.server.control()
        awaiting_user = [
            ("NOOP", NOT_LOGGED_IN),
            ("PWD", NOT_LOGGED_IN),
            ("QUIT", NOT_LOGGED_IN),
            ("PASS secret", NOT_LOGGED_IN),
            ("SYST", NOT_LOGGED_IN),
            ("RNTO x", NOT_LOGGED_IN),
            ("XYZ", NOT_LOGGED_IN),
            ("HELP", HELP_BEFORE_LOGIN),
            ("USER bob", "331 User OK, Send PASS"),
        ]
        awaiting_pass = [
            ("NOOP", EXPECTING_PASS),
            ("PWD", EXPECTING_PASS),
            ("HELP", EXPECTING_PASS),
            ("USER eve", EXPECTING_PASS),
            ("PASS secret", LOGGED_IN),
        ]
        logged_in = [
            ("USER bob", OUT_OF_SEQUENCE),
            ("PASS secret", OUT_OF_SEQUENCE),
            ("RNTO x", OUT_OF_SEQUENCE),
            ("NOOP", "200 NOOP command successful"),
            ("noop", "200 NOOP command successful"),
            ("XYZ", UNKNOWN),
            ("XYZW dir", UNKNOWN),
            ("", UNKNOWN),
            ("SYST", "215 UNIX Type: L8"),
            ("TYPE I", "200 Type I or A accepted"),
            ("type a", "200 Type I or A accepted"),
            ("TYPE E", "200 Type I or A accepted"),
            ("MODE S", "504 Parameter not supported"),
            ("MODE stream", "200 Mode STREAM accepted"),
            ("MODE STREAM", "200 Mode STREAM accepted"),
            ("PWD", f'257 "{home}" is directory'),
            ("pwd ", f'257 "{home}" is directory'),
            ("XPWD", f'257 "{home}" is directory'),
            ("HELP", HELP_AFTER_LOGIN),
            ("HELP USER", HELP_AFTER_LOGIN),
            ("QUIT", CLOSE),
        ]
        after_quit = [
            ("NOOP", NOT_LOGGED_IN),
            ("PWD", NOT_LOGGED_IN),
        ]
        for state, table in [("awaiting USER", awaiting_user), ("awaiting PASS", awaiting_pass),
                             ("logged in", logged_in), ("after QUIT", after_quit)]:
            with self.subTest(state=state):
                self.assertReplies(ctl, table)

    def test_quit_while_awaiting_pass_sends_no_goodbye_file(self):
        self.server.write_message("Bye.FTP", "See you\r\n")
        ctl = self.server.control()
        self.assertReplies(ctl, [
            ("USER bob", "331 User OK, Send PASS"),
            ("QUIT", CLOSE),
            ("PASS secret", NOT_LOGGED_IN),
        ])

    def test_quit_keeps_the_connection_and_allows_a_new_login(self):
        ctl = self.server.control()
        self.assertReplies(ctl, [
            ("USER bob", "331 User OK, Send PASS"),
            ("PASS secret", LOGGED_IN),
            ("QUIT", CLOSE),
            ("USER anonymous", "331 User OK, Send PASS"),
            ("PASS guest", LOGGED_IN),
            ("PWD", '257 "/" is directory'),
            ("QUIT", CLOSE),
            ("USER BOB", "331 User OK, Send PASS"),
            ("PASS SECRET", LOGGED_IN),
            ("PWD", f'257 "{self.server.home}" is directory'),
        ])


class NamedUsers(ServerTest):
    settings = {
        # The variants fail many logins from one address on purpose: no ban.
        "Security": {"BanAfter": "0"},
        "NoPass": {"HomeDir": "{home}"},
        "Locked": {"Password": "ERROR", "HomeDir": "{home}"},
        "Empty": {"Password": "", "HomeDir": "{home}"},
        "Plain": {"Password": "pw", "HomeDir": "{home}ro"},
    }

    def login_reply(self, user, password_line):
        ctl = self.server.control()
        self.assertEqual(ctl.cmd(f"USER {user}"), "331 User OK, Send PASS")
        return ctl, ctl.cmd(password_line)

    def test_login_variants(self):
        cases = [
            # user names and passwords are compared without regard to case
            ("bob", "PASS Secret", LOGGED_IN),
            ("BOB", "PASS secret", LOGGED_IN),
            ("Bob", "PASS sEcReT", LOGGED_IN),
            ("bob", "PASS wrong", INVALID_LOGIN),
            ("bob", "PASS", INVALID_LOGIN),
            ("nobody", "PASS secret", INVALID_LOGIN),
            # no Password key, or the stored value ERROR, never admits
            ("NoPass", "PASS ERROR", INVALID_LOGIN),
            ("NoPass", "PASS", INVALID_LOGIN),
            ("Locked", "PASS ERROR", INVALID_LOGIN),
            ("Locked", "PASS error", INVALID_LOGIN),
            # a stored empty password matches an empty argument only
            ("Empty", "PASS", LOGGED_IN),
            ("Empty", "PASS ", LOGGED_IN),
            ("Empty", "PASS x", INVALID_LOGIN),
        ]
        for user, password_line, expected in cases:
            with self.subTest(user=user, password=password_line):
                ctl, reply = self.login_reply(user, password_line)
                self.assertEqual(reply, expected)
                if expected == LOGGED_IN:
                    self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")
                else:
                    # back to awaiting USER: a new attempt starts with USER
                    self.assertEqual(ctl.cmd("NOOP"), NOT_LOGGED_IN)
                    self.assertEqual(ctl.cmd("PASS secret"), NOT_LOGGED_IN)
                ctl.close()

    def test_home_directory_without_trailing_slash(self):
        ctl, reply = self.login_reply("plain", "PASS PW")
        self.assertEqual(reply, LOGGED_IN)
        self.assertEqual(ctl.cmd("PWD"), f'257 "{self.server.home}ro/" is directory')

    def test_second_user_before_pass_keeps_the_first_name(self):
        ctl = self.server.control()
        self.assertReplies(ctl, [
            ("USER bob", "331 User OK, Send PASS"),
            ("USER plain", EXPECTING_PASS),
            ("PASS pw", INVALID_LOGIN),
            ("USER bob", "331 User OK, Send PASS"),
            ("USER plain", EXPECTING_PASS),
            ("PASS secret", LOGGED_IN),
            ("PWD", f'257 "{self.server.home}" is directory'),
        ])

    def test_failed_logins_are_slowed_and_limited(self):
        # Each failure is answered after a second, without holding up other sessions; the third
        # closes the connection. A success after a failure is not slowed.
        ctl = self.server.control()
        other = self.server.control()
        started = time.monotonic()
        ctl.send("USER bob")
        self.assertEqual(ctl.reply(), "331 User OK, Send PASS")
        ctl.send("PASS wrong")
        self.assertEqual(other.login(), LOGGED_IN)
        self.assertLess(time.monotonic() - started, 0.9, "another session waited for the delay")
        self.assertEqual(ctl.reply(), INVALID_LOGIN)
        self.assertGreaterEqual(time.monotonic() - started, 0.95)
        self.assertEqual(ctl.login("bob", "wrong"), INVALID_LOGIN)
        self.assertEqual(ctl.login("bob", "wrong"),
                         "421 Too many failed logins, closing connection")
        self.assertEqual(ctl.read_until_closed(), b"")
        second = self.server.control()
        self.assertEqual(second.login("bob", "wrong"), INVALID_LOGIN)
        self.assertEqual(second.login("bob", "secret"), LOGGED_IN)


class AnonymousLogin(ServerTest):
    def test_enabled_values(self):
        # Enabled is read at every login: only NO, in any case, denies; an absent key is NO.
        cases = [("YES", LOGGED_IN), ("yes", LOGGED_IN), ("1", LOGGED_IN), ("", LOGGED_IN),
                 ("NO", ANONYMOUS_DENIED), ("no", ANONYMOUS_DENIED), ("No", ANONYMOUS_DENIED),
                 (None, ANONYMOUS_DENIED)]
        for value, expected in cases:
            with self.subTest(enabled=value):
                self.server.write_ini({"Anonymous": {"Enabled": value}})
                ctl = self.server.control()
                self.assertEqual(ctl.login("anonymous", "guest@example.org"), expected)
                if expected == ANONYMOUS_DENIED:
                    self.assertEqual(ctl.cmd("PWD"), NOT_LOGGED_IN)
                ctl.close()

    def test_any_spelling_of_the_name_and_any_password(self):
        cases = [("anonymous", "PASS guest@example.org"), ("ANONYMOUS", "PASS"),
                 ("AnOnYmOuS", "PASS "), ("anonymous", "PASS wrong-and-long-" + "x" * 100)]
        for user, password_line in cases:
            with self.subTest(user=user, password=password_line):
                ctl = self.server.control()
                self.assertEqual(ctl.cmd(f"USER {user}"), "331 User OK, Send PASS")
                self.assertEqual(ctl.cmd(password_line), LOGGED_IN)
                self.assertEqual(ctl.cmd("PWD"), '257 "/" is directory')
                ctl.close()

    def test_root_without_trailing_slash(self):
        self.server.write_ini({"Anonymous": {"RootDir": self.server.anon.rstrip("/")}})
        ctl = self.server.session("anonymous", "x")
        self.assertReplies(ctl, [
            ("PWD", '257 "/" is directory'),
            ("CWD pub", '250 "/pub/" is working directory'),
            ("PWD", '257 "/pub/" is directory'),
        ])


class MessageFiles(ServerTest):
    def test_welcome_file_forms(self):
        first = "230-Password Succesful - User logged in"
        cases = [
            ("absent", None, LOGGED_IN),
            ("empty", b"", first + "\n230 "),
            ("two lines", b"Hello\r\nBye\r\n", first + "\n230-Hello\n230-Bye\n230 "),
            ("LF line ends", b"Hello\nBye\n", first + "\n230-Hello\n230-Bye\n230 "),
            ("last line without end", b"Hello\r\nLast", first + "\n230-Hello\n230 Last"),
            ("CR inside a line", b"a\rb\r\n", first + "\n230-ab\n230 "),
            ("300-character line", b"x" * 300 + b"\r\nnext\r\n",
             first + "\n230-" + "x" * 249 + "\n230-next\n230 "),
            ("empty lines", b"\r\n\r\nend\r\n", first + "\n230-\n230-\n230-end\n230 "),
        ]
        for name, content, expected in cases:
            with self.subTest(welcome=name):
                self.server.write_message("Welcome.FTP", content)
                ctl = self.server.control()
                self.assertEqual(ctl.login(), expected)
                self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")
                ctl.close()

    def test_welcome_file_that_is_not_a_regular_file_does_not_block(self):
        path = self.server.config + "Welcome.FTP"
        cases = [("FIFO", lambda: os.mkfifo(path), os.unlink),
                 ("directory", lambda: os.mkdir(path), os.rmdir),
                 ("endless device", lambda: os.symlink("/dev/zero", path), os.unlink)]
        for name, make, remove in cases:
            with self.subTest(welcome=name):
                make()
                ctl = self.server.control()
                self.assertIn(ctl.login(),
                              (LOGGED_IN, "230-Password Succesful - User logged in\n230 "))
                self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")
                ctl.close()
                remove(path)

    def test_goodbye_file_at_quit(self):
        cases = [
            ("absent", None, CLOSE),
            ("two lines", b"So long\r\nand thanks\r\n",
             "221-Close connection\n221-So long\n221-and thanks\n221 "),
        ]
        for name, content, expected in cases:
            with self.subTest(bye=name):
                self.server.write_message("Bye.FTP", content)
                ctl = self.server.session()
                self.assertEqual(ctl.cmd("QUIT"), expected)
                self.assertEqual(ctl.cmd("NOOP"), NOT_LOGGED_IN)
                ctl.close()

    def test_large_welcome_file_read_slowly_arrives_whole_and_in_order(self):
        # About 300 KB of lines of varying length: the server's sends fall short many times
        # and the rest must follow on later write events, nothing lost or repeated. A NOOP sent
        # right behind PASS is answered after the whole multi-line reply, never inside it.
        lines = [f"line {i:06d} " + "abcdefghij" * (i % 20) for i in range(5000)]
        self.server.write_message("Welcome.FTP", "\r\n".join(lines) + "\r\n")
        ctl = self.server.control(rcvbuf=4096)
        self.assertEqual(ctl.cmd("USER bob"), "331 User OK, Send PASS")
        ctl.send_raw(b"PASS secret\r\nNOOP\r\n")
        time.sleep(0.5)
        received = [ctl.read_line()]
        while not received[-1].startswith("230 "):
            if len(received) % 100 == 0:
                time.sleep(0.01)
            received.append(ctl.read_line())
        self.assertEqual(received[0], "230-Password Succesful - User logged in")
        self.assertEqual(received[-1], "230 ")
        self.assertEqual(received[1:-1], ["230-" + line for line in lines])
        self.assertEqual(ctl.reply(), "200 NOOP command successful")
        self.assertEqual(ctl.cmd("NOOP"), "200 NOOP command successful")


if __name__ == "__main__":
    unittest.main()
