"""Data connection and transfers: PORT, PASV, ABOR and STAT replies, RETR, STOR, LIST and NLST in
passive and active mode with ftplib and curl, the listing line format, rights and log lines of
transfers."""

import io
import os
import re
import socket
import subprocess
import threading
import time
import unittest

from ftptest import HOST, PASV_REPLY, ServerTest, read_file, recv_all, write_file

MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
OPENING = "150 opening data connection"
RETR_DONE = "226 Retreive successful"
STOR_DONE = "226 File received OK"
LIST_DONE = "226 List successful"
INVALID_PORT = "501 Invalid PORT argument"


def list_date(mtime):
    t = time.localtime(mtime)
    month = MONTHS[t.tm_mon - 1]
    if t.tm_year == time.localtime().tm_year:
        return f"{month} {t.tm_mday:02d} {t.tm_hour:02d}:{t.tm_min:02d}"
    return f"{month} {t.tm_mday:02d}  {t.tm_year:04d}"


def list_line(directory, name):
    st = os.stat(os.path.join(directory, name))
    kind = "d" if os.path.isdir(os.path.join(directory, name)) else "-"
    return (f"{kind}rw-rw-r--   1 User       Attrib {st.st_size:>12} "
            f"{list_date(st.st_mtime)} {name}\r\n").encode()


def port_is_free(port):
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        probe.close()


def next_passive_port(port):
    return 1380 if port >= 1600 else port + 1


class DataCommandReplies(ServerTest):
    def test_port_arguments(self):
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("PORT 127,0,0,1,4,1", "200 Port command Succesful"),
            ("PORT 127,0,0,1,4,0", "200 Port command Succesful"),
            ("PORT 127,0,0,1,255,255", "200 Port command Succesful"),
            ("PORT 127,0,0,1,0,21", "501 PORT to a port below 1024 refused"),
            ("PORT 127,0,0,1,3,255", "501 PORT to a port below 1024 refused"),
            ("PORT 127,0,0,1,0,0", "501 PORT to a port below 1024 refused"),
            ("PORT a,b,c,d,e,f", INVALID_PORT),
            ("PORT 127,0,0,x,4,1", INVALID_PORT),
            ("PORT 127,0,0,1,4,x", INVALID_PORT),
            ("PORT 127,0,0,1,256,1", INVALID_PORT),
            ("PORT 127,0,0,1,4,256", INVALID_PORT),
            ("PORT 127,0,0,1,4,-1", INVALID_PORT),
            ("PORT 300,0,0,1,4,1", INVALID_PORT),
            ("PORT 1270,0,0,1,4,1", INVALID_PORT),
            ("PORT 127,0,0,1,4", INVALID_PORT),
            ("PORT 127,0,0,1,,1", INVALID_PORT),
            ("PORT", INVALID_PORT),
        ])
        self.assertAlive(ctl)

    def test_idle_abor_and_stat(self):
        self.assertReplies(self.server.session(), [
            ("ABOR", "225 No transfer in progress"),
            ("STAT", "211 Mode Stream, Ascii or Bin"),
        ])

    def test_data_commands_need_login(self):
        self.assertReplies(self.server.control(), [
            ("PASV", "530 Not logged in"),
            ("PORT 127,0,0,1,4,1", "530 Not logged in"),
            ("LIST", "530 Not logged in"),
            ("RETR x", "530 Not logged in"),
        ])

    def pasv_offers(self, ctl, count):
        """The address and port of `count` PASV replies."""
        offers = []
        for _ in range(count):
            reply = ctl.cmd("PASV")
            match = PASV_REPLY.match(reply)
            self.assertIsNotNone(match, reply)
            numbers = [int(x) for x in match.groups()]
            offers.append((numbers[:4], numbers[4] * 256 + numbers[5]))
        return offers

    def test_pasv_offers_ports_drawn_at_random_on_the_control_address(self):
        # SECURITY: a port that follows the last one offered could be taken by another host
        # before the client connects. 60 offers from the 221 ports of the range: by chance, two
        # or three at most follow the previous one.
        ctl = self.server.session()
        offers = self.pasv_offers(ctl, 60)
        ports = [port for _, port in offers]
        self.assertTrue(all(address == [127, 0, 0, 1] for address, _ in offers), offers)
        self.assertTrue(all(1380 <= port <= 1600 for port in ports), ports)
        in_turn = sum(1 for a, b in zip(ports, ports[1:]) if b == next_passive_port(a))
        self.assertLess(in_turn, 10, ports)
        self.assertGreater(len(set(ports)), 30, ports)
        # The last port offered carries a transfer.
        data = ctl.open_passive()
        ctl.send("NLST")
        self.assertEqual(ctl.reply(), OPENING)
        self.assertEqual(recv_all(data), b"")
        self.assertEqual(ctl.reply(), LIST_DONE)

    def test_passive_ports_and_address_are_settings(self):
        # Four ports, one of them held by another program; the 227 names the address set for
        # clients behind NAT, while the listener stays on the control connection's address.
        free = [port for port in range(47000, 47100) if port_is_free(port)]
        low = next(p for p in free if all(p + i in free for i in range(4)))
        held = socket.socket()
        self.addCleanup(held.close)
        held.bind(("127.0.0.1", low + 2))
        held.listen(1)
        server = self.make_server({"Security": {"PassivePorts": f"{low}-{low + 3}",
                                                "PassiveAddress": "203.0.113.7"}})
        ctl = server.session()
        offers = self.pasv_offers(ctl, 40)
        self.assertEqual({tuple(address) for address, _ in offers}, {(203, 0, 113, 7)})
        self.assertEqual({port for _, port in offers}, {low, low + 1, low + 3})
        data = socket.create_connection((HOST, offers[-1][1]), timeout=5)
        self.addCleanup(data.close)
        self.assertEqual(ctl.cmd("NLST"), OPENING)
        self.assertEqual(recv_all(data), b"")
        self.assertEqual(ctl.reply(), LIST_DONE)
        self.assertTrue(ctl.cmd("EPSV").startswith("229 "))
        # A range whose every port is taken: refused, and the session goes on.
        full = self.make_server({"Security": {"PassivePorts": f"{low + 2}-{low + 2}"}})
        ctl = full.session()
        self.assertEqual(ctl.cmd("PASV"), "425 Can't open passive connection")
        self.assertAlive(ctl)


