"""What real clients rely on beyond the basic verbs: LIST and NLST of a named path, the verb table
before and after login, FEAT, SIZE, MDTM, MFMT, REST (resume both ways, with ftplib and curl),
APPE, MLSD and MLST, EPSV and EPRT, and the log followed while the server runs."""

import calendar
import os
import socket
import subprocess
import time
import unittest

from ftptest import HOST, ServerTest, read_file, recv_all, write_file

OPENING = "150 opening data connection"
STORE_DONE = "226 File received OK"
LIST_DONE = "226 List successful"
NO_SUCH = "550 No such file or directory"
SYNTAX = "501 Syntax error in parameters or arguments"

# Every verb of the table with an argument, and the first digit of its reply once logged in
# (without a data connection set up, so transfers answer before moving anything).
VERBS = [
    ("USER bob", "5"), ("PASS x", "5"), ("CWD ro", "2"), ("CDUP", "2"),
    ("PORT 127,0,0,1,4,1", "2"), ("PASV", "2"), ("TYPE I", "2"), ("MODE S", "5"),
    ("RETR missing", "4"), ("STOR", "5"), ("RNFR missing", "5"), ("RNTO x", "5"),
    ("ABOR", "2"), ("DELE missing", "5"), ("MKD newdir", "2"), ("PWD", "2"), ("LIST missing", "5"),
    ("NLST missing", "5"), ("SYST", "2"), ("STAT", "2"), ("HELP", "2"), ("RMD newdir", "2"),
    ("XPWD", "2"), ("NOOP", "2"), ("FEAT", "2"), ("OPTS UTF8 ON", "2"), ("SIZE f.txt", "2"),
    ("MDTM f.txt", "2"), ("MFMT 20200102030405 f.txt", "2"), ("REST 1", "3"), ("APPE", "5"),
    ("MLSD missing", "5"), ("MLST f.txt", "2"), ("EPSV", "2"), ("EPRT |1|127.0.0.1|1025|", "2"),
    ("XMKD xdir", "2"), ("XCWD xdir", "2"), ("XCUP", "2"), ("XRMD xdir", "2"), ("ALLO 10", "2"),
    ("STRU F", "2"), ("SITE HELP", "2"), ("STOU", "4"), ("WHAT", "5"),
    ("QUIT", "2"),  # last: it logs the session out
]
# The verbs that answer before login, and how.
BEFORE_LOGIN = {"USER": "331", "HELP": "214", "FEAT": "211"}


def lines(data):
    return sorted(data.decode("latin-1").split("\r\n")[:-1])


