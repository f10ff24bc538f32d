"""Symbolic links in the components of a path: a link that leads out of the directory granting a
right leads nowhere, whatever the command, transfers and listings included; links that stay
inside keep working; and a directory swapped for a link while the anonymous user works in it
never shows what lies outside."""

import ctypes
import os
import threading
import time
import unittest

from ftptest import ServerTest, read_file, recv_all, snapshot, write_file

AT_FDCWD = -100
RENAME_EXCHANGE = 2
OPENING = "150 opening data connection"
NO_SUCH = "550 No such file or directory"
CANNOT_CREATE = "550 Can't create file"


def wd(path):
    return f'250 "{path}" is working directory'


def transfer(ctl, command, upload=None):
    """A data command over a passive connection: its replies (joined by "\n") and the bytes that
    came on the connection; `upload` is sent instead when the transfer starts."""
    data = ctl.open_passive()
    first = ctl.cmd(command)
    if not first.startswith("150"):
        data.close()
        return first, None
    body = None
    if upload is None:
        body = recv_all(data)
    else:
        data.sendall(upload)
    data.close()
    return first + "\n" + ctl.reply(), body


class NamedUserLinks(ServerTest):
    # Bob may write in his home only; lnk and up lead out of it, in stays inside.
    def setUp(self):
        super().setUp()
        server = self.server
        os.symlink(server.outside, server.home + "lnk")
        os.symlink("../outside", server.home + "up")
        os.makedirs(server.home + "docs")
        write_file(server.home + "docs/a.txt", b"12345")
        os.symlink("docs", server.home + "in")
        write_file(server.home + "mine.txt", b"mine")
        os.makedirs(server.outside + "emptydir")
        os.utime(server.outside + "secret.txt", (1000, 1000))
        self.before = snapshot(server.outside)
        self.mode = os.stat(server.outside + "secret.txt").st_mode

    def test_no_command_goes_through_a_link_that_leads_out(self):
        home = self.server.home
        ctl = self.server.session()
        for link in ("lnk", "up", "in/../lnk"):
            with self.subTest(link=link):
                self.assertReplies(ctl, [
                    (f"CWD {home}", wd(home)),
                    (f"SIZE {link}/secret.txt", "550 Not a regular file"),
                    (f"MDTM {link}/secret.txt", "550 Not a regular file"),
                    (f"MLST {link}/secret.txt", "550 No such file or directory"),
                    (f"MFMT 20200101000000 {link}/secret.txt", "550 Not a regular file"),
                    (f"MKD {link}/newdir", "550 Invalid argument"),
                    (f"MKD {link}/a/b", "550 Invalid argument"),
                    (f"RMD {link}/emptydir", "550 Invalid directory"),
                    (f"DELE {link}/secret.txt", "550 Invalid file-name"),
                    (f"RNFR {link}/secret.txt", "550 Invalid file-from-name"),
                    ("RNFR mine.txt", "350 RNFR OK, use RNTO xxxx"),
                    (f"RNTO {link}/stolen.txt", "550 File can't be renamed"),
                    (f"XCWD {link}/emptydir", "550 Invalid directory"),
                    (f"CWD {link}", "550 Invalid directory"),
                ])
                self.assertAlive(ctl)
        self.assertEqual(snapshot(self.server.outside), self.before)
        self.assertEqual(os.stat(self.server.outside + "secret.txt").st_mtime, 1000)
        self.assertEqual(read_file(self.server.home + "mine.txt"), b"mine")

    def test_no_transfer_goes_through_a_link_that_leads_out(self):
        ctl = self.server.session()
        for link in ("lnk", "up", "in/../lnk"):
            for command, upload, expected in [
                (f"RETR {link}/secret.txt", None, "450 File does not exist"),
                (f"LIST {link}", None, NO_SUCH),
                (f"LIST {link}/secret.txt", None, NO_SUCH),
                (f"NLST {link}", None, NO_SUCH),
                (f"MLSD {link}", None, NO_SUCH),
                (f"STOR {link}/new.txt", b"stolen", CANNOT_CREATE),
                (f"APPE {link}/secret.txt", b"stolen", CANNOT_CREATE),
                (f"STOU {link}/new.txt", b"stolen", CANNOT_CREATE),
            ]:
                with self.subTest(command=command):
                    self.assertEqual(transfer(ctl, command, upload), (expected, None))
            with self.subTest(command="SITE CHMOD", link=link):
                self.assertEqual(ctl.cmd(f"SITE CHMOD 600 {link}/secret.txt"), NO_SUCH)
        self.assertAlive(ctl)
        self.assertEqual(snapshot(self.server.outside), self.before)
        self.assertEqual(os.stat(self.server.outside + "secret.txt").st_mode, self.mode)
        # The home's own listing leaves out the links that lead out, like broken ones.
        reply, body = transfer(ctl, "LIST")
        names = {line.split(" ")[-1] for line in body.decode().splitlines()}
        self.assertIn("in", names)
        self.assertFalse(names & {"lnk", "up"}, names)

    def test_links_that_stay_inside_keep_working(self):
        home = self.server.home
        ctl = self.server.session()
        self.assertReplies(ctl, [
            ("SIZE in/a.txt", "213 5"),
            ("MKD in/new", '257 "' + home + 'in/new" Created'),
            ("RNFR mine.txt", "350 RNFR OK, use RNTO xxxx"),
            ("RNTO in/moved.txt", "250 Rename OK"),
            ("SITE CHMOD 600 in/a.txt", "200 SITE CHMOD command successful"),
        ])
        self.assertEqual(transfer(ctl, "RETR in/a.txt")[1], b"12345")
        self.assertEqual(transfer(ctl, "STOR in/b.txt", b"put")[0],
                         OPENING + "\n226 File received OK")
        self.assertIn(b"b.txt", transfer(ctl, "NLST in")[1])
        self.assertEqual(ctl.cmd("CWD in"), wd(home + "in/"))
        self.assertTrue(os.path.isdir(home + "docs/new"))
        self.assertEqual(read_file(home + "docs/moved.txt"), b"mine")
        self.assertEqual(read_file(home + "docs/b.txt"), b"put")
        self.assertEqual(os.stat(home + "docs/a.txt").st_mode & 0o777, 0o600)
        # A parent replaced by a link that leads out is not entered by CDUP either.
        self.assertEqual(ctl.cmd("CWD " + home + "docs/new"), wd(home + "docs/new/"))
        os.rename(home + "docs", home + "docs.old")
        os.symlink(self.server.outside, home + "docs")
        self.assertEqual(ctl.cmd("CDUP"), "550 Invalid directory")
        self.assertEqual(ctl.cmd("XCUP"), "550 Invalid directory")
        self.assertEqual(ctl.cmd("PWD"), f'257 "{home}docs/new/" is directory')