class RoundTrips(ServerTest):
    SIZES = [0, 512, 513, 10 * 1024 * 1024]

    def test_store_and_retrieve_byte_for_byte(self):
        home = self.server.home
        for passive in (True, False):
            ftp = self.server.ftp(passive=passive)
            for size in self.SIZES:
                with self.subTest(passive=passive, size=size):
                    data = os.urandom(size)
                    name = f"up {size} {passive}.bin"
                    reply = ftp.storbinary(f"STOR {name}", io.BytesIO(data))
                    self.assertEqual(reply, STOR_DONE)
                    self.assertEqual(read_file(home + name), data)
                    write_file(home + "down.bin", data[::-1])
                    received = []
                    reply = ftp.retrbinary("RETR down.bin", received.append)
                    self.assertEqual(reply, RETR_DONE)
                    self.assertEqual(b"".join(received), data[::-1])
            self.assertEqual(ftp.voidcmd("NOOP"), "200 NOOP command successful")
            ftp.close()

    def test_stor_replaces_a_longer_file(self):
        write_file(self.server.home + "f.bin", b"x" * 100000)
        ftp = self.server.ftp()
        ftp.storbinary("STOR f.bin", io.BytesIO(b"short"))
        self.assertEqual(read_file(self.server.home + "f.bin"), b"short")

    def test_raw_reply_sequences(self):
        home = self.server.home
        write_file(home + "f.bin", b"0123456789")
        ctl = self.server.session()
        with self.subTest("passive RETR"):
            data = ctl.open_passive()
            ctl.send("RETR f.bin")
            self.assertEqual(ctl.reply(), OPENING)
            self.assertEqual(recv_all(data), b"0123456789")
            self.assertEqual(ctl.reply(), RETR_DONE)
            data.close()
        with self.subTest("active RETR"):
            listener = ctl.open_active()
            ctl.send("RETR f.bin")
            conn, peer = listener.accept()
            self.assertEqual(peer[0], "127.0.0.1")
            self.assertEqual(ctl.reply(), OPENING)
            self.assertEqual(recv_all(conn), b"0123456789")
            self.assertEqual(ctl.reply(), RETR_DONE)
            conn.close()
            listener.close()
        with self.subTest("passive data sent before STOR"):
            # Bytes that arrive on the data connection before STOR start the file.
            data = ctl.open_passive()
            data.sendall(b"early bytes ")
            time.sleep(0.3)
            ctl.send("STOR early.bin")
            self.assertEqual(ctl.reply(), OPENING)
            data.sendall(b"and late bytes")
            data.close()
            self.assertEqual(ctl.reply(), STOR_DONE)
            self.assertEqual(read_file(home + "early.bin"), b"early bytes and late bytes")
        with self.subTest("passive data sent and closed before STOR"):
            # A client that sent everything and closed before its STOR was read loses nothing.
            data = ctl.open_passive()
            data.sendall(b"all of it, early")
            data.close()
            time.sleep(0.3)
            ctl.send("STOR closed.bin")
            self.assertEqual(ctl.reply(), OPENING)
            self.assertEqual(ctl.reply(), STOR_DONE)
            self.assertEqual(read_file(home + "closed.bin"), b"all of it, early")
        self.assertAlive(ctl)