class Listings(ServerTest):
    def setUp(self):
        super().setUp()
        home, anon = self.server.home, self.server.anon
        os.makedirs(home + "dir/sub")
        for name in ("a.txt", "b.txt", "c.bin", ".hidden"):
            write_file(home + "dir/" + name, name.encode())
        write_file(home + "top.txt", b"top")
        write_file(anon + "pub/p.txt", b"p")

    def listing(self, ctl, command):
        """The reply to a listing command and, when it starts, its data and final reply."""
        data = ctl.open_passive()
        first = ctl.cmd(command)
        if first != OPENING:
            return first, None
        body = recv_all(data)
        self.assertEqual(ctl.reply(), LIST_DONE)
        return first, body

    def test_named_paths_options_and_patterns(self):
        ctl = self.server.session()
        table = [
            ("NLST", ["top.txt"]),
            ("NLST dir", ["dir/a.txt", "dir/b.txt", "dir/c.bin"]),
            ("NLST dir/", ["dir/a.txt", "dir/b.txt", "dir/c.bin"]),
            ("NLST -a dir", ["dir/.hidden", "dir/a.txt", "dir/b.txt", "dir/c.bin"]),
            ("NLST dir/*.txt", ["dir/a.txt", "dir/b.txt"]),
            ("NLST dir/a.txt", ["dir/a.txt"]),
            ("NLST " + "-l " * 50 + "dir", ["dir/a.txt", "dir/b.txt", "dir/c.bin"]),
            ("NLST dir/missing", NO_SUCH),
            ("NLST nowhere/*.txt", NO_SUCH),
            ("NLST " + "x/" * 2000, NO_SUCH),
        ]
        for command, expected in table:
            with self.subTest(command=command[:40]):
                first, body = self.listing(ctl, command)
                if isinstance(expected, str):
                    self.assertEqual(first, expected)
                else:
                    self.assertEqual(lines(body), expected)
        # LIST: the names of the entries listed, the last word of each line.
        table = [
            ("LIST dir", [".", "..", "a.txt", "b.txt", "c.bin", "sub"]),
            ("LIST -la dir", [".", "..", ".hidden", "a.txt", "b.txt", "c.bin", "sub"]),
            ("LIST dir/a.txt", ["a.txt"]),
            ("LIST dir/*.bin", ["c.bin"]),
        ]
        for command, expected in table:
            with self.subTest(command=command):
                first, body = self.listing(ctl, command)
                self.assertEqual(first, OPENING)
                self.assertEqual(sorted(l.split(" ")[-1] for l in lines(body)), expected)
        self.assertAlive(ctl)

    def test_the_anonymous_user_lists_nothing_outside_its_root(self):
        ctl = self.server.session("anonymous", "x")
        outside = self.server.outside
        for command in ("LIST ../outside", "NLST " + outside, "LIST /../../outside/secret.txt",
                        "MLSD ../..", "MLST " + outside + "secret.txt"):
            with self.subTest(command=command):
                first, body = self.listing(ctl, command)
                self.assertNotIn(b"secret", body or b"")
                if body is None:
                    self.assertEqual(first, NO_SUCH)
        first, body = self.listing(ctl, "NLST pub")
        self.assertEqual(lines(body), ["pub/p.txt"])

    def test_mlsd_and_mlst_facts_match_the_files(self):
        home = self.server.home
        os.utime(home + "dir/a.txt", (0, 1_000_000_000))
        ctl = self.server.session()
        first, body = self.listing(ctl, "MLSD dir")
        facts = {}
        for line in lines(body):
            text, name = line.split("; ", 1)
            facts[name] = dict(f.split("=", 1) for f in text.split(";"))
        self.assertEqual(sorted(facts), ["a.txt", "b.txt", "c.bin", "sub"])
        for name, fact in facts.items():
            st = os.stat(home + "dir/" + name)
            with self.subTest(name=name):
                self.assertEqual(fact["type"], "dir" if name == "sub" else "file")
                self.assertEqual(int(fact["size"]), st.st_size)
                self.assertEqual(fact["modify"],
                                 time.strftime("%Y%m%d%H%M%S", time.gmtime(st.st_mtime)))
                self.assertEqual(fact["perm"], "elcmp" if name == "sub" else "radfw")
        self.assertEqual(len({f["unique"] for f in facts.values()}), 4)
        self.assertEqual(facts["a.txt"]["modify"], "20010909014640")
        mlst = ctl.cmd("MLST dir/a.txt").split("\n")
        self.assertEqual(mlst[0], f"250-Listing {home}dir/a.txt")
        self.assertTrue(mlst[1].startswith(" type=file;size=5;modify=20010909014640;"), mlst)
        self.assertEqual(mlst[2], "250 End")
        self.assertEqual(ctl.cmd("MLSD dir/a.txt"), "501 Not a directory")
        self.assertEqual(ctl.cmd("MLST missing"), NO_SUCH)
        self.assertAlive(ctl)