class AnonymousUploadDirectoryLink(ServerTest):
    # The anonymous user's upload directory (a rights element of its own inside the root) replaced
    # by a link that leads out: it is reached from the root, so it leads nowhere.
    def test_a_rights_element_replaced_by_a_link_leads_nowhere(self):
        server = self.server
        os.rmdir(server.anon + "incoming")
        for target in (server.outside, "../outside"):
            with self.subTest(target=target):
                if os.path.lexists(server.anon + "incoming"):
                    os.unlink(server.anon + "incoming")
                os.symlink(target, server.anon + "incoming")
                before = snapshot(server.outside)
                ctl = server.session("anonymous", "x")
                self.assertReplies(ctl, [
                    ("CWD /incoming", "550 Invalid directory"),
                    ("MKD /incoming/new", "550 Invalid argument"),
                    ("DELE /incoming/secret.txt", "550 Invalid file-name"),
                    ("SIZE /incoming/secret.txt", "550 Not a regular file"),
                ])
                self.assertEqual(transfer(ctl, "RETR /incoming/secret.txt"),
                                 ("450 File does not exist", None))
                self.assertEqual(transfer(ctl, "LIST /incoming"), (NO_SUCH, None))
                self.assertEqual(transfer(ctl, "STOR /incoming/new.txt", b"x"),
                                 (CANNOT_CREATE, None))
                self.assertAlive(ctl)
                self.assertEqual(snapshot(server.outside), before)


class AnonymousRootRace(ServerTest):
    def setUp(self):
        # pub/swap is a directory half of the time and a link to the outside the other half;
        # the inside file and the outside one differ in size.
        super().setUp()
        server = self.server
        os.makedirs(server.anon + "pub/swap")
        write_file(server.anon + "pub/swap/file.txt", b"12345")
        os.makedirs(server.outside + "swap")
        write_file(server.outside + "swap/file.txt", b"outside the anonymous root")
        os.symlink(server.outside + "swap", server.anon + "pub/link")
        libc = ctypes.CDLL(None, use_errno=True)
        a = (server.anon + "pub/swap").encode()
        b = (server.anon + "pub/link").encode()
        stop = threading.Event()

        def swap():
            for _ in range(2_000_000):
                if stop.is_set():
                    return
                libc.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)

        swapper = threading.Thread(target=swap, daemon=True)
        swapper.start()

        def end_swapping():
            stop.set()
            swapper.join(10)

        self.addCleanup(end_swapping)

    def test_a_directory_swapped_for_a_link_never_shows_the_outside(self):
        ctl = self.server.session("anonymous", "x")
        replies = set()
        deadline = time.monotonic() + 20
        for _ in range(1000):
            if time.monotonic() > deadline:
                break
            replies.add(ctl.cmd("SIZE /pub/swap/file.txt"))
        self.assertLessEqual(replies, {"213 5", "550 Not a regular file"})
        self.assertIn("213 5", replies)

    def test_a_download_from_a_swapped_directory_never_sends_the_outside(self):
        ctl = self.server.session("anonymous", "x")
        bodies = set()
        deadline = time.monotonic() + 20
        for _ in range(1000):
            if time.monotonic() > deadline:
                break
            reply, body = transfer(ctl, "RETR /pub/swap/file.txt")
            if body is None:
                self.assertEqual(reply, "450 File does not exist")
            bodies.add(body)
        self.assertLessEqual(bodies, {b"12345", None})
        self.assertIn(b"12345", bodies)


if __name__ == "__main__":
    unittest.main()