class Listings(ServerTest):
    def setUp(self):
        super().setUp()
        d = self.dir = self.server.home + "listing/"
        os.makedirs(d + "sub")
        os.makedirs(d + ".hiddendir")
        os.makedirs(d + "onlydirs/a")
        os.makedirs(d + "empty")
        write_file(d + "a.txt", b"a" * 1234)
        write_file(d + "old.bin", b"old bin")
        write_file(d + "my file.txt", b"spaces")
        write_file(d + ".hidden", b"hidden")
        os.mkfifo(d + "fifo")
        os.symlink("a.txt", d + "link")
        os.symlink("sub", d + "dirlink")
        os.symlink("nowhere", d + "broken")
        with open(d + "huge.img", "wb") as f:
            f.truncate(10 ** 13)   # sparse; 14 digits widen the size field
        year = time.localtime().tm_year
        os.utime(d + "a.txt", (0, time.mktime((year, 1, 5, 13, 45, 0, 0, 0, -1))))
        os.utime(d + "old.bin", (0, time.mktime((1996, 12, 31, 12, 0, 0, 0, 0, -1))))
        os.utime(d + "sub", (0, time.mktime((2001, 7, 4, 9, 5, 0, 0, 0, -1))))
        self.listed = [".", "..", "a.txt", "old.bin", "my file.txt", "sub", "onlydirs", "empty",
                       "link", "dirlink", "huge.img"]
        self.files = ["a.txt", "old.bin", "my file.txt", "link", "huge.img"]

    def expected_list(self, names, directory=None):
        return sorted(list_line(directory or self.dir, name) for name in names)

    @staticmethod
    def lines(data):
        return sorted(line + b"\n" for line in data.split(b"\n")[:-1])

    def test_list_and_nlst(self):
        for passive in (True, False):
            ftp = self.server.ftp(passive=passive)
            ftp.cwd("listing")
            cases = [
                ("LIST", self.expected_list(self.listed)),
                ("LIST -la", self.expected_list(self.listed + [".hidden", ".hiddendir"])),
                ("NLST", sorted(f"{name}\r\n".encode() for name in self.files)),
            ]
            for command, expected in cases:
                with self.subTest(passive=passive, command=command):
                    chunks = []
                    self.assertEqual(ftp.retrbinary(command, chunks.append), LIST_DONE)
                    data = b"".join(chunks)
                    self.assertTrue(data.endswith(b"\r\n"), data[-50:])
                    self.assertEqual(self.lines(data), expected)
            ftp.close()

    def test_the_line_format_of_single_entries(self):
        ftp = self.server.ftp()
        ftp.cwd("listing")
        chunks = []
        ftp.retrbinary("LIST", chunks.append)
        lines = b"".join(chunks).split(b"\r\n")
        for expected in [
            b"-rw-rw-r--   1 User       Attrib         1234 Jan 05 13:45 a.txt",
            b"-rw-rw-r--   1 User       Attrib            7 Dec 31  1996 old.bin",
            b"-rw-rw-r--   1 User       Attrib 10000000000000 " + list_date(os.stat(
                self.dir + "huge.img").st_mtime).encode() + b" huge.img",
            b"-rw-rw-r--   1 User       Attrib         1234 Jan 05 13:45 link",
            b"drw-rw-r--   1 User       Attrib " + b"%12d" % os.stat(self.dir + "sub").st_size
            + b" Jul 04  2001 sub",
        ]:
            with self.subTest(line=expected):
                self.assertIn(expected, lines)

    def test_small_directories(self):
        ftp = self.server.ftp()
        cases = [
            ("listing/empty", "LIST", self.expected_list([".", ".."], self.dir + "empty")),
            ("listing/empty", "NLST", []),
            ("listing/onlydirs", "NLST", []),
        ]
        for directory, command, expected in cases:
            with self.subTest(directory=directory, command=command):
                ftp.cwd(self.server.home + directory)
                chunks = []
                self.assertEqual(ftp.retrbinary(command, chunks.append), LIST_DONE)
                self.assertEqual(self.lines(b"".join(chunks)), expected)

    def test_large_directory_lists_every_entry_once(self):
        big = self.server.home + "big/"
        os.makedirs(big)
        names = [f"file-{i:05d}-" + "n" * (i % 90) for i in range(3000)]
        for name in names:
            write_file(big + name, b"")
        ftp = self.server.ftp()
        ftp.cwd("big")
        chunks = []
        self.assertEqual(ftp.retrbinary("NLST", chunks.append), LIST_DONE)
        self.assertEqual(self.lines(b"".join(chunks)),
                         sorted(f"{name}\r\n".encode() for name in names))
        chunks = []
        self.assertEqual(ftp.retrbinary("LIST", chunks.append), LIST_DONE)
        self.assertEqual(self.lines(b"".join(chunks)), self.expected_list([".", ".."] + names, big))

    def test_slow_reader_gets_every_line_once(self):
        big = self.server.home + "big/"
        os.makedirs(big)
        names = [f"entry-{i:05d}-" + "m" * (i % 120) for i in range(4000)]
        for name in names:
            write_file(big + name, b"")
        ctl = self.server.session()
        self.assertEqual(ctl.cmd("CWD big"), f'250 "{big}" is working directory')
        data = ctl.open_passive(rcvbuf=4096)
        ctl.send("LIST")
        self.assertEqual(ctl.reply(), OPENING)
        time.sleep(0.3)
        received = bytearray()
        data.settimeout(5)
        while True:
            chunk = data.recv(4096)
            if not chunk:
                break
            received += chunk
            if len(received) < 200000:
                time.sleep(0.001)
        self.assertEqual(ctl.reply(), LIST_DONE)
        self.assertEqual(self.lines(bytes(received)), self.expected_list([".", ".."] + names, big))