class VerbTable(ServerTest):
    def test_every_verb_before_and_after_login(self):
        write_file(self.server.home + "f.txt", b"12")
        before = self.server.control()
        for command, _ in VERBS:
            verb = command.split(" ")[0]
            with self.subTest(command=command, state="before login"):
                reply = before.cmd(command)
                if verb == "USER":
                    before.cmd("QUIT")  # back to the start: QUIT answers "221" after USER
                self.assertEqual(reply[:3], BEFORE_LOGIN.get(verb, "530"), reply)
        after = self.server.session()
        for command, first_digit in VERBS:
            with self.subTest(command=command, state="logged in"):
                reply = after.cmd(command)
                self.assertEqual(reply[0], first_digit, reply)
        after.login()
        self.assertEqual(after.cmd("WHAT"), "500 Wrong command or Syntax error")
        self.assertEqual(after.cmd("NOOP"), "200 NOOP command successful")


class FileCommands(ServerTest):
    def test_size_mdtm_mfmt_and_their_refusals(self):
        home = self.server.home
        write_file(home + "f.txt", b"x" * 1234)
        write_file(home + "ro/r.txt", b"r")
        os.utime(home + "f.txt", (0, 86400 * 365))
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("SIZE f.txt", "213 1234"),
            ("MDTM f.txt", "213 19710101000000"),
            ("MDTM ro", "550 Not a regular file"),
            ("SIZE missing", "550 Not a regular file"),
            ("MFMT 20240229120000 f.txt", "213 Modify=20240229120000; f.txt"),
            ("MDTM f.txt", "213 20240229120000"),
            ("MFMT 20230229120000 f.txt", SYNTAX),
            ("MFMT 2024 f.txt", SYNTAX),
            ("MFMT 20240101000000", SYNTAX),
            ("MFMT 20240101000000 ro/r.txt", "550 Access denied"),
            ("MFMT 20240101000000 missing", "550 Not a regular file"),
            ("OPTS UTF8 ON", "200 UTF8 set to on"),
            ("OPTS MLST", "200 MLST OPTS"),
            ("OPTS MLST type;size;modify;perm;unique;", "200 MLST OPTS type;size;modify;perm;unique;"),
            ("OPTS MODE Z", "501 Option not understood"),
        ])
        self.assertEqual(os.stat(home + "f.txt").st_mtime,
                         calendar.timegm((2024, 2, 29, 12, 0, 0)))
        feat = ctl.cmd("FEAT").split("\n")
        self.assertEqual(feat[0], "211-Features:")
        self.assertEqual(feat[-1], "211 End")
        for feature in (" SIZE", " MDTM", " MFMT", " REST STREAM", " EPSV", " EPRT", " UTF8"):
            self.assertIn(feature, feat)
        self.assertTrue(any(f.startswith(" MLST type*;size*;modify*;perm*;unique*") for f in feat))

    def test_x_verbs_work_as_the_designed_ones(self):
        ctl = self.server.session()
        home = self.server.home
        self.assertReplies(ctl, [
            ("XMKD a", f'257 "{home}a" Created'),
            ("XCWD a", f'250 "{home}a/" is working directory'),
            ("XCUP", f'250 "{home}" is working directory'),
            ("XRMD a", "250 Directory removed"),
            ("XCWD a", "550 Invalid directory"),
            ("XMKD ro/x", "550 Access denied"),
        ])


class ClientVerbs(ServerTest):
    """Verbs real clients send at every session: ALLO, STRU, SITE, STOU and OPTS MLST."""

    def test_allo_stru_and_site(self):
        home, outside = self.server.home, self.server.outside
        write_file(home + "f.txt", b"x")
        write_file(home + "ro/r.txt", b"r")
        os.makedirs(home + "d")
        os.symlink(outside + "secret.txt", home + "link")
        os.symlink("f.txt", home + "f-link")
        secret_mode = os.stat(outside + "secret.txt").st_mode
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("ALLO 1000", "202 No storage allocation necessary"),
            ("STRU f", "200 Structure F accepted"),
            ("STRU R", "504 Parameter not supported"),
            ("SITE HELP", "214-SITE commands:\n CHMOD <mode> <path>\n HELP\n214 End"),
            ("SITE CHMOD 640 f.txt", "200 SITE CHMOD command successful"),
            ("site chmod 0705 d", "200 SITE CHMOD command successful"),
            ("SITE CHMOD 4755 f.txt", SYNTAX),
            ("SITE CHMOD 8 f.txt", SYNTAX),
            ("SITE CHMOD 644", SYNTAX),
            ("SITE CHMOD 644 missing", NO_SUCH),
            ("SITE CHMOD 666 ro/r.txt", "550 Access denied"),
            ("SITE CHMOD 777 link", NO_SUCH),  # leads out of the home
            ("SITE CHMOD 777 f-link", "550 Can't change the mode"),  # a link is never followed
            ("SITE EXEC sh", "500 Unknown SITE command"),
        ])
        self.assertEqual(os.stat(home + "f.txt").st_mode & 0o7777, 0o640)
        self.assertEqual(os.stat(home + "d").st_mode & 0o7777, 0o705)
        self.assertEqual(os.stat(outside + "secret.txt").st_mode, secret_mode)
        anonymous = self.server.session("anonymous", "x")
        write_file(self.server.anon + "pub/p.txt", b"p")
        self.assertEqual(anonymous.cmd("SITE CHMOD 666 /pub/p.txt"), "550 Access denied")
        self.assertEqual(anonymous.cmd("SITE CHMOD 666 " + home + "f.txt"), NO_SUCH)

    def test_stou_stores_under_a_name_that_is_new(self):
        home = self.server.home
        write_file(home + "up", b"old")
        write_file(home + "up.1", b"old 1")
        ctl = self.server.session()
        for name in ("up.2", "up.3"):
            data = ctl.open_passive()
            self.assertEqual(ctl.cmd("STOU up"), f"150 FILE: {name}")
            data.sendall(name.encode())
            data.close()
            self.assertEqual(ctl.reply(), STORE_DONE)
        # Without a name, in active mode: its "150" comes once the connection is made.
        listener = ctl.open_active()
        self.assertEqual(ctl.cmd("STOU"), "150 FILE: upload")
        conn, _ = listener.accept()
        conn.sendall(b"unnamed")
        conn.close()
        self.assertEqual(ctl.reply(), STORE_DONE)
        self.assertEqual({n: read_file(home + n) for n in ("up", "up.1", "up.2", "up.3", "upload")},
                         {"up": b"old", "up.1": b"old 1", "up.2": b"up.2", "up.3": b"up.3",
                          "upload": b"unnamed"})
        ctl.open_passive()
        self.assertReplies(ctl, [
            ("STOU ro/x", "550 Access denied"),
            ("STOU a\x1b[2J", "553 File name not allowed"),
        ])
        self.assertAlive(ctl)

    def test_opts_mlst_chooses_the_facts_shown(self):
        home = self.server.home
        write_file(home + "f.txt", b"12345")
        ctl = self.server.session()
        self.assertEqual(ctl.cmd("OPTS MLST size;Type;media-type;"), "200 MLST OPTS type;size;")
        self.assertEqual(ctl.cmd("MLST f.txt").split("\n")[1], f" type=file;size=5; {home}f.txt")
        self.assertIn(" MLST type*;size*;modify;perm;unique;", ctl.cmd("FEAT").split("\n"))
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("MLSD"), OPENING)
        self.assertIn(b"type=file;size=5; f.txt\r\n", recv_all(data))
        self.assertEqual(ctl.reply(), LIST_DONE)
        self.assertEqual(ctl.cmd("OPTS MLST"), "200 MLST OPTS")
        self.assertEqual(ctl.cmd("MLST f.txt").split("\n")[1], f"  {home}f.txt")

    def test_lftp_chmod_and_its_fact_options(self):
        home = self.server.home
        write_file(home + "f.txt", b"x")
        script = (f"set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; "
                  f"open -u bob,secret ftp://{HOST}:{self.server.port}; chmod 600 f.txt; cls -l")
        result = subprocess.run(["lftp", "-d", "-c", script], capture_output=True, timeout=60,
                                stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(b"<--- 200 MLST OPTS type;size;modify;perm;", result.stderr)
        self.assertIn(b"f.txt", result.stdout)
        self.assertEqual(os.stat(home + "f.txt").st_mode & 0o777, 0o600)


class Resume(ServerTest):
    def test_download_and_upload_resume_with_ftplib(self):
        home = self.server.home
        data = os.urandom(200_000)
        write_file(home + "d.bin", data)
        ftp = self.server.ftp()
        chunks = []
        ftp.retrbinary("RETR d.bin", chunks.append, rest=150_000)
        self.assertEqual(b"".join(chunks), data[150_000:])
        # An upload broken after 70,000 bytes goes on from where the file ends.
        write_file(home + "u.bin", data[:70_000] + b"garbage")
        import io
        ftp.storbinary("STOR u.bin", io.BytesIO(data[70_000:]), rest=70_000)
        self.assertEqual(read_file(home + "u.bin"), data)
        ftp.storbinary("APPE u.bin", io.BytesIO(b"tail"))
        self.assertEqual(read_file(home + "u.bin"), data + b"tail")
        ftp.storbinary("APPE new.bin", io.BytesIO(b"fresh"))
        self.assertEqual(read_file(home + "new.bin"), b"fresh")

    def test_restart_refusals(self):
        home = self.server.home
        write_file(home + "d.bin", b"0123456789")
        write_file(home + "ro/r.bin", b"r")
        ctl = self.server.session()
        ctl.open_passive()
        self.assertReplies(ctl, [
            ("REST x", SYNTAX),
            ("REST -1", SYNTAX),
            ("REST 11", "350 Restarting at 11. Send STORE or RETRIEVE to initiate transfer"),
            ("RETR d.bin", "554 Restart offset beyond the end of the file"),
            ("REST 11", "350 Restarting at 11. Send STORE or RETRIEVE to initiate transfer"),
            ("STOR d.bin", "554 Restart offset beyond the end of the file"),
            ("APPE ro/r.bin", "550 Access denied"),
        ])
        self.assertEqual(read_file(home + "d.bin"), b"0123456789")
        # A REST followed by another command is dropped: the next RETR starts at 0.
        self.assertTrue(ctl.cmd("REST 5").startswith("350"))
        ctl.cmd("PWD")
        data = ctl.open_passive()
        self.assertEqual(ctl.cmd("RETR d.bin"), OPENING)
        self.assertEqual(recv_all(data), b"0123456789")
        self.assertEqual(ctl.reply(), "226 Retreive successful")

    def test_curl_resumes_both_ways(self):
        home, base = self.server.home, self.server.base + "/"
        data = os.urandom(300_000)
        write_file(home + "d.bin", data)
        write_file(base + "partial.bin", data[:123_456])
        url = f"ftp://bob:secret@127.0.0.1:{self.server.port}/"
        run = lambda *args: subprocess.run(["curl", "--silent", "--show-error", "--max-time",
                                            "60", *args], capture_output=True, timeout=90)
        result = run("-C", "-", "-o", base + "partial.bin", url + "d.bin")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_file(base + "partial.bin"), data)
        write_file(home + "u.bin", data[:100_000])
        write_file(base + "whole.bin", data)
        result = run("-C", "-", "-T", base + "whole.bin", url + "u.bin")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(read_file(home + "u.bin"), data)