class ConcurrentSessions(ServerTest):
    def test_parallel_transfers_do_not_mix(self):
        home = self.server.home
        payloads = {i: os.urandom(4 * 1024 * 1024 + i) for i in range(4)}
        for i, data in payloads.items():
            write_file(home + f"src{i}.bin", data)
        clients = {i: self.server.ftp(passive=(i % 2 == 0)) for i in payloads}
        results = {}

        def run(i):
            ftp = clients[i]
            chunks = []
            ftp.retrbinary(f"RETR src{i}.bin", chunks.append)
            ftp.storbinary(f"STOR dst{i}.bin", io.BytesIO(payloads[i][::-1]))
            results[i] = b"".join(chunks)

        threads = [threading.Thread(target=run, args=(i,), daemon=True) for i in payloads]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(60)
        for i, data in payloads.items():
            with self.subTest(client=i):
                self.assertEqual(results.get(i), data)
                self.assertEqual(read_file(home + f"dst{i}.bin"), data[::-1])


class TransferRights(ServerTest):
    settings = {"Aliases": {"Shared": "{base}public"},
                "Bob": {"ReadOnlyDirs": "{home}ro/;{base}public/"}}

    def setUp(self):
        super().setUp()
        server = self.server
        os.makedirs(server.base + "/public")
        write_file(server.base + "/public/p.txt", b"public")
        write_file(server.home + "ro/r.txt", b"readable")
        write_file(server.anon + "pub/readme.txt", b"readme")
        write_file(server.outside + "o.txt", b"no rights")

    def retrieve(self, ftp, name):
        chunks = []
        ftp.retrbinary(f"RETR {name}", chunks.append)
        return b"".join(chunks)

    def refused(self, call):
        try:
            call()
        except Exception as error:
            return str(error)
        self.fail("the command was not refused")

    def test_named_user(self):
        server = self.server
        ftp = server.ftp()
        self.assertEqual(self.retrieve(ftp, "ro/r.txt"), b"readable")
        self.assertEqual(self.retrieve(ftp, "/shared/p.txt"), b"public")
        self.assertEqual(self.refused(lambda: self.retrieve(ftp, f"{server.outside}o.txt")),
                         "550 Access denied")
        self.assertEqual(self.refused(lambda: self.retrieve(ftp, "missing")),
                         "450 File does not exist")
        self.assertEqual(self.refused(
            lambda: ftp.storbinary("STOR ro/new.txt", io.BytesIO(b"x"))), "550 Access denied")
        self.assertEqual(self.refused(
            lambda: ftp.storbinary("STOR ro/r.txt", io.BytesIO(b"x"))), "550 Access denied")
        self.assertFalse(os.path.exists(server.home + "ro/new.txt"))
        self.assertEqual(read_file(server.home + "ro/r.txt"), b"readable")
        self.assertEqual(ftp.voidcmd("NOOP"), "200 NOOP command successful")

    def test_anonymous_user(self):
        server = self.server
        ftp = server.ftp("anonymous", "guest@example.org")
        self.assertEqual(self.retrieve(ftp, "/pub/readme.txt"), b"readme")
        self.assertEqual(self.retrieve(ftp, "pub/readme.txt"), b"readme")
        self.assertEqual(self.refused(lambda: ftp.storbinary("STOR up.txt", io.BytesIO(b"x"))),
                         "550 Access denied")
        self.assertEqual(ftp.storbinary("STOR incoming/up.txt", io.BytesIO(b"up")), STOR_DONE)
        self.assertEqual(read_file(server.anon + "incoming/up.txt"), b"up")
        self.assertFalse(os.path.exists(server.anon + "up.txt"))