class ExtendedDataConnections(ServerTest):
    def test_epsv_and_eprt_carry_a_transfer(self):
        write_file(self.server.home + "f.bin", b"payload")
        ctl = self.server.session()
        reply = ctl.cmd("EPSV")
        self.assertRegex(reply, r"^229 Entering Extended Passive Mode \(\|\|\|\d+\|\)$")
        data = socket.create_connection((HOST, int(reply.split("|")[3])), timeout=5)
        self.assertEqual(ctl.cmd("RETR f.bin"), OPENING)
        self.assertEqual(recv_all(data), b"payload")
        self.assertEqual(ctl.reply(), "226 Retreive successful")
        data.close()
        listener = socket.socket()
        listener.bind((HOST, 0))
        listener.listen(1)
        port = listener.getsockname()[1]
        self.assertEqual(ctl.cmd(f"EPRT |1|127.0.0.1|{port}|"), "200 EPRT command successful")
        self.assertEqual(ctl.cmd("RETR f.bin"), OPENING)
        conn, _ = listener.accept()
        self.assertEqual(recv_all(conn), b"payload")
        self.assertEqual(ctl.reply(), "226 Retreive successful")
        conn.close()
        listener.close()

    def test_malformed_and_foreign_arguments(self):
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("EPRT", "501 Invalid EPRT argument"),
            ("EPRT |1|127.0.0.1|", "501 Invalid EPRT argument"),
            ("EPRT |1|127.0.0.1|99999|", "501 Invalid EPRT argument"),
            ("EPRT |1|300.0.0.1|2000|", "501 Invalid EPRT argument"),
            ("EPRT |1|127.0.0.1|21|", "501 PORT to a port below 1024 refused"),
            ("EPRT |2|::1|2000|", "522 Network protocol not supported, use (1)"),
            ("EPRT |3|x|2000|", "522 Network protocol not supported, use (1)"),
            ("EPSV 2", "522 Network protocol not supported, use (1)"),
            ("EPSV ALL", "200 EPSV ALL command successful"),
            ("PASV", "503 EPSV ALL in effect, use EPSV"),
            ("PORT 127,0,0,1,4,1", "503 EPSV ALL in effect, use EPSV"),
        ])
        self.assertTrue(ctl.cmd("EPSV").startswith("229 "))


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


@unittest.skipUnless(ipv6_loopback(), "no IPv6 loopback")
class Ipv6(ServerTest):
    def test_curl_over_ipv6_lists_downloads_and_uploads(self):
        home, base = self.server.home, self.server.base + "/"
        os.makedirs(home + "dir")
        data = os.urandom(100_000)
        write_file(home + "dir/f.bin", data)
        write_file(base + "up.bin", data[::-1])
        url = f"ftp://bob:secret@[::1]:{self.server.port}/dir/"
        run = lambda *args: subprocess.run(["curl", "-g", "--silent", "--show-error",
                                            "--max-time", "60", *args], capture_output=True,
                                           timeout=90)
        for mode in ([], ["-P", "::1"]):
            with self.subTest(mode=mode or "EPSV"):
                result = run(*mode, "--list-only", url)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.split(), [b"f.bin"])
                result = run(*mode, url + "f.bin")
                self.assertEqual(result.stdout, data)
                result = run(*mode, "-T", base + "up.bin", url + "up.bin")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(read_file(home + "dir/up.bin"), data[::-1])
                os.unlink(home + "dir/up.bin")

    def test_mapped_addresses_are_the_ipv4_hosts_they_name(self):
        # A user who may copy between servers, a filter that refuses 127.0.0.2 only: an
        # IPv4-mapped address is judged as the IPv4 host it reaches.
        server = self.make_server({"Security": {"IPFilter": "(127.0.0.2);0.0.0.0"},
                                   "Bob": {"AllowFXP": "YES"}})
        with socket.create_connection(("::1", server.port), timeout=5) as ctl:
            ctl.settimeout(5)
            stream = ctl.makefile("rwb")

            def cmd(line):
                stream.write(line.encode() + b"\r\n")
                stream.flush()
                return stream.readline().decode().rstrip("\r\n")

            self.assertTrue(stream.readline().startswith(b"220 "))
            self.assertEqual(cmd("USER bob"), "331 User OK, Send PASS")
            self.assertTrue(cmd("PASS secret").startswith("230"))
            refused = "501 PORT to that host refused"
            for argument, expected in [("|2|::ffff:127.0.0.2|2000|", refused),
                                       ("|2|::FFFF:7f00:2|2000|", refused),
                                       ("|2|0::ffff:127.0.0.2|2000|", refused),
                                       ("|2|::|2000|", refused),
                                       ("|2|ff02::1|2000|", refused),
                                       ("|2|::ffff:127.0.0.3|2000|", "200 EPRT command successful"),
                                       ("|2|::1|2000|", "200 EPRT command successful")]:
                with self.subTest(argument=argument):
                    self.assertEqual(cmd("EPRT " + argument), expected)

    def test_ipv6_refusals_and_the_filter(self):
        ctl = socket.create_connection(("::1", self.server.port), timeout=5)
        ctl.settimeout(5)
        stream = ctl.makefile("rwb")

        def cmd(line):
            stream.write(line.encode() + b"\r\n")
            stream.flush()
            return stream.readline().decode().rstrip("\r\n")

        self.assertTrue(stream.readline().startswith(b"220 "))
        self.assertEqual(cmd("USER bob"), "331 User OK, Send PASS")
        self.assertTrue(cmd("PASS secret").startswith("230"))
        self.assertEqual(cmd("PASV"), "425 PASV is for IPv4, use EPSV")
        self.assertEqual(cmd("PORT 127,0,0,1,4,1"), "522 Network protocol not supported, use (2)")
        self.assertEqual(cmd("EPRT |1|127.0.0.1|2000|"),
                         "522 Network protocol not supported, use (2)")
        self.assertEqual(cmd("EPRT |2|::1|80|"), "501 PORT to a port below 1024 refused")
        self.assertEqual(cmd("EPRT |2|::1|2000|"), "200 EPRT command successful")
        self.assertRegex(cmd("EPSV 2"), r"^229 ")
        ctl.close()
        # A native IPv6 peer passes only entries of four zeros.
        for ip_filter, admitted in (("127.0.0.1", False), ("(0.0.0.0);127.0.0.1", False),
                                    ("127.0.0.1;0.0.0.0", True)):
            server = self.make_server({"Security": {"IPFilter": ip_filter}})
            with self.subTest(ip_filter=ip_filter):
                with socket.create_connection(("::1", server.port), timeout=5) as peer:
                    greeting = peer.makefile("rb").readline()
                    self.assertEqual(greeting.startswith(b"220 "), admitted, greeting)