class TransferLog(ServerTest):
    settings = {"Security": {"LogLevel": "2"}}

    def test_get_and_put_lines(self):
        server = self.server
        write_file(server.home + "g.txt", b"get me")
        ftp = server.ftp()
        ftp.retrbinary("RETR g.txt", lambda b: None)
        ftp.storbinary("STOR p.txt", io.BytesIO(b"put"))
        ftp.close()
        server.stop()
        entries = [re.sub(r"^\S+ \S+ - ", "", line) for line in server.log_text().split("\r\n")]
        self.assertEqual(entries, ["bob(127.0.0.1) - Login",
                                   f"bob(127.0.0.1) - Get {server.home}g.txt",
                                   f"bob(127.0.0.1) - Put {server.home}p.txt", ""])


class Curl(ServerTest):
    def curl(self, *args, path=""):
        url = f"ftp://bob:secret@127.0.0.1:{self.server.port}/{path}"
        result = subprocess.run(
            ["curl", "--silent", "--show-error", "--max-time", "60", *args, url],
            capture_output=True, timeout=90)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return result.stdout

    def test_list_download_upload(self):
        home = self.server.home
        os.makedirs(home + "dir")
        data = os.urandom(300000)
        write_file(home + "dir/down.bin", data)
        write_file(self.server.base + "/up.bin", data[::-1])
        for mode in ([], ["-P", "127.0.0.1"]):
            with self.subTest(mode=mode or "passive"):
                # curl turns the CR LF of an ASCII listing into the local line end
                listing = self.curl(*mode, path="dir/")
                self.assertEqual(sorted(listing.splitlines()), sorted(
                    list_line(home + "dir/", n)[:-2] for n in (".", "..", "down.bin")))
                self.assertEqual(self.curl(*mode, "--list-only", path="dir/").splitlines(),
                                 [b"down.bin"])
                self.assertEqual(self.curl(*mode, path="dir/down.bin"), data)
                self.curl(*mode, "-T", self.server.base + "/up.bin", path="dir/up.bin")
                self.assertEqual(read_file(home + "dir/up.bin"), data[::-1])
                os.unlink(home + "dir/up.bin")


if __name__ == "__main__":
    unittest.main()