class FinalReply(ServerTest):
    settings = {"Security": {"Timeout": "1"}}
    welcome = "".join(f"line {i:06d} of a long welcome\r\n" for i in range(100_000))

    def test_the_time_out_reply_arrives_whole_after_a_backlog(self):
        # The client reads nothing while the welcome file fills its buffers; the idle time-out's
        # 421 must still come, whole, before the close.
        ctl = self.server.control(rcvbuf=4096)
        ctl.send("USER bob")
        self.assertEqual(ctl.reply(), "331 User OK, Send PASS")
        ctl.send("PASS secret")
        # The session ends (its status row goes) while the welcome still waits to be read.
        self.assertIsNotNone(self.server.wait_stdout(lambda l: l.startswith("status -"), 10))
        data = ctl.read_until_closed(timeout=20)
        self.assertTrue(data.endswith(b"\r\n421 Server connection Timeout\r\n"), data[-200:])


class LogFollowing(ServerTest):
    settings = {"Security": {"LogLevel": "2"}}

    def test_each_line_is_in_the_file_while_the_server_runs(self):
        ctl = self.server.session()
        ctl.cmd("MKD made")
        text = self.server.log_text()
        self.assertTrue(text.endswith(f"bob(127.0.0.1) - MkDir {self.server.home}made\r\n"), text)


if __name__ == "__main__":
    unittest.main()
